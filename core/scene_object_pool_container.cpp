/*
 * Keeps a list of pooled instances of one template filled up to a wanted count and hands them back
 * together. Requests lead to RefreshPoolContainer, which asks the pool for the shortfall, names
 * each new instance, links it back to the container, stores it, tells the listener and finally
 * replays cached events. Instances leave together through ReleasePoolContainer or singly through
 * RemovePoolObject, which relies on that back link. The list holds weak references, so dead
 * entries are dropped before its size decides anything about a request, and copies are walked
 * where handlers may change it.
 */
#include "core/scene_object_pool_container.h"

#include <iterator>

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "lua/lua_manager.h"

// Looks the pool up on first use and again whenever the reference reads as none. The result may
// still be null, which the loop in RefreshPoolContainer checks.
SceneObjectPool* SceneObjectPoolContainer::sceneObjectPool() {
  if (!_sceneObjectPool) _sceneObjectPool = SceneObjectPool::INSTANCE();
  return _sceneObjectPool.get();
}

// Later entries move down, so a position in the list is not a lasting handle to an instance.
void SceneObjectPoolContainer::DropDead() {
  std::erase_if(poolObjectList, [](const engine::Ref<PoolSceneObject>& r) { return !r; });
}

void SceneObjectPoolContainer::Request(bool force) {
  // Starting with nothing held, two counted requests need two releases: the second request only
  // raises the counter to 2, the first Release takes it to 1 and keeps the instances, the second
  // reaches 0 and lets them go.
  if (openCounter) {
    if (_poolItemCounter > 0) {
      ++_poolItemCounter;
      return;
    }
    _poolItemCounter = 1;
  }
  if (force) ReleasePoolContainer();
  RefreshPoolContainer(templateName, templateFolder, count, "0");
}

void SceneObjectPoolContainer::RequestExtra(int32_t extraCount) {
  // Dead entries must go first, or the target would include them and too many instances would be
  // requested. With 3 live ones and extraCount 2 the target is 5, which also becomes the count
  // that later plain requests use.
  DropDead();
  RefreshPoolContainer(templateName, templateFolder, static_cast<int32_t>(poolObjectList.size()) + extraCount,
                       "0");
}

int32_t SceneObjectPoolContainer::Request1() {
  // Gives an id when exactly one instance of this template is already held or when one is newly
  // placed. With several of this template held nothing is added and the result is 0.
  return RefreshPoolContainer(templateName, templateFolder, 1, "0");
}

int32_t SceneObjectPoolContainer::Request1Extra() {
  DropDead();
  return RefreshPoolContainer(templateName, templateFolder, static_cast<int32_t>(poolObjectList.size()) + 1,
                              "0");
}

void SceneObjectPoolContainer::Release() {
  if (openCounter && _poolItemCounter > 0) {
    if (--_poolItemCounter > 0) return;
  }
  ReleasePoolContainer();
}

// The count field picks the naming scheme, so it must be set before this call. With count 3 and
// poolObjectName "cell" the second instance becomes cell_2, or item_2 if the name is empty. A
// single unnamed instance of template ui/icons/star is called star.
void SceneObjectPoolContainer::Name(PoolSceneObject* item, int32_t n) {
  engine::SceneObject* o = item->sceneObject();
  _nameBuffer.clear();
  if (count != 1 || forceNameItem) {
    if (poolObjectName.empty())
      fmt::format_to(std::back_inserter(_nameBuffer), "item_{}", n);
    else
      fmt::format_to(std::back_inserter(_nameBuffer), "{}_{}", poolObjectName, n);
  } else if (poolObjectName.empty()) {
    const std::string& t = templateName;
    const size_t slash = t.find_last_of("/\\");
    const std::string_view last =
        slash == std::string::npos ? std::string_view(t) : std::string_view(t).substr(slash + 1);
    _nameBuffer.append(last.data(), last.data() + last.size());
  } else {
    _nameBuffer.append(poolObjectName.data(), poolObjectName.data() + poolObjectName.size());
  }
  const std::string_view name(_nameBuffer.data(), _nameBuffer.size());
  if (o->name() != name) o->set_name(std::string(name));
}

