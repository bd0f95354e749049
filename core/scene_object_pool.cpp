/*
 * Hands out instances of object templates and takes them back for reuse, with one pool per
 * template name. Request finds or makes the pool and equips it with listeners that create, wake,
 * put away and destroy instances. A release goes from the instance to the service, which finds the
 * pool by the instance's templateName, and the free listener then puts the instance away by its
 * free mode. Instances with a free delay are also kept in a list that OnUpdate counts down.
 * Listeners and events can call back into the service, so the clearing methods detach their pools
 * before destroying them.
 */
#include "core/scene_object_pool.h"

#include <iterator>

#include "core/scene_object_pool_container.h"
#include "engine/content/bundle_asset.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "res/game_res_loader.h"

// ---- PoolSceneObject ----

void PoolSceneObject::Release() {
  if (SceneObjectPool* pool = sceneObjectPool()) pool->ReleasePoolObj(this);
}

// Instances made by the factory already carry their service; for others the first call looks it
// up, which creates the service if there is none.
SceneObjectPool* PoolSceneObject::sceneObjectPool() {
  if (!_sceneObjectPool) _sceneObjectPool = SceneObjectPool::INSTANCE();
  return _sceneObjectPool.get();
}

int32_t PoolSceneObject::sceneObjectInstanceID() {
  // 0 stands for not read yet; after that the stored number is returned without asking the object.
  if (_sceneObjectInstanceID == 0 && sceneObject()) _sceneObjectInstanceID = sceneObject()->GetInstanceID();
  return _sceneObjectInstanceID;
}

void PoolSceneObject::OnPoolFree(bool ignoreDelay) {
  if (freeDelay > 0) {
    if (!ignoreDelay) {
      // The instance is only moved out of the way for now. Its free mode is applied when
      // UpdateDelay calls back with ignoreDelay set, so until then it keeps its parent and active
      // state.
      _freeDelayCounter = freeDelay;
      transform()->set_position(_freePosition);
      return;
    }
    _freeDelayCounter = 0;
    // Takes back the move made when the delay began, before the free mode places the instance for
    // good.
    transform()->set_localPosition({0, 0, 0});
  }
  switch (_freeMode) {
    case PoolFreeMode::Active:
      sceneObject()->SetActive(false);
      break;
    case PoolFreeMode::Position:
      transform()->set_position(_freePosition);
      break;
    case PoolFreeMode::None:
      break;
    // Parent and any number outside the enumeration end here. With pool roots on, the new parent
    // is an inactive object, which hides the instance.
    default:
      if (SceneObjectPool* pool = sceneObjectPool()) pool->FreeToParent(this);
      break;
  }
}

void PoolSceneObject::OnPoolBusy() {
  // A pending delay means the free mode was not applied yet, so only the move is undone. Clearing
  // the counter also keeps UpdateDelay from putting away an instance that is in use again.
  if (_freeDelayCounter != 0) {
    _freeDelayCounter = 0;
    transform()->set_localPosition({0, 0, 0});
    return;
  }
  if (_freeMode == PoolFreeMode::Position)
    transform()->set_position({0, 0, 0});
  else if (_freeMode == PoolFreeMode::Active)
    sceneObject()->SetActive(true);
}

void PoolSceneObject::UpdateDelay() {
  if (_freeDelayCounter == 0) return;
  // With freeDelay 3 the third call reaches 0 and frees. Passing true matters: false would start
  // the delay over.
  if (--_freeDelayCounter == 0) OnPoolFree(true);
}

void PoolSceneObject::FireContainerEvent(const std::string& eventName) {
  if (SceneObjectPoolContainer* c = poolContainer.get()) c->FireUIEvent(eventName);
}

void PoolSceneObject::FireContainerEvent(UIEventType eventType) {
  if (SceneObjectPoolContainer* c = poolContainer.get()) c->FireUIEvent(eventType);
}

void PoolSceneObject::SetParent(engine::Transform* parent, bool worldPositionStays) {
  transform()->SetParent(parent, worldPositionStays);
}

// ---- SceneObjectPool ----

