/*
 * Keeps the shared map from integer cache ids to weak component handles, and the code that fills
 * and reads it. A CacheObject, driven by its lifecycle hooks or by a direct call, has its entries
 * choose an id and register themselves through ObjectCache. Lookups run the other way: the id
 * finds a component, and a non-zero index is then answered by the CacheObject found there. The
 * map, the name list and MaxCacheId are static, so all users share them. The name list has to be
 * set before named entries register, because a name that cannot be resolved falls back to an
 * instance id.
 */
#include "lua/object_cache.h"

#include <algorithm>

#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "luabind/error.h"
#include "res/game_res_loader.h"

void RegisterObjectCacheTypes() {
  engine::SettingsAsset::Register(ObjectNameCache::kTypeName,
                                  [] { return std::make_unique<ObjectNameCache>(); });
  engine::RegisterRecord<CacheObjectItem>("CacheObjectItem")
      .Field("_component", &CacheObjectItem::_component)
      .Field("_cacheName", &CacheObjectItem::_cacheName)
      .Field("_cacheId", &CacheObjectItem::_cacheId)
      .Field("_forceRegist", &CacheObjectItem::_forceRegist);
  engine::Register<CacheObject>("CacheObject")
      .Field("_cacheMode", &CacheObject::_cacheMode)
      .Field("_cacheSelf", &CacheObject::_cacheSelf)
      .Field("_cacheItems", &CacheObject::_cacheItems)
      .Field("_cacheObject", &CacheObject::_cacheObject);
}

namespace {

const engine::Registrar kRegister(RegisterObjectCacheTypes);

// Null gives 0, which the registry treats as "no id", so a missing object never gets registered.
int32_t InstanceId(const engine::Object* o) { return o ? o->GetInstanceID() : 0; }

}  // namespace

// ---- ObjectNameCache ----

int32_t ObjectNameCache::GetId(std::string_view cacheName) const {
  auto it = _objectNameMap.find(std::string(cacheName));
  return it == _objectNameMap.end() ? 0 : it->second;
}

void ObjectNameCache::SetNames(std::vector<std::string> names) {
  _objectNameList = std::move(names);
  OnAfterRead();
}

void ObjectNameCache::Read(const nlohmann::json& data) {
  _objectNameList.clear();
  auto it = data.find("_objectNameList");
  // A missing or non-array value leaves the list empty. Non-string elements are skipped and later
  // names move up: ["a", 5, "b"] gives "b" the id 2. The map is rebuilt in OnAfterRead, not here.
  if (it != data.end() && it->is_array())
    for (const auto& n : *it)
      if (n.is_string()) _objectNameList.push_back(n.get<std::string>());
}

nlohmann::json ObjectNameCache::Write() const { return {{"_objectNameList", _objectNameList}}; }

void ObjectNameCache::OnAfterRead() {
  _objectNameMap.clear();
  // Ids start at 1 so that 0 can mean "not listed". With ["a", "b", "a"], "b" gets 2 and "a" ends
  // up with 3.
  for (size_t i = 0; i < _objectNameList.size(); ++i)
    _objectNameMap[_objectNameList[i]] = static_cast<int32_t>(i + 1);
}

// ---- ObjectCache ----

void ObjectCache::SetMaxCacheId(int32_t value) {
  if (value == 0) throw luabind::Error("ObjectCache.MaxCacheId can't be 0");
  // Ids encoded earlier are not converted: 2000007 decodes to entry 2 of id 7 with 1000000, but to
  // entry 4 of id 7 with 500000.
  _maxCacheId = value;
}

void ObjectCache::Initialize(std::string_view cachePath) {
  engine::Object* o = GameResLoader::INSTANCE()->LoadRes(cachePath);
  // An object of another type also counts as no list, and a failed load replaces the list set
  // before.
  _objectNameCache = dynamic_cast<ObjectNameCache*>(o);
}

void ObjectCache::Regist(int32_t cacheId, engine::Component* component, bool force) {
  if (cacheId == 0 || !component) return;
  if (AllCachedObjects.count(cacheId)) {
    // Without force the first registration of an id wins and the later one is ignored.
    if (!force) return;
    UnRegist(cacheId, nullptr, true);
  }
  AllCachedObjects[cacheId] = component;
}

void ObjectCache::UnRegist(int32_t cacheId, engine::Component* component, bool force) {
  if (cacheId == 0) return;
  auto it = AllCachedObjects.find(cacheId);
  if (it == AllCachedObjects.end()) return;
  engine::Component* stored = it->second.get();
  // The component is compared so that one which lost its id to a forced registration cannot remove
  // the new holder. Force, a null component or a dead handle skips that comparison.
  if (force || !component || !stored || stored == component) AllCachedObjects.erase(it);
}