// The index is zero based, while the number in an instance's name starts at one.
void SceneObjectPoolContainer::Told(int32_t index, PoolSceneObject* item) {
  if (!onPoolRefresh) return;
  const PoolRefresh fn = onPoolRefresh;  // it may be replaced while it runs
  fn(templateName, templateFolder, index, item->sceneObjectInstanceID());
}

int32_t SceneObjectPoolContainer::RefreshPoolContainer(const std::string& tplName,
                                                       const std::string& tplFolder, int32_t newCount,
                                                       const std::string& objName) {
  // Without a template name nothing changes, not even count.
  if (tplName.empty()) return 0;
  DropDead();
  // Copies: the arguments may be this container's own fields, which change below.
  const std::string name = tplName;
  const std::string folder = tplFolder;
  count = newCount;
  // front() is live here because DropDead has just run. Only the template name decides whether the
  // held instances stay.
  const bool same = poolObjectList.empty() || poolObjectList.front()->templateName == name;
  const auto held = static_cast<int32_t>(poolObjectList.size());
  if (newCount > 0 && newCount == held && same) {
    // Rename only.
    if (objName == "0" || objName == poolObjectName) return poolObjectList.front()->sceneObjectInstanceID();
    poolObjectName = objName;
    templateName = name;
    templateFolder = folder;
    if (newCount == 1 && !forceNameItem) {
      PoolSceneObject* item = poolObjectList.front().get();
      Name(item, 1);
      Told(0, item);
      return item->sceneObjectInstanceID();
    }
    // The size is read again on each pass because the listener may release instances while it
    // runs. An entry may also have died meanwhile, hence the null test.
    for (int32_t i = 0; i < newCount && i < static_cast<int32_t>(poolObjectList.size()); ++i) {
      PoolSceneObject* item = poolObjectList[static_cast<size_t>(i)].get();
      if (!item) continue;
      Name(item, i + 1);
      Told(i, item);
    }
    return poolObjectList.empty() || !poolObjectList.front()
               ? 0
               : poolObjectList.front()->sceneObjectInstanceID();
  }
  if (!same) ReleasePoolContainer();
  templateName = name;
  templateFolder = folder;
  int32_t result = 0;
  SceneObjectPool* pool = sceneObjectPool();
  // Starts at the number already held, so only the shortfall is requested: 2 held and newCount 5
  // gives positions 2 to 4, numbered 3 to 5. A newCount below the held number adds and releases
  // nothing.
  for (int32_t pos = static_cast<int32_t>(poolObjectList.size()); pos < newCount && pool; ++pos) {
    PoolSceneObject* item = pool->Request(name, folder, true, transform());
    if (objName != "0") poolObjectName = objName;
    // A failed request does not end the loop; its number is left unused.
    if (!item) continue;
    if (result == 0) result = item->sceneObjectInstanceID();
    Name(item, pos + 1);
    // RemovePoolObject ignores an instance whose poolContainer is not this container, so the link
    // must be set for the instance to leave the list that way.
    item->poolContainer = this;
    // Held before the scripts hear of it, so a callback that throws loses no instance.
    poolObjectList.emplace_back(item);
    Told(pos, item);
  }
  // Comes after the loop so that each cached event reaches the whole set, earlier instances
  // included.
  TryFireCachedObjectEvents();
  return result;
}

void SceneObjectPoolContainer::ReleasePoolContainer() {
  if (!LuaManager::GameRunning) return;
  DropDead();
  if (poolObjectList.empty()) return;
  // A snapshot: each release makes this container forget that instance through the pool's free
  // listener, so the list shrinks under the walk.
  const std::vector<engine::Ref<PoolSceneObject>> held = poolObjectList;
  for (size_t i = held.size(); i-- > 0;) {
    PoolSceneObject* item = held[i].get();
    if (!item) continue;
    // With autoRelease off the instance only gets the OnRelease event, yet the clear below drops
    // it from the list all the same.
    if (autoRelease)
      item->Release();
    else
      item->FireUIEvent(UIEventType::OnRelease);
  }
  poolObjectList.clear();
  // Back to 0, so that the next counted request goes to the pool instead of just counting.
  _poolItemCounter = 0;
  FireUIEvent(UIEventType::OnDestroy);
}