PoolSceneObject* SceneObjectPool::PoolItemListeners::OnPoolItemCreate() {
  // The handle reads as none once the service is destroyed, and then no instance is made.
  SceneObjectPool* service = objectPool.get();
  if (!service) return nullptr;
  fmt::memory_buffer& path = service->_pathBuffer;
  path.clear();
  // With the default folder, a template named Item gives "ui/other/Item.template". The buffer
  // belongs to the service and is shared by its pools, so it is cleared before each use.
  fmt::format_to(std::back_inserter(path), "{}{}{}", templateFolder, templateName, kTemplateExtension);
  auto* asset =
      GameResLoader::INSTANCE()->LoadRes<engine::TemplateAsset>(std::string_view(path.data(), path.size()));
  if (!asset) return nullptr;
  const std::shared_ptr<engine::Template> tpl = asset->GetTemplate();
  if (!tpl || !tpl->root()) return nullptr;
  engine::SceneObject* copy = engine::Instantiate(*tpl, service->transform(), false);
  if (!copy) return nullptr;
  // A template may bring its own component with free mode and delay set; otherwise one with the
  // defaults is added, which means Parent and no delay.
  auto* item = copy->GetComponent<PoolSceneObject>();
  if (!item) item = copy->AddComponent<PoolSceneObject>();
  // This name is how a release finds its way back to the pool, so it must equal the pool's key.
  item->templateName = templateName;
  item->_sceneObjectPool = service;
  // Binding looks at freeDelay, so it has to follow the component lookup. An instance whose delay
  // is 0 here is not listed, and a delay given to it later is not counted down until it is bound.
  service->BindDelayObject(item);
  return item;
}

SceneObjectPool* SceneObjectPool::INSTANCE() {
  if (SceneObjectPool* p = _instance.get()) return p;
  engine::SceneObject* o = engine::SceneObject::Create("SceneObjectPool");
  engine::KeepAcrossLoads(o);
  _instance = o->AddComponent<SceneObjectPool>();
  return _instance.get();
}

// Destroying the object runs OnDestroy, which clears the pools while the component still exists.
// The next INSTANCE call makes a new service.
void SceneObjectPool::Destroy() {
  if (SceneObjectPool* p = _instance.get()) engine::DestroyImmediate(p->sceneObject());
  _instance.Reset();
}

void SceneObjectPool::ReleaseAll(const std::string& templateName) {
  if (SceneObjectPool* p = Existing()) p->ReleasePoolAll(templateName);
}

void SceneObjectPool::ReleaseObject(engine::SceneObject* sceneObject) {
  if (SceneObjectPool* p = Existing()) p->Release(sceneObject);
}

void SceneObjectPool::Clear(const std::string& templateName) {
  if (SceneObjectPool* p = Existing()) templateName.empty() ? p->ClearAll() : p->ClearPool(templateName);
}

void SceneObjectPool::AutoClean(bool force) {
  if (SceneObjectPool* p = Existing()) p->AutoCleanPool(force);
}

engine::Transform* SceneObjectPool::RootOf(const std::string& templateName) {
  auto it = _poolRootMap.find(templateName);
  // A root destroyed from outside leaves an entry whose handle reads as none, so it is replaced
  // below.
  if (it != _poolRootMap.end() && it->second) return it->second.get();
  engine::SceneObject* root = engine::SceneObject::Create(templateName);
  // Inactive on purpose: whatever is parented under the root is switched off with it, without
  // touching the instance's own active flag.
  root->SetActive(false);
  root->transform()->SetParent(transform(), true);
  _poolRootMap[templateName] = root->transform();
  return root->transform();
}

