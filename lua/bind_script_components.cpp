// Script bindings of the script components and the object-cache registry.
#include <map>

#include "engine/base/scene_object.h"
#include "lua/lua_behaviour.h"
#include "lua/lua_deferred_call.h"
#include "lua/object_cache.h"
#include "luabind/registry.h"

namespace {

using OC = ObjectCache;
using luabind::ClassRef;

// A script's view of a CacheObject's own entry: follows the object, reads neutral once it is gone.
struct CacheObjectEntry {
  engine::Ref<CacheObject> owner;
  // The owner is tested on every call, not once when the entry is made, so a script may hold an
  // entry longer than the object lives and then gets null here. The code below fetches the pointer
  // anew for each access instead of keeping it.
  CacheObjectItem* item() const { return owner ? &owner->cacheObject() : nullptr; }
};

// Turns a reader of CacheObjectItem into a reader of CacheObjectEntry. R is named by the caller
// and F deduced. A gone item yields R{}: nullptr for component, 0 for cacheId, false for
// IsItemNeedRegist, an empty string for cacheName.
template <class R, class F>
auto OnItem(F f) {
  // f is captured by value because the returned closure outlives this call.
  return [f](const CacheObjectEntry& e) -> R { return e.item() ? f(*e.item()) : R{}; };
}

// A namespace-scope object, so its constructor receives the lambda during static initialization.
// Nothing refers to reg by name, so a linker may drop this object file if it is taken from a
// static library.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<LuaBehaviour, engine::Component>("LuaBehaviour")
      .Method("__BindLuaTable", &LuaBehaviour::__BindLuaTable)
      .Property("luaObject", &LuaBehaviour::luaObject);

  b.Class<WaitForLatePass>("WaitForLatePass").Constructor<>();
  b.Class<LuaDeferredCall, engine::Component>("LuaDeferredCall")
      .Method("ExecuteWhen", &LuaDeferredCall::ExecuteWhen)
      .Method("AddForLatePass", &LuaDeferredCall::AddForLatePass);

  // Overloaded functions are wrapped in lambdas, since a bare &OC::GetComponent would not say
  // which overload is meant. The argument types tell the four GetComponent forms apart: (5, true)
  // is the needDecode form and (5, 2) the index form.
  b.Static("ObjectCache")
      .StaticProperty("MaxCacheId", &OC::MaxCacheId, &OC::SetMaxCacheId)
      .StaticProperty("AllCachedObjects",
                      [] {
                        // Builds a new map on each read and leaves out ids whose reference is
                        // empty: {3: A, 7: gone} gives {3: A}. Changing the result does not change
                        // the registry.
                        std::map<int32_t, engine::Component*> live;
                        for (const auto& [id, ref] : OC::AllCachedObjects)
                          if (ref) live[id] = ref.get();
                        return live;
                      })
      .StaticMethod("Initialize", [](const std::string& path) { OC::Initialize(path); })
      .StaticMethod("Regist", &OC::Regist)
      .StaticMethod("UnRegist", &OC::UnRegist)
      .StaticMethod("GetComponent",
                    [](int32_t id, bool needDecode) { return OC::GetComponent(id, needDecode); })
      .StaticMethod("GetComponent", [](int32_t id, int32_t index) { return OC::GetComponent(id, index); })
      .StaticMethod("GetComponent", [](int32_t id, ClassRef type,
                                       bool needDecode) { return OC::GetComponent(id, type, needDecode); })
      .StaticMethod("GetComponent", [](int32_t id, int32_t index,
                                       ClassRef type) { return OC::GetComponent(id, index, type); })
      .StaticMethod("GetComponentByIndex", &OC::GetComponentByIndex)
      .StaticMethod("GetSceneObject",
                    [](int32_t id, bool needDecode) { return OC::GetSceneObject(id, needDecode); })
      .StaticMethod("GetSceneObject", [](int32_t id, int32_t index) { return OC::GetSceneObject(id, index); })
      .StaticMethod("GetSceneObjectByIndex", &OC::GetSceneObjectByIndex)
      .StaticMethod("GetSceneObjectInstID", &OC::GetSceneObjectInstID)
      .StaticMethod("GetComponentInstID", &OC::GetComponentInstID)
      .StaticMethod("GetId", [](const std::string& name) { return OC::GetId(name); })
      .StaticMethod("EncodeCacheId", &OC::EncodeCacheId)
      .StaticMethod("DecodeCacheId", &OC::DecodeCacheId)
      .StaticMethod("Print", &OC::Print);

  // Scripts see the name CacheObjectItem, but the bound type is CacheObjectEntry, so each access
  // passes the owner test. sceneObject and transform have no setter here.
  b.Class<CacheObjectEntry>("CacheObjectItem")
      .Property("component", OnItem<engine::Component*>([](CacheObjectItem& i) { return i.component(); }),
                [](const CacheObjectEntry& e, engine::Component* c) {
                  // Assigning through an entry whose owner is gone is silently dropped, as in the
                  // other setters, Regist and UnRegist.
                  if (e.item()) e.item()->set_component(c);
                })
      .Property("cacheName", OnItem<std::string>([](CacheObjectItem& i) { return i.cacheName(); }),
                [](const CacheObjectEntry& e, const std::string& n) {
                  if (e.item()) e.item()->set_cacheName(n);
                })
      .Property("cacheId", OnItem<int32_t>([](CacheObjectItem& i) { return i.cacheId(); }),
                [](const CacheObjectEntry& e, int32_t v) {
                  if (e.item()) e.item()->set_cacheId(v);
                })
      .Property("sceneObject",
                OnItem<engine::SceneObject*>([](CacheObjectItem& i) { return i.sceneObject(); }))
      .Property("transform", OnItem<engine::Transform*>([](CacheObjectItem& i) { return i.transform(); }))
      .Method("IsItemNeedRegist", OnItem<bool>([](CacheObjectItem& i) { return i.IsItemNeedRegist(); }))
      .Method("Regist",
              [](const CacheObjectEntry& e, int32_t id) {
                if (e.item()) e.item()->Regist(id);
              })
      .Method("UnRegist",
              [](const CacheObjectEntry& e) {
                if (e.item()) e.item()->UnRegist();
              })
      .Method("GetDefaultCacheId", OnItem<int32_t>([](CacheObjectItem& i) { return i.GetDefaultCacheId(); }))
      .Method("GetOriginCacheId", OnItem<int32_t>([](CacheObjectItem& i) { return i.GetOriginCacheId(); }));

  // The cacheObject property makes a new entry on each read. Two reads give separate entries that
  // reach the same owner's item, so a write through one shows through the other.
  b.Class<CacheObject, engine::Component>("CacheObject")
      .Method("Regist", &CacheObject::Regist)
      .Method("UnRegist", &CacheObject::UnRegist)
      .Method("GetComponent", [](const CacheObject& c, int32_t index) { return c.GetComponent(index); })
      .Property("cacheObject", [](CacheObject& c) { return CacheObjectEntry{&c}; })
      .Method("EditorRemoveComponent", &CacheObject::EditorRemoveComponent)
      .Method("EditorAddComponent", &CacheObject::EditorAddComponent)
      .Constant("SceneObjectInsKey", CacheObjectItem::SceneObjectInsKey);
  // The dotted name must match its spelling in BoundClassList::Others().
  b.Enum<CacheObject::CacheMode>("CacheObject.CacheMode", {{"Manual", CacheObject::CacheMode::Manual},
                                                           {"Create", CacheObject::CacheMode::Create},
                                                           {"Activate", CacheObject::CacheMode::Activate}});
});

}  // namespace
