/*
 * Shows, stacks, caches and hides the UI pages of a scene. ShowPage finds or loads a page, moves
 * it below the root object of its level and calls its Show; once that reports back, PushStack
 * enters the page in the level's stack, hands out sorting orders and computes the top page, which
 * Escape handling reads. Hiding with a pop goes the other way, and BackPage shows the page beneath
 * again. UICache keeps assemblies by name and destroys inactive pages pushed out of its LRU list.
 * UISceneManager knows the scenes by object name and tracks the current one. Scripts run at many
 * points, so stacks and handles are checked again after calls.
 */
#include "ui/ui_scene.h"

#include <algorithm>

#include "core/scene_object_pool_container.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/camera.h"
#include "engine/platform/input.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "luabind/error.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_camera_sorting.h"
#include "ui/ui_event.h"
#include "ui/ui_group.h"

namespace VelqoUI {

// ---- UICache ----

UICache::UICache(int32_t capacity) : _lruCache(capacity), _capacity(capacity) {
  // Links the two containers: when the LRU list reports a removed page, OnEvicted decides whether
  // it is destroyed or put back.
  _lruCache.onElementRemove.Add(
      [this](const engine::Ref<UIPage>& page, int32_t tries) { OnEvicted(page, tries); });
}

void UICache::set_capacity(int32_t capacity) {
  // The capacity is kept at 1 or more.
  _capacity = std::max(capacity, 1);
  _lruCache.set_capacity(_capacity);
}

bool UICache::ContainsKey(const std::string& name) {
  auto it = _normalCache.find(name);
  if (it == _normalCache.end()) return false;
  if (it->second) return true;
  // The lookup also cleans up: an entry whose assembly is gone leaves both containers. The LRU
  // notice then carries a dead page, which OnEvicted ignores. Because of this erase, loops over
  // the cache walk a KeySet copy instead of the map.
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
  // Only pages of type Auto enter the LRU list, so other assemblies are not destroyed by eviction.
  if (auto* page = dynamic_cast<UIPage*>(assembly); page && page->unLoadType() == UIPageUnLoadType::Auto)
    _lruCache.Set(name, engine::Ref<UIPage>(page), 0);
}

UIAssembly* UICache::Get(const std::string& name) {
  return ContainsKey(name) ? _normalCache[name].get() : nullptr;
}

void UICache::Remove(const std::string& name, bool needNotify) {
  if (!ContainsKey(name)) return;
  // The map entry goes first, then the LRU entry. With needNotify an inactive Auto page is
  // destroyed through OnEvicted; without it the cache merely forgets the page, and its fate is up
  // to the caller.
  _normalCache.erase(name);
  if (needNotify)
    _lruCache.Remove(name);
  else
    _lruCache.RemoveWithoutNotify(name);
}

void UICache::MoveToAnotherCache(const std::string& name, UICache& other) {
  // Fetched before the erase. The LRU entry is removed without notice, since OnEvicted could
  // otherwise destroy the page that is about to move.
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
  // A page in use must not be destroyed, so it goes back into the list with its try count raised,
  // from 0 to 1 the first time.
  if (page->sceneObject()->activeInHierarchy()) {
    _lruCache.Set(name, ref, tries + 1);
    return;
  }
  // Another assembly may hold this name by now; its entry is left alone.
  if (auto it = _normalCache.find(name); it != _normalCache.end() && it->second == page)
    _normalCache.erase(it);
  engine::DestroyImmediate(page->sceneObject());
}

namespace {

using AsmEvent = UIAssembly::UIEventType;

std::string NotFoundMessage(const std::string& pageUrl) {
  return "Can not find dynamic Page named:" + pageUrl +
         ",do you have registered in the scene:" + SceneJumpManager::current().value_or(std::string()) + "?";
}

std::string SceneName(UIScene* scene) { return scene ? scene->sceneObject()->name() : std::string(); }

// The first live direct child of that name.
engine::SceneObject* ChildNamed(engine::Transform* parent, const std::string& name) {
  for (engine::Transform* child : parent->children()) {
    engine::SceneObject* o = child->sceneObject();
    if (o->alive() && o->name() == name) return o;
  }
  return nullptr;
}

// Warm-up: every inactive object below is switched on and off again, depth first, so that each
// component runs its creation hook once.
void WarmUp(engine::Transform* t) {
  engine::SceneObject* o = t->sceneObject();
  const bool inactive = !o->activeSelf();
  if (inactive) o->SetActive(true);
  // The child count is read again on each turn, because creation hooks may add children.
  for (size_t i = 0; i < t->childCount(); ++i) {
    engine::Transform* child = t->GetChild(i);
    if (child->childCount() > 0 || !child->sceneObject()->activeSelf())
      WarmUp(child);  // active leaves have nothing to do
  }
  // Objects that were active before stay active.
  if (inactive) o->SetActive(false);
}

// A step that runs behind an earlier request must not throw into that request's completer.
void RunReported(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const luabind::ScriptError&) {
    // logged where it was raised
  } catch (const std::exception& e) {
    VQDebug::LogError(e.what());
  }
}

}  // namespace

// ---- UIPageDynamicCollection ----