// Returns null while the game is not running, for an unknown name without forceAdd, or when the
// pool yields nothing. templateFolder counts only when the pool is made; later requests for the
// same name load from the folder stored then, whatever they pass.
PoolSceneObject* SceneObjectPool::Request(const std::string& templateName, const std::string& templateFolder,
                                          bool forceAdd, engine::Transform* parent) {
  if (!LuaManager::GameRunning) return nullptr;
  auto it = _poolMap.find(templateName);
  if (it == _poolMap.end()) {
    if (!forceAdd) return nullptr;
    auto entry = std::make_unique<Entry>();
    entry->listeners = {this, templateFolder.empty() ? defaultTemplateFolder : templateFolder, templateName};
    // The entry lives on the heap, so this pointer, captured by the create listener, stays good
    // when the map rehashes or the entry is moved out of it.
    Entry* e = entry.get();
    e->pool.SetNewItemListener([e] { return e->listeners.OnPoolItemCreate(); })
        .SetFreeItemListener([](PoolSceneObject* item) {
          // The container lets go first, and the free event fires before OnPoolFree, while the
          // instance is still where it was used.
          if (SceneObjectPoolContainer* c = item->poolContainer.get()) c->RemovePoolObject(item);
          item->FireFreeEvent();
          item->poolContainer.Reset();
          item->OnPoolFree(false);
        })
        .SetBusyItemListener([this](PoolSceneObject* item, engine::Transform* p) {
          // The instance is woken and parented first, so the busy event and the reset listener
          // find it in place.
          item->OnPoolBusy();
          if (p) item->SetParent(p, false);
          item->FireBusyEvent();
          ResetPoolSceneObject(item);
        })
        .SetDestroyItemListener([this](PoolSceneObject* item) {
          // Unbinding compares the id and name of live instances, so it comes before the
          // destruction.
          UnbindDelayObject(item);
          engine::Destroy(item->sceneObject());
        });
    it = _poolMap.emplace(templateName, std::move(entry)).first;
  }
  if (_generatePoolRoot) RootOf(templateName);
  // The entry may go while the request runs (a script clearing the pools in a busy listener).
  Entry* e = it->second.get();
  return e->pool.Request(parent);
}

// Fills a pool ahead of use, from the default folder if the pool is new. All instances are taken
// before any is released, as one given back at once could serve the next request and leave a
// single instance instead of count.
void SceneObjectPool::PreRequest(const std::string& templateName, int32_t count) {
  std::vector<PoolSceneObject*> taken;
  for (int32_t i = 0; i < count; ++i) {
    PoolSceneObject* o = Request(templateName, {}, true, nullptr);
    if (!o) break;
    taken.push_back(o);
  }
  for (PoolSceneObject* o : taken) ReleasePoolObj(o);
}

void SceneObjectPool::Release(engine::SceneObject* sceneObject) {
  if (!sceneObject) return;
  ReleasePoolObj(sceneObject->GetComponent<PoolSceneObject>());
}

void SceneObjectPool::ReleasePoolObj(PoolSceneObject* poolObj) {
  if (!poolObj) return;
  // Instances whose name has no pool, for example after ClearPool, are left as they are.
  if (Pool* pool = GetPool(poolObj->templateName)) pool->Release(poolObj);
}

void SceneObjectPool::ReleasePoolAll(const std::string& templateName) {
  if (Pool* pool = GetPool(templateName)) pool->ReleaseAll();
}

void SceneObjectPool::ReleaseAll() {
  // Free events may request a new template and so insert into _poolMap, which could invalidate an
  // iterator over it. The collected pointers are unaffected by inserts.
  std::vector<Pool*> pools;
  for (auto& [name, e] : _poolMap) pools.push_back(&e->pool);
  for (Pool* p : pools) p->ReleaseAll();
}

void SceneObjectPool::AutoCleanPool(bool force) {
  for (auto& [name, e] : _poolMap) e->pool.AutoClean(force);
}

void SceneObjectPool::ClearPool(const std::string& templateName) {
  if (templateName.empty()) {
    ClearAll();
    return;
  }
  auto it = _poolMap.find(templateName);
  if (it == _poolMap.end()) return;
  // Taken out of the map before Destroy, so a callback that asks for the same name gets a fresh
  // pool. The reset listener goes too and must be registered again; the pool root stays.
  std::unique_ptr<Entry> entry = std::move(it->second);
  _poolMap.erase(it);
  _resetActionMap.erase(templateName);
  entry->pool.Destroy();
}

void SceneObjectPool::ClearAll() {
  auto pools = std::move(_poolMap);
  // A moved-from map is left in an unspecified state, so it is emptied explicitly before callbacks
  // can add to it.
  _poolMap.clear();
  _resetActionMap.clear();
  for (auto& [name, e] : pools) e->pool.Destroy();
}

SceneObjectPool::Pool* SceneObjectPool::GetPool(const std::string& templateName) {
  auto it = _poolMap.find(templateName);
  return it == _poolMap.end() ? nullptr : &it->second->pool;
}

