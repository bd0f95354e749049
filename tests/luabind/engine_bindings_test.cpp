// The engine classes and the frame loop, as scripts reach them.
#include <gtest/gtest.h>

#include <string>

#include "core/game_loop.h"
#include "engine/scene/registry.h"
#include "luabind/registry.h"
#include "support/lua_fixture.h"

namespace luabind::test {

using velqo::test::LuaTest;
namespace {

// A concrete loop child that records its ticks.
class LoopCounter : public GameLoopChild {
 public:
  int ticks = 0;
  std::string last;
  void LoopUpdate(int msDelta, int msTime, float, float) override {
    ++ticks;
    // Only the latest tick is kept, as delta and time: 16 and 48 read "16@48".
    last = std::to_string(msDelta) + "@" + std::to_string(msTime);
  }
};

const engine::Registrar kComponent([] { engine::Register<LoopCounter>("LoopCounter"); });

Registrar reg([](Binder& b) {
  b.Class<LoopCounter, GameLoopChild>("Test.LoopCounter")
      .Field("ticks", &LoopCounter::ticks)
      .Field("last", &LoopCounter::last);
});

class EngineBindingsTest : public LuaTest {};

TEST_F(EngineBindingsTest, EngineClasses) {
  Open();
  ASSERT_TRUE(lua.Start("engine.lua")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // A script that starts but runs no cases would leave no errors either, so the count has to be
  // above zero.
  EXPECT_GT(lua.GetGlobal<int>("harness_cases"), 0);
}

TEST_F(EngineBindingsTest, GameLoopDrivenFromAScript) {
  Open();
  ASSERT_TRUE(lua.Start("game_loop.lua")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  Frames(4, 16);
  auto* real = lua.GetGlobal<LoopCounter*>("real");
  ASSERT_NE(real, nullptr);
  // Four frames give three ticks: one of the frames passes without an update of this counter.
  EXPECT_EQ(real->ticks, 3);
  lua.GetGlobal<LuaFunctionRef>("after").Call();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(lua.GetGlobal<int>("harness_cases"), 3);
  // Two more frames would raise the count if the loop still updated the counter. The object itself
  // must survive the unbinding, since it is read again below.
  Frames(2, 16);
  EXPECT_EQ(real->ticks, 3) << "unbound by the script";
}

TEST_F(EngineBindingsTest, EveryRegistrationBindsCleanly) {
  Open();
  // No script runs in this test, so an error logged here comes from setting up the runtime and its
  // bindings.
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);
}

}  // namespace
}  // namespace luabind::test