std::optional<std::string> UIPageDynamicCollection::FindAssetPath(const std::string& fileName) const {
  for (const ObjectLightRef& ref : _uiPages)
    if (ref.fileNameWithoutExtension() == fileName) return ref.assetPath();
  return std::nullopt;
}

void UIPageDynamicCollection::Read(const nlohmann::json& data) {
  // Filled locally and moved at the end, so a malformed list throws without touching the present
  // pages. A missing or null _uiPages empties the list, and an entry without a _guid becomes a
  // reference with an empty one.
  std::vector<ObjectLightRef> pages;
  if (auto it = data.find("_uiPages"); it != data.end() && !it->is_null()) {
    if (!it->is_array()) throw std::invalid_argument("_uiPages is not a list");
    for (const nlohmann::json& e : *it) {
      if (!e.is_object()) throw std::invalid_argument("an entry of _uiPages is not an object");
      auto g = e.find("_guid");
      pages.emplace_back(g == e.end() || g->is_null() ? std::string() : g->get<std::string>());
    }
  }
  _uiPages = std::move(pages);
}

nlohmann::json UIPageDynamicCollection::Write() const {
  nlohmann::json list = nlohmann::json::array();
  for (const ObjectLightRef& ref : _uiPages) list.push_back({{"_guid", ref.guid()}});
  return {{"_uiPages", list}};
}

// ---- UIPage ----

UICameraSortingGroup* UIPage::sortingGroup() const { return _sortingGroup.get(); }

UIScene* UIPage::uiScene() {
  // Found on first use, inactive parents included, and searched again once the scene is gone.
  // ShowPage sets it directly.
  if (!_uiScene) _uiScene = engine::Ref<UIScene>(sceneObject()->GetComponentInParent<UIScene>(true));
  return _uiScene.get();
}

void UIPage::HideUIpage(bool popStack) {
  if (UIScene* scene = uiScene()) scene->HidePage(sceneObject()->name(), popStack);
}

void UIPage::AddEscapeGroup(UIGroup* group) {
  if (!group) return;
  for (const auto& g : _escGroupList)
    if (g.get() == group) return;
  group->isEscapeRegisted = true;
  // The end of the list is the group that gets Escape first. A group already listed keeps its
  // place.
  _escGroupList.emplace_back(group);
}

void UIPage::RemoveEscapeGroup(UIGroup* group) {
  if (!group) return;
  group->isEscapeRegisted = false;
  // By identity: a group being destroyed (its handles read none already) removes itself too.
  for (auto it = _escGroupList.rbegin(); it != _escGroupList.rend(); ++it)
    if (it->raw() == group) {
      // base() of a reverse iterator points one element further on, so the next one's base() is
      // the element found.
      _escGroupList.erase(std::next(it).base());
      return;
    }
}

void UIPage::OnCreate() {
  UIAssembly::OnCreate();
  // A sorting group set in the template takes precedence over the one found on the object.
  if (!_sortingGroup) _sortingGroup = engine::Ref<UICameraSortingGroup>(GetComponent<UICameraSortingGroup>());
  const engine::Ref<UIPage> self(this);
  _uiEvents.AddEventListener(
      AsmEvent::OnPopup,
      [self] {
        if (UIPage* p = self.get(); p && p->_unLoadType == UIPageUnLoadType::WhenPop)
          engine::Destroy(p->sceneObject());
      },
      true);
  // Pooled children go back when hiding begins, before OnHideEnd can destroy a WhenHide page along
  // with them.
  _uiEvents.AddEventListener(
      AsmEvent::OnHideBegin,
      [self] {
        if (UIPage* p = self.get(); p && p->isRecyclePool)
          SceneObjectPoolActiver::ReleasePoolContainerChildren(p->sceneObject());
      },
      true);
  _uiEvents.AddEventListener(
      AsmEvent::OnHideEnd,
      [self] {
        if (UIPage* p = self.get(); p && p->_unLoadType == UIPageUnLoadType::WhenHide)
          engine::Destroy(p->sceneObject());
      },
      true);
}

// Runs on each page, but only the top page of the current scene handles the key. The last
// registered group comes first and uses the key up; otherwise the page's backType decides.
// SupportCustom fires just the page's OnEscape event, Support also calls OnPageEscape, and other
// types let the key press pass without an effect. Both EnableEscape and OnPageEscape must be set,
// even for groups.
void UIPage::OnUpdate() {
  if (!EnableEscape || !OnPageEscape) return;
  if (!engine::Input::Get().GetKeyDown(engine::Key::Escape)) return;
  UIScene* current = UISceneManager::Current();
  if (!current) return;
  // The top page as the frame's first look found it, so that a handler's BackPage does not hand
  // the same key press on to the page that becomes top.
  const uint64_t frame = engine::Runtime::Get().frameCount();
  if (current->_escapeFrame != frame) {
    current->_escapeFrame = frame;
    current->_escapeTop = current->topPageUrl();
  }
  if (!current->_escapeTop || *current->_escapeTop != uiName()) return;
  // Destroyed groups are dropped first, so that back() below is a live one.
  std::erase_if(_escGroupList, [](const engine::Ref<UIGroup>& g) { return !g; });
  if (!_escGroupList.empty() && OnGroupEscape) {
    UIGroup* group = _escGroupList.back().get();
    group->FireUIEvent(AsmEvent::OnEscape);
    const GroupEscapeFunc fn = OnGroupEscape;
    fn(group);
    return;
  }
  if (backType != UIPageBackType::Support && backType != UIPageBackType::SupportCustom) return;
  // Taken before the event, so that OnPageEscape gets the name the page had when the key was
  // pressed.
  const std::string name = uiName();
  FireUIEvent(AsmEvent::OnEscape);
  if (backType == UIPageBackType::Support && OnPageEscape) {
    const PageEscapeFunc fn = OnPageEscape;
    fn(name);
  }
}

