// A script starts a battle on a battle template, reads its clock after frames and drives a unit.
#include <gtest/gtest.h>

#include "battle/ubattle.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

class BattleLua : public LuaTest {
 protected:
  // The object cache belongs to the process, not to one test, so it is emptied here before the
  // base fixture closes down. Objects cached by this battle would otherwise still be listed when
  // the next test starts.
  void TearDown() override {
    ObjectCache::ResetForTest();
    LuaTest::TearDown();
  }
};

// References such as "loop" and "p0" name component ids within this template. With the unit at (1,
// 2, 3) and its bones at (10, 0, 0), the head ends up at world (11, 7, 10).
const char* kBattle = R"({"name": "battle",
  "components": [{"type": "GameLoop", "id": "loop"},
                 {"type": "UBattle", "fields": {"looper": {"ref": "loop"}, "playerList": [{"ref": "p0"}]}}],
  "children": [
    {"name": "p0", "components": [{"type": "UBattlePlayer", "id": "p0", "fields": {"playerId": 11}}]},
    {"name": "u", "transform": {"position": [1, 2, 3]},
     "components": [{"type": "UIEvent", "id": "ev"}, {"type": "UBones"},
                    {"type": "UBattleUnit", "fields": {"uiEvent": {"ref": "ev"}}}],
     "children": [{"name": "bones", "transform": {"position": [10, 0, 0]},
                   "children": [{"name": "head", "transform": {"position": [0, 5, 7]}}]}]}]})";

TEST_F(BattleLua, ScriptDrivesBattle) {
  auto tpl = engine::Template::Parse(kBattle, "battle");
  ASSERT_TRUE(tpl);
  ASSERT_TRUE(engine::Instantiate(*tpl));
  Open();
  ASSERT_TRUE(lua.Start("battle.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start()")) << AllErrors();
  // The frames let the battle clock advance between the script's start() and after(), which must
  // return 'done'.
  Frames(4);
  ASSERT_TRUE(RunText("after", "assert(after() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
