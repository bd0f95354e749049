// A script function that raises inside a callback takes the path a C++ throw takes there: each
// scenario runs once with C++ callbacks that throw and once with script functions that raise.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/async_task_util.h"
#include "core/game_loop.h"
#include "core/game_queue_task.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "support/lua_fixture.h"

using engine::LogType;
using engine::SceneObject;

namespace {

// Counts how often the loop's walk reaches this child. The arguments are ignored, so the count
// shows whether a tick walked its children and nothing about the times it passed.
class Child : public GameLoopChild {
 public:
  int ticks = 0;
  void LoopUpdate(int, int, float, float) override { ++ticks; }
};

enum class Kind { Cpp, Lua };

// The parameter picks only the language of the callbacks. The Lua state is opened for both kinds,
// which lets the C++ runs check that nothing arrived in the script error list.
class ScriptErrorTest : public velqo::test::LuaTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override { Open(0); }
  // The trailing underscore keeps this apart from the fixture's lua member, which the tests use
  // next to it.
  bool lua_() const { return GetParam() == Kind::Lua; }

  // The error went its way once: a C++ throw logged by the engine as an exception; a script error
  // reported through the script error path (error log and error-output hook), not logged again.
  void ExpectLoggedOnce(const std::string& text) {
    if (!lua_()) {
      EXPECT_TRUE(log.Contains(LogType::Exception, text));
      EXPECT_TRUE(errors.empty());
      return;
    }
    // The size must be asserted before errors[0] is read. A failed ASSERT leaves only this helper;
    // the calling test carries on.
    ASSERT_EQ(errors.size(), 1u) << AllErrors();
    EXPECT_NE(errors[0].find(text), std::string::npos);
    EXPECT_NE(errors[0].find("stack traceback"), std::string::npos);
    EXPECT_TRUE(log.Contains(LogType::Error, text));
    EXPECT_FALSE(log.Contains(LogType::Exception, text));
  }
};