// ---- UIScene: creation and lifecycle ----

engine::Camera* UIScene::uiCamera() const { return _uiCamera.get(); }

UIEvent* UIScene::uiEvent() {
  if (!_uiEvent) _uiEvent = engine::Ref<UIEvent>(GetComponent<UIEvent>());
  return _uiEvent.get();
}

UICache& UIScene::uiCache() {
  // Created on first use, so a capacity set before that is taken from the field; a later change
  // goes through set_uiCacheCapacity to the existing cache.
  if (!_uiCache) _uiCache = std::make_unique<UICache>(_uiCacheCapacity);
  return *_uiCache;
}

void UIScene::set_uiCacheCapacity(int32_t capacity) {
  _uiCacheCapacity = capacity;
  if (_uiCache) _uiCache->set_capacity(capacity);
}

void UIScene::OnCreate() {
  UISceneManager::RegisterScene(this);
  // Runs the creation hooks of the inactive objects before the direct children are cached below.
  WarmUp(transform());
  UICache& cache = uiCache();
  cache.Clear();
  for (engine::Transform* child : transform()->children())
    if (auto* a = child->sceneObject()->GetComponent<UIAssembly>())
      cache.Set(child->sceneObject()->name(), a);
  // Pages stay direct children of the scene until they are first shown; PushPageLevel then moves
  // them below a level root.
  BuildLevelRoots();
  // Comes last, as the steps above are to be finished whether or not the scene starts active.
  sceneObject()->SetActive(_awakeActive);
}

void UIScene::BuildLevelRoots() {
  // Levels count from 0 up to and including totalPageLevel, so 2 gives Level_0, Level_1 and
  // Level_2. It starts at the present count, so a later call adds just the missing levels. Roots
  // and stacks grow together and share their index. Growth may move the stacks, so a reference to
  // one must not be held across calls that can add levels.
  for (auto i = static_cast<int32_t>(_uiLevelRoots.size()); i <= totalPageLevel; ++i) {
    engine::SceneObject* root = engine::SceneObject::Create("Level_" + std::to_string(i));
    root->transform()->SetParent(transform(), false);
    _uiLevelRoots.emplace_back(root);
    _uiLevelPageStack.emplace_back();
  }
}

engine::SceneObject* UIScene::GetLevelRoot(int32_t level) const {
  if (level < 0 || level >= static_cast<int32_t>(_uiLevelRoots.size())) return nullptr;
  return _uiLevelRoots[level].get();
}

void UIScene::OnEnable() {
  UISceneManager::SetCurrent(this);
  if (UIEvent* e = uiEvent()) e->FireUIEvent(UIEventType::OnActive);
}

void UIScene::OnDisable() {
  if (UIEvent* e = uiEvent()) e->FireUIEvent(UIEventType::OnInActive);
}

void UIScene::OnStart() {
  // Walks a copy of the names and looks each one up again, because an attach callback may change
  // the cache.
  for (const std::string& name : uiCache().KeySet()) {
    UIAssembly* a = uiCache().Get(name);
    if (a && OnUIAttached) {
      const AttachedFunc fn = OnUIAttached;
      fn(name, a);
    }
  }
  // Level -1 leaves the choice to the page's own pageLevel.
  if (!defaultUIPage.empty()) ShowPage(defaultUIPage, UIPageShowType::Single, true, 0, nullptr, -1, true);
  if (_onStart) {
    const Callback fn = _onStart;
    fn();
  }
}

void UIScene::OnDestroy() {
  UISceneManager::UnregisterScene(this);
  // Moved out and both members cleared before the call, so the callback finds neither of them set.
  const Callback fn = std::move(_onDestroy);
  _onStart = nullptr;
  _onDestroy = nullptr;
  if (fn) fn();
}

void UIScene::TriggerCustomStart(Callback onPreStart) {
  // The scene is current before onPreStart runs. _onStart is kept, so each call of this method
  // runs it again.
  UISceneManager::SetCurrent(this);
  if (onPreStart) onPreStart();
  if (_onStart) {
    const Callback fn = _onStart;
    fn();
  }
}

// ---- UIScene: levels and lookups ----

int32_t UIScene::PushPageLevel(const std::string& pageUrl, UIAssembly* assembly, int32_t pageLevel) {
  if (pageUrl.empty() || !assembly) return 0;
  // -1 stands for the assembly's own level, and any level still negative becomes 0. A level above
  // the total raises it: 5 with a total of 3 adds Level_4 and Level_5.
  if (pageLevel == -1) pageLevel = assembly->pageLevel();
  if (pageLevel < 0) pageLevel = 0;
  if (pageLevel > totalPageLevel) totalPageLevel = pageLevel;
  if (pageLevel >= static_cast<int32_t>(_uiLevelRoots.size())) BuildLevelRoots();
  if (engine::SceneObject* root = GetLevelRoot(pageLevel))
    assembly->transform()->SetParent(root->transform(), false);
  // GetPage searches below the root of the recorded level, so the new parent and this record must
  // change together.
  _runningPageLevel[pageUrl] = pageLevel;
  return pageLevel;
}