engine::Component* ObjectCache::GetComponent(int32_t cacheId, bool needDecode) {
  int32_t index = 0;
  // Decoding splits 2000007 into id 7 and index 2 when MaxCacheId is 1000000; without decoding the
  // id is used whole and index stays 0.
  const int32_t id = needDecode ? DecodeCacheId(cacheId, index) : cacheId;
  auto it = AllCachedObjects.find(id);
  engine::Component* c = it == AllCachedObjects.end() ? nullptr : it->second.get();
  // If the entry is not a CacheObject the decoded index is ignored and the entry itself is
  // returned. The overload with an explicit index returns null in that case.
  if (index != 0)
    if (auto* co = dynamic_cast<CacheObject*>(c)) return co->GetComponent(index);
  return c;
}

engine::Component* ObjectCache::GetComponent(int32_t cacheId, int32_t index) {
  if (index == 0) return GetComponent(cacheId, false);
  auto it = AllCachedObjects.find(cacheId);
  auto* co = it == AllCachedObjects.end() ? nullptr : dynamic_cast<CacheObject*>(it->second.get());
  return co ? co->GetComponent(index) : nullptr;
}

engine::Component* ObjectCache::GetComponent(int32_t cacheId, luabind::ClassRef type, bool needDecode) {
  engine::Component* c = GetComponent(cacheId, needDecode);
  return type.IsInstance(c) ? c : nullptr;
}

engine::Component* ObjectCache::GetComponent(int32_t cacheId, int32_t index, luabind::ClassRef type) {
  engine::Component* c = GetComponent(cacheId, index);
  return type.IsInstance(c) ? c : nullptr;
}

engine::SceneObject* ObjectCache::GetSceneObject(int32_t cacheId, bool needDecode) {
  engine::Component* c = GetComponent(cacheId, needDecode);
  return c ? c->sceneObject() : nullptr;
}

engine::SceneObject* ObjectCache::GetSceneObject(int32_t cacheId, int32_t index) {
  engine::Component* c = GetComponent(cacheId, index);
  return c ? c->sceneObject() : nullptr;
}

int32_t ObjectCache::GetSceneObjectInstID(int32_t cacheId, int32_t index) {
  return InstanceId(GetSceneObject(cacheId, index));
}

int32_t ObjectCache::GetComponentInstID(int32_t cacheId, int32_t index) {
  return InstanceId(GetComponent(cacheId, index));
}

int32_t ObjectCache::GetId(std::string_view cacheName) {
  ObjectNameCache* names = _objectNameCache.get();
  if (!names || cacheName.empty()) return 0;
  return names->GetId(cacheName);
}

int32_t ObjectCache::EncodeCacheId(int32_t realCacheId, int32_t index) {
  // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined. Id 7 with
  // index 2 gives 7 + 2 * 1000000 = 2000007.
  return static_cast<int32_t>(static_cast<uint32_t>(realCacheId) +
                              static_cast<uint32_t>(index) * static_cast<uint32_t>(_maxCacheId));
}

int32_t ObjectCache::DecodeCacheId(int32_t cacheId, int32_t& index) {
  const int64_t c = cacheId, m = _maxCacheId;
  int64_t q = c / m;
  // Division truncates towards zero, so a quotient with mixed signs is lowered by one. For -1 and
  // 1000000, q goes from 0 to -1 and the returned id is -1 + 1000000 = 999999.
  if (c % m != 0 && ((c < 0) != (m < 0))) --q;  // towards minus infinity
  index = static_cast<int32_t>(q);              // modular for the one overflow (INT32_MIN / -1)
  return static_cast<int32_t>(c - q * m);
}

void ObjectCache::Print() {
  std::vector<int32_t> ids;
  ids.reserve(AllCachedObjects.size());
  for (const auto& entry : AllCachedObjects) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  for (int32_t id : ids) {
    // Looked up again by id, so an entry removed while logging is skipped. A dead handle prints an
    // empty name and 0, as in "Object[-0]".
    auto it = AllCachedObjects.find(id);
    if (it == AllCachedObjects.end()) continue;
    engine::Component* c = it->second.get();
    VQDebug::LogWarning("CacheObject ID[" + std::to_string(id) + "] Object[" +
                            (c ? c->name() : std::string()) + "-" + std::to_string(InstanceId(c)) + "]",
                        "VQDebug");
  }
}

void ObjectCache::ResetForTest() {
  AllCachedObjects.clear();
  _objectNameCache = nullptr;
  _maxCacheId = 1000000;
}

// ---- CacheObjectItem ----

int32_t CacheObjectItem::cacheId() {
  // Without an id, the default one is registered and stored. An entry with no component has the
  // default 0, so it stays unregistered and 0 is returned.
  if (_cacheId == 0)
    set_cacheId(GetDefaultCacheId());
  else if (!_isRegisted)
    Regist(_cacheId);
  return _cacheId;
}

void CacheObjectItem::set_cacheId(int32_t value) {
  if (value != 0 && (value != _cacheId || !_isRegisted))
    Regist(value);
  else if (value == 0 && _cacheId != 0)
    UnRegist();
  // Assigned last, because UnRegist above removes the entry under the old id.
  _cacheId = value;
}

