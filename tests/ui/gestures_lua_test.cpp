// Timers and the press gesture driven from Lua scripts through the bindings.
#include <gtest/gtest.h>

#include <string>

#include "core/utimer.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/platform/camera.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "luabind/runtime.h"
#include "support/lua_fixture.h"
#include "ui/ui_press_event.h"

using engine::SceneObject;

namespace {

class GesturesLuaTest : public velqo::test::LuaTest {};

TEST_F(GesturesLuaTest, ScriptTimerCallbacksFireInOrderAcrossFrames) {
  auto* timer = SceneObject::Create("t")->AddComponent<UTimer>();
  // Has no UTimer of its own, so the GOUtils call in the script has to add one.
  SceneObject* bare = SceneObject::Create("bare");
  Open();
  lua.SetGlobal("timer", timer);
  lua.SetGlobal("bare", bare);
  lua.SetGlobal("frame", 0);
  // The closures made by note read the global frame when they run, not when they are made, so the
  // number behind a letter is the frame of the call. Task "a" has a delay of 0.05 s, an interval
  // of 0.05 s and 2 repeats.
  ASSERT_TRUE(RunText("timer", R"(
    seen = {}
    local function note(s) return function() seen[#seen + 1] = s .. frame end end
    local task = timer:RunTask("a", 0.05, 0.05, 2, note("T"), note("R"), note("C"))
    assert(task.taskName == "a" and task.repeatCount == 2, "the task comes back")
    local named = timer:RunTask("", 1)
    assert(named.taskName == "Task_2", named.taskName)
    GOUtils.TimerRunTask(bare, "g", 0, 0, 0, note("g"))
    function stopAll() GOUtils.TimerStopTask(bare, "") end
  )")) << AllErrors();
  for (int i = 1; i <= 8; ++i) {
    // Set before the step, since the callbacks that read it run inside the step.
    lua.SetGlobal("frame", i);
    Step(25);
  }
  // At 25 ms a frame, the 50 ms steps of "a" lie two frames apart: T in 4, R in 6 and 8, and C in
  // the same frame as the last repeat, after it.
  auto seen = lua.GetGlobal<std::vector<std::string>>("seen");
  // "a" starts at the first update (frame 1): task after 50 ms, repeats after 100 and 150 ms.
  EXPECT_EQ(seen, (std::vector<std::string>{"g2", "T4", "R6", "R8", "C8"})) << AllErrors();
  ASSERT_NE(bare->GetComponent<UTimer>(), nullptr) << "added when missing";
  // A finished task is still found by its name, in the state Stopped.
  EXPECT_EQ(bare->GetComponent<UTimer>()->FindTask("g")->state(), UTimerTask::State::Stopped);
  // stopAll is the global function that the first script left in the Lua state.
  ASSERT_TRUE(RunText("stop", "bare:GetComponent(UTimer):RunTask('g'); stopAll()")) << AllErrors();
  EXPECT_FALSE(bare->GetComponent<UTimer>()->_timerRuning);
}

TEST_F(GesturesLuaTest, AScriptGetsThePressWithWorldPointAndThenTheClick) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  SceneObject* cam = SceneObject::Create("Main Camera");
  cam->set_tag("MainCamera");
  cam->AddComponent<engine::Camera>();
  auto tpl = engine::Template::Parse(R"({"name": "Canvas", "components": [{"type": "UICanvas"}],
    "children": [{"name": "touch", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [400, 400]}}, {"type": "UIImage"}, {"type": "UIPressEvent"}]}]})",
                                     "Panel");
  ASSERT_NE(tpl, nullptr);
  SceneObject* canvas = engine::Instantiate(*tpl);
  auto* press = canvas->transform()->Find("touch")->sceneObject()->GetComponent<UIPressEvent>();
  Step();
  Open();
  lua.SetGlobal("press", press);
  // The pointer will move 2 pixels before the release; a minPressMoveDistance of 3 keeps that a
  // click instead of a swipe.
  ASSERT_TRUE(RunText("press", R"(
    seen = {}
    press.minPressMoveDistance = 3
    press:SetPressDownCallBack(function(data, x, y)
      seen[#seen + 1] = string.format("down %.1f %.1f pressed at %d", x, y, math.floor(data.pressPosition.x))
    end)
    press:SetClickCallBack(function() seen[#seen + 1] = "click" end)
    press:AddUIEventListener(2, function() seen[#seen + 1] = "OnClick entry" end)
    press:SetPressUpCallBack(function(data, x, y) seen[#seen + 1] = "up" end)
  )")) << AllErrors();
  auto& input = engine::Input::Get();
  // 192 pixels make a world unit, so 96 / 192 = 0.5 and -192 / 192 = -1.
  input.MovePointer({540 + 96, 960 - 192});  // world (0.5, -1)
  input.PressButton(engine::PointerButton::Primary);
  Step();
  EXPECT_EQ(UIPressEvent::Current.get(), press);
  input.MovePointer({540 + 98, 960 - 192});
  input.ReleaseButton(engine::PointerButton::Primary);
  Step();
  // The 636 is the screen x of the press, 540 + 96, while x and y are world values. For one click
  // the listener entry runs before the callback, and the up comes last.
  EXPECT_EQ(lua.GetGlobal<std::vector<std::string>>("seen"),
            (std::vector<std::string>{"down 0.5 -1.0 pressed at 636", "OnClick entry", "click", "up"}))
      << AllErrors();
}

}  // namespace