UIPage* UIScene::GetPage(const std::string& pageUrl) {
  if (pageUrl.empty()) return nullptr;
  // A page that has not been given a level is looked for directly below the scene, one that has
  // below that level's root, and nowhere else.
  engine::Transform* parent = transform();
  if (auto it = _runningPageLevel.find(pageUrl); it != _runningPageLevel.end()) {
    engine::SceneObject* root = GetLevelRoot(it->second);
    if (!root) return nullptr;
    parent = root->transform();
  }
  // Names are unique below a root, so the page found last time is the one while it lives there
  // under that name.
  auto memo = _pageLookup.find(pageUrl);
  // The remembered page is checked for its parent and name, so a page that was moved, renamed or
  // destroyed leads to a new search.
  if (memo != _pageLookup.end())
    if (UIPage* p = memo->second.get();
        p && p->transform()->parent() == parent && p->sceneObject()->name() == pageUrl)
      return p;
  engine::SceneObject* o = ChildNamed(parent, pageUrl);
  UIPage* page = o ? o->GetComponent<UIPage>() : nullptr;
  // Misses are not remembered, so a page that arrives later is found.
  if (page) {
    if (memo != _pageLookup.end())
      memo->second = engine::Ref<UIPage>(page);
    else
      _pageLookup.emplace(pageUrl, engine::Ref<UIPage>(page));
  }
  return page;
}

int32_t UIScene::GetPageRunningLevel(const std::string& pageUrl) const {
  auto it = _runningPageLevel.find(pageUrl);
  return it == _runningPageLevel.end() ? -1 : it->second;
}

const std::vector<UIPageStackInfo>* UIScene::GetPageStack(int32_t level) const {
  if (level < 0 || level >= static_cast<int32_t>(_uiLevelPageStack.size())) return nullptr;
  return &_uiLevelPageStack[level];
}

std::string UIScene::FindAssetPath(const std::string& pageName) {
  for (const auto& ref : _dynamicLoadPages) {
    const UIPageDynamicCollection* collection = ref.get();
    if (!collection) {
      engine::Scene* active = engine::SceneManager::Get().activeScene();
      VQDebug::LogError("collection is null! Scene = " + (active ? active->name() : std::string()));
      continue;
    }
    // The first collection with a non-empty path wins; missing collections are logged and skipped.
    if (auto path = collection->FindAssetPath(pageName); path && !path->empty()) return *path;
  }
  return {};
}

UIPage* UIScene::LoadPage(const std::string& pageUrl) {
  if (UIPage* page = GetPage(pageUrl)) return page;
  // While a scene is loading the result is null without an error, so callers must check it. A page
  // without a path, or an asset that is not a page, raises an error instead.
  if (SceneJumpManager::IsSceneLoading) return nullptr;
  const std::string path = FindAssetPath(pageUrl);
  if (path.empty()) throw luabind::Error(NotFoundMessage(pageUrl));
  auto* page = dynamic_cast<UIPage*>(UIAssemblyCache::Load(path));
  if (!page) throw luabind::Error("Load page failed: " + pageUrl);
  // Puts the loaded page below this scene and into its cache.
  EnsureUIAttach(page);
  return page;
}

std::optional<std::string> UIScene::GetCurPageUrl(int32_t pageLevel) {
  const std::vector<UIPageStackInfo>* stack = GetPageStack(pageLevel);
  if (!stack || stack->empty()) return std::nullopt;
  return stack->back().pageUrl;
}

UIPage* UIScene::GetCurPage(int32_t level) {
  auto url = GetCurPageUrl(level);
  return url ? GetPage(*url) : nullptr;
}

std::optional<std::string> UIScene::GetTopPageUrl() {
  // Goes from the highest level down and in each stack from the newest entry back, passing over
  // NonSupportNonBlock pages. With Home on level 0 and just such a page on level 1, the result is
  // Home.
  for (auto level = static_cast<int32_t>(_uiLevelPageStack.size()) - 1; level >= 0; --level) {
    const auto& stack = _uiLevelPageStack[level];
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->backType != UIPageBackType::NonSupportNonBlock) return it->pageUrl;
  }
  return std::nullopt;
}

int32_t UIScene::GetTopPageLevel() {
  // The same walk as GetTopPageUrl, so the two agree; -1 matches its empty result.
  for (auto level = static_cast<int32_t>(_uiLevelPageStack.size()) - 1; level >= 0; --level) {
    const auto& stack = _uiLevelPageStack[level];
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->backType != UIPageBackType::NonSupportNonBlock) return level;
  }
  return -1;
}

void UIScene::RecomputeTopPage() { _topPageUrl = GetTopPageUrl(); }

