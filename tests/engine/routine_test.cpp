/*
 * Steps frames by hand and checks in which frame, and where in it, each part of a coroutine runs.
 * A component hosts the routines, which push words into a shared trace; a test steps some frames,
 * takes the trace and compares it, so an expected list fixes both order and moment. The waits
 * covered are frames, game and real seconds, polled objects and other routines. Stopping,
 * deactivating, destroying and throwing are checked the same way, as are delayed calls and delayed
 * destruction.
 */
#include <gtest/gtest.h>

#include "engine/base/runtime.h"
#include "support/engine_fixture.h"
#include "tests/engine/recorder.h"

using engine::NextFrame;
using engine::Routine;
using engine::SceneObject;
using velqo::test::Plain;
using velqo::test::Trace;

namespace {

class Routines : public velqo::test::EngineTest {
 protected:
  Trace trace;
  // Members are initialised in order after the base class, so a runtime must exist once the base
  // is built, and obj has to be declared before host.
  SceneObject* obj = SceneObject::Create("host");
  Plain* host = obj->AddComponent<Plain>();

  // Steps("a", 2) records a0, a1 and a.end, one per resume. id is taken by value because it must
  // live as long as the suspended coroutine.
  Routine Steps(std::string id, int n) {
    for (int i = 0; i < n; ++i) {
      trace.push_back(id + std::to_string(i));
      co_await NextFrame{};
    }
    trace.push_back(id + ".end");
  }
  // Empties the trace, so each check sees only what ran since the one before.
  Trace Take() { return std::exchange(trace, {}); }
};

TEST_F(Routines, FirstSegmentRunsInsideStartAndLaterOnesOnLaterFrames) {
  Routine r = host->StartRoutine(Steps("a", 2));
  EXPECT_EQ(Take(), (Trace{"a0"}));
  EXPECT_TRUE(r.running());
  Step();
  EXPECT_EQ(Take(), (Trace{"a1"}));
  Step();
  EXPECT_EQ(Take(), (Trace{"a.end"}));
  EXPECT_TRUE(r.done());
  EXPECT_EQ(rt().scheduler().Count(), 0u);
}

TEST_F(Routines, StartingOnAnInactiveObjectIsRefused) {
  obj->SetActive(false);
  // The body does not run at all, and the state stays Created.
  Routine r = host->StartRoutine(Steps("a", 1));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(r.state(), Routine::State::Created);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "inactive"));
}

Routine WaitGame(Trace* t, float s) {
  co_await engine::WaitSeconds{s};
  t->push_back("game");
}
Routine WaitReal(Trace* t, float s) {
  co_await engine::WaitRealSeconds{s};
  t->push_back("real");
}

TEST_F(Routines, GameSecondsFollowTheTimeScaleAndRealSecondsDoNot) {
  rt().set_timeScale(0.5f);
  // 0.98 lies between frame sums, so rounding cannot move the result: real time passes it on frame
  // 10 (0.9 to 1.0), game time at half speed on frame 20 (0.95 to 1.0).
  host->StartRoutine(WaitGame(&trace, 0.98f));
  host->StartRoutine(WaitReal(&trace, 0.98f));
  Frames(9, 100);  // 0.9 s real, 0.45 s game
  EXPECT_TRUE(Take().empty());
  Step(100);
  EXPECT_EQ(Take(), (Trace{"real"}));
  Frames(9, 100);
  EXPECT_TRUE(Take().empty());
  Step(100);  // 2.0 s real, 1.0 s game
  EXPECT_EQ(Take(), (Trace{"game"}));
}

TEST_F(Routines, ZeroSecondsStillWaitsOneFrame) {
  host->StartRoutine(WaitGame(&trace, 0));
  EXPECT_TRUE(Take().empty());
  Step();
  EXPECT_EQ(Take(), (Trace{"game"}));
}

class Phases : public engine::Component {
 public:
  Trace* t;
  explicit Phases(Trace* trace) : t(trace) {}

 protected:
  void OnUpdate() override { t->push_back("update"); }
  void OnLateUpdate() override { t->push_back("late"); }
  void OnGui() override { t->push_back("gui"); }
};

Routine EndOfFrames(Trace* t) {
  for (;;) {
    co_await engine::EndOfFrame{};
    t->push_back("eof");
  }
}
Routine NextFrames(Trace* t) {
  for (;;) {
    co_await NextFrame{};
    t->push_back("next");
  }
}

TEST_F(Routines, ResumePointsSitBetweenTheFrameHooks) {
  obj->AddComponent<Phases>(&trace);
  host->StartRoutine(EndOfFrames(&trace));
  host->StartRoutine(NextFrames(&trace));
  // Queued once, so it shows up in the first frame only, after the other hooks.
  rt().AtEndOfFrame([this] { trace.push_back("structural"); });
  Step();
  EXPECT_EQ(Take(), (Trace{"update", "next", "late", "eof", "gui", "structural"}));
  Step();
  EXPECT_EQ(Take(), (Trace{"update", "next", "late", "eof", "gui"}));
}

struct Flag : engine::WaitObject {
  bool hold = true;
  int polls = 0;
  bool keepWaiting() override {
    ++polls;
    return hold;
  }
};

// The shared pointer is copied into the coroutine frame; the destroy test watches its count to see
// the frame go.
Routine WaitOn(Trace* t, std::shared_ptr<Flag> f) {
  co_await f;
  t->push_back("released");
}

