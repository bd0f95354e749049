// The UI event classes and the show wait handle driven from a Lua script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "luabind/runtime.h"
#include "support/lua_fixture.h"
#include "ui/ui_action_op.h"
#include "ui/ui_event.h"
#include "ui/ui_random_events.h"

namespace {

class UIBindingsTest : public velqo::test::LuaTest {};

class Waiter : public engine::Component {
 public:
  int stage = 0;
  engine::Routine WaitOn(std::shared_ptr<UIActionOp> op) {
    stage = 1;
    co_await op;
    stage = 2;
  }
};

TEST_F(UIBindingsTest, ScriptsListenFireResetAndHoldAShow) {
  auto* ev = engine::SceneObject::Create("ev")->AddComponent<UIEvent>();
  auto* rnd = ev->sceneObject()->AddComponent<UIRandomEvents>();
  Open();
  lua.SetGlobal("ev", ev);
  lua.SetGlobal("rnd", rnd);
  ASSERT_TRUE(lua.Start("ui_events.lua")) << AllErrors();
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(), "");
  EXPECT_EQ(lua.GetGlobal<int>("afterError"), 1);
  // The entry made by name, and the typed one made by forceAdd.
  ASSERT_EQ(ev->_uiEvents._eventList.size(), 2u);
  EXPECT_EQ(ev->_uiEvents._eventList[0].eventType(), UIEventType::Custom);
  EXPECT_EQ(ev->_uiEvents._eventList[0].eventName(), "Shake");
  EXPECT_EQ(ev->_uiEvents._eventList[1].eventType(), UIEventType::OnClick);
  // The failing listener's script error was reported (as a script error, or as the exception the
  // event logs).
  std::string reported = AllErrors();
  for (const auto& e : log.Events()) reported += e.message + e.stackTrace;
  EXPECT_NE(reported.find("listener failed"), std::string::npos) << reported;

  // A routine waits on the handle the script holds, until the script releases it.
  auto op = lua.GetGlobal<std::shared_ptr<UIActionOp>>("op");
  ASSERT_TRUE(op);
  auto* waiter = ev->sceneObject()->AddComponent<Waiter>();
  waiter->StartRoutine(waiter->WaitOn(op));
  Frames(3);
  EXPECT_EQ(waiter->stage, 1);
  EXPECT_FALSE(lua.GetGlobal<luabind::LuaFunctionRef>("release").Call<bool>());
  Step();
  EXPECT_EQ(waiter->stage, 2);

  const auto [waiting, canceled] =
      lua.GetGlobal<luabind::LuaFunctionRef>("cancel").Call<std::tuple<bool, bool>>();
  EXPECT_FALSE(waiting);
  EXPECT_TRUE(canceled);
}

}  // namespace