void UIScene::ReassignSortingOrders() {
  // Gives the pages consecutive ranges from the lowest level up, and in each stack from the oldest
  // entry to the newest. With a start of 100 and sizes 10, 0 and 5, the first page begins at 100,
  // the second is skipped, the third begins at 110, and the next would begin at 115.
  int32_t order = _startSortingOrder;
  engine::Camera* camera = uiCamera();
  for (const auto& stack : _uiLevelPageStack)
    for (const UIPageStackInfo& e : stack) {
      if (e.sortingOrderMax == 0) continue;
      if (UIPage* page = GetPage(e.pageUrl))
        if (UICameraSortingGroup* group = page->sortingGroup()) group->UpdateGroup(order, camera);
      // Counted even if the page was not found, so its range stays reserved.
      order += e.sortingOrderMax;
    }
  _isPageStackDirty = false;
}

// ---- UIScene: showing and the stacks ----

void UIScene::ShowPage(const std::string& pageUrl, UIPageShowType showType, bool lastSibling, float delay,
                       Callback onShowCancel, int32_t pageLevel, bool noRoutine) {
  UIPage* page = LoadPage(pageUrl);
  if (!page) return;
  page->_uiScene = engine::Ref<UIScene>(this);
  // The level is set now, but the stack entry follows in the callback, as the show may be delayed
  // or cancelled.
  const int32_t level = PushPageLevel(pageUrl, page, pageLevel);
  // The show may outlast the scene or the page, so its callback holds handles to both.
  const engine::Ref<UIScene> self(this);
  const engine::Ref<UIPage> pageRef(page);
  page->Show(
      delay, lastSibling,
      [self, pageRef, pageUrl, level, showType] {
        if (UIScene* s = self.get()) s->PushStack(pageUrl, level, showType, pageRef.get());
      },
      std::move(onShowCancel), noRoutine);
}

void UIScene::PushStack(const std::string& pageUrl, int32_t level, UIPageShowType showType, UIPage* page) {
  if (level < 0 || level >= static_cast<int32_t>(_uiLevelPageStack.size())) return;
  if (!_uiLevelPageStack[level].empty()) {
    // Copied, because HidePage with a pop removes the entry it comes from.
    const std::string top = _uiLevelPageStack[level].back().pageUrl;
    if (top == pageUrl) return;
    // With A and B on the stack and C arriving, Replace hides B and leaves A, C. Single hides B
    // but keeps its entry, giving A, B, C, so that BackPage can show it again. Other types leave B
    // visible below C.
    if (showType == UIPageShowType::Replace)
      HidePage(top, true);
    else if (showType == UIPageShowType::Single)
      HidePage(top, false);
  }
  // The hides above may have run scripts that changed the levels.
  if (level >= static_cast<int32_t>(_uiLevelPageStack.size())) return;
  auto& stack = _uiLevelPageStack[level];
  // A page deeper in the stack moves to the top instead of appearing twice: A, B, C becomes B, C,
  // A when A is shown.
  std::erase_if(stack, [&](const UIPageStackInfo& e) { return e.pageUrl == pageUrl; });
  UICameraSortingGroup* group = page ? page->sortingGroup() : nullptr;
  // A page that is gone by now is entered with Support and an order size of 0.
  stack.push_back(
      {pageUrl, page ? page->backType : UIPageBackType::Support, group ? group->sortingOrderMax() : 0});
  _isPageStackDirty = true;
  ReassignSortingOrders();
  RecomputeTopPage();
}

void UIScene::PopStack(const std::string& pageUrl) {
  auto it = _runningPageLevel.find(pageUrl);
  // Searches just the level recorded last. The record itself stays, so GetPage still finds the
  // hidden page below that level's root.
  if (it != _runningPageLevel.end() && it->second != -1) {
    if (it->second >= 0 && it->second < static_cast<int32_t>(_uiLevelPageStack.size())) {
      auto& stack = _uiLevelPageStack[it->second];
      if (std::erase_if(stack, [&](const UIPageStackInfo& e) { return e.pageUrl == pageUrl; }) > 0) {
        _isPageStackDirty = true;
        ReassignSortingOrders();
      }
    }
  }
  // Done even if no entry was removed, so the stored top page matches the stacks after the call.
  RecomputeTopPage();
}

bool UIScene::HidePage(const std::string& pageUrl, bool popStatck) {
  if (pageUrl.empty()) return true;
  // The pop comes before the hide, so scripts run by the hide already see the new top page. It
  // happens even when the page object is missing and the result is false.
  if (popStatck) PopStack(pageUrl);
  UIPage* page = GetPage(pageUrl);
  if (!page) return false;
  page->Hide();
  // Fired after Hide has been called, since a WhenPop page destroys itself in this event.
  if (popStatck) page->FireUIEvent(AsmEvent::OnPopup);
  return true;
}

namespace {

// Hides and pops a level's top page; an entry that its recorded level does not cover (the page
// was moved to another level since) leaves this level as well, so the level always shrinks.
bool PopLevelTop(UIScene& scene, std::vector<std::vector<UIPageStackInfo>>& stacks, int32_t level,
                 const std::string& name) {
  const size_t before = stacks[level].size();
  scene.HidePage(name, true);
  // Scripts run by the hide may have changed the levels, so the index is checked before it is used
  // again.
  if (level >= static_cast<int32_t>(stacks.size())) return false;
  auto& stack = stacks[level];
  // Pops by hand only if the level did not shrink and the same name is still on top. An entry that
  // a script pushed meanwhile is left alone.
  if (stack.size() >= before && !stack.empty() && stack.back().pageUrl == name) stack.pop_back();
  return true;
}

}  // namespace