TEST_F(Routines, WaitObjectsArePolledUntilTheyLetGo) {
  auto flag = std::make_shared<Flag>();
  host->StartRoutine(WaitOn(&trace, flag));
  Frames(3);
  EXPECT_TRUE(Take().empty());
  EXPECT_GE(flag->polls, 3);
  flag->hold = false;
  Step();
  EXPECT_EQ(Take(), (Trace{"released"}));
  // Already released: no suspension at all.
  host->StartRoutine(WaitOn(&trace, flag));
  EXPECT_EQ(Take(), (Trace{"released"}));
}

Routine Outer(Trace* t, Routine inner) {
  t->push_back("outer.wait");
  co_await inner;
  t->push_back("outer.resumed");
}

TEST_F(Routines, AWaiterResumesWhenTheAwaitedRoutineEndsOrIsStopped) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "ended");
    // A hundred steps cannot finish in two frames, so in the stopped case only StopRoutine can
    // wake the waiter.
    Routine inner = host->StartRoutine(Steps("in", stop ? 100 : 1));
    host->StartRoutine(Outer(&trace, inner));
    EXPECT_EQ(Take(), (Trace{"in0", "outer.wait"}));
    if (stop) host->StopRoutine(inner);
    Step();
    Step();
    Trace t = Take();
    EXPECT_EQ(t.back(), "outer.resumed");
  }
}

// Gets the address of the handle, since the handle exists only once this call has returned. That
// works because the body does not start before StartRoutine, when *self is already set.
Routine StopsItself(Trace* t, engine::Component* host, Routine* self) {
  t->push_back("before");
  host->StopRoutine(*self);
  t->push_back("rest of segment");
  co_await NextFrame{};
  t->push_back("never");
}

TEST_F(Routines, StoppingFromInsideEndsAtTheNextWait) {
  Routine r;
  r = StopsItself(&trace, host, &r);
  host->StartRoutine(r);
  Frames(3);
  EXPECT_EQ(Take(), (Trace{"before", "rest of segment"}));
  EXPECT_EQ(r.state(), Routine::State::Stopped);
}

TEST_F(Routines, DeactivationStopsAndARestartResumesAfterTheLastWait) {
  // Records a0 and a1, then is stopped while waiting after a1; the restart goes on with a2 and
  // does not begin again.
  Routine r = host->StartRoutine(Steps("a", 3));
  Step();
  EXPECT_EQ(Take(), (Trace{"a0", "a1"}));
  obj->SetActive(false);
  EXPECT_EQ(r.state(), Routine::State::Stopped);
  Frames(3);
  obj->SetActive(true);
  Frames(2);
  EXPECT_TRUE(Take().empty());  // not restarted by activation
  host->StartRoutine(r);
  EXPECT_EQ(Take(), (Trace{"a2"}));  // the interrupted wait counts as elapsed
  Step();
  EXPECT_EQ(Take(), (Trace{"a.end"}));
}

TEST_F(Routines, DestroyStopsRoutinesAndFreesTheirFrames) {
  auto flag = std::make_shared<Flag>();
  host->StartRoutine(WaitOn(&trace, flag));
  EXPECT_GT(flag.use_count(), 1);
  engine::Destroy(obj);
  EXPECT_EQ(rt().scheduler().Count(), 0u);
  EXPECT_EQ(flag.use_count(), 1);  // nobody held the routine: its frame is gone
  flag->hold = false;
  Frames(2);
  EXPECT_TRUE(Take().empty());
}

Routine Throws(Trace* t) {
  t->push_back("t0");
  co_await NextFrame{};
  throw std::runtime_error("routine failed");
}

TEST_F(Routines, AThrowEndsOnlyThatRoutine) {
  // Both run in the same frames: bad throws in its second segment, and good still reaches g.end.
  Routine bad = host->StartRoutine(Throws(&trace));
  Routine good = host->StartRoutine(Steps("g", 2));
  Frames(3);
  EXPECT_TRUE(bad.done());
  EXPECT_TRUE(good.done());
  EXPECT_EQ(Take(), (Trace{"t0", "g0", "g1", "g.end"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "routine failed"));
}

TEST_F(Routines, DelayedCallsByNameSurviveDeactivation) {
  host->Invoke("ping", 0.05f, [this] { trace.push_back("ping"); });
  host->Invoke("pong", 0.05f, [this] { trace.push_back("pong"); });
  EXPECT_TRUE(host->IsInvoking("ping"));
  host->CancelInvoke("pong");
  obj->SetActive(false);
  // Three frames of 20 ms make 0.06 s, past the 0.05 s delay.
  Frames(3, 20);
  EXPECT_EQ(Take(), (Trace{"ping"}));
  EXPECT_FALSE(host->IsInvoking("ping"));
  // First due after 0.01 s, then every 0.02 s: the frames at 0.02, 0.04 and 0.06 s each find one
  // call due.
  host->Invoke(
      "tick", 0.01f, [this] { trace.push_back("tick"); }, 0.02f);
  Frames(3, 20);
  EXPECT_EQ(Take(), (Trace{"tick", "tick", "tick"}));
  engine::DestroyImmediate(host);
  Frames(2, 20);
  EXPECT_TRUE(Take().empty());
}

TEST_F(Routines, DelayedDestroyHappensAfterTheDelay) {
  engine::Ref<SceneObject> ref(obj);
  engine::Destroy(obj, 0.1f);
  // 0.08 s so far, short of 0.1; two more frames reach 0.12.
  Frames(4, 20);
  EXPECT_TRUE(ref);
  Frames(2, 20);
  EXPECT_FALSE(ref);
}

}  // namespace