TEST_P(ScriptErrorTest, ALoopCallbackThatFailsEndsTheTickAfterTheRealClock) {
  GameLoop* loop = SceneObject::Create("loop")->AddComponent<GameLoop>();
  bool fail = false;
  // Moves the clock on before the loop's first step, so the msTime of 32 expected below has to be
  // counted from that step and not from the clock's zero.
  rt().AdvanceClock(1000);
  if (lua_()) {
    lua.SetGlobal("loop", loop);
    ASSERT_TRUE(RunText("loop.lua", R"(
      fail = false
      loop:SetLoopCallBack(function(step, now)
        if fail then error("battle step failed") end
        return 7
      end))"))
        << AllErrors();
  } else {
    loop->SetLoopCallBack([&](int, int) -> int {
      if (fail) throw std::runtime_error("battle step failed");
      return 7;
    });
  }
  // Both arms of the conditional must be void, hence the cast of the assignment. The script
  // callback reads the global fail on each call, and the C++ one reads the local through its
  // reference capture.
  auto setFail = [&](bool v) { lua_() ? lua.SetGlobal("fail", v) : void(fail = v); };
  Step(0);  // records the start
  Child* c = SceneObject::Create("child")->AddComponent<Child>();
  c->BindGameLoop(loop);
  Step(16);
  ASSERT_EQ(c->ticks, 1);

  setFail(true);
  // Bound just before the failing tick. The failure comes before new children are taken in, so
  // this one is still counted as pending afterwards.
  Child* pending = SceneObject::Create("pending")->AddComponent<Child>();
  pending->BindGameLoop(loop);
  Step(16);
  ExpectLoggedOnce("battle step failed");
  EXPECT_EQ(loop->msTime, 32);     // the real clock advanced
  EXPECT_EQ(loop->msGameTime, 7);  // the game clock did not
  EXPECT_EQ(c->ticks, 1);          // no walk
  EXPECT_EQ(loop->pendingCount(), 1u);

  // The next good tick takes in the pending child and updates it at once. The game clock adds one
  // more 7 to the 7 it had, giving 14: the failed tick is not made up for.
  setFail(false);
  Step(16);
  EXPECT_EQ(c->ticks, 2);
  EXPECT_EQ(pending->ticks, 1);
  EXPECT_EQ(loop->msGameTime, 14);
}

TEST_P(ScriptErrorTest, AQueueStepThatFailsEndsItsEntryAsMinusOneWould) {
  GameQueueTask* queue = SceneObject::Create("queue")->AddComponent<GameQueueTask>();
  std::vector<std::string> cppTrace;
  if (lua_()) {
    lua.SetGlobal("queue", queue);
    ASSERT_TRUE(RunText("queue.lua", R"(
      trace = {}
      local function rec(name, result)
        return function() trace[#trace + 1] = name return result end
      end
      queue:ExecTask(rec("a", 0), function() trace[#trace + 1] = "boom" error("step failed") end,
                     rec("never", 0))
      queue:ExecTask(rec("b", -1))
      function later() return queue:ExecTask(rec("c", -1)) end)"))
        << AllErrors();
  } else {
    // Name and result are copied into the step because it can run frames after rec has returned.
    // Only the trace is shared by reference.
    auto rec = [&](std::string name, float result) -> GameQueueTask::TaskAction {
      return [&cppTrace, name, result] {
        cppTrace.push_back(name);
        return result;
      };
    };
    // Step a runs inside this call and returns 0, which leaves the next step for the next frame;
    // that is why the trace holds just "a" before Step. The throwing lambda needs its written
    // return type, since a body without a return statement would be deduced as void.
    queue->ExecTask(
        rec("a", 0),
        [&]() -> float {
          cppTrace.push_back("boom");
          throw std::runtime_error("step failed");
        },
        rec("never", 0));
    queue->ExecTask(rec("b", -1));
  }
  // Fetches the trace afresh on each call, because the script's table keeps growing between the
  // checks.
  auto trace = [&] { return lua_() ? lua.GetGlobal<std::vector<std::string>>("trace") : cppTrace; };
  EXPECT_EQ(trace(), (std::vector<std::string>{"a"}));
  Step();
  // The failing step ended its entry in its frame; the next entry started at once.
  EXPECT_EQ(trace(), (std::vector<std::string>{"a", "boom", "b"}));
  ExpectLoggedOnce("step failed");
  EXPECT_FALSE(queue->IsRunning());
  EXPECT_EQ(queue->taskQueueExecTimes(), 1);
  Step();
  EXPECT_EQ(trace().size(), 3u);  // "never" never runs, not even a frame later
  // With the queue idle again, a new entry is accepted and its first step runs inside the call, so
  // "c" is in the trace without another Step.
  if (lua_()) {
    EXPECT_TRUE(lua.GetGlobal<luabind::LuaFunctionRef>("later").Call<bool>());
  } else {
    EXPECT_TRUE(queue->ExecTask([&] {
      cppTrace.push_back("c");
      return -1.0f;
    }));
  }
  EXPECT_EQ(trace(), (std::vector<std::string>{"a", "boom", "b", "c"}));
}

TEST_P(ScriptErrorTest, AHandedOverActionThatFailsLeavesTheRestOfItsDrain) {
  AsyncTaskUtil::Initialize();
  // Turns an absolute time in seconds into the step in milliseconds that reaches it: going from 1
  // to 6 steps by 5000.
  auto at = [&](double seconds) { Step(seconds * 1000 - rt().time() * 1000); };
  at(1);
  std::vector<std::string> cppRan;
  if (lua_()) {
    // Both the plain and the delayed actions have a failing one queued ahead of a good one, so "b"
    // and "delayed" show that each drain went on. The delayed ones carry different names, "bad"
    // and "good".
    ASSERT_TRUE(RunText("handover.lua", R"(
      ran = {}
      local function add(name) return function() ran[#ran + 1] = name end end
      AsyncTaskUtil.QueueOnMainThread(add("a"))
      AsyncTaskUtil.QueueOnMainThread(function() error("action failed") end)
      AsyncTaskUtil.QueueOnMainThread(add("b"))
      AsyncTaskUtil.QueueOnMainThread(function() error("delay failed") end, 1, "bad")
      AsyncTaskUtil.QueueOnMainThread(add("delayed"), 1, "good"))"))
        << AllErrors();
  } else {
    auto add = [&](std::string name) { return [&cppRan, name] { cppRan.push_back(name); }; };
    AsyncTaskUtil::QueueOnMainThread(add("a"));
    AsyncTaskUtil::QueueOnMainThread([] { throw std::runtime_error("action failed"); });
    AsyncTaskUtil::QueueOnMainThread(add("b"));
    AsyncTaskUtil::QueueOnMainThread([] { throw std::runtime_error("delay failed"); }, 1, "bad");
    AsyncTaskUtil::QueueOnMainThread(add("delayed"), 1, "good");
  }
  at(6);
  const auto ran = lua_() ? lua.GetGlobal<std::vector<std::string>>("ran") : cppRan;
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "delayed"}));
  // Two failures are expected here, in the order they ran, so ExpectLoggedOnce, which demands
  // exactly one script error, does not fit.
  if (lua_()) {
    ASSERT_EQ(errors.size(), 2u) << AllErrors();
    EXPECT_NE(errors[0].find("action failed"), std::string::npos);
    EXPECT_NE(errors[1].find("delay failed"), std::string::npos);
    EXPECT_EQ(log.Count(LogType::Exception), 0u);
  } else {
    EXPECT_TRUE(log.Contains(LogType::Exception, "action failed"));
    EXPECT_TRUE(log.Contains(LogType::Exception, "delay failed"));
  }
  EXPECT_FLOAT_EQ(AsyncTaskUtil::lastUpdateTime(), 6);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, ScriptErrorTest, ::testing::Values(Kind::Cpp, Kind::Lua),
                         [](const auto& info) { return info.param == Kind::Lua ? "Script" : "Cpp"; });

}  // namespace