void UIScene::ReshowTop(const std::string& pageUrl) {
  UIPage* page = LoadPage(pageUrl);
  if (!page) return;
  page->_uiScene = engine::Ref<UIScene>(this);
  PushPageLevel(pageUrl, page, -1);
  // No callback for PushStack is passed, because the page's entry is already in the stack.
  page->Show(0, true);
}

bool UIScene::BackPage(int32_t pageLevel) {
  // Closes the top page only if its backType is Support or SupportCustom; otherwise, or if the
  // page is missing, nothing happens and the result is false. With A and B on the level, B is
  // hidden and popped and A is shown again. Closing the last page still returns true.
  UIPage* top = GetCurPage(pageLevel);
  if (!top || (top->backType != UIPageBackType::Support && top->backType != UIPageBackType::SupportCustom))
    return false;
  // Copied, as the entry is gone after the pop.
  const std::string name = *GetCurPageUrl(pageLevel);
  if (!PopLevelTop(*this, _uiLevelPageStack, pageLevel, name)) return true;
  if (_uiLevelPageStack[pageLevel].empty()) return true;
  ReshowTop(_uiLevelPageStack[pageLevel].back().pageUrl);
  return true;
}

bool UIScene::BackPageUntil(int32_t pageLevel, const std::string& pageName) {
  if (pageLevel < 0 || pageLevel >= static_cast<int32_t>(_uiLevelRoots.size()) ||
      pageLevel >= static_cast<int32_t>(_uiLevelPageStack.size()))
    return false;
  if (GetCurPageUrl(pageLevel) == pageName) return true;
  // Pops whatever the backType and shows just the page looked for: from A, B, C back to A, C and B
  // are closed and A is shown once. If the name is not on the level, the level is emptied and the
  // result is false.
  while (pageLevel < static_cast<int32_t>(_uiLevelPageStack.size()) &&
         !_uiLevelPageStack[pageLevel].empty() && _uiLevelPageStack[pageLevel].back().pageUrl != pageName) {
    const std::string top = _uiLevelPageStack[pageLevel].back().pageUrl;
    if (!PopLevelTop(*this, _uiLevelPageStack, pageLevel, top)) return false;
    if (!_uiLevelPageStack[pageLevel].empty() && _uiLevelPageStack[pageLevel].back().pageUrl == pageName) {
      ReshowTop(pageName);
      return true;
    }
  }
  return false;
}

// ---- UIScene: asynchronous shows ----

std::shared_ptr<AsyncAction> UIScene::ShowPageAsync(const std::string& pageUrl, UIPageShowType showType) {
  return ShowPageAsync(pageUrl, showType, true, 0, nullptr, -1);
}

// Runs requests one behind another. While A is under way, B waits for A and becomes the newest; C
// then waits for B. A request with nothing before it starts at once, and its errors reach the
// caller, whereas those of a waiting one are reported by RunReported.
std::shared_ptr<AsyncAction> UIScene::ShowPageAsync(const std::string& pageUrl, UIPageShowType showType,
                                                    bool lastSibling, float delay, Callback onShowCancel,
                                                    int32_t pageLevel) {
  auto request = std::make_shared<AsyncAction>();
  const std::shared_ptr<AsyncAction> previous = _showPageAsyncTask;
  if (previous && !previous->completed()) {
    const engine::Ref<UIScene> self(this);
    // Lets the step start once, even if the completion handler were to run again.
    auto started = std::make_shared<bool>(false);
    previous->OnCompleted([=] {
      if (*started) return;
      *started = true;
      UIScene* s = self.get();
      if (!s) {
        // With the scene gone the request ends empty, so that those waiting behind it go on.
        request->Complete();
        return;
      }
      RunReported([&] {
        s->ShowPageAsyncStep(request, pageUrl, showType, lastSibling, delay, onShowCancel, pageLevel);
      });
    });
  } else {
    ShowPageAsyncStep(request, pageUrl, showType, lastSibling, delay, std::move(onShowCancel), pageLevel);
  }
  // The step may already have completed the request, and a finished one is not kept as the newest.
  if (!request->completed()) _showPageAsyncTask = request;
  return request;
}

std::shared_ptr<AsyncAction> UIScene::LoadPageAsync(const std::string& pageUrl) {
  auto loaded = std::make_shared<AsyncAction>();
  if (UIPage* page = GetPage(pageUrl)) {
    // Passed on as an Object handle, the form that AssemblyOf is given to read in the asynchronous
    // case too.
    loaded->Complete(engine::Ref<engine::Object>(page));
    return loaded;
  }
  const std::string path = FindAssetPath(pageUrl);
  if (path.empty()) throw luabind::Error(NotFoundMessage(pageUrl));
  const engine::Ref<UIScene> self(this);
  UIAssemblyCache::LoadAsync(path, sceneObject())->OnCompleted([self, loaded](AsyncAction& done) {
    // Completes without a value if no assembly came, and leaves the error to the caller's handler.
    UIAssembly* a = UIAssemblyCache::AssemblyOf(done.value());
    if (a && self) self->EnsureUIAttach(a);
    loaded->Complete(a ? std::any(engine::Ref<engine::Object>(a)) : std::any());
  });
  return loaded;
}

