// Tweens over frames on the manual clock: mapping by mode, delay, steps, completion, events,
// preparation, phase alignment, the coordinate matrix and destruction from inside a step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/scene/template.h"
#include "tests/anim/tween_fixture.h"

using namespace velqo::test;
using namespace UAnimation;
using engine::SceneObject;

namespace {

// Runs single tweens under a clock that the tests move by hand, and compares what they report:
// pairs of eased and raw normalised time, events, and start, completion and destroy callbacks.
// With a loop running, the fixture's tweens take whole loop steps; without one they take capped
// frames that follow the engine's time scale. Destroy takes effect within a frame, so many tests
// make a step of 0 ms to let it happen. The later tests change or destroy a tween from inside its
// own callbacks and check what is left of that step.
TEST_F(TweenTest, ModesMapTheTime) {
  struct Case {
    TweenMode mode;
    float seconds;
    float timeScale;
    std::vector<int> steps;  // ms
    float mapped;
    float raw;
  };
  // The raw time is the elapsed time over the duration, and the mode folds it into 0 to 1. A Loop
  // of 2 s after 3 s has raw 1.5 and maps to 0.5; a PingPong at raw 1.25 is on its way back at 2 -
  // 1.25 = 0.75; a Clamp at raw -0.5 stays at 0.
  const Case cases[] = {
      {TweenMode::Loop, 2, 1, {1000, 1000, 1000}, 0.5f, 1.5f},
      {TweenMode::PingPong, 1, 1, {250}, 0.25f, 0.25f},
      {TweenMode::PingPong, 1, 1, {250, 1000}, 0.75f, 1.25f},
      {TweenMode::PingPong, 1, 1, {250, 1000, 1000}, 0.25f, 2.25f},
      {TweenMode::Clamp, 1, 1, {500}, 0.5f, 0.5f},
      {TweenMode::Clamp, 1, 1, {1500}, 1, 1.5f},
      {TweenMode::Clamp, 1, -1, {500}, 0, -0.5f},
      {TweenMode::Once, 2, 1, {1000}, 0.5f, 0.5f},
      {TweenMode::Once, 1, 1, {1200}, 1, 1.2f},  // clamped on the completing step
  };
  StartLoop();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    std::vector<float> raws;
    Tween* t = NewTween();
    // A Once tween destroys itself on completing, so the plain pointer may not be used after the
    // steps.
    engine::Ref<Tween> ref(t);
    t->Mode(c.mode)
        ->Duration(c.seconds)
        ->TimeScale(c.timeScale)
        ->OnUpdate([&](float r) { raws.push_back(r); })
        ->Go();
    for (int ms : c.steps) Step(ms);
    // OnUpdate runs once per step. Neither the placement made by Go nor the end state written on
    // completion calls it.
    ASSERT_EQ(raws.size(), c.steps.size());
    EXPECT_NEAR(raws.back(), c.raw, 1e-4);
    // The last update of the last step (completion adds its own (1, 1) after it).
    const size_t stepUpdate = 1 + c.steps.size();
    ASSERT_GE(updates.size(), stepUpdate);
    EXPECT_NEAR(updates[stepUpdate - 1].first, c.mapped, 1e-4);
    EXPECT_NEAR(updates[stepUpdate - 1].second, c.raw, 1e-4);
    if (ref) ref->Destroy();
    // Carries out the destruction before the next case starts.
    Step(0);
  }
}

// The delay of 0.5 s goes 0.3, 0.1, -0.1 over steps of 0.2 s. The step that takes it below zero
// fires the start and counts in full, so the time is 0.2 and not the 0.1 left over.
TEST_F(TweenTest, DelayRunsOutThenTheWholeStepCounts) {
  StartLoop();
  int starts = 0;
  Tween* t = NewTween();
  t->Delay(0.5f)->OnStart([&] { ++starts; })->Go();
  EXPECT_TRUE(updates.empty());  // a delay leaves the start state unplaced
  Step(200);
  Step(200);
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(updates.empty());
  EXPECT_NEAR(t->delaySeconds(), 0.1f, 1e-5);
  Step(200);
  EXPECT_EQ(starts, 1);
  EXPECT_NEAR(t->currentTime(), 0.2f, 1e-5);
  // The delay stays below zero after it has run out, which is how later steps know that the start
  // has already fired.
  EXPECT_LT(t->delaySeconds(), 0);
  Step(200);
  EXPECT_EQ(starts, 1);
  EXPECT_NEAR(t->currentTime(), 0.4f, 1e-5);
}

