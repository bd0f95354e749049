#include "ui/ui_scene.h"

#include <algorithm>

#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

// ---- UICache ----

UICache::UICache(int32_t capacity) : _lruCache(capacity), _capacity(capacity) {
  _lruCache.onElementRemove.Add(
      [this](const engine::Ref<UIPage>& page, int32_t tries) { OnEvicted(page, tries); });
}

void UICache::set_capacity(int32_t capacity) {
  _capacity = std::max(capacity, 1);
  _lruCache.set_capacity(_capacity);
}

bool UICache::ContainsKey(const std::string& name) {
  auto it = _normalCache.find(name);
  if (it == _normalCache.end()) return false;
  if (it->second) return true;
  _normalCache.erase(it);
  _lruCache.Remove(name);
  return false;
}

std::vector<std::string> UICache::KeySet() const {
  std::vector<std::string> keys;
  keys.reserve(_normalCache.size());
  for (const auto& [name, a] : _normalCache) keys.push_back(name);
  std::sort(keys.begin(), keys.end());
  return keys;
}

void UICache::Set(const std::string& name, UIAssembly* assembly) {
  _normalCache[name] = engine::Ref<UIAssembly>(assembly);
  if (auto* page = dynamic_cast<UIPage*>(assembly); page && page->unLoadType() == UIPageUnLoadType::Auto)
    _lruCache.Set(name, engine::Ref<UIPage>(page), 0);
}

UIAssembly* UICache::Get(const std::string& name) {
  return ContainsKey(name) ? _normalCache[name].get() : nullptr;
}

void UICache::Remove(const std::string& name, bool needNotify) {
  if (!ContainsKey(name)) return;
  _normalCache.erase(name);
  if (needNotify)
    _lruCache.Remove(name);
  else
    _lruCache.RemoveWithoutNotify(name);
}

void UICache::MoveToAnotherCache(const std::string& name, UICache& other) {
  UIAssembly* a = Get(name);
  _normalCache.erase(name);
  _lruCache.RemoveWithoutNotify(name);
  if (a) other.Set(name, a);
}

void UICache::Clear() {
  _lruCache.Clear();
  _normalCache.clear();
}

void UICache::OnEvicted(const engine::Ref<UIPage>& ref, int32_t tries) {
  UIPage* page = ref.get();
  if (!page || page->unLoadType() != UIPageUnLoadType::Auto) return;
  const std::string name = page->sceneObject()->name();
  if (page->sceneObject()->activeInHierarchy()) {
    _lruCache.Set(name, ref, tries + 1);
    return;
  }
  if (auto it = _normalCache.find(name); it != _normalCache.end() && it->second == page)
    _normalCache.erase(it);
  engine::DestroyImmediate(page->sceneObject());
}

// ---- UIScene ----

UICache& UIScene::uiCache() {
  if (!_uiCache) _uiCache = std::make_unique<UICache>(_uiCacheCapacity);
  return *_uiCache;
}

void UIScene::set_uiCacheCapacity(int32_t capacity) {
  _uiCacheCapacity = capacity;
  if (_uiCache) _uiCache->set_capacity(capacity);
}

void UIScene::OnCreate() {
  UISceneManager::RegisterScene(this);
  UICache& cache = uiCache();
  cache.Clear();
  for (engine::Transform* child : transform()->children())
    if (auto* a = child->sceneObject()->GetComponent<UIAssembly>())
      cache.Set(child->sceneObject()->name(), a);
}

void UIScene::OnEnable() { UISceneManager::SetCurrent(this); }

void UIScene::OnDestroy() { UISceneManager::UnregisterScene(this); }

void UIScene::AddUI(UIAssembly* assembly) {
  if (!assembly) return;
  if (assembly->attachedScene() != this) assembly->transform()->SetParent(transform(), false);
  const std::string name = assembly->sceneObject()->name();
  if (IsLive(name)) return;
  uiCache().Set(name, assembly);
  if (OnUIAttached) {
    const AttachedFunc fn = OnUIAttached;
    fn(name, assembly);
  }
}

