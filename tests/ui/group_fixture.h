#pragma once
// Group templates packed by velqo-pack into a bundle and loaded through the resource loader, for
// the group loader tests.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/platform/folders.h"
#include "res/game_res_loader.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

namespace velqo::test {

constexpr const char* kTabsGroup = "Assets/Game/ui/groups/Tabs.template";
constexpr const char* kPlainGroup = "Assets/Game/ui/groups/Plain.template";

// An active root with a group that takes Escape and an action selector whose way "flash" plays
// the registered action kind named by actionKind with the tag "group" (nothing for an empty kind).
inline nlohmann::json TabsGroupTemplate(const std::string& actionKind) {
  nlohmann::json actions = nlohmann::json::array();
  if (!actionKind.empty()) actions.push_back({{"type", actionKind}, {"fields", {{"tag", "group"}}}});
  nlohmann::json way = {{"name", "flash"}, {"isNeedWaitOrCancel", false}, {"_actions", actions}};
  return {{"name", "TabsPanel"},
          {"id", "root"},
          {"active", true},
          {"components",
           {{{"type", "UIGroup"}, {"fields", {{"_isSupportEscape", true}}}},
            {{"type", "ActionSelector"}, {"fields", {{"_wayList", {{"_actionWays", {way}}}}}}}}}};
}

// Packs the assets (a list of velqo-pack asset entries) as the bundle "groups" of the manifest
// "Content" and loads it.
inline void PackAndLoad(const std::filesystem::path& src, const nlohmann::json& assets, engine::Runtime& rt) {
  std::string out;
  ASSERT_TRUE(PackContentBundle(src, "groups", assets, &out)) << out;
  ASSERT_TRUE(LoadContentManifest(rt));
}

}  // namespace velqo::test