// A delay below zero from the outset looks like one that has already run out. The tween then steps
// at once, without start callback, placement or alignment with the loop clock.
TEST_F(TweenTest, NegativeDelaySkipsTheStartPart) {
  StartLoop();
  int starts = 0;
  Tween* t = NewTween();
  t->Mode(TweenMode::Loop)->PlaySync(true)->Delay(-1)->OnStart([&] { ++starts; })->Go();
  EXPECT_TRUE(updates.empty());
  Step(300);
  Step(300);
  EXPECT_EQ(starts, 0);
  EXPECT_NEAR(t->currentTime(), 0.6f, 1e-5);  // not aligned with the loop's clock
}

// At a delay of 0, a tween whose time is still 0 counts as not yet started, so every step from 0
// fires the start callback again until the time moves.
TEST_F(TweenTest, ZeroStepsAtZeroDelayFireTheStartEachTime) {
  int starts = 0;
  Tween* t = NewTween();
  t->OnStart([&] { ++starts; })->Go();
  // Frames now have a length of 0, while the tween is still stepped.
  rt().set_timeScale(0);
  Frames(3, 20);
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(t->currentTime(), 0);
  rt().set_timeScale(1);
  Frames(2, 20);
  // The first of these two frames still begins at 0 and fires the fourth start; the second begins
  // at 0.02 and fires none.
  EXPECT_EQ(starts, 4);
  EXPECT_NEAR(t->currentTime(), 0.04f, 1e-5);
}

// An unbound tween is stepped by frames: capped at 30 ms and scaled by the engine's time scale
// unless told to ignore it. A bound one takes the loop's step as it is. On an inactive object
// neither kind moves.
TEST_F(TweenTest, WhereStepsComeFrom) {
  struct Case {
    bool bound;
    bool ignoreTimeScale;
    float engineTimeScale;
    bool active;
    int ms;
    float expected;
  };
  const Case cases[] = {
      {false, false, 1, true, 500, 0.03f},  // a long frame is capped
      {false, false, 1, true, 20, 0.02f},
      {false, false, 0.5f, true, 20, 0.01f},
      {false, true, 0.5f, true, 20, 0.02f},
      {true, false, 1, true, 500, 0.5f},  // the whole loop step, uncapped
      {true, false, 0.5f, true, 500, 0.5f},
      {true, false, 1, false, 500, 0},
      {false, false, 1, false, 500, 0},
  };
  StartLoop();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bound) + " " + std::to_string(c.ignoreTimeScale) + " " +
                 std::to_string(c.engineTimeScale) + " " + std::to_string(c.active));
    Tween* t = Tween::Make(obj);
    if (c.bound) t->set_loop(loop);
    t->Mode(TweenMode::Clamp)->Duration(10)->IgnoreSystemTimeScale(c.ignoreTimeScale)->Go();
    Step(0);  // joins the loop / passes its first frame
    // Only the difference counts, so whatever the joining step added does not matter.
    const float before = t->currentTime();
    obj->SetActive(c.active);
    rt().set_timeScale(c.engineTimeScale);
    Step(c.ms);
    EXPECT_NEAR(t->currentTime() - before, c.expected, 1e-5);
    // Undone before the next case, since the runtime and the object are shared by all of them.
    rt().set_timeScale(1);
    obj->SetActive(true);
    t->Destroy();
    Step(0);
  }
}

