#pragma once
// Grid battles for the grid tests: a battle template with one local player side of two grids and
// two drag grids on an overlay canvas, and a tower template packed by velqo-pack into a bundle
// that the resource loader serves to the object pool.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_strings.h"
#include "engine/platform/folders.h"
#include "lua/lua_manager.h"
#include "res/game_res_loader.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

namespace velqo::test::grid {

using nlohmann::json;

inline json Ref(const std::string& id) { return {{"ref", id}}; }

// A named point of a tower base: a UIEvent, a sprite and (for normal points) a colour item with
// three options, red, green, blue.
inline json Point(const std::string& id, bool withColor) {
  json comps = {{{"type", "UIEvent"}, {"id", id}}, {{"type", "SpriteRenderer"}}};
  if (withColor)
    comps.push_back({{"type", "MultiColorItem"},
                     {"fields",
                      {{"_colorItemType", 1},
                       {"itemOptions",
                        {{{"optionName", "r"}, {"optionColor", {1, 0, 0, 1}}},
                         {{"optionName", "g"}, {"optionColor", {0, 1, 0, 1}}},
                         {{"optionName", "b"}, {"optionColor", {0, 0, 1, 1}}}}}}}});
  return {{"name", id}, {"components", comps}};
}

// The pooled tower: a UIEvent, bones with "center", two skins with material items and sorting
// layer items, a missile bone, and a base of six normal points in a row and a maximum-level point.
inline json TowerTemplate() {
  json row = json::array();
  json points = json::array();
  for (int i = 1; i <= 6; ++i) {
    const std::string id = "pt" + std::to_string(i);
    row.push_back(Point(id, true));
    points.push_back(Ref(id));
  }
  points.push_back(Ref("ptmax"));
  json base = {
      {"name", "base"},
      {"components",
       {{{"type", "UIEvent"}, {"id", "bev"}},
        {{"type", "UBattleTowerBase"},
         {"id", "base"},
         {"fields", {{"pointList", points}, {"normalPointLayoutGroup", Ref("row")}, {"maxLevel", 7}}}}}},
      {"children",
       {{{"name", "row"},
         {"components", {{{"type", "RendererLayoutGroup"}, {"id", "row"}, {"fields", {{"_itemSize", 10}}}}}},
         {"children", row}},
        Point("ptmax", false)}}};
  auto skin = [](const std::string& id) {
    return json{{"name", id},
                {"components",
                 {{{"type", "MeshRenderer"}},
                  {{"type", "SortingLayerItem"}},
                  {{"type", "RendererMaterialItem"}, {"id", id}}}}};
  };
  return {{"name", "tower"},
          {"components",
           {{{"type", "UIEvent"}, {"id", "tev"}},
            {{"type", "UBones"}},
            {{"type", "UBattleTower"},
             {"id", "t"},
             {"fields",
              {{"uiEvent", Ref("tev")},
               {"uTowerBase", Ref("base")},
               {"materialItems", {Ref("skin0"), Ref("skin1")}},
               {"boneMissile", Ref("missile")}}}},
            {{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}, {"_component", Ref("t")}}}}}},
          {"children",
           {{{"name", "bones"},
             {"children",
              {{{"name", "center"}, {"transform", {{"position", {0, 1, 0}}}}},
               {{"name", "missile"}, {"id", "missile"}, {"transform", {{"position", {0, 2, 0}}}}}}}},
            skin("skin0"),
            skin("skin1"),
            base}}};
}

// One grid object: a CacheObject whose own item is the grid, a UIEvent, the grid and its slot.
inline json Grid(int i, const std::string& player) {
  const std::string n = std::to_string(i);
  return {{"name", "grid" + n},
          {"transform", {{"position", {100.0 * i, 0, 0}}}},
          {"components",
           {{{"type", "UIEvent"}, {"id", "gev" + n}},
            {{"type", "UBattleGrid"},
             {"id", "g" + n},
             {"fields",
              {{"index", i},
               {"uiEvent", Ref("gev" + n)},
               {"battlePlayer", Ref(player)},
               {"towerContainer", Ref("slot" + n)}}}},
            {{"type", "CacheObject"},
             {"id", "co" + n},
             {"fields", {{"_cacheObject", {{"_component", Ref("g" + n)}}}}}}}},
          {"children",
           {{{"name", "slot"},
             {"components",
              {{{"type", "UBattleTowerContainer"},
                {"id", "slot" + n},
                {"fields", {{"battleGrid", Ref("g" + n)}}}}}}}}}};
}

// A drag grid: its area (a 100 x 100 rect at x = 100 i on the canvas) carries the image and the
// drag gesture.
inline json CanvasGrid(int i) {
  const std::string n = std::to_string(i);
  json rect = {{"type", "UIRect"},
               {"fields", {{"sizeDelta", {100, 100}}, {"anchoredPosition", {100.0 * i, 0}}}}};
  json area = {{"name", "area"},
               {"id", "area" + n},
               {"components", {rect, {{"type", "UIImage"}}, {{"type", "UIDragEvent"}, {"id", "drag" + n}}}}};
  json grid = {{"type", "UBattleCanvasGrid"},
               {"id", "cg" + n},
               {"fields", {{"objGrid", Ref("area" + n)}, {"dragEvent", Ref("drag" + n)}}}};
  return {
      {"name", "cg" + n}, {"components", {{{"type", "UIRect"}}, grid}}, {"children", json::array({area})}};
}

// The battle: GameLoop and UBattle with the local player side "p0" holding two grids and the two
// drag grids of an overlay canvas.
inline json BattleTemplate(bool playerSelf = true) {
  json player = {{"name", "p0"},
                 {"components",
                  {{{"type", "UIEvent"}, {"id", "pev"}},
                   {{"type", "UBattlePlayer"},
                    {"id", "p0"},
                    {"fields",
                     {{"isPlayerSelf", playerSelf},
                      {"uiEvent", Ref("pev")},
                      {"canvasGridList", {Ref("cg0"), Ref("cg1")}},
                      {"gridList", {Ref("co0"), Ref("co1")}}}}}}},
                 {"children", {Grid(0, "p0"), Grid(1, "p0")}}};
  json canvas = {{"name", "Canvas"},
                 {"components", {{{"type", "UICanvas"}}}},
                 {"children", {CanvasGrid(0), CanvasGrid(1)}}};
  return {{"name", "battle"},
          {"components",
           {{{"type", "GameLoop"}, {"id", "loop"}},
            {{"type", "UBattle"},
             {"fields", {{"looper", Ref("loop")}, {"playerList", json::array({Ref("p0")})}}}}}},
          {"children", {player, canvas}}};
}

// Packs the tower template as "Assets/Game/battle/tower.template", loads the manifest, lets the
// scripted game run and fills the string table: 1 "tower", 2 "battle/", 3 "".
inline bool ServeTowerBundle(engine::Runtime& rt, const std::filesystem::path& work) {
  json assets = json::array(
      {{{"path", "Assets/Game/battle/tower.template"}, {"type", "template"}, {"json", TowerTemplate()}}});
  std::string out;
  if (!PackContentBundle(work, "towers", assets, &out) || !LoadContentManifest(rt)) return false;
  LuaManager::GameRunning = true;
  GameStrings::Initialize(std::vector<std::string>{"tower", "battle/", ""});
  return true;
}

}  // namespace velqo::test::grid
