#pragma once
// UI scenes: the root of a UI, with page levels (one root object and one page stack per level),
// the scene page cache, page loading through page collections and the assembly cache, back
// navigation and Escape; pages and their unload rules; and the registry that knows the current
// scene.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async_action.h"
#include "core/lru_cache.h"
#include "engine/base/component.h"
#include "engine/content/bundle_asset.h"
#include "res/asset_caches.h"
#include "ui/ui_assembly.h"

namespace engine {
class Camera;
class SceneObject;
}  // namespace engine

namespace VelqoUI {

class UICameraSortingGroup;
class UIEvent;
class UIGroup;
class UIScene;

// What a show does to the level's previous top page.
enum class UIPageShowType : int32_t { Single = 0, Additive = 1, Replace = 2 };
// How a page takes part in back navigation and Escape.
enum class UIPageBackType : int32_t {
  Support = 0,
  NonSupportNonBlock = 1,
  NonSupportBlock = 2,
  SupportCustom = 3
};
enum class UIPageUnLoadType : int32_t { Auto = 0, Never = 1, WhenPop = 2, WhenHide = 3 };

// One entry of a level's page stack.
struct UIPageStackInfo {
  std::string pageUrl;
  UIPageBackType backType = UIPageBackType::Support;
  int32_t sortingOrderMax = 0;
};

// Page templates a scene may load, by file name.
class UIPageDynamicCollection : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "UIPageDynamicCollection";
  // The asset path of the first page whose file name without extension is fileName.
  std::optional<std::string> FindAssetPath(const std::string& fileName) const;

  std::vector<ObjectLightRef> _uiPages;

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
};

class UIPage : public UIAssembly {
 public:
  using PageEscapeFunc = std::function<void(const std::string&)>;
  using GroupEscapeFunc = std::function<void(UIGroup*)>;
  static inline PageEscapeFunc OnPageEscape;
  static inline GroupEscapeFunc OnGroupEscape;
  static inline bool EnableEscape = true;

  UIPageUnLoadType unLoadType() const { return _unLoadType; }
  UICameraSortingGroup* sortingGroup() const;
  // The page's scene: the one that showed it last, else the nearest on the object or above.
  UIScene* uiScene();

  // Hides this page through its scene, by its object's name.
  void HideUIpage(bool popStack = true);
  void AddEscapeGroup(UIGroup* group);
  void RemoveEscapeGroup(UIGroup* group);
  static void SetEscapeEnable(bool isEnable) { EnableEscape = isEnable; }

  UIPageBackType backType = UIPageBackType::Support;
  bool isRecyclePool = true;
  UIPageUnLoadType _unLoadType = UIPageUnLoadType::Never;
  engine::Ref<UICameraSortingGroup> _sortingGroup;
  engine::Ref<UIScene> _uiScene;
  std::vector<engine::Ref<UIGroup>> _escGroupList;

 protected:
  void OnCreate() override;
  void OnUpdate() override;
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
  using Callback = std::function<void()>;
  static inline AttachedFunc OnUIAttached;

  // ---- page stacks ----
  void ShowPage(const std::string& pageUrl, UIPageShowType showType = UIPageShowType::Single,
                bool lastSibling = true, float delay = 0, Callback onShowCancel = nullptr,
                int32_t pageLevel = -1, bool noRoutine = false);
  // Completes with the page once it is shown (or its show was cancelled); requests of one scene
  // run one after another.
  std::shared_ptr<AsyncAction> ShowPageAsync(const std::string& pageUrl, UIPageShowType showType);
  std::shared_ptr<AsyncAction> ShowPageAsync(const std::string& pageUrl, UIPageShowType showType,
                                             bool lastSibling, float delay, Callback onShowCancel,
                                             int32_t pageLevel = -1);
  bool HidePage(const std::string& pageUrl, bool popStatck = false);
  bool BackPage(int32_t pageLevel = 0);
  bool BackPageUntil(const std::string& pageName) { return BackPageUntil(0, pageName); }
  bool BackPageUntil(int32_t pageLevel, const std::string& pageName);
  void PushStack(const std::string& pageUrl, int32_t level, UIPageShowType showType, UIPage* page);
  void PopStack(const std::string& pageUrl);
  // Puts the assembly under the level's root (-1: its own pageLevel) and gives the level used.
  int32_t PushPageLevel(const std::string& pageUrl, UIAssembly* assembly, int32_t pageLevel);