// A Once tween ends with three things in order: the update of the step that reaches the end, the
// completion callback, and a final update of (1, 1). That last update comes whatever the
// direction, scale or ease, and the tween is then destroyed.
TEST_F(TweenTest, OnceCompletesWithTheEndStateAndGoesAway) {
  struct Case {
    const char* name;
    float timeScale;
    bool inverse;
    EaseFunction ease;
    int steps;                     // 250 ms each
    std::pair<float, float> last;  // the completing step's update, before (1, 1)
  };
  // At scale 2 a step of 250 ms adds 0.5, so two steps finish. A scale of 0 completes on its first
  // step without having moved. Backwards, four steps lead to raw 0. The punch ease returns to 0 at
  // raw 1, so its own last update is (0, 1).
  const Case cases[] = {
      {"time scale 2", 2, false, {}, 2, {1, 1}},
      {"time scale 2 over", 2, false, {}, 3, {1, 1.5f}},
      {"time scale 0", 0, false, {}, 1, {0, 0}},
      {"inverse", 1, true, {}, 4, {0, 0}},
      {"punch", 1, false, EaseFunction(&EaseFunc::EasePunch), 4, {0, 1}},
  };
  StartLoop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    Tween* t = NewTween();
    // Reads null once the tween is gone, which is the sign of completion below.
    engine::Ref<Tween> ref(t);
    t->Duration(1)->TimeScale(c.timeScale)->Ease(c.ease);
    t->OnCompleted([&] { trace.push_back("complete"); })->OnTweenDestroy([&] { ++destroyed; });
    if (c.inverse)
      t->GoInverse();
    else
      t->Go();
    const int minSteps = c.name == std::string("time scale 2 over") ? 2 : c.steps;
    // Makes all steps but the last, so that an early completion is noticed before the final one.
    for (int i = 0; i < minSteps - 1; ++i) Step(250);
    EXPECT_TRUE(ref) << "completed early";
    if (c.name == std::string("time scale 2 over")) {
      // The raw time passes the end and reaches 1.25, showing that it is reported unclamped even
      // though the mapped time stops at 1.
      Step(375);  // 0.5 s + 2 x 0.375 s
    } else {
      Step(250);
    }
    EXPECT_FALSE(ref);
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[trace.size() - 2], "complete");
    EXPECT_EQ(trace.back(), "update 1.000000 1.000000");
    // The last entry is the end state (1, 1); the one before it belongs to the completing step
    // itself.
    const auto& before = updates[updates.size() - 2];
    if (c.name == std::string("time scale 2 over")) {
      EXPECT_NEAR(before.second, 1.25f, 1e-4);  // raw time above 1 first
    } else {
      EXPECT_NEAR(before.first, c.last.first, 1e-4);
      EXPECT_NEAR(before.second, c.last.second, 1e-4);
    }
    const size_t seen = trace.size();
    Frames(3, 250);
    EXPECT_EQ(trace.size(), seen);  // no further step
    // The destroy callback runs exactly once, even with more frames after the end.
    EXPECT_EQ(destroyed, 1);
  }
}

// Events are ordered by time, and those with equal times keep the order in which they were added.
// Both ends of a step belong to it, so 0 and 0.5 fire in the first step.
TEST_F(TweenTest, EventsFireInsideTheirSteps) {
  StartLoop();
  std::vector<std::string> events;
  Tween* t = NewTween();
  t->AddEvent(1, [&] { events.push_back("e1"); })
      ->AddEvent(0.5f, [&] { events.push_back("e0.5a"); })
      ->AddEvent(0, [&] { events.push_back("e0"); })
      ->AddEvent(0.5f, [&] { events.push_back("e0.5b"); })
      ->AddEvent(0.75f, [&] { events.push_back("e0.75"); })
      ->OnCompleted([&] { events.push_back("complete"); })
      ->Go();
  Step(500);  // [0, 0.5]: both ends
  EXPECT_EQ(events, (std::vector<std::string>{"e0", "e0.5a", "e0.5b"}));
  // The second step also begins at 0.5, yet the events there stay silent, because each fires once.
  Step(500);  // [0.5, 1]: the one at T before completion
  EXPECT_EQ(events, (std::vector<std::string>{"e0", "e0.5a", "e0.5b", "e0.75", "e1", "complete"}));
}

// Events inside a step fire in ascending time even when the tween runs backwards, and a loop that
// passes the same point again does not repeat them.
TEST_F(TweenTest, BackwardsStepFiresInListOrderAndLoopEventsOnce) {
  StartLoop();
  std::vector<std::string> trace;
  Tween* back = NewTween();
  back->Mode(TweenMode::Clamp)
      ->AddEvent(0.4f, [&] { trace.push_back("0.4"); })
      ->AddEvent(0.2f, [&] { trace.push_back("0.2"); })
      ->Go()
      ->SetCurrentTime(0.5f)
      ->TimeScale(-1);
  // Runs from 0.5 back to 0.1, a span that holds both events.
  Step(400);
  EXPECT_EQ(trace, (std::vector<std::string>{"0.2", "0.4"}));
  back->Destroy();

  int loops = 0;
  Tween* t = NewTween();
  t->Mode(TweenMode::Loop)->AddEvent(0.5f, [&] { ++loops; })->Go();
  // Five steps of 0.4 s make 2 s, so the loop of 1 s passes its midpoint twice while the event
  // fires once.
  Frames(5, 400);
  EXPECT_EQ(loops, 1);
}