namespace {

// Settles a request whose staged show ended without completing or cancelling (stopped by a later
// show of the page, or its page destroyed): at the end of the frame, so that the show that stopped
// it finishes first.
struct ShowSettle {
  bool settled = false;
  std::function<void()> finish;
  ShowSettle() = default;
  ShowSettle(const ShowSettle&) = delete;
  ShowSettle& operator=(const ShowSettle&) = delete;
  ~ShowSettle() {
    // The two callbacks given to Show share this object, so it goes when Show has let go of both.
    // If neither of them ran, the request is finished from here.
    if (settled || !finish) return;
    if (engine::Runtime* rt = engine::Runtime::TryGet()) rt->AtEndOfFrame(std::move(finish));
  }
};

}  // namespace

// Loads the page, gives it a level, shows it and pushes it on the stack, then completes the
// request. The paths for failure, cancellation and a stopped show call finish as well, because a
// request left open would hold up all those queued behind it.
void UIScene::ShowPageAsyncStep(std::shared_ptr<AsyncAction> request, std::string pageUrl,
                                UIPageShowType showType, bool lastSibling, float delay, Callback onShowCancel,
                                int32_t pageLevel) {
  const engine::Ref<UIScene> self(this);
  // Forgets the request when it is still the newest, then completes it.
  auto finish = [self, request](UIPage* page) {
    if (request->completed()) return;
    // Forgotten before completing, so that a handler that asks for another page finds nothing to
    // wait for. A newer request in this place stays.
    if (UIScene* s = self.get(); s && s->_showPageAsyncTask == request) s->_showPageAsyncTask.reset();
    request->Complete(page ? std::any(engine::Ref<engine::Object>(page)) : std::any());
  };
  std::shared_ptr<AsyncAction> loaded;
  try {
    loaded = LoadPageAsync(pageUrl);
  } catch (...) {
    // A missing path throws before any load begins; the request is ended first, then the error
    // goes on.
    finish(nullptr);
    throw;
  }
  loaded->OnCompleted([=](AsyncAction& done) {
    UIAssembly* a = UIAssemblyCache::AssemblyOf(done.value());
    auto* page = dynamic_cast<UIPage*>(a);
    UIScene* s = self.get();
    if (!s) {
      finish(nullptr);
      return;
    }
    if (!page) {
      finish(nullptr);
      throw luabind::Error(a ? "Load page failed: " + pageUrl : "Load Page failed:" + pageUrl);
    }
    page->_uiScene = self;
    const int32_t level = s->PushPageLevel(pageUrl, page, pageLevel);
    const engine::Ref<UIPage> pageRef(page);
    auto settle = std::make_shared<ShowSettle>();
    // Captures finish and the page handle but not settle itself, which would otherwise keep itself
    // alive and not reach its destructor.
    settle->finish = [finish, pageRef] { finish(pageRef.get()); };
    page->Show(
        delay, lastSibling,
        [self, pageRef, pageUrl, level, showType, settle, finish] {
          // Marked before the scripts run, so the destructor does not finish the request a second
          // time.
          settle->settled = true;
          try {
            if (UIScene* sc = self.get()) sc->PushStack(pageUrl, level, showType, pageRef.get());
          } catch (...) {
            // An error while pushing must still end the request before it travels on.
            finish(pageRef.get());
            throw;
          }
          finish(pageRef.get());
        },
        [onShowCancel, pageRef, settle, finish] {
          // A cancelled show completes the request too, but the page is not pushed on the stack.
          settle->settled = true;
          try {
            if (onShowCancel) onShowCancel();
          } catch (...) {
            finish(pageRef.get());
            throw;
          }
          finish(pageRef.get());
        });
  });
}

// ---- UIScene: assemblies off the stacks ----

void UIScene::ShowUIAssembly(const std::string& assemblyUrl, int32_t pageLevel) {
  if (!IsLive(assemblyUrl)) {
    if (SceneJumpManager::IsSceneLoading) return;
    EnsureUIAttach(UIAssemblyCache::Load(FindAssetPath(assemblyUrl)));
  }
  // Looked up by name even after a load, so the loaded object must be named like assemblyUrl. The
  // assembly gets a level but no stack entry, so BackPage and the top page ignore it.
  UIAssembly* a = FindUIByName(assemblyUrl);
  if (!a) {
    VQDebug::LogError("can not find ui assembly :" + assemblyUrl + ",current scene is " +
                      SceneName(UISceneManager::Current()));
    return;
  }
  PushPageLevel(assemblyUrl, a, pageLevel);
  a->Show(0, true);
}

bool UIScene::HideUIAssembly(const std::string& assemblyUrl) {
  UIAssembly* a = FindUIByName(assemblyUrl);
  if (!a) return false;
  a->Hide();
  return true;
}

