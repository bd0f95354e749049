#pragma once
// A small battle for the script-facing operations: the grid battle with a damage pool on its
// player side and a field object registered under cache id 500, and the tower, monster, damage,
// effect, missile and collider templates packed by velqo-pack into one bundle served to the
// object pool.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_strings.h"
#include "lua/lua_manager.h"
#include "support/packaged_bundles.h"
#include "tests/battle/grid_fixture.h"

namespace velqo::test::api {

using grid::Ref;
using nlohmann::json;

inline constexpr int kFieldId = 500;

// The string table: the texts scripts pass by id.
inline const std::vector<std::string>& Strings() {
  static const std::vector<std::string> s = {
      "tower",         // 1
      "battle/",       // 2
      "monster",       // 3
      "dmg",           // 4
      "hit",           // 5
      "placed",        // 6
      "head",          // 7
      "cover",         // 8
      "fx",            // 9
      "collider",      // 10
      "EaseOutCubic",  // 11
      "boom",          // 12
      "missile",       // 13
  };
  return s;
}

// A UIEvent "id" with OnStart, OnEnd, OnDestroy and the named entries.
inline json Events(const std::string& id, std::vector<std::string> names) {
  json list = json::array({{{"_eventType", 15}}, {{"_eventType", 16}}, {{"_eventType", 20}}});
  for (const auto& n : names) list.push_back({{"_eventType", 19}, {"_eventName", n}});
  return {{"type", "UIEvent"}, {"id", id}, {"fields", {{"_uiEvents", {{"_eventList", list}}}}}};
}

// An anchor child: a CacheObject registered by hand only.
inline json Anchor(const std::string& name, const std::string& id) {
  return {{"name", name},
          {"components", {{{"type", "CacheObject"}, {"id", id}, {"fields", {{"_cacheMode", 0}}}}}}};
}

inline json Bones() {
  return {{"name", "bones"},
          {"children",
           {{{"name", "head"}, {"transform", {{"position", {0, 5, 0}}}}},
            {{"name", "body"}, {"transform", {{"position", {0, 3, 0}}}}},
            {{"name", "missile"}, {"transform", {{"position", {0, 2, 0}}}}}}}};
}

// The pooled monster: events, bones, top and bottom anchors, a health bar that starts hidden
// and a skeleton helper that takes the time scale.
inline json MonsterTemplate() {
  return {
      {"name", "monster"},
      {"components",
       {Events("mev", {"hit"}),
        {{"type", "UBones"}},
        {{"type", "UBattleMonster"},
         {"id", "m"},
         {"fields",
          {{"uiEvent", Ref("mev")},
           {"uMonsterHP", Ref("hp")},
           {"timeScaleSkeletonList", {Ref("helper")}},
           {"objTop", Ref("top")},
           {"objBottom", Ref("bottom")}}}},
        {{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}, {"_component", Ref("m")}}}}}},
      {"children",
       {Bones(),
        {{"name", "hp"},
         {"active", false},
         {"components",
          {{{"type", "SpriteRenderer"}, {"id", "bar"}},
           {{"type", "UBattleMonsterHP"}, {"id", "hp"}, {"fields", {{"sptHP", Ref("bar")}}}}}}},
        {{"name", "skin"},
         {"components",
          {{{"type", "Skeleton.SkeletonAnimation"}}, {{"type", "SkeletonRenderHelper"}, {"id", "helper"}}}}},
        Anchor("top", "top"),
        Anchor("bottom", "bottom")}}};
}

inline json DamageTemplate() {
  return {{"name", "dmg"},
          {"components",
           {{{"type", "UIText"}, {"id", "txt"}},
            {{"type", "UBattleDamage"}, {"id", "d"}, {"fields", {{"txtDamage", Ref("txt")}}}},
            {{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}, {"_component", Ref("d")}}}}}}};
}

// A pooled effect of `type` whose release follows its end's OnDestroy, as designers wire it.
inline json EffectTemplate(const std::string& name, const std::string& type, json fields = json::object()) {
  json list =
      json::array({{{"_eventType", 15}},
                   {{"_eventType", 16}},
                   {{"_eventType", 20},
                    {"_evt", {{{"target", Ref("pso")}, {"type", "PoolSceneObject"}, {"method", "Release"}}}}},
                   {{"_eventType", 19}, {"_eventName", "boom"}}});
  fields["uiEvent"] = Ref("fev");
  return {{"name", name},
          {"components",
           {{{"type", "UIEvent"}, {"id", "fev"}, {"fields", {{"_uiEvents", {{"_eventList", list}}}}}},
            {{"type", type}, {"id", "fx"}, {"fields", fields}},
            {{"type", "PoolSceneObject"},
             {"id", "pso"},
             {"fields", {{"_freeMode", 1}, {"_component", Ref("fx")}}}}}}};
}

// The pooled collider: sorted once begun, its missile held by the container "box" at (40, 30).
inline json ColliderTemplate() {
  return {{"name", "collider"},
          {"components",
           {Events("cev", {}),
            {{"type", "UBattleCollider"},
             {"id", "c"},
             {"fields", {{"uiEvent", Ref("cev")}, {"effectContainer", Ref("box")}, {"isAutoSort", true}}}},
            {{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}, {"_component", Ref("c")}}}}}},
          {"children",
           {{{"name", "box"},
             {"transform", {{"position", {40, 30, 0}}}},
             {"components",
              {{{"type", "SceneObjectPoolContainer"},
                {"id", "box"},
                {"fields", {{"templateName", "missile"}, {"templateFolder", "battle/"}, {"count", 1}}}}}}}}}};
}

// The grid battle with a damage pool "dmg" on p0 and the field object (cache id 500) at (50, 60).
inline json BattleTemplate() {
  json battle = grid::BattleTemplate();
  json& player = battle["children"][0];
  player["components"][1]["fields"]["damagePoolList"] = {{{"name", "dmg"}, {"pool", Ref("dpool")}}};
  player["children"].push_back({{"name", "dpool"},
                                {"transform", {{"position", {0, 0, -40}}}},
                                {"components", {{{"type", "SceneObjectPool"}, {"id", "dpool"}}}}});
  battle["children"].push_back(
      {{"name", "field"},
       {"transform", {{"position", {50, 60, 0}}}},
       {"components",
        {{{"type", "CacheObject"}, {"fields", {{"_cacheObject", {{"_cacheId", kFieldId}}}}}}}}});
  return battle;
}

// Packs the templates under "Assets/Game/battle/", loads them, lets the scripted game run and
// fills the string table.
inline bool ServeBattleBundle(engine::Runtime& rt, const std::filesystem::path& work,
                              std::vector<std::pair<std::string, json>> extra = {}) {
  std::vector<std::pair<std::string, json>> templates = {
      {"tower", grid::TowerTemplate()},
      {"monster", MonsterTemplate()},
      {"dmg", DamageTemplate()},
      {"fx", EffectTemplate("fx", "UBattleEffect")},
      {"missile", EffectTemplate("missile", "UBattleMissile", {{"isGameLoop", true}})},
      {"collider", ColliderTemplate()}};
  for (auto& e : extra) templates.push_back(std::move(e));
  json assets = json::array();
  for (const auto& [name, t] : templates)
    assets.push_back(
        {{"path", "Assets/Game/battle/" + name + ".template"}, {"type", "template"}, {"json", t}});
  std::string out;
  if (!PackContentBundle(work, "battle", assets, &out) || !LoadContentManifest(rt)) return false;
  LuaManager::GameRunning = true;
  GameStrings::Initialize(Strings());
  return true;
}

}  // namespace velqo::test::api