  UIPage* GetPage(const std::string& pageUrl);
  UIPage* LoadPage(const std::string& pageUrl);
  // Empty when no collection knows the name.
  std::string FindAssetPath(const std::string& pageName);
  std::optional<std::string> GetCurPageUrl(int32_t pageLevel = 0);
  UIPage* GetCurPage(int32_t level = 0);
  std::optional<std::string> GetTopPageUrl();
  int32_t GetTopPageLevel();
  bool IsTopUrl(const std::string& pageUrl) const { return _topPageUrl && *_topPageUrl == pageUrl; }
  int32_t GetPageRunningLevel(const std::string& pageUrl) const;
  const std::vector<UIPageStackInfo>* GetPageStack(int32_t level) const;

  // ---- assemblies off the stacks ----
  void ShowUIAssembly(const std::string& assemblyUrl, int32_t pageLevel = -1);
  bool HideUIAssembly(const std::string& assemblyUrl);
  void HideAllUIAssembly();

  // Makes this scene current, calls onPreStart, then onStart.
  void TriggerCustomStart(Callback onPreStart = nullptr);

  // ---- the scene page cache ----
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

  // ---- properties ----
  engine::Camera* uiCamera() const;
  UIEvent* uiEvent();
  const Callback& onStart() const { return _onStart; }
  void set_onStart(Callback fn) { _onStart = std::move(fn); }
  const Callback& onDestroy() const { return _onDestroy; }
  void set_onDestroy(Callback fn) { _onDestroy = std::move(fn); }
  int32_t startSortingOrder() const { return _startSortingOrder; }
  const std::optional<std::string>& topPageUrl() const { return _topPageUrl; }
  size_t levelCount() const { return _uiLevelRoots.size(); }
  engine::SceneObject* GetLevelRoot(int32_t level) const;

  // Stored fields.
  engine::Ref<engine::Camera> _uiCamera;
  std::vector<engine::Ref<UIPageDynamicCollection>> _dynamicLoadPages;
  bool _awakeActive = true;
  int32_t _uiCacheCapacity = 10;
  int32_t _startSortingOrder = 0;
  int32_t totalPageLevel = 5;
  std::string defaultUIPage;
  int32_t defaultUIPageLevel = 0;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnDestroy() override;

 private:
  bool IsLive(const std::string& name) { return uiCache().ContainsKey(name); }
  void BuildLevelRoots();
  void ReassignSortingOrders();
  void RecomputeTopPage();
  // Loads, places on its own level and shows the page that became a level's top again.
  void ReshowTop(const std::string& pageUrl);
  void ShowPageAsyncStep(std::shared_ptr<AsyncAction> request, std::string pageUrl, UIPageShowType showType,
                         bool lastSibling, float delay, Callback onShowCancel, int32_t pageLevel);
  std::shared_ptr<AsyncAction> LoadPageAsync(const std::string& pageUrl);

  engine::Ref<UIEvent> _uiEvent;
  Callback _onStart;
  Callback _onDestroy;
  std::unique_ptr<UICache> _uiCache;
  std::optional<std::string> _topPageUrl;
  std::vector<std::vector<UIPageStackInfo>> _uiLevelPageStack;
  std::vector<engine::Ref<engine::SceneObject>> _uiLevelRoots;
  std::unordered_map<std::string, int32_t> _runningPageLevel;
  std::unordered_map<std::string, engine::Ref<UIPage>> _pageLookup;
  bool _isPageStackDirty = false;
  std::shared_ptr<AsyncAction> _showPageAsyncTask;
  // The top page when this frame's Escape was first looked at.
  uint64_t _escapeFrame = UINT64_MAX;
  std::optional<std::string> _escapeTop;

  friend class UIPage;
};

// Lookup of a scene name that is not registered.
class UISceneNotFound : public std::out_of_range {
 public:
  explicit UISceneNotFound(const std::string& name)
      : std::out_of_range("No UI scene is registered under the name '" + name + "'") {}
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
  static void SetActiveScene(const std::string& sceneName);
  static void SetLastSceneActive(bool isActive = false);
  // Throws UISceneNotFound for a name that is not registered.
  static UIScene* GetScene(const std::string& sceneName);
  static void RemoveSceneAssembly(UIAssembly* assembly, bool ignoreCurrent = true);
  // The current scene first, then every registered scene until one reports success.
  static bool HidePage(const std::string& pageUrl, bool popStatck = false);
  static bool HideUIAssembly(const std::string& assemblyUrl);

  static inline std::unordered_map<std::string, engine::Ref<UIScene>> _Scenes;
  static inline std::string _LastSceneName;
  static inline engine::Ref<UIScene> _Current;
};

}  // namespace VelqoUI

using VelqoUI::UICache;
using VelqoUI::UIPage;
using VelqoUI::UIPageBackType;
using VelqoUI::UIPageDynamicCollection;
using VelqoUI::UIPageShowType;
using VelqoUI::UIPageStackInfo;
using VelqoUI::UIPageUnLoadType;
using VelqoUI::UIScene;
using VelqoUI::UISceneManager;
using VelqoUI::UISceneNotFound;