TEST_F(TweenTest, EventsAddedAfterOthersFiredStillFire) {
  // A step skips the event walk when its span misses every unfired event: events added later, from
  // outside or from an event's own action, widen what a step must look at.
  StartLoop();
  std::vector<std::string> events;
  Tween* t = NewTween();
  t->Mode(TweenMode::Clamp)
      ->Duration(2)
      ->AddEvent(0.1f,
                 [&] {
                   events.push_back("0.1");
                   // Adds to the event list while the step is still walking it; the new event lies
                   // beyond this step's end at 0.2 and has to wait for the next one.
                   t->AddEvent(0.3f, [&] { events.push_back("0.3"); });
                 })
      ->AddEvent(1.5f, [&] { events.push_back("1.5"); })
      ->Go();
  Step(200);  // [0, 0.2]
  EXPECT_EQ(events, (std::vector<std::string>{"0.1"}));
  // Later than every event known so far, so the upper bound of the unfired ones has to grow with
  // it.
  t->AddEvent(1.9f, [&] { events.push_back("1.9"); });
  Step(200);   // [0.2, 0.4]
  Step(1000);  // [0.4, 1.4]
  EXPECT_EQ(events, (std::vector<std::string>{"0.1", "0.3"}));
  Step(600);  // [1.4, 2.0]
  EXPECT_EQ(events, (std::vector<std::string>{"0.1", "0.3", "1.5", "1.9"}));
  // The same at the lower end: 0.05 lies before everything left, and turning the tween round makes
  // it reachable.
  t->AddEvent(0.05f, [&] { events.push_back("0.05"); })->TimeScale(-1);
  Step(1000);  // [1.0, 2.0]: all fired
  EXPECT_EQ(events.size(), 4u);
  // From 1.0 back to 0, passing 0.05 and the fired 0.1 and 0.3, of which only the new one is
  // heard.
  Step(1000);  // [0, 1.0]
  EXPECT_EQ(events.back(), "0.05");
  EXPECT_EQ(events.size(), 5u);
}

// Prepare captures the start state and sets the time to 0 without running the tween. It writes the
// start position only if the delay is exactly 0, since with any other delay the object must stay
// as it is.
TEST_F(TweenTest, PreparePlacesRawZeroOnlyWithoutDelay) {
  struct Case {
    float delay;
    bool placed;
  };
  for (const Case& c : {Case{0, true}, Case{0.1f, false}, Case{-1, false}}) {
    Tween* t = NewTween();
    // This ease gives 0.5 at 0, so a placement that went through it would be seen as (0.5, 0).
    t->Delay(c.delay)->Ease(EaseFunction(EaseFunction::Callable([](float x) { return x + 0.5f; })));
    // Moves the time away from 0, so that the reset in Prepare can be seen.
    t->SetCurrentTime(0.3f);
    // SetCurrentTime may itself have reported updates; only those made by Prepare are counted
    // below.
    updates.clear();
    t->Prepare();
    EXPECT_EQ(goes, 1);
    EXPECT_EQ(t->currentTime(), 0);
    EXPECT_FALSE(t->isRunning());
    if (c.placed) {
      ASSERT_EQ(updates.size(), 1u);
      EXPECT_EQ(updates[0], (std::pair<float, float>{0, 0}));  // raw, not eased
    } else {
      EXPECT_TRUE(updates.empty()) << c.delay;
    }
    t->Go();
    // The fixture counts how often the start state is captured. Go does it again even after
    // Prepare, so a move of the object in between is respected.
    EXPECT_EQ(goes, 2);  // a second start captures again
    t->Destroy();
  }
}

