// Script bindings of the scene-object pools, pool containers, the activer and persistent objects.
// Enumerated fields take their integer values.
#include <map>
#include <string>

#include "core/persist_objects.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "luabind/registry.h"

namespace {

using Pool = SceneObjectPool;
using Container = SceneObjectPoolContainer;
using Activer = SceneObjectPoolActiver;

// Registers four component classes and one static table that make up object pooling and
// persistence. The classes refer to each other: an item leads to its pool through sceneObjectPool
// and to its container through poolContainer, and a container leads to its pool and, through
// poolObjectList, to its items. Where a C++ name has several overloads, a lambda with a fixed
// parameter list picks one; the rest are bound by member pointer. PersistObjects stands apart from
// the pools and works on objects stored under string keys.
luabind::Registrar reg([](luabind::Binder& b) {
  // The base class VQPoolItem is registered in core/bind_vq_pool.cpp. C++ sets no order between
  // static objects of different source files, so nothing here may count on that Registrar having
  // been constructed first. FireUIEvent and FireContainerEvent each accept a name or a
  // UIEventType, and the type of the argument is all that separates the two forms.
  b.Class<PoolSceneObject, VQPoolItem>("PoolSceneObject")
      .Method("Release", &PoolSceneObject::Release)
      .Method("OnPoolFree", &PoolSceneObject::OnPoolFree)
      .Method("OnPoolBusy", &PoolSceneObject::OnPoolBusy)
      .Method("UpdateDelay", &PoolSceneObject::UpdateDelay)
      .Method("FireFreeEvent", &PoolSceneObject::FireFreeEvent)
      .Method("FireBusyEvent", &PoolSceneObject::FireBusyEvent)
      .Method("FireUIEvent", [](PoolSceneObject& p, const std::string& name) { p.FireUIEvent(name); })
      .Method("FireUIEvent", [](PoolSceneObject& p, UIEventType type) { p.FireUIEvent(type); })
      .Method("FireContainerEvent",
              [](PoolSceneObject& p, const std::string& name) { p.FireContainerEvent(name); })
      .Method("FireContainerEvent", [](PoolSceneObject& p, UIEventType type) { p.FireContainerEvent(type); })
      .Method("SetParent", &PoolSceneObject::SetParent)
      .Property("component", &PoolSceneObject::component)
      .Property("sceneObjectPool", &PoolSceneObject::sceneObjectPool)
      .Property("sceneObjectInstanceID", &PoolSceneObject::sceneObjectInstanceID)
      .Field("templateName", &PoolSceneObject::templateName)
      .Field("poolContainer", &PoolSceneObject::poolContainer)
      .Field("freeDelay", &PoolSceneObject::freeDelay);

  // Request accepts a name, a name with forceAdd, or all four arguments; no defaults are
  // registered, so a call with a name and a folder alone matches none of them. ReleaseAll,
  // ReleaseObject, Clear and AutoClean are static and need no pool object, while their
  // counterparts such as ReleasePoolAll and ClearPool are called on one. generatePoolRool is
  // assigned through its setter, unlike defaultTemplateFolder, which is a bare field.
  b.Class<Pool, engine::Component>("SceneObjectPool")
      .StaticProperty("INSTANCE", &Pool::INSTANCE)
      .StaticMethod("Destroy", &Pool::Destroy)
      .StaticMethod("ReleaseAll", [](const std::string& name) { Pool::ReleaseAll(name); })
      .StaticMethod("ReleaseObject", &Pool::ReleaseObject)
      .StaticMethod("Clear", &Pool::Clear)
      .StaticMethod("AutoClean", &Pool::AutoClean)
      .Method("Request", [](Pool& p, const std::string& name) { return p.Request(name); })
      .Method("Request",
              [](Pool& p, const std::string& name, bool forceAdd) { return p.Request(name, forceAdd); })
      .Method("Request", [](Pool& p, const std::string& name, const std::string& folder, bool forceAdd,
                            engine::Transform* parent) { return p.Request(name, folder, forceAdd, parent); })
      .Method("PreRequest", &Pool::PreRequest)
      .Method("Release", &Pool::Release)
      .Method("ReleasePoolObj", &Pool::ReleasePoolObj)
      .Method("ReleasePoolAll", &Pool::ReleasePoolAll)
      .Method("AutoCleanPool", &Pool::AutoCleanPool)
      .Method("ClearPool", &Pool::ClearPool)
      .Method("ClearAll", &Pool::ClearAll)
      .Method("RegisterResetListener", &Pool::RegisterResetListener)
      .Method("ResetPoolSceneObject", &Pool::ResetPoolSceneObject)
      .Method("IsSameTemplate", &Pool::IsSameTemplate)
      .Method("FreeToParent", &Pool::FreeToParent)
      .Method("BindDelayObject", &Pool::BindDelayObject)
      .Method("UnbindDelayObject", &Pool::UnbindDelayObject)
      .Method("Initialize", &Pool::Initialize)
      .Property("generatePoolRool", &Pool::generatePoolRool, &Pool::set_generatePoolRool)
      .Field("defaultTemplateFolder", &Pool::defaultTemplateFolder);

  // The four request methods have separate names, so only FireUIEvent and FireObjectEvent need
  // lambdas to choose between a name and a UIEventType. The pool is exposed with a getter only, so
  // scripts cannot replace it, while the template name, folder and count are fields. Writing a
  // field runs no C++ code of the container, so a change to count has no effect until one of its
  // methods reads it.
  b.Class<Container, engine::Component>("SceneObjectPoolContainer")
      .Method("Request", &Container::Request)
      .Method("RequestExtra", &Container::RequestExtra)
      .Method("Request1", &Container::Request1)
      .Method("Request1Extra", &Container::Request1Extra)
      .Method("Release", &Container::Release)
      .Method("RefreshPoolContainer", &Container::RefreshPoolContainer)
      .Method("ReleasePoolContainer", &Container::ReleasePoolContainer)
      .Method("RemovePoolObject", &Container::RemovePoolObject)
      .Method("FireUIEvent", [](Container& c, const std::string& name) { c.FireUIEvent(name); })
      .Method("FireUIEvent", [](Container& c, UIEventType type) { c.FireUIEvent(type); })
      .Method("FireObjectEvent", [](Container& c, const std::string& name) { c.FireObjectEvent(name); })
      .Method("FireObjectEvent", [](Container& c, UIEventType type) { c.FireObjectEvent(type); })
      .Method("TryCacheObjectEvent", &Container::TryCacheObjectEvent)
      .Method("TryFireCachedObjectEvents", &Container::TryFireCachedObjectEvents)
      .Method("ClearCachedObjectEvents", &Container::ClearCachedObjectEvents)
      .Method("SetObjectActive", &Container::SetObjectActive)
      .Method("GetPoolObjectInstanceID", &Container::GetPoolObjectInstanceID)
      .Property("sceneObjectPool", &Container::sceneObjectPool)
      .Field("templateName", &Container::templateName)
      .Field("templateFolder", &Container::templateFolder)
      .Field("count", &Container::count)
      .Field("poolObjectName", &Container::poolObjectName)
      .Field("forceNameItem", &Container::forceNameItem)
      .Field("poolObjectList", &Container::poolObjectList)
      .Field("autoRequest", &Container::autoRequest)
      .Field("openCounter", &Container::openCounter)
      .Field("autoRelease", &Container::autoRelease)
      .Field("objectEventCacheType", &Container::objectEventCacheType)
      .Field("onPoolRefresh", &Container::onPoolRefresh);

  // Each of the three operations exists as a static function on a scene object and as a method on
  // the component. In Lua a colon call passes the object as first argument, so
  // activer:SetActive(true) and SceneObjectPoolActiver.SetActive(obj, true) both carry two values
  // and differ in the type of the first.
  b.Class<Activer, engine::Component>("SceneObjectPoolActiver")
      .StaticMethod("ReleasePoolContainerChildren",
                    [](engine::SceneObject* o) { Activer::ReleasePoolContainerChildren(o); })
      .StaticMethod("ReleasePoolChildren", [](engine::SceneObject* o) { Activer::ReleasePoolChildren(o); })
      .StaticMethod("SetActive", [](engine::SceneObject* o, bool active) { Activer::SetActive(o, active); })
      .Method("ReleasePoolContainerChildren", [](Activer& a) { a.ReleasePoolContainerChildren(); })
      .Method("ReleasePoolChildren", [](Activer& a) { a.ReleasePoolChildren(); })
      .Method("SetActive", [](Activer& a, bool active) { a.SetActive(active); });

  b.Static("PersistObjects")
      .StaticMethod("AddPersist", &PersistObjects::AddPersist)
      .StaticMethod("RemovePersist", [](const std::string& key) { PersistObjects::RemovePersist(key); })
      .StaticMethod("RemovePersist",
                    [](const std::string& key, engine::SceneObject* dst, bool needDestroy) {
                      // This form has no defaults, so key, dst and needDestroy must all be given;
                      // the shorter entry takes the key alone.
                      PersistObjects::RemovePersist(key, dst, needDestroy);
                    })
      .StaticMethod("IsPersistKeyExist", &PersistObjects::IsPersistKeyExist)
      .StaticMethod("GetPersist", &PersistObjects::GetPersist)
      // A read-only snapshot; keys whose object was destroyed are left out of the table.
      .StaticProperty("persistMap", [] {
        // Built anew on each read, so a script that needs the table several times should keep it
        // in a local. Changes to it do not reach the real map; AddPersist and RemovePersist are
        // the way to do that. The sorted order of std::map is not something scripts can rely on,
        // as pairs promises no order.
        std::map<std::string, engine::SceneObject*> m;
        // ref.get() gives null once the object is gone. With keys a, b and c, and the object of b
        // destroyed, the result holds a and c.
        for (const auto& [key, ref] : PersistObjects::persistMap)
          if (engine::SceneObject* o = ref.get()) m.emplace(key, o);
        return m;
      });
});

}  // namespace