void UIScene::EnsureUIAttach(UIAssembly* assembly) {
  if (!assembly) return;
  const std::string name = assembly->sceneObject()->name();
  if (UIScene* old = assembly->attachedScene(); old != this) {
    assembly->transform()->SetParent(transform(), false);
    if (old) old->uiCache().MoveToAnotherCache(name, uiCache());
  }
  if (!IsLive(name)) uiCache().Set(name, assembly);
}

void UIScene::RefreshUICache(UIAssembly* assembly) {
  if (!assembly) return;
  const std::string name = assembly->sceneObject()->name();
  if (IsLive(name)) uiCache().Set(name, uiCache()._normalCache[name].get());
}

UIAssembly* UIScene::FindUIByName(const std::string& name) {
  if (UIAssembly* a = uiCache().Get(name)) return a;
  UIScene* current = UISceneManager::Current();
  VQDebug::LogError("Find UI Failed By Name :" + name + ", Current Scene Is " +
                    (current ? current->sceneObject()->name() : std::string()));
  return nullptr;
}

void UIScene::UnloadPages(int32_t unLoadType, bool includeActive, bool destroyImmediate) {
  UICache& cache = uiCache();
  engine::Console::Log("UnloadPages uiCache[" + std::to_string(cache._normalCache.size()) + "]");
  for (const std::string& name : cache.KeySet()) {
    auto* page = dynamic_cast<UIPage*>(cache.Get(name));
    if (!page || static_cast<int32_t>(page->unLoadType()) != unLoadType) continue;
    if (!includeActive && page->sceneObject()->activeInHierarchy()) continue;
    cache.Remove(name, false);
    if (destroyImmediate)
      engine::DestroyImmediate(page->sceneObject());
    else
      engine::Destroy(page->sceneObject());
  }
}

// ---- UISceneManager ----

UIScene* UISceneManager::Current() {
  if (UIScene* s = _Current.get()) return s;
  engine::SceneObject::ForEachLoadedRoot([](engine::SceneObject* root) {
    std::vector<UIScene*> found;
    root->GetComponentsInChildren(found, true);
    for (UIScene* s : found) {
      RegisterScene(s);
      if (s->sceneObject()->activeInHierarchy()) _Current = engine::Ref<UIScene>(s);
    }
    return false;
  });
  return _Current.get();
}

std::vector<UIScene*> UISceneManager::Scenes() {
  std::vector<UIScene*> out;
  for (const auto& [name, s] : _Scenes)
    if (s) out.push_back(s.get());
  return out;
}

void UISceneManager::RegisterScene(UIScene* scene) {
  if (!scene) return;
  const std::string& name = scene->sceneObject()->name();
  VQDebug::Log("RegisterScene: " + name);
  _Scenes[name] = engine::Ref<UIScene>(scene);
}

void UISceneManager::UnregisterScene(UIScene* scene) {
  if (!scene) return;
  const std::string& name = scene->sceneObject()->name();
  VQDebug::Log("UnRegisterScene: " + name);
  _Scenes.erase(name);
}

void UISceneManager::RemoveSceneAssembly(UIAssembly* assembly, bool ignoreCurrent) {
  if (!assembly) return;
  const std::string name = assembly->sceneObject()->name();
  UIScene* current = _Current.get();
  for (UIScene* s : Scenes())
    if (!(ignoreCurrent && s == current)) s->RemoveUIAssembly(name, false);
}

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UIPage>("UIPage").Base<UIAssembly>().Field("_unLoadType", &UIPage::_unLoadType);
  engine::Register<UIScene>("UIScene").Field("_uiCacheCapacity", &UIScene::_uiCacheCapacity);
});

}  // namespace

}  // namespace VelqoUI