engine::SceneObject* CacheObjectItem::sceneObject() {
  if (!_sceneObject && _component) _sceneObject = _component->sceneObject();
  return _sceneObject.get();
}

engine::Transform* CacheObjectItem::transform() {
  if (!_transform && _component) _transform = _component->transform();
  return _transform.get();
}

bool CacheObjectItem::IsItemNeedRegist() const {
  // An entry with neither name nor id is passed over by CacheObject::Regist; it gets its default
  // id when cacheId() is read.
  return _component && (!_cacheName.empty() || _cacheId != 0);
}

void CacheObjectItem::Regist(int32_t cacheId) {
  if (_isRegisted && (cacheId == -1 || cacheId == _cacheId)) return;
  if (!_isRegisted && cacheId == -1) cacheId = _cacheId;
  if (cacheId == 0) cacheId = GetDefaultCacheId();
  // Must come before _cacheId changes, since the old registration is removed under the old id.
  UnRegist();
  ObjectCache::Regist(cacheId, _component.get(), _forceRegist);
  _cacheId = cacheId;
  // Set even when the registry kept another holder of the id; UnRegist compares components, so a
  // live entry does not remove that holder.
  _isRegisted = true;
}

void CacheObjectItem::UnRegist() {
  if (!_isRegisted) return;
  ObjectCache::UnRegist(_cacheId, _component.get(), false);
  // A named entry forgets its id, so the next Regist resolves the name again and follows a changed
  // name list. An unnamed entry keeps its id.
  if (!_cacheName.empty()) _cacheId = 0;
  _isRegisted = false;
}

int32_t CacheObjectItem::GetDefaultCacheId() const {
  engine::Component* c = _component.get();
  // The id comes from the scene object for the special key, else from the name list, else from the
  // component's instance id.
  if (_cacheName == SceneObjectInsKey) return InstanceId(c ? c->sceneObject() : nullptr);
  if (int32_t id = ObjectCache::GetId(_cacheName)) return id;
  return InstanceId(c);
}

// ---- CacheObject ----

void CacheObject::Regist() {
  if (_cacheSelf && !_cacheObject.component()) _cacheObject.set_component(this);
  // The count is fixed here: entries added later cannot be reached by index until the next Regist.
  _cacheItemCount = static_cast<int32_t>(_cacheItems.size());
  for (CacheObjectItem& item : _cacheItems)
    if (item.IsItemNeedRegist()) item.Regist(-1);
  // The own entry skips the IsItemNeedRegist test, so without name or id it registers under its
  // default id.
  if (_cacheSelf) _cacheObject.Regist(-1);
}

void CacheObject::UnRegist() {
  // The list may have changed size since Regist; with a count of 3 and 2 entries left, 2 are
  // unregistered.
  const size_t n = std::min(_cacheItems.size(), static_cast<size_t>(std::max(_cacheItemCount, 0)));
  for (size_t i = 0; i < n; ++i) _cacheItems[i].UnRegist();
  if (_cacheSelf) _cacheObject.UnRegist();
}

engine::Component* CacheObject::GetComponent(int32_t index) const {
  if (index >= 1 && index <= _cacheItemCount && static_cast<size_t>(index) <= _cacheItems.size())
    return _cacheItems[static_cast<size_t>(index) - 1].component();
  return _cacheObject.component();
}

void CacheObject::EditorRemoveComponent(int32_t instId) {
  bool changed = false;
  for (CacheObjectItem& item : _cacheItems) {
    engine::Component* c = item.component();
    if (!c) {
      changed = true;
    } else if (InstanceId(c->sceneObject()) == instId) {
      item.set_component(nullptr);
      changed = true;
    }
  }
  // Erased after the loop, as erasing inside it would invalidate the iteration. Entries whose
  // component was already gone are dropped too.
  if (changed)
    std::erase_if(_cacheItems, [](const CacheObjectItem& item) { return item.component() == nullptr; });
}

void CacheObject::EditorAddComponent(engine::Component* component, bool removeFirst) {
  if (!component) return;
  // Removes the entries of every component on the same scene object, not just this one.
  if (removeFirst) EditorRemoveComponent(InstanceId(component->sceneObject()));
  CacheObjectItem item;
  item.set_component(component);
  // The new entry has no name and no id, so CacheObject::Regist passes over it until it gets one.
  _cacheItems.push_back(std::move(item));
}

// In Create mode the ids last from creation to destruction, and in Activate mode from OnEnable to
// OnDisable. Manual mode matches no hook, so the owner calls Regist and UnRegist itself.
void CacheObject::OnCreate() {
  if (_cacheMode == CacheMode::Create) Regist();
}
void CacheObject::OnDestroy() {
  if (_cacheMode == CacheMode::Create) UnRegist();
}
void CacheObject::OnEnable() {
  if (_cacheMode == CacheMode::Activate) Regist();
}
void CacheObject::OnDisable() {
  if (_cacheMode == CacheMode::Activate) UnRegist();
}