// Keeps one listener per template, the latest replacing the one before. An empty name or function
// is ignored, so this cannot remove a listener.
void SceneObjectPool::RegisterResetListener(const std::string& templateName, ResetListener listener) {
  if (templateName.empty() || !listener) return;
  _resetActionMap[templateName] = std::move(listener);
}

void SceneObjectPool::ResetPoolSceneObject(PoolSceneObject* poolObj) {
  if (!poolObj) return;
  auto it = _resetActionMap.find(poolObj->templateName);
  if (it == _resetActionMap.end()) return;
  const ResetListener fn = it->second;  // it may replace itself
  fn(poolObj);
}

// Compares names only, as pools are keyed by name; the folder has no effect.
bool SceneObjectPool::IsSameTemplate(const PoolSceneObject* poolObj, const std::string& checkTemplateName,
                                     const std::string&) const {
  return poolObj && poolObj->templateName == checkTemplateName;
}

void SceneObjectPool::FreeToParent(PoolSceneObject* poolObj) {
  if (!poolObj) return;
  // Roots switched on after the pool was made: the missing root is made now.
  engine::Transform* parent = _generatePoolRoot ? RootOf(poolObj->templateName) : transform();
  poolObj->SetParent(parent, false);
}

void SceneObjectPool::BindDelayObject(PoolSceneObject* poolObj) {
  // Instances without a delay stay off the list, so OnUpdate costs nothing for them.
  if (!poolObj || poolObj->freeDelay == 0) return;
  _delayObjectList.emplace_back(poolObj);
  _delayObjectCount = static_cast<int32_t>(_delayObjectList.size());
}

void SceneObjectPool::UnbindDelayObject(PoolSceneObject* poolObj) {
  if (!poolObj || poolObj->freeDelay == 0) return;
  for (size_t i = 0; i < _delayObjectList.size(); ++i) {
    PoolSceneObject* o = _delayObjectList[i].get();
    // Both id and template name must match, since the list mixes instances of all pools.
    if (o && o->poolItemId == poolObj->poolItemId && o->templateName == poolObj->templateName) {
      _delayObjectList.erase(_delayObjectList.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  _delayObjectCount = static_cast<int32_t>(_delayObjectList.size());
}

void SceneObjectPool::OnUpdate() {
  // Instances destroyed from outside are dropped; the others count down in list order.
  size_t kept = 0;
  for (size_t i = 0; i < _delayObjectList.size(); ++i) {
    engine::Ref<PoolSceneObject> ref = _delayObjectList[i];
    if (!ref) continue;
    // Closes gaps in place: A, none, C becomes A, C, with C moved to slot 1 and the list cut to 2.
    if (kept != i) _delayObjectList[kept] = ref;
    ++kept;
  }
  _delayObjectList.resize(kept);
  _delayObjectCount = static_cast<int32_t>(kept);
  // Runs by index and reads the size each round, because putting an instance away may run code
  // that changes the list.
  for (size_t i = 0; i < _delayObjectList.size(); ++i)
    if (PoolSceneObject* o = _delayObjectList[i].get()) o->UpdateDelay();
}

void SceneObjectPool::OnDestroy() {
  ClearAll();
  // Compares the raw pointer because the handle may already read as none during destruction. A
  // component placed in a scene is not the service and leaves the handle alone.
  if (_instance.raw() == this) _instance.Reset();
}

namespace {

// Ties the text names to the members when the program starts. templateName is not among them,
// since the factory sets it on each instance.
const engine::Registrar kRegister([] {
  engine::Register<PoolSceneObject>("PoolSceneObject")
      .Base<VQPoolItem>()
      .Field("_freeMode", &PoolSceneObject::_freeMode)
      .Field("_freePosition", &PoolSceneObject::_freePosition)
      .Field("freeDelay", &PoolSceneObject::freeDelay)
      .Field("_component", &PoolSceneObject::_component)
      .Field("_uiEvent", &PoolSceneObject::_uiEvent)
      .Method("Release", &PoolSceneObject::Release);
  engine::Register<SceneObjectPool>("SceneObjectPool")
      .Field("_generatePoolRoot", &SceneObjectPool::_generatePoolRoot)
      .Field("defaultTemplateFolder", &SceneObjectPool::defaultTemplateFolder);
});

}  // namespace