TEST_F(TweenTest, PlaySyncAlignsWithTheLoopClock) {
  struct Case {
    TweenMode mode;
    float seconds;
    float expected;  // time after the first step of 0.1 s, at a clock of 2.5 s
  };
  const Case cases[] = {{TweenMode::Loop, 1, 0.6f},
                        {TweenMode::PingPong, 1, 0.6f},
                        {TweenMode::PingPong, 2, 2.6f},
                        {TweenMode::Clamp, 1, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Gives each case a new loop, whose clock then reads 2.4 s when the tween is made.
    loop = nullptr;
    StartLoop();
    Step(2400);
    Tween* t = NewTween();
    t->Mode(c.mode)->Duration(c.seconds)->PlaySync(true)->Go();
    Step(100);
    EXPECT_NEAR(t->currentTime(), c.expected, 1e-3);
  }
}

// The matrix turns points of a chosen space into the local space of the object's parent. In world
// space without a parent the two are the same, so the matrix stays identity and switched off.
TEST_F(TweenTest, CoordinateMatrix) {
  Tween* t = NewTween();
  t->SetMatrixWorld();
  EXPECT_FALSE(t->enableMatrix());
  EXPECT_EQ(t->matrix(), engine::Matrix4x4::identity());

  SceneObject* parent = SceneObject::Create("parent");
  parent->transform()->set_localPosition({10, 0, 0});
  parent->transform()->set_localScale({2, 2, 2});
  // The false keeps the object's local values instead of its place in the world.
  obj->transform()->SetParent(parent->transform(), false);
  t->SetMatrixWorld();
  EXPECT_TRUE(t->enableMatrix());
  // The parent sits at x = 10 with scale 2, so world 14 is (14 - 10) / 2 = 2 under it.
  EXPECT_TRUE(engine::Approximately(t->matrix().MultiplyPoint3x4({14, 0, 0}), {2, 0, 0}));

  SceneObject* space = SceneObject::Create("space");
  space->transform()->set_localPosition({0, 5, 0});
  t->SetMatrixSpace(space->transform());
  // (1, 0, 0) in the space is (1, 5, 0) in the world, (-4.5, 2.5, 0) under the parent.
  EXPECT_TRUE(engine::Approximately(t->matrix().MultiplyPoint3x4({1, 0, 0}), {-4.5f, 2.5f, 0}));

  // Going back to local has to clear the matrix as well as the switch, or the old one would
  // linger.
  t->SetMatrixLocal();
  EXPECT_FALSE(t->enableMatrix());
  EXPECT_EQ(t->matrix(), engine::Matrix4x4::identity());
}

// With LocateToEndWhenDestroyed, the end shown is always that of the forward run, (1, 1), even if
// the tween was running towards 0.
TEST_F(TweenTest, LocateToEndAfterGoInverseShowsTheForwardEnd) {
  StartLoop();
  Tween* t = NewTween();
  t->Mode(TweenMode::Clamp)->LocateToEndWhenDestroyed(true)->GoInverse();
  EXPECT_EQ(last(), (std::pair<float, float>{1, 1}));
  Step(500);
  EXPECT_NEAR(last().first, 0.5f, 1e-4);
  std::vector<std::pair<float, float>> seen;
  // Copies the updates at the moment of the callback, so that it can be told whether the final
  // placement came before or after it.
  t->OnTweenDestroy([&] { seen = updates; });
  t->Destroy();
  Step(16);
  ASSERT_FALSE(seen.empty());
  EXPECT_NEAR(seen.back().first, 0.5f, 1e-4);  // the destroy callback comes first
  EXPECT_EQ(last(), (std::pair<float, float>{1, 1}));
  EXPECT_TRUE(Tween::GetAnimtions(obj).empty());
}

// Make with true clears the tweens already on the object, and they leave the list at once, without
// a frame in between.
TEST_F(TweenTest, MakeWithClearAllAndDuration) {
  Tween* a = Tween::Make(obj);
  Tween* b = Tween::Make(obj);
  TweenExt::ValueTo(b, 0, 1, [](float) {});
  EXPECT_EQ(Tween::GetAnimtions(obj).size(), 2u);
  EXPECT_EQ(Tween::GetAnimation(obj), a);
  Tween* c = Tween::Make(obj, true);
  EXPECT_EQ(Tween::GetAnimtions(obj), (std::vector<Tween*>{c}));
  EXPECT_EQ(Tween::Make(nullptr), nullptr);
  // A negative duration is stored as 0.
  EXPECT_EQ(c->Duration(-1)->duration(), 0);
  // Asking for a type that is not an action gives null and must not add anything, as the count on
  // the next line shows.
  EXPECT_EQ(c->GetAction(typeid(int)), nullptr);
  EXPECT_EQ(c->actionCount(), 0u);
  // An action that the tween lacks is created, bound to the tween and kept; the second request
  // gives back the same one.
  IAction* v = c->GetAction(typeid(ValueTo));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->tween(), c);
  EXPECT_EQ(c->GetAction(typeid(ValueTo)), v);
  EXPECT_EQ(c->actionCount(), 1u);
}

