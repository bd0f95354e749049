// Scripts chain tween actions, give a path function and run a timed move through the bindings.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

// Lua scripts drive the animation bindings while the test supplies scene objects as globals and
// runs frames. Each test starts the motion in one chunk, steps past its end, and checks the result
// in a second chunk, so the Lua globals carry the state between them.
class ActionsLua : public LuaTest {};

TEST_F(ActionsLua, ScriptChainsActionsPathsAndMoves) {
  Open();
  lua.SetGlobal("a", engine::SceneObject::Create("a"));
  lua.SetGlobal("b", engine::SceneObject::Create("b"));
  lua.SetGlobal("c", engine::SceneObject::Create("c"));
  ASSERT_TRUE(lua.Start("actions.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start(a, b, c)")) << AllErrors();
  Frames(60, 20);  // past the 1 s tweens and the 250 ms move
  ASSERT_TRUE(RunText("check", "check(a, b, c)")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(ActionsLua, ScriptFlipsACardAndSetsFrontAndBack) {
  Open();
  lua.SetGlobal("card", engine::SceneObject::Create("card"));
  lua.SetGlobal("front", engine::SceneObject::Create("front"));
  lua.SetGlobal("back", engine::SceneObject::Create("back"));
  // IsFront turns false as soon as the roll to the back starts, not when it ends.
  ASSERT_TRUE(RunText("flip", R"(
    flip = card:AddComponent(RollOverAnimation)
    flip._objFront = front
    flip._objBack = back
    flipped = 0
    flip:RollToBack(function() flipped = flipped + 1 end)
    assert(not flip:IsFront())
  )")) << AllErrors();
  // 40 frames of 20 ms give the roll 800 ms to finish. The callback must then have run exactly
  // once.
  Frames(40, 20);
  ASSERT_TRUE(RunText("check", R"(
    assert(flipped == 1, flipped)
    assert(math.abs(back.transform.localEulerAngles.y) < 1e-3)
  )")) << AllErrors();
}

}  // namespace
