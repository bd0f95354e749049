#pragma once
// UI scenes as the assembly lifecycle and the caches use them: the scene page cache, pages with
// their unload rule, scenes registering by name, and the registry that knows the current scene.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lru_cache.h"
#include "engine/base/component.h"
#include "ui/ui_assembly.h"

namespace VelqoUI {

enum class UIPageUnLoadType : int32_t { Auto = 0, Never = 1, WhenPop = 2, WhenHide = 3 };

class UIPage : public UIAssembly {
 public:
  UIPageUnLoadType unLoadType() const { return _unLoadType; }

  UIPageUnLoadType _unLoadType = UIPageUnLoadType::Never;
};

// A scene's assemblies by name; the pages that unload Auto also sit in a least-recently-used list
// of limited capacity whose overflow destroys the least recently used hidden page.
class UICache {
 public:
  explicit UICache(int32_t capacity = 10);
  UICache(const UICache&) = delete;
  UICache& operator=(const UICache&) = delete;

  int32_t capacity() const { return _capacity; }
  // Below 1 becomes 1.
  void set_capacity(int32_t capacity);
  // Drops the entry of a destroyed assembly (from the list with notification) and answers false.
  bool ContainsKey(const std::string& name);
  std::vector<std::string> KeySet() const;
  void Set(const std::string& name, UIAssembly* assembly);
  // Leaves the list's order alone.
  UIAssembly* Get(const std::string& name);
  void Remove(const std::string& name, bool needNotify);
  void MoveToAnotherCache(const std::string& name, UICache& other);
  void Clear();

  LRUCache<std::string, engine::Ref<UIPage>> _lruCache;
  std::unordered_map<std::string, engine::Ref<UIAssembly>> _normalCache;
  int32_t _capacity;

 private:
  void OnEvicted(const engine::Ref<UIPage>& page, int32_t tries);
};

class UIScene : public engine::Component {
 public:
  using AttachedFunc = std::function<void(const std::string&, UIAssembly*)>;
  static inline AttachedFunc OnUIAttached;

  UICache& uiCache();
  int32_t uiCacheCapacity() const { return _uiCacheCapacity; }
  void set_uiCacheCapacity(int32_t capacity);

  void AddUI(UIAssembly* assembly);
  void EnsureUIAttach(UIAssembly* assembly);
  void RefreshUICache(UIAssembly* assembly);
  bool ContainsUI(const std::string& name) { return uiCache().ContainsKey(name); }
  // Logs and gives none when the name is not cached.
  UIAssembly* FindUIByName(const std::string& name);
  void RemoveUIAssembly(const std::string& name, bool needNotify = false) {
    uiCache().Remove(name, needNotify);
  }
  void UnloadPages(int32_t unLoadType, bool includeActive, bool destroyImmediate);

  int32_t _uiCacheCapacity = 10;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  bool IsLive(const std::string& name) { return uiCache().ContainsKey(name); }
  std::unique_ptr<UICache> _uiCache;
};

class UISceneManager {
 public:
  // The live current scene; without one, every scene on loaded objects is registered and the last
  // one active in the hierarchy becomes current. May be none.
  static UIScene* Current();
  static std::vector<UIScene*> Scenes();
  static void RegisterScene(UIScene* scene);
  static void UnregisterScene(UIScene* scene);
  static void SetCurrent(UIScene* scene) { _Current = engine::Ref<UIScene>(scene); }
  static void RemoveSceneAssembly(UIAssembly* assembly, bool ignoreCurrent = true);

  static inline std::unordered_map<std::string, engine::Ref<UIScene>> _Scenes;
  static inline engine::Ref<UIScene> _Current;
};

}  // namespace VelqoUI

using VelqoUI::UICache;
using VelqoUI::UIPage;
using VelqoUI::UIPageUnLoadType;
using VelqoUI::UIScene;
using VelqoUI::UISceneManager;
