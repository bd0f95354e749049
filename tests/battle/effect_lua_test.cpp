// A script fires a missile and a line through the bound classes and hears the missile's end.
#include <gtest/gtest.h>

#include "battle/lu_battle_effect.h"
#include "battle/ubattle_effect.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

class EffectLua : public LuaTest {
 protected:
  void TearDown() override {
    LUBattleEffect::OnEffectEndCallBack = nullptr;
    UBattleEffect::BattleEffectMap.clear();
    ObjectCache::ResetForTest();
    LuaTest::TearDown();
  }
};

// Unit "a" with its missile bone at (0, 0), unit "b" with its body bone at (40, 0), unit "c"
// without bones, a missile on the game clock and a line with a 2 s particle system.
const char* kBattle = R"({"name": "battle",
  "components": [{"type": "GameLoop", "id": "loop"},
                 {"type": "UBattle", "fields": {"looper": {"ref": "loop"}}}],
  "children": [
    {"name": "a", "components": [{"type": "UBones"}, {"type": "UBattleUnit"}],
     "children": [{"name": "bones", "children": [{"name": "missile"}]}]},
    {"name": "b", "transform": {"position": [40, 0, 0]}, "components": [{"type": "UBones"}, {"type": "UBattleUnit"}],
     "children": [{"name": "bones", "children": [{"name": "body"}]}]},
    {"name": "c", "components": [{"type": "UBattleUnit"}]},
    {"name": "fx", "components": [{"type": "UBattleMissile", "fields": {"isGameLoop": true}}]},
    {"name": "line",
     "components": [{"type": "ParticleSystem", "id": "ps", "fields": {"duration": 2}},
                    {"type": "ClipAnimation", "id": "ca"},
                    {"type": "UBattleLine",
                     "fields": {"lineParticle": {"ref": "ps"}, "lineAnimation": {"ref": "ca"}}}]}]})";

TEST_F(EffectLua, ScriptFiresAMissileAndHearsItsEnd) {
  auto tpl = engine::Template::Parse(kBattle, "battle");
  ASSERT_TRUE(tpl);
  ASSERT_TRUE(engine::Instantiate(*tpl));
  Open();
  ASSERT_TRUE(lua.Start("effect.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start()")) << AllErrors();
  Frames(10);
  ASSERT_TRUE(RunText("after", "assert(after() == 'done')")) << AllErrors();
}

}  // namespace
