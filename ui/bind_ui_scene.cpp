// Script bindings of UI scenes, pages, the page show types and the scene registry.
#include <memory>
#include <string>

#include "core/async_action.h"
#include "engine/platform/camera.h"
#include "luabind/registry.h"
#include "ui/ui_camera_sorting.h"
#include "ui/ui_event.h"
#include "ui/ui_group.h"
#include "ui/ui_scene.h"

namespace {

using Callback = UIScene::Callback;
using ShowType = UIPageShowType;

luabind::Registrar reg([](luabind::Binder& b) {
  // Scripts get the three values by name; Single is also what ShowPage uses when the script leaves
  // the type out.
  b.Enum<ShowType>(
      "UIPageShowType",
      {{"Single", ShowType::Single}, {"Additive", ShowType::Additive}, {"Replace", ShowType::Replace}});

  // The defaults fill parameters from the end, so ShowPage(url) means Single, last sibling, no
  // delay, an empty cancel callback, level -1 and noRoutine false. BackPageUntil takes a name, or
  // a level followed by a name. totalPageLevel, defaultUIPage and defaultUIPageLevel are plain
  // fields that scripts write directly, while uiCacheCapacity goes through its setter.
  // OnUIAttached is static, so one function serves all scenes and an assignment replaces it.
  b.Class<UIScene, engine::Component>("UIScene")
      .Method(
          "ShowPage",
          [](UIScene& s, const std::string& url, ShowType type, bool lastSibling, float delay,
             Callback cancel, int32_t level, bool noRoutine) {
            // Nothing is returned, so a script that needs a result to hold on to calls
            // ShowPageAsync instead.
            s.ShowPage(url, type, lastSibling, delay, std::move(cancel), level, noRoutine);
          },
          luabind::Defaults(ShowType::Single, true, 0.0f, Callback(), -1, false))
      .Method("ShowPageAsync",
              [](UIScene& s, const std::string& url, ShowType type) { return s.ShowPageAsync(url, type); })
      .Method(
          "ShowPageAsync",
          [](UIScene& s, const std::string& url, ShowType type, bool lastSibling, float delay,
             Callback cancel, int32_t level) {
            // Level alone has a default here. Together with the short form above, ShowPageAsync
            // takes two, five or six arguments: a script that gives lastSibling must also give
            // delay and cancel, and then runs at level -1 unless it adds a level.
            return s.ShowPageAsync(url, type, lastSibling, delay, std::move(cancel), level);
          },
          luabind::Defaults(-1))
      .Method("HidePage", &UIScene::HidePage, luabind::Defaults(false))
      .Method("BackPage", &UIScene::BackPage, luabind::Defaults(0))
      .Method("BackPageUntil", [](UIScene& s, const std::string& name) { return s.BackPageUntil(name); })
      .Method("BackPageUntil",
              [](UIScene& s, int32_t level, const std::string& name) { return s.BackPageUntil(level, name); })
      .Method("GetPage", &UIScene::GetPage)
      .Method("LoadPage", &UIScene::LoadPage)
      .Method("GetCurPageUrl", &UIScene::GetCurPageUrl, luabind::Defaults(0))
      .Method("GetCurPage", &UIScene::GetCurPage, luabind::Defaults(0))
      .Method("GetTopPageUrl", &UIScene::GetTopPageUrl)
      .Method("GetTopPageLevel", &UIScene::GetTopPageLevel)
      .Method("IsTopUrl", &UIScene::IsTopUrl)
      .Method("GetPageRunningLevel", &UIScene::GetPageRunningLevel)
      .Method("ShowUIAssembly", &UIScene::ShowUIAssembly, luabind::Defaults(-1))
      .Method("HideUIAssembly", &UIScene::HideUIAssembly)
      .Method("HideAllUIAssembly", &UIScene::HideAllUIAssembly)
      .Method("TriggerCustomStart", &UIScene::TriggerCustomStart, luabind::Defaults(Callback()))
      .Method("AddUI", &UIScene::AddUI)
      .Method("FindUIByName", &UIScene::FindUIByName)
      .Method("ContainsUI", &UIScene::ContainsUI)
      .Method("RemoveUIAssembly", &UIScene::RemoveUIAssembly, luabind::Defaults(false))
      .Method("RefreshUICache", &UIScene::RefreshUICache)
      .Method("UnloadPages", &UIScene::UnloadPages)
      .Field("totalPageLevel", &UIScene::totalPageLevel)
      .Field("defaultUIPage", &UIScene::defaultUIPage)
      .Field("defaultUIPageLevel", &UIScene::defaultUIPageLevel)
      .Property("uiCamera", &UIScene::uiCamera)
      .Property("uiEvent", &UIScene::uiEvent)
      .Property("uiCacheCapacity", &UIScene::uiCacheCapacity, &UIScene::set_uiCacheCapacity)
      .Property("startSortingOrder", &UIScene::startSortingOrder)
      .Property("topPageUrl", [](UIScene& s) { return s.topPageUrl(); })
      .Property(
          "onStart", [](UIScene& s) { return s.onStart(); }, &UIScene::set_onStart)
      .Property(
          "onDestroy", [](UIScene& s) { return s.onDestroy(); }, &UIScene::set_onDestroy)
      .StaticProperty(
          "OnUIAttached", [] { return UIScene::OnUIAttached; },
          [](UIScene::AttachedFunc fn) { UIScene::OnUIAttached = std::move(fn); });

  // SetEscapeEnable is called on a page but drops it and calls the static function, so its effect
  // is not tied to the page it was called on; EnableEscape is static as well. The two escape hooks
  // are also shared by all pages, and assigning one replaces the former. HideUIpage defaults its
  // argument to true, whereas HidePage of a scene defaults its own to false.
  b.Class<UIPage, UIAssembly>("UIPage")
      .Method("HideUIpage", &UIPage::HideUIpage, luabind::Defaults(true))
      .Method("AddEscapeGroup", &UIPage::AddEscapeGroup)
      .Method("RemoveEscapeGroup", &UIPage::RemoveEscapeGroup)
      .Method("SetEscapeEnable", [](UIPage&, bool isEnable) { UIPage::SetEscapeEnable(isEnable); })
      .Field("backType", &UIPage::backType)
      .Field("isRecyclePool", &UIPage::isRecyclePool)
      .Property("unLoadType", &UIPage::unLoadType)
      .Property("sortingGroup", &UIPage::sortingGroup)
      .Property("uiScene", &UIPage::uiScene)
      .StaticProperty(
          "OnPageEscape", [] { return UIPage::OnPageEscape; },
          [](UIPage::PageEscapeFunc fn) { UIPage::OnPageEscape = std::move(fn); })
      .StaticProperty(
          "OnGroupEscape", [] { return UIPage::OnGroupEscape; },
          [](UIPage::GroupEscapeFunc fn) { UIPage::OnGroupEscape = std::move(fn); })
      .StaticField("EnableEscape", &UIPage::EnableEscape);

  // Everything here is static and no constructor is bound, so scripts work on the class itself.
  // Current and Scenes have no setter; the registered methods are the way to change them. The
  // defaults differ: RemoveSceneAssembly assumes true, SetLastSceneActive and HidePage assume
  // false.
  b.Class<UISceneManager>("UISceneManager")
      .StaticProperty("Current", &UISceneManager::Current)
      .StaticProperty("Scenes", &UISceneManager::Scenes)
      .StaticMethod("RegisterScene", &UISceneManager::RegisterScene)
      .StaticMethod("UnregisterScene", &UISceneManager::UnregisterScene)
      .StaticMethod("SetActiveScene", &UISceneManager::SetActiveScene)
      .StaticMethod("SetLastSceneActive", &UISceneManager::SetLastSceneActive, luabind::Defaults(false))
      .StaticMethod("GetScene", &UISceneManager::GetScene)
      .StaticMethod("RemoveSceneAssembly", &UISceneManager::RemoveSceneAssembly, luabind::Defaults(true))
      .StaticMethod("HidePage", &UISceneManager::HidePage, luabind::Defaults(false))
      .StaticMethod("HideUIAssembly", &UISceneManager::HideUIAssembly);
});

}  // namespace
