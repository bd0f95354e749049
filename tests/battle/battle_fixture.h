#pragma once
// What a battle test leaves in the process (the battle, effect ids and end callback, throttle
// queues, cached objects, bundle downloads and the game's running flag), and a fixture that clears
// it after each test and places objects from templates it keeps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/effect_filter.h"
#include "battle/lu_battle_effect.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "res/game_res_loader.h"
#include "support/engine_fixture.h"

namespace velqo::test {

inline void ResetBattleState() {
  LUBattleEffect::OnEffectEndCallBack = nullptr;
  UBattleEffect::BattleEffectMap.clear();
  if (UBattle* b = UBattle::INSTANCE()) b->Destroy();
  UBattleEffectFilter::ClearAll();
  LuaManager::GameRunning = false;
  ObjectCache::ResetForTest();
  GameWebRequest::Destroy();
}

class BattleFixture : public EngineTest {
 protected:
  void TearDown() override {
    ResetBattleState();
    EngineTest::TearDown();
  }
  // A copy of the template t, named by its "name" ("t" without one); none when it does not parse.
  engine::SceneObject* Make(const nlohmann::json& t) {
    auto tpl = engine::Template::Parse(t.dump(), t.value("name", "t"));
    EXPECT_TRUE(tpl) << t.dump();
    if (!tpl) return nullptr;
    templates.push_back(tpl);
    return engine::Instantiate(*tpl);
  }
  std::vector<std::shared_ptr<engine::Template>> templates;
};

}  // namespace velqo::test
