// A script finds a grid by its cache id, binds a pooled tower by template ids, levels it, covers
// it, fires its events from a table and unbinds it; a precondition breach reaches its pcall.
#include <gtest/gtest.h>

#include "anim/renderer_helpers.h"
#include "battle/ubattle.h"
#include "battle/ubattle_grid.h"
#include "engine/canvas/renderer.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "support/lua_fixture.h"
#include "tests/battle/battle_fixture.h"
#include "tests/battle/grid_fixture.h"

using namespace velqo::test;

namespace {

class GridLua : public LuaTest {
 protected:
  void TearDown() override {
    ResetBattleState();
    LuaTest::TearDown();
  }
};

TEST_F(GridLua, ScriptBindsLevelsCoversAndUnbinds) {
  ASSERT_TRUE(grid::ServeTowerBundle(rt(), tempDir() / "src"));
  auto tpl = engine::Template::Parse(grid::BattleTemplate().dump(), "battle");
  ASSERT_TRUE(tpl);
  engine::SceneObject* root = engine::Instantiate(*tpl);
  ASSERT_TRUE(root);
  Open();
  ASSERT_TRUE(lua.Start("grid.lua")) << AllErrors();
  ASSERT_TRUE(RunText("run", "assert(run() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");

  // The released tower keeps what the script gave it: level 3, the cover shown.
  UBattleGrid* g = root->GetComponent<UBattle>()->GetUBattlePlayer(0)->GetUBattleGrid(1);
  ASSERT_TRUE(g);
  engine::Transform* slot = g->towerContainer->transform();
  ASSERT_EQ(slot->childCount(), 1u);
  auto* tower = slot->GetChild(0)->sceneObject()->GetComponent<UBattleTower>();
  ASSERT_TRUE(tower);
  EXPECT_FALSE(tower->sceneObject()->activeSelf());
  EXPECT_EQ(tower->uTowerBase->curLevel, 3);
  for (const auto& m : tower->materialItems) {
    engine::MaterialPropertyBlock b;
    m->Renderer()->GetPropertyBlock(b);
    EXPECT_FLOAT_EQ(b.GetFloat("_CoverAlpha"), 0.58f);
  }
}

}  // namespace