void SceneObjectPoolContainer::RemovePoolObject(PoolSceneObject* poolObject) {
  if (!poolObject || poolObject->poolContainer.get() != this) return;
  for (size_t i = poolObjectList.size(); i-- > 0;) {
    if (poolObjectList[i].raw() != poolObject) continue;
    poolObjectList.erase(poolObjectList.begin() + static_cast<std::ptrdiff_t>(i));
    // Dead leftovers would keep the list from being empty and so hold back the OnDestroy event.
    DropDead();
    if (poolObjectList.empty()) {
      _poolItemCounter = 0;
      FireUIEvent(UIEventType::OnDestroy);
    }
    return;
  }
}

void SceneObjectPoolContainer::FireObjectEvent(const std::string& eventName) {
  DropDead();
  if (poolObjectList.empty()) {
    TryCacheObjectEvent(eventName);
    return;
  }
  // A handler may release instances and shrink poolObjectList, so a copy is walked and each
  // reference is tested just before use.
  const std::vector<engine::Ref<PoolSceneObject>> held = poolObjectList;
  for (size_t i = held.size(); i-- > 0;)
    if (PoolSceneObject* item = held[i].get()) item->FireUIEvent(eventName);
}

void SceneObjectPoolContainer::FireObjectEvent(UIEventType eventType) {
  DropDead();
  if (poolObjectList.empty()) {
    // The cache stores names, so the type is turned into one and later replayed through the string
    // overload.
    TryCacheObjectEvent(VelqoUI::UIEventTypeName(eventType));
    return;
  }
  const std::vector<engine::Ref<PoolSceneObject>> held = poolObjectList;
  for (size_t i = held.size(); i-- > 0;)
    if (PoolSceneObject* item = held[i].get()) item->FireUIEvent(eventType);
}

// After "a" and then "b", Single keeps just "b", while Multi keeps both and replays them in that
// order.
void SceneObjectPoolContainer::TryCacheObjectEvent(const std::string& eventName) {
  if (objectEventCacheType == ObjectEventCacheType::None) return;
  if (!_cachedObjectEvents) _cachedObjectEvents = std::make_unique<std::vector<std::string>>();
  if (objectEventCacheType == ObjectEventCacheType::Single) _cachedObjectEvents->clear();
  _cachedObjectEvents->push_back(eventName);
}

void SceneObjectPoolContainer::TryFireCachedObjectEvents() {
  if (objectEventCacheType == ObjectEventCacheType::None || !_cachedObjectEvents ||
      _cachedObjectEvents->empty())
    return;
  // Emptied before firing, so a handler that causes another refresh does not replay the same
  // events, and events cached meanwhile are kept. The clear is needed because a moved-from vector
  // has no guaranteed content.
  const std::vector<std::string> names = std::move(*_cachedObjectEvents);
  _cachedObjectEvents->clear();
  DropDead();
  const std::vector<engine::Ref<PoolSceneObject>> held = poolObjectList;
  for (const std::string& n : names)
    for (size_t i = held.size(); i-- > 0;)
      if (PoolSceneObject* item = held[i].get()) item->FireUIEvent(n);
}

void SceneObjectPoolContainer::ClearCachedObjectEvents() {
  if (_cachedObjectEvents) _cachedObjectEvents->clear();
}

void SceneObjectPoolContainer::SetObjectActive(bool isActive) {
  const std::vector<engine::Ref<PoolSceneObject>> held = poolObjectList;
  for (const auto& r : held)
    if (PoolSceneObject* item = r.get()) item->sceneObject()->SetActive(isActive);
}