// Elapsed time over a duration of 0 would give infinity or NaN, which would spread into
// transforms. A finite raw time is reported instead: 1 going forwards, 0 going backwards.
TEST_F(TweenTest, DurationZeroNeverDividesByZero) {
  StartLoop();
  struct Case {
    const char* name;
    TweenMode mode;
    bool inverse;
  };
  for (const Case& c : {Case{"forward", TweenMode::Once, false}, Case{"inverse", TweenMode::Once, true},
                        Case{"loop", TweenMode::Loop, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> raws;
    Tween* t = NewTween();
    engine::Ref<Tween> ref(t);
    t->Duration(0)->Mode(c.mode)->OnUpdate([&](float r) { raws.push_back(r); });
    if (c.inverse) {
      t->GoInverse();
      EXPECT_EQ(last(), (std::pair<float, float>{1, 1}));  // the end state
    } else {
      t->Go();
    }
    // Asked before any step, when both the time and the duration are 0.
    EXPECT_TRUE(std::isfinite(t->normalizedTime()));
    Step(100);
    for (auto [tr, r] : updates) EXPECT_TRUE(std::isfinite(tr) && std::isfinite(r));
    for (float r : raws) EXPECT_TRUE(std::isfinite(r));
    if (c.mode == TweenMode::Once) {
      EXPECT_FALSE(ref);  // completes on its first step
      EXPECT_EQ(last(), (std::pair<float, float>{1, 1}));
      // The single raw value comes from the completing step; the end state written after it does
      // not reach OnUpdate.
      EXPECT_EQ(raws, (std::vector<float>{c.inverse ? 0.0f : 1.0f}));
    } else {
      EXPECT_EQ(raws, (std::vector<float>{1}));
      t->Destroy();
    }
  }
}

// A callback may destroy the very tween that is calling it. The step then has to stop there: no
// later event, no completion, no end state, and the destroy callback just once.
TEST_F(TweenTest, CallbacksThatDestroyEndTheStepThere) {
  StartLoop();
  struct Case {
    const char* name;
    int where;       // 0 completion destroys the object, 1 completion makes a new tween, 2 Make(o, true),
                     // 3 an event removes all tweens, 4 an event destroys the tween at once
    bool completes;  // the completion's end state is applied
  };
  const Case cases[] = {{"destroy object", 0, false},
                        {"new tween", 1, true},
                        {"make and clear", 2, false},
                        {"event removes all", 3, false},
                        {"event destroys at once", 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case destroys its object, so every case gets its own.
    obj = SceneObject::Create("target");
    int destroyed = 0, laterEvent = 0, completed = 0;
    Tween* made = nullptr;
    Tween* t = NewTween();
    t->OnTweenDestroy([&] { ++destroyed; });
    if (c.where >= 3) {
      // Takes the tween pointer by value, because the event fires after this block has been left.
      t->AddEvent(0.5f, [&, t] {
         if (c.where == 3)
           Tween::RemoveAllAnimations(obj);
         else
           engine::DestroyImmediate(t);
       })->AddEvent(0.5f, [&] { ++laterEvent; });
      t->OnCompleted([&] { ++completed; });
    } else {
      t->OnCompleted([&] {
        ++completed;
        if (c.where == 0) engine::Destroy(obj);
        if (c.where == 1) made = Tween::Make(obj);
        if (c.where == 2) made = Tween::Make(obj, true);
      });
    }
    t->Go();
    const size_t placed = updates.size();
    // 500 ms reach the events at 0.5 s; 1000 ms reach the end and run the completion callback.
    Step(c.where >= 3 ? 500 : 1000);
    EXPECT_EQ(laterEvent, 0);
    EXPECT_EQ(completed, c.where >= 3 ? 0 : 1);
    // One update belongs to the step. The second is the end state, written only if the tween and
    // its object were left alone by the completion callback.
    EXPECT_EQ(updates.size(), placed + (c.completes ? 2 : 1));
    Frames(3, 500);
    EXPECT_EQ(destroyed, 1);
    if (c.where == 1 || c.where == 2) {
      ASSERT_NE(made, nullptr);
      // The tween made inside the callback survives the removal of the old one and is the only one
      // left.
      EXPECT_EQ(Tween::GetAnimtions(obj), (std::vector<Tween*>{made}));
    }
  }
}

// An exception from a callback is logged and ends that step, while the tween goes on with the
// next. The time had already advanced, so events in the rest of the broken step are lost.
TEST_F(TweenTest, ThrowingCallbackEndsOnlyThatStep) {
  StartLoop();
  std::vector<std::string> trace;
  bool fail = true;
  Tween* t = NewTween();
  t->Mode(TweenMode::Clamp)
      ->OnUpdate([&](float) {
        if (fail) {
          fail = false;
          throw std::runtime_error("update failed");
        }
      })
      ->AddEvent(0.25f, [&] { trace.push_back("0.25"); })
      ->AddEvent(0.75f, [&] { trace.push_back("0.75"); })
      ->Go();
  Step(500);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "update failed"));
  EXPECT_TRUE(trace.empty());
  EXPECT_NEAR(t->currentTime(), 0.5f, 1e-5);
  Step(500);
  // This step runs from 0.5 to 1, so 0.25 is already behind it.
  EXPECT_EQ(trace, (std::vector<std::string>{"0.75"}));
}

// Switching the object off calls the hook at once, without waiting for a frame. By default the
// tween then pauses where it is; with RemoveSelfWhenDisabled it is destroyed instead.
TEST_F(TweenTest, DisableHook) {
  int disabled = 0;
  Tween* t = NewTween();
  engine::Ref<Tween> ref(t);
  t->Mode(TweenMode::Clamp)->Duration(10)->OnTweenDisable([&] { ++disabled; })->Go();
  Frames(2, 20);
  const float at = t->currentTime();
  obj->SetActive(false);
  EXPECT_EQ(disabled, 1);
  Frames(2, 20);
  obj->SetActive(true);
  EXPECT_EQ(t->currentTime(), at);  // kept its state
  Step(20);
  EXPECT_NEAR(t->currentTime(), at + 0.02f, 1e-5);
  t->RemoveSelfWhenDisabled(true);
  obj->SetActive(false);
  EXPECT_EQ(disabled, 2);
  // Gone without any step in between, unlike after Destroy.
  EXPECT_FALSE(ref);
}

// A tween authored in a template gets its fields directly, without the builder calls, and even its
// running state is restored. Mode 2 is PingPong here.
TEST_F(TweenTest, TemplatesPlaceTweensWithTheirStoredFields) {
  auto tpl = engine::Template::Parse(R"({"name": "Root", "children": [
      {"name": "Follower", "id": "f"},
      {"name": "Moving", "components": [{"type": "UAnimation.Tween", "fields": {
          "_seconds": 2, "_mode": 2, "_delaySeconds": 0.5, "_timeScale": -1, "_isRunning": true,
          "tweenFollowers": [{"ref": "f"}], "_matrix": [1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
          "_enableMatrix": true, "_locateToEndWhenDestroyed": true, "isGameLoop": true}}]}]})",
                                     "placed");
  ASSERT_TRUE(tpl);
  // Reports each parse error as its own failure, with its text.
  for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
  SceneObject* copy = engine::Instantiate(*tpl);
  Tween* t = copy->transform()->Find("Moving")->sceneObject()->GetComponent<Tween>();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->duration(), 2);
  EXPECT_EQ(t->mode(), TweenMode::PingPong);
  EXPECT_EQ(t->delaySeconds(), 0.5f);
  EXPECT_EQ(t->timeScale(), -1);
  EXPECT_TRUE(t->isRunning());
  EXPECT_TRUE(t->isGameLoop);
  EXPECT_TRUE(t->enableMatrix());
  // The sixteen numbers are listed row by row, so the 3 at the end of the first row is a shift
  // along x.
  EXPECT_EQ(t->matrix().MultiplyPoint3x4({0, 0, 0}), (engine::Vector3{3, 0, 0}));
  ASSERT_EQ(t->tweenFollowers.size(), 1u);
  EXPECT_EQ(t->tweenFollowers[0]->name(), "Follower");
  // The stored id must lead to the follower in the copy; pointing at the template's own child
  // would let copies disturb it.
  EXPECT_NE(t->tweenFollowers[0].get(), tpl->root()->transform()->Find("Follower")->sceneObject());
}

}  // namespace

