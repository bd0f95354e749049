#pragma once
// A UI scene on a fresh object, pages made under it (or loaded through a page collection and the
// assembly cache's loaders), and a record of the page events, for the frame-stepped page tests.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/content/resources.h"
#include "engine/platform/folders.h"
#include "res/asset_caches.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_camera_sorting.h"
#include "ui/ui_scene.h"

namespace velqo::test {

struct PageSpec {
  std::string name;
  UIPageBackType back = UIPageBackType::Support;
  UIPageUnLoadType unload = UIPageUnLoadType::Never;
  int32_t span = 0;  // the sorting group's span; 0 makes no group
  int32_t level = 0;
};

class PageTest : public EngineTest {
 protected:
  void SetUp() override {
    sceneObject = engine::SceneObject::Create("Main");
    scene = sceneObject->AddComponent<UIScene>();
  }
  void TearDown() override {
    UIPage::OnPageEscape = nullptr;
    UIPage::OnGroupEscape = nullptr;
    UIPage::EnableEscape = true;
    UIScene::OnUIAttached = nullptr;
    UIAssemblyCache::CustomLoader = nullptr;
    UIAssemblyCache::AsyncLoader = nullptr;
    UIAssemblyCache::_AssemblyCache.clear();
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
    UISceneManager::_LastSceneName.clear();
    SceneJumpManager::IsSceneLoading = false;
    SceneJumpManager::_SceneStack.clear();
    EngineTest::TearDown();
  }

  // An inactive page object under parent (the scene by default), recording its events.
  UIPage* MakePage(const PageSpec& spec, engine::Transform* parent = nullptr) {
    engine::SceneObject* o = engine::SceneObject::Create(spec.name, parent ? parent : scene->transform());
    o->SetActive(false);
    if (spec.span != 0) o->AddComponent<UICameraSortingGroup>()->set_sortingOrderMax(spec.span);
    auto* page = o->AddComponent<UIPage>();
    page->backType = spec.back;
    page->_unLoadType = spec.unload;
    page->set_pageLevel(spec.level);
    Record(page);
    return page;
  }
  void Record(UIAssembly* a) {
    using T = UIAssembly::UIEventType;
    const std::string name = a->sceneObject()->name();
    for (T t : {T::OnPopup, T::OnShowBack, T::OnEscape, T::OnHideEnd})
      a->uiEvents().AddEventListener(
          t, [this, name, t] { events.push_back(name + ":" + UIAssembly::EventTypeName(t)); }, true);
  }

  // The names on a level's stack, bottom first, joined by commas.
  std::string Stack(int32_t level = 0) const {
    std::string out;
    if (const auto* stack = scene->GetPageStack(level))
      for (const auto& e : *stack) out += (out.empty() ? "" : ",") + e.pageUrl;
    return out;
  }
  // The names of the shown pages among those given, joined by commas.
  std::string Shown(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
      if (UIPage* p = scene->GetPage(n); p && p->isActive()) out += (out.empty() ? "" : ",") + n;
    return out;
  }
  std::string Events(const std::string& suffix) const {
    std::string out;
    for (const auto& e : events)
      if (e.size() > suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
        out += (out.empty() ? "" : ",") + e.substr(0, e.size() - suffix.size() - 1);
    return out;
  }

  // A guid cache naming "Assets/Game/ui/pages/<name>.template" for each name, and a page
  // collection of them as the scene's only collection.
  void UseCollection(const std::vector<std::string>& names) {
    const auto builtin = engine::Folders::Get().builtinResources;
    nlohmann::json pairs = nlohmann::json::array(), refs = nlohmann::json::array();
    for (const auto& n : names) {
      pairs.push_back({{"guid", "g-" + n}, {"path", PathOf(n)}});
      refs.push_back({{"_guid", "g-" + n}});
    }
    WriteText(builtin / "guidCache.asset",
              nlohmann::json{{"class", "AssetGuidCache"}, {"data", {{"_caches", pairs}}}}.dump());
    WriteText(builtin / "pages.asset",
              nlohmann::json{{"class", "UIPageDynamicCollection"}, {"data", {{"_uiPages", refs}}}}.dump());
    ASSERT_NE(AssetGuidCache::LoadBuiltin(), nullptr);
    auto* collection = engine::Resources::Load<UIPageDynamicCollection>("pages");
    ASSERT_NE(collection, nullptr);
    scene->_dynamicLoadPages = {engine::Ref<UIPageDynamicCollection>(collection)};
  }
  static std::string PathOf(const std::string& name) { return "Assets/Game/ui/pages/" + name + ".template"; }

  engine::SceneObject* sceneObject = nullptr;
  UIScene* scene = nullptr;
  std::vector<std::string> events;
};

}  // namespace velqo::test