void UIScene::HideAllUIAssembly() {
  for (const std::string& name : uiCache().KeySet())
    if (UIAssembly* a = uiCache().Get(name)) a->Hide();
}

// ---- UIScene: the scene page cache ----

void UIScene::AddUI(UIAssembly* assembly) {
  if (!assembly) return;
  if (assembly->attachedScene() != this) assembly->transform()->SetParent(transform(), false);
  const std::string name = assembly->sceneObject()->name();
  // If the name is already live the first assembly keeps it: the new one is moved below the scene
  // but neither cached nor reported.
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
  // Takes an assembly over from another scene, cache entry included, so that the old scene's cache
  // can no longer evict it. Unlike AddUI this does not call OnUIAttached.
  if (UIScene* old = assembly->attachedScene(); old != this) {
    assembly->transform()->SetParent(transform(), false);
    if (old) old->uiCache().MoveToAnotherCache(name, uiCache());
  }
  if (!IsLive(name)) uiCache().Set(name, assembly);
}

void UIScene::RefreshUICache(UIAssembly* assembly) {
  if (!assembly) return;
  const std::string name = assembly->sceneObject()->name();
  // Enters the cached assembly of that name again, which may be another one than the argument. For
  // an Auto page this sets the try count back to 0.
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
    // Removed without notice, so that OnEvicted does not destroy the page as well; the lines below
    // choose how it goes.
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
  // With no live current scene, searches the loaded objects, inactive ones included, and registers
  // each scene found. If a root holds several active scenes, the last one found becomes current;
  // without an active one the result is null.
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
  // Scenes are keyed by object name, so a later one of the same name takes the place of the
  // earlier.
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
  // Reads the stored scene directly, so this does not start the search that Current() may do.
  UIScene* current = _Current.get();
  for (UIScene* s : Scenes())
    if (!(ignoreCurrent && s == current)) s->RemoveUIAssembly(name, false);
}

void UISceneManager::SetActiveScene(const std::string& sceneName) {
  auto it = _Scenes.find(sceneName);
  if (it == _Scenes.end())
    throw luabind::Error("Unexist scene:" + sceneName + ",scenecount = " + std::to_string(_Scenes.size()));
  // Remembers the scene being left for SetLastSceneActive. Just the current scene changes here; no
  // object is switched on or off.
  if (UIScene* current = _Current.get()) _LastSceneName = current->sceneObject()->name();
  _Current = it->second;
}

void UISceneManager::SetLastSceneActive(bool isActive) {
  if (_LastSceneName.empty()) return;
  auto it = _Scenes.find(_LastSceneName);
  if (it == _Scenes.end()) return;
  // Switching the scene on can make it current again through its OnEnable.
  if (UIScene* s = it->second.get()) s->sceneObject()->SetActive(isActive);
}

UIScene* UISceneManager::GetScene(const std::string& sceneName) {
  auto it = _Scenes.find(sceneName);
  // An unknown name throws, while a scene that is registered but already destroyed gives null.
  if (it == _Scenes.end()) throw UISceneNotFound(sceneName);
  return it->second.get();
}

bool UISceneManager::HidePage(const std::string& pageUrl, bool popStatck) {
  UIScene* current = Current();
  // The current scene goes first, then the others until one has the page. With popStatck, the
  // scenes asked on the way drop their stack entries of that name too.
  if (current && current->HidePage(pageUrl, popStatck)) return true;
  for (UIScene* s : Scenes())
    if (s != current && s->HidePage(pageUrl, popStatck)) return true;
  return false;
}

bool UISceneManager::HideUIAssembly(const std::string& assemblyUrl) {
  UIScene* current = Current();
  // A scene without the assembly logs an error through FindUIByName before the next one is asked.
  if (current && current->HideUIAssembly(assemblyUrl)) return true;
  for (UIScene* s : Scenes())
    if (s != current && s->HideUIAssembly(assemblyUrl)) return true;
  return false;
}

namespace {

// The constant exists for its initializer, which registers the settings type during static
// initialization.
const bool kCollectionRegistered = [] {
  engine::SettingsAsset::Register(UIPageDynamicCollection::kTypeName,
                                  [] { return std::make_unique<UIPageDynamicCollection>(); });
  return true;
}();

const engine::Registrar kRegister([] {
  engine::Register<UIPage>("UIPage")
      .Base<UIAssembly>()
      .Field("backType", &UIPage::backType)
      .Field("isRecyclePool", &UIPage::isRecyclePool)
      .Field("_unLoadType", &UIPage::_unLoadType)
      .Field("_sortingGroup", &UIPage::_sortingGroup);
  engine::Register<UIScene>("UIScene")
      .Field("_uiCamera", &UIScene::_uiCamera)
      .Field("_dynamicLoadPages", &UIScene::_dynamicLoadPages)
      .Field("_awakeActive", &UIScene::_awakeActive)
      .Field("_uiCacheCapacity", &UIScene::_uiCacheCapacity)
      .Field("_startSortingOrder", &UIScene::_startSortingOrder)
      .Field("totalPageLevel", &UIScene::totalPageLevel)
      .Field("defaultUIPage", &UIScene::defaultUIPage)
      .Field("defaultUIPageLevel", &UIScene::defaultUIPageLevel);
});

}  // namespace

}  // namespace VelqoUI