// Dead entries are not dropped first, so index refers to the list as it stands, and a dead entry
// gives 0.
int32_t SceneObjectPoolContainer::GetPoolObjectInstanceID(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(poolObjectList.size())) return 0;
  PoolSceneObject* item = poolObjectList[static_cast<size_t>(index)].get();
  return item ? item->sceneObjectInstanceID() : 0;
}

void SceneObjectPoolContainer::OnEnable() {
  // Bypasses Request, so enabling does not raise the counter. If the full set is still held, the
  // refresh returns early.
  if (LuaManager::GameRunning && autoRequest) RefreshPoolContainer(templateName, templateFolder, count, "0");
}

// ---- SceneObjectPoolActiver ----

void SceneObjectPoolActiver::ReleasePoolContainerChildren(engine::SceneObject* sceneObject) {
  if (!LuaManager::GameRunning || !sceneObject || !sceneObject->alive()) return;
  std::vector<SceneObjectPoolContainer*> found;
  sceneObject->GetComponentsInChildren(found, true);
  // Weak references are taken before the first release, since releasing one container may destroy
  // others found by the same search.
  std::vector<engine::Ref<SceneObjectPoolContainer>> refs(found.begin(), found.end());
  for (const auto& r : refs)
    if (SceneObjectPoolContainer* c = r.get()) c->ReleasePoolContainer();
}

void SceneObjectPoolActiver::ReleasePoolChildren(engine::SceneObject* sceneObject) {
  if (!LuaManager::GameRunning || !sceneObject || !sceneObject->alive()) return;
  std::vector<PoolSceneObject*> found;
  sceneObject->GetComponentsInChildren(found, true);
  std::vector<engine::Ref<PoolSceneObject>> refs(found.begin(), found.end());
  for (const auto& r : refs)
    if (PoolSceneObject* p = r.get()) p->Release();
}

void SceneObjectPoolActiver::SetActive(engine::SceneObject* sceneObject, bool active) {
  if (!sceneObject || !sceneObject->alive()) return;
  if (!active) ReleasePoolContainerChildren(sceneObject);
  // Handlers run by the release may destroy the object, so it is tested again.
  if (sceneObject->alive()) sceneObject->SetActive(active);
}

namespace {

const engine::Registrar kRegister([] {
  engine::Register<SceneObjectPoolContainer>("SceneObjectPoolContainer")
      .Field("templateName", &SceneObjectPoolContainer::templateName)
      .Field("templateFolder", &SceneObjectPoolContainer::templateFolder)
      .Field("count", &SceneObjectPoolContainer::count)
      .Field("poolObjectName", &SceneObjectPoolContainer::poolObjectName)
      .Field("forceNameItem", &SceneObjectPoolContainer::forceNameItem)
      .Field("autoRequest", &SceneObjectPoolContainer::autoRequest)
      .Field("openCounter", &SceneObjectPoolContainer::openCounter)
      .Field("autoRelease", &SceneObjectPoolContainer::autoRelease)
      .Field("objectEventCacheType", &SceneObjectPoolContainer::objectEventCacheType)
      .Field("_uiEvent", &SceneObjectPoolContainer::_uiEvent)
      .Method("Request", &SceneObjectPoolContainer::Request)
      .Method("Release", &SceneObjectPoolContainer::Release)
      .Method("ReleasePoolContainer", &SceneObjectPoolContainer::ReleasePoolContainer);
  // Static and member overloads share these names, so the casts are needed to pick the member
  // ones.
  engine::Register<SceneObjectPoolActiver>("SceneObjectPoolActiver")
      .Method("ReleasePoolContainerChildren", static_cast<void (SceneObjectPoolActiver::*)()>(
                                                  &SceneObjectPoolActiver::ReleasePoolContainerChildren))
      .Method("SetActive",
              static_cast<void (SceneObjectPoolActiver::*)(bool)>(&SceneObjectPoolActiver::SetActive));
});

}  // namespace
