// A Lua script makes and runs tweens through the bindings over frames.
#include <gtest/gtest.h>

#include "anim/ease_curve.h"
#include "anim/tween.h"
#include "engine/base/scene_object.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

// Each test opens the Lua environment, passes engine objects in as globals, runs script text and,
// where time matters, steps frames. Checks are split between the two sides: Lua asserts make
// RunText fail, while C++ expectations look at the collected errors and at the tweens left on the
// object.
class TweenLua : public LuaTest {};

TEST_F(TweenLua, ScriptTweenWithNamedEaseValueAndCompletion) {
  Open();
  engine::SceneObject* obj = engine::SceneObject::Create("target");
  lua.SetGlobal("target", obj);
  ASSERT_TRUE(lua.Start("tween.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start(target)")) << AllErrors();
  Frames(12, 20);  // 20 ms frames: past 0.2 s, the first tween completes
  ASSERT_TRUE(RunText("check", "check()")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // One tween is still attached after the first has completed.
  EXPECT_EQ(UAnimation::Tween::GetAnimtions(obj).size(), 1u);
}

TEST_F(TweenLua, ScriptErrorInACallbackEndsThatStepOnly) {
  Open();
  engine::SceneObject* obj = engine::SceneObject::Create("target");
  lua.SetGlobal("target", obj);
  // The first update raises an error on purpose. The event at 0.01 s is already due in that 20 ms
  // step and would add 100, so hits shows whether the rest of the step was skipped.
  ASSERT_TRUE(RunText("setup", R"(
    hits = 0
    local t = UAnimation.Tween.Make(target):Mode(UAnimation.TweenMode.Clamp):Duration(1)
    t:OnUpdate(function(r)
      hits = hits + 1
      if hits == 1 then error("first step fails") end
    end)
    t:AddEvent(0.01, function() hits = hits + 100 end)
    t:Go()
  )")) << AllErrors();
  Step(20);
  EXPECT_NE(AllErrors().find("first step fails"), std::string::npos);
  ASSERT_TRUE(RunText("after one", "assert(hits == 1, hits)")) << AllErrors();
  Step(20);
  // The update runs again on the next step, and the skipped event is not made up for, or hits
  // would be 102.
  ASSERT_TRUE(RunText("after two", "assert(hits == 2, hits)")) << AllErrors();
}

TEST_F(TweenLua, ScriptsAddTweensByClassAndFollowers) {
  Open();
  engine::SceneObject* obj = engine::SceneObject::Create("target");
  lua.SetGlobal("target", obj);
  // AddComponent takes the class or its name, and passing true to Make clears the tweens already
  // there, so three become one. A negative duration reads as finished, with normalizedTime 1 and
  // currentTime 0. The matrix starts as identity and disabled, and SetMatrix turns it on.
  ASSERT_TRUE(RunText("add", R"(
    local byClass = target:AddComponent(UAnimation.Tween)
    local byName = target:AddComponent("UAnimation.Tween")
    assert(byClass ~= nil and byName ~= nil)
    assert(#UAnimation.Tween.GetAnimtions(target) == 2)
    local f = UAnimation.Tween.Make(target, {target})
    assert(#f.tweenFollowers == 1 and f.tweenFollowers[1] == target)
    local cleared = UAnimation.Tween.Make(target, true)
    assert(#UAnimation.Tween.GetAnimtions(target) == 1)
    assert(UAnimation.Tween.GetAnimation(target) == cleared)
    cleared:Duration(-1)
    assert(cleared.normalizedTime == 1 and cleared.currentTime == 0)
    local m = cleared.matrix
    assert(m:GetValue(0, 0) == 1 and m:GetValue(0, 3) == 0 and not cleared.enableMatrix)
    cleared:SetMatrix(Matrix4x4.TRS(Vector3(1, 2, 3), Quaternion.identity, Vector3.one))
    assert(cleared.enableMatrix and cleared.matrix:MultiplyPoint(Vector3.zero).y == 2)
  )")) << AllErrors();
}

TEST_F(TweenLua, ScriptLoaderForCurves) {
  Open();
  // The loader and the curve cache are static and shared with other tests. The loader is saved for
  // later, and the cache emptied so that lookups reach the script's loader.
  const UAnimation::CustomEase::Loader saved = UAnimation::CustomEase::loader;
  UAnimation::CustomEase::_curveMap.clear();
  // Two keys with tangents of 2 form the straight line y = 2x, so 0.25 gives 0.5 and 0.5 gives 1.
  lua.SetGlobal("made", UAnimation::EaseCurve::Create(engine::KeyframeCurve({{0, 0, 2, 2}, {1, 2, 2, 2}})));
  // An unknown name falls back to Linear and logs an error. A found curve is cached, so the second
  // lookup of "double" never calls the failing loader and asked stays at two names.
  ASSERT_TRUE(RunText("loader", R"(
    asked = {}
    UAnimation.CustomEase.loader = function(name)
      asked[#asked + 1] = name
      if name == "double" then return made end
      return nil
    end
    local miss = UAnimation.CustomEase.GetEaseFunc("x")
    assert(miss(0.3) == UAnimation.EaseFunc.Linear(0.3))
    local f = UAnimation.CustomEase.GetEaseFunc("double")
    assert(math.abs(f(0.25) - 0.5) < 1e-6)
    assert(math.abs(made:Ease(0.5) - 1) < 1e-6 and made.curve.length == 2)
    UAnimation.CustomEase.loader = function(name) error("not asked again") end
    assert(math.abs(UAnimation.CustomEase.GetEaseFunc("double")(0.5) - 1) < 1e-6)
    assert(#asked == 2)
  )")) << AllErrors();
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Can not find a curve named: x at path:x.asset "));
  // Without this, later tests would still call into this test's Lua function.
  UAnimation::CustomEase::loader = saved;
  UAnimation::CustomEase::_curveMap.clear();
}

}  // namespace
