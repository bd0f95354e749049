// Timers over frames on the manual clock: schedules against the updates that fire them, the
// bound loop's clocks and real time while unbound, run-time listeners, and one timer per object.
#include "core/utimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "support/engine_fixture.h"

using engine::SceneObject;

namespace {

struct Fired {
  char kind;  // 'T' task, 'R' repeat, 'C' complete
  float t;
  bool operator==(const Fired& o) const { return kind == o.kind && t == o.t; }
};
std::ostream& operator<<(std::ostream& os, const Fired& f) { return os << f.kind << '@' << f.t; }

class UTimerTest : public velqo::test::EngineTest {
 protected:
  GameLoop* loop = SceneObject::Create("loop")->AddComponent<GameLoop>();
  UTimer* timer = SceneObject::Create("timer")->AddComponent<UTimer>();
  std::vector<Fired> fired;

  // Arms the loop at real time 1 s, so its clocks read 0 from then on.
  void ArmLoop(GameLoop::LoopCallBack cb = [](int, int) { return 0; }) {
    rt().AdvanceClock(1000 - rt().realtimeSinceStartup() * 1000);
    loop->SetLoopCallBack(std::move(cb));
    Step(0);
  }
  UTimer::Action Record(char kind, const float* clock) {
    return [this, kind, clock] { fired.push_back({kind, *clock}); };
  }
  void Run(const std::string& name, float delay, float repeat, int count, const float* clock) {
    timer->RunTask(name, delay, repeat, count, Record('T', clock), Record('R', clock), Record('C', clock));
  }
};

// Steps of 250 ms keep the loop's seconds exact, so "after t" is unambiguous.
TEST_F(UTimerTest, SchedulesFireOnTheUpdatesTheirTimesPass) {
  struct Case {
    const char* name;
    float delay, repeat;
    int count;
    double longFrameAt;  // the clock time after which one frame lasts 1 s (0: none)
    std::vector<Fired> expected;
  };
  const std::vector<Case> cases = {
      {"delay 2, repeat 1, count 3",
       2,
       1,
       3,
       0,
       {{'T', 12.25f}, {'R', 13.25f}, {'R', 14.25f}, {'R', 15.25f}, {'C', 15.25f}}},
      {"repeat 0, count 0: one repeat on the next update",
       1,
       0,
       0,
       0,
       {{'T', 11.25f}, {'R', 11.5f}, {'C', 11.5f}}},
      {"negative count completes at the first update", 1, 0, -1, 0, {{'C', 10.0f}}},
      {"repeat above 0 with count 0 never completes",
       0.5f,
       2,
       0,
       0,
       {{'T', 10.75f}, {'R', 12.75f}, {'R', 14.75f}, {'R', 16.75f}, {'R', 18.75f}}},
      {"a long frame: repeats catch up one per update",
       1,
       0.25f,
       4,
       11.25,
       {{'T', 11.25f}, {'R', 12.25f}, {'R', 12.5f}, {'R', 12.75f}, {'R', 13.0f}, {'C', 13.0f}}},
  };
  ArmLoop();
  timer->BindGameLoop(loop);
  Step(0);  // joins the loop
  const float* clock = &loop->sTime;
  Frames(39, 250);
  ASSERT_EQ(loop->sTime, 9.75f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired.clear();
    const double start = loop->sTime;
    Run(c.name, c.delay, c.repeat, c.count, clock);
    bool longDone = false;
    while (loop->sTime < start + 10) {
      const bool longFrame = c.longFrameAt != 0 && !longDone && loop->sTime >= start + (c.longFrameAt - 9.75);
      longDone = longDone || longFrame;
      Step(longFrame ? 1000 : 250);
    }
    std::vector<Fired> expected = c.expected;
    for (Fired& f : expected) f.t += static_cast<float>(start - 9.75);
    EXPECT_EQ(fired, expected);
    timer->StopTask(c.name);
  }
}

// A task whose first update sees its clock at exactly 0 (a game clock right after a reset) starts.
TEST_F(UTimerTest, ATaskStartedAtClockZeroRuns) {
  int calls = 0;
  ArmLoop([&](int ms, int) { return calls++ == 0 ? 0 : ms; });  // the first step stays at 0
  timer->isGameLoop = true;
  timer->BindGameLoop(loop);
  Run("zero", 0.5f, 0, 0, &loop->sGameTime);
  Frames(5, 250);
  EXPECT_EQ(fired, (std::vector<Fired>{{'T', 0.75f}, {'R', 1.0f}, {'C', 1.0f}}));
  EXPECT_EQ(timer->FindTask("zero")->state(), UTimerTask::State::Stopped);
  EXPECT_TRUE(timer->_timerRuning);
  Step(250);
  EXPECT_FALSE(timer->_timerRuning) << "the flag falls on the update after the last completion";
}

TEST_F(UTimerTest, NamesTasksByPositionAndReplacesRunTimeListeners) {
  timer->RunTask("a", 1);
  timer->RunTask("b", 1);
  UTimer::TaskPtr third = timer->RunTask("", -3, -1, 2);
  EXPECT_EQ(third->taskName, "Task_3");
  EXPECT_EQ(third->delayTime, 0);
  EXPECT_EQ(third->repeatTime, 0);
  EXPECT_EQ(timer->RunTask("Task_3", 1), third) << "found again by name";
  EXPECT_EQ(timer->tasks().size(), 3u);

  int first = 0, second = 0;
  timer->RunTask("a", 0, 0, 0, [&] { ++first; });
  timer->RunTask("a", 0, 0, 0, [&] { ++second; });
  EXPECT_EQ(timer->FindTask("a")->taskEvent.listenerCount(), 1u);
  timer->StopAllTask();
  timer->RunTask("a");
  Frames(3);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(timer->FindTask("b")->state(), UTimerTask::State::Stopped) << "StopAllTask then RunTask(name)";

  // Begin names the nameless and arms all; an unknown name does nothing.
  timer->timerTasks.items.push_back(std::make_shared<UTimerTask>());
  timer->Begin();
  EXPECT_EQ(timer->tasks().back()->taskName, "Task_4");
  for (const auto& t : timer->tasks()) EXPECT_EQ(t->state(), UTimerTask::State::Armed);
  timer->StopTask("nope");
  timer->RunTask("nope");
  EXPECT_EQ(timer->FindTask("nope"), nullptr);
}

// Unbound, a timer counts real time, so the engine's time scale does not hold it; bound, it stands
// still while its loop does.
TEST_F(UTimerTest, UnboundCountsRealTimeAndBoundStandsWithItsLoop) {
  UTimer* bound = SceneObject::Create("bound")->AddComponent<UTimer>();
  ArmLoop();
  bound->BindGameLoop(loop);
  rt().set_timeScale(0);
  loop->timeScale = 0;
  int unboundHits = 0, boundHits = 0;
  timer->RunTask("u", 0.5f, 0, 0, [&] { ++unboundHits; });
  bound->RunTask("b", 0.5f, 0, 0, [&] { ++boundHits; });
  Frames(10, 100);
  EXPECT_EQ(unboundHits, 1);
  EXPECT_EQ(boundHits, 0);
  loop->timeScale = 1;
  Frames(10, 100);
  EXPECT_EQ(boundHits, 1);
}

// Callbacks may stop, re-run or destroy the timer while it updates.
TEST_F(UTimerTest, CallbacksMayChangeTheTimerWhileItUpdates) {
  int hits = 0;
  timer->RunTask("stop", 0, 0.1f, 0, nullptr, [&] {
    ++hits;
    timer->StopTask("stop");
  });
  timer->RunTask("gone", 0, 0, 5, [&] { engine::DestroyImmediate(timer->sceneObject()); });
  Frames(10, 100);
  EXPECT_EQ(hits, 0) << "the timer went before the first repeat";
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);
}

TEST_F(UTimerTest, ASecondTimerOnAnObjectIsRefused) {
  SceneObject* o = timer->sceneObject();
  EXPECT_EQ(o->AddComponent<UTimer>(), nullptr);
  EXPECT_EQ(engine::AddComponent(o, "UTimer"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "can hold only one"));
  std::vector<UTimer*> all;
  o->GetComponents(all);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_NE(SceneObject::Create("other")->AddComponent<UTimer>(), nullptr);
}

}  // namespace