namespace {

// The callback replaces itself while it is running. The tween has to keep the running function and
// its captures alive until the call returns.
TEST_F(TweenTest, ValueToCallbackMayReplaceItself) {
  StartLoop();
  std::vector<std::string> seen;
  Tween* t = Tween::Make(obj);
  t->set_loop(loop);
  // Large captures live on the heap, where freeing the callback too early would be noticed by a
  // memory checker.
  const std::string tag(64, 'x');  // a capture too large to sit inside the callback object
  TweenExt::ValueTo(t, 0, 10, [&, t, tag](float v) {
    // Reads the captured text but takes no characters from it, so the result stays "first 0".
    seen.push_back("first " + std::to_string(static_cast<int>(v)) + tag.substr(0, 0));
    TweenExt::ValueTo(t, 0, 100,
                      [&](float w) { seen.push_back("second " + std::to_string(static_cast<int>(w))); });
  });
  t->Mode(TweenMode::Clamp)->Go();  // placed at 0 by the first callback, which hands over
  // Half of the 1 s duration, so the second callback's range from 0 to 100 gives 50.
  Step(500);
  EXPECT_EQ(seen, (std::vector<std::string>{"first 0", "second 50"}));
}

}  // namespace

namespace {

// Records each update as "p" and the raw time in hundredths.
class RecordAction : public UAnimation::IAction {
 public:
  // Must be set before the next update, which writes through it unchecked.
  std::vector<std::string>* trace = nullptr;
  void Update(float, float r) override { trace->push_back("p" + std::to_string(std::lround(r * 100))); }
};

// An action of the test's own, small enough to live inside the tween, that reports ten times its
// eased time, as a ValueTo from 0 to 10 does.
class CallAction : public UAnimation::IAction {
 public:
  std::function<void(float)> fn;
  void Update(float t, float) override { fn(10 * t); }
};

// A tween whose only action lives inside it (a ValueTo, or an action of another kind), stepped by
// the frame's hook: what the action's callback changes in the middle of a step shows in the rest of
// that step, as it would with several actions.
TEST_F(TweenTest, LoneActionCallbackChangesTheRestOfItsStep) {
  struct Case {
    const char* name;
    bool withOnUpdate;
    // The event falls between the second step's end at 0.04 and the third's at 0.06.
    bool withEvent;                                                   // an event at 0.05 from the start
    std::function<void(Tween*, std::vector<std::string>&)> inSecond;  // inside the second step's write
    // Expected tokens in order: v is a written value, u an OnUpdate, e an event, p the added
    // action, c completion, d destruction. Values are scaled so that v4 is the write at 0.04 s and
    // v100 the end state.
    const char* trace;
  };
  const Case cases[] = {
      {"nothing", false, false, [](Tween*, auto&) {}, "v0 v2 v4 v6"},
      {"an event falls due", false, true, [](Tween*, auto&) {}, "v0 v2 v4 v6 e5"},
      {"set OnUpdate", false, false,
       [](Tween* t, auto& tr) {
         // Set during the write at 0.04 and already called in that same step, hence u4 right after
         // v4.
         t->OnUpdate([&tr](float r) { tr.push_back("u" + std::to_string(std::lround(r * 100))); });
       },
       "v0 v2 v4 u4 v6 u6"},
      {"clear OnUpdate", true, false, [](Tween* t, auto&) { t->OnUpdate(nullptr); }, "v0 v2 u2 v4 v6"},
      {"add events", false, false,
       [](Tween* t, auto& tr) {
         // 0.03 lies inside the running step from 0.02 to 0.04 and fires after the write; 0.05
         // waits for the next step.
         t->AddEvent(0.03f, [&tr] { tr.push_back("e3"); })->AddEvent(0.05f, [&tr] { tr.push_back("e5"); });
       },
       "v0 v2 v4 e3 v6 e5"},
      {"pause", false, false, [](Tween* t, auto&) { t->Pause(); }, "v0 v2 v4"},
      {"destroy", false, false, [](Tween* t, auto&) { t->Destroy(); }, "v0 v2 v4 d"},
      {"destroy at once", false, false, [](Tween* t, auto&) { engine::DestroyImmediate(t); }, "v0 v2 v4 d"},
      {"shorten to complete", false, false, [](Tween* t, auto&) { t->Duration(0.03f); }, "v0 v2 v4 c v100 d"},
      {"add an action", false, false, [](Tween* t, auto& tr) { t->GetAction<RecordAction>()->trace = &tr; },
       "v0 v2 v4 p4 v6 p6"},
  };
  // Every case runs with both kinds of action, and the same trace is expected from each.
  for (const bool valueTo : {true, false})
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (valueTo ? ", ValueTo" : ", own action"));
      std::vector<std::string> trace;
      SceneObject* o = SceneObject::Create("lone");
      Tween* t = Tween::Make(o);
      int writes = 0;
      auto write = [&, t](float v) {
        trace.push_back("v" + std::to_string(std::lround(v * 10)));
        // The first write is the placement by Go and the second the frame ending at 0.02, so the
        // third is the write at 0.04.
        if (++writes == 3) k.inSecond(t, trace);
      };
      if (valueTo)
        TweenExt::ValueTo(t, 0, 10, write);
      else
        t->GetAction<CallAction>()->fn = write;
      if (k.withEvent) t->AddEvent(0.05f, [&] { trace.push_back("e5"); });
      if (k.withOnUpdate)
        t->OnUpdate([&](float r) { trace.push_back("u" + std::to_string(std::lround(r * 100))); });
      t->OnCompleted([&] { trace.push_back("c"); })->OnTweenDestroy([&] { trace.push_back("d"); });
      t->Go();  // places 0: the first write
      // Three frames of 20 ms, below the cap, end at 0.02, 0.04 and 0.06.
      Frames(3, 20);
      // Joined before the object is destroyed, so the d from the clean-up does not count.
      std::string joined;
      for (const std::string& s : trace) joined += (joined.empty() ? "" : " ") + s;
      EXPECT_EQ(joined, k.trace);
      engine::Destroy(o);
      // Finishes the destruction now, while the trace that the callbacks refer to still exists.
      Step(0);
    }
}

}  // namespace
