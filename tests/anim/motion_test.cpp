// The timed mover on real time and the card flip's two half-turn tweens, over frames on the
// manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/move_excuter.h"
#include "anim/roll_over_animation.h"
#include "anim/tween.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"

using namespace velqo::test;
using engine::SceneObject;
using engine::Vector3;

namespace {

// Compares each axis on its own, so a failure names the one that is off.
void ExpectNear(Vector3 got, Vector3 want, float eps = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

class MoverTest : public EngineTest {
 protected:
  void SetUp() override {
    obj = SceneObject::Create("mover");
    mover = obj->AddComponent<MoveExcuter>();
    // Records where the object stands at the moment of the report, which shows whether the final
    // position is set before or after the callback runs.
    mover->onMoveEnd = [this] {
      ++ends;
      endsAt.push_back(pos());
    };
  }
  Vector3 pos() const { return obj->transform()->localPosition(); }

  SceneObject* obj = nullptr;
  MoveExcuter* mover = nullptr;
  int ends = 0;
  std::vector<Vector3> endsAt;
};

// Progress is elapsed time times speed over duration: at speed 2, 250 ms of 1000 give 2 * 250 /
// 1000 = 0.5, so x is 50. Depth does not blend: it stays at the start's 5 until arrival and then
// jumps to the target's 9.
TEST_F(MoverTest, MovesOnRealTimeKeepingTheStartDepthAndEndsOnce) {
  struct Case {
    float speed;
    std::vector<int> steps;  // ms after the call
    Vector3 at;
    bool moving;
  };
  const Case cases[] = {
      {1, {}, {0, 0, 5}, true},
      {1, {500}, {50, 0, 5}, true},
      {1, {500, 499}, {99.9f, 0, 5}, true},
      {1, {500, 500}, {100, 0, 9}, false},
      {1, {500, 500, 500}, {100, 0, 9}, false},
      {2, {250}, {50, 0, 5}, true},
      {2, {500}, {100, 0, 9}, false},
      {0.5f, {1000}, {50, 0, 5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ends = 0;
    // Has to come before ExecMove, since a move keeps the speed it started with.
    mover->set_MoveSpeedScale(c.speed);
    mover->ExecMove({0, 0, 5}, {100, 0, 9}, 1000, nullptr);
    for (int ms : c.steps) Step(ms);
    ExpectNear(pos(), c.at);
    EXPECT_EQ(mover->IsMoving(), c.moving);
    // The case with 500 ms left over after arrival must also give 1: later frames do not report
    // the end again.
    EXPECT_EQ(ends, c.moving ? 0 : 1);
    // Ends the move in progress (reported) before the next case.
    mover->ExecMove({}, {}, 0, nullptr);
  }
}

TEST_F(MoverTest, ASpeedChangedMidMoveDoesNothing) {
  mover->ExecMove({0, 0, 0}, {100, 0, 0}, 1000, nullptr);
  Step(250);
  mover->set_MoveSpeedScale(4);
  Step(250);
  // Two steps of 250 ms at speed 1 give 50. Had the new speed of 4 taken hold, the second step
  // would have added 100 and the move would have arrived.
  ExpectNear(pos(), {50, 0, 0});
  Step(500);
  EXPECT_EQ(ends, 1);
}

TEST_F(MoverTest, TheFollowerKeepsItsOffsetAtDepthZero) {
  SceneObject* f = SceneObject::Create("follower");
  obj->transform()->set_localPosition({0, 0, 5});
  f->transform()->set_localPosition({10, 0, 3});
  mover->ExecMove({0, 0, 5}, {100, 20, 9}, 1000, f->transform());
  Step(500);
  // The follower starts 10 to the right of the mover. Halfway the mover is at (50, 10), which puts
  // the follower at (60, 10). Its depth becomes 0, whatever its own 3 or the mover's 5 was.
  ExpectNear(f->transform()->localPosition(), {60, 10, 0});
  Step(600);
  ExpectNear(f->transform()->localPosition(), {110, 20, 0});

  // Without a follower the next move leaves the old one alone.
  mover->ExecMove({0, 0, 0}, {1, 1, 1}, 0, nullptr);
  ExpectNear(f->transform()->localPosition(), {110, 20, 0});
}

TEST_F(MoverTest, AnInterruptingMoveReportsTheOldEndFirst) {
  std::vector<std::string> trace;
  // Writes down the x at which the end is reported, so the trace shows both the order of events
  // and the place.
  mover->onMoveEnd = [&] { trace.push_back("end " + std::to_string(static_cast<int>(pos().x))); };
  mover->ExecMove({0, 0, 0}, {100, 0, 0}, 1000, nullptr);
  Step(300);
  mover->ExecMove({200, 0, 0}, {300, 0, 0}, 1000, nullptr);
  trace.push_back("started");
  // After 300 of 1000 ms the old move stands at 30 and is reported there. It is not carried to its
  // target of 100 first, and the report comes before ExecMove returns.
  EXPECT_EQ(trace, (std::vector<std::string>{"end 30", "started"}));
  ExpectNear(pos(), {200, 0, 0});
  Step(500);
  ExpectNear(pos(), {250, 0, 0});
  Step(500);
  EXPECT_EQ(trace, (std::vector<std::string>{"end 30", "started", "end 300"}));
}

TEST_F(MoverTest, MovesThatCannotRunEndInsideTheCall) {
  struct Case {
    int32_t time;
    float speed;
  };
  // A zero or negative speed would never arrive (or run away): it ends as a zero time does.
  const Case cases[] = {{0, 1}, {-5, 1}, {1000, 0}, {1000, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ends = 0;
    endsAt.clear();
    mover->set_MoveSpeedScale(c.speed);
    mover->ExecMove({1, 2, 3}, {7, 8, 9}, c.time, nullptr);
    // No frame has been stepped since the call, so the one report can only have come from inside
    // ExecMove. The recorded position shows that the object was already at its target by then.
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(mover->IsMoving());
    ASSERT_EQ(endsAt.size(), 1u);
    ExpectNear(endsAt[0], {7, 8, 9});
    Frames(3, 100);
    EXPECT_EQ(ends, 1);
    ExpectNear(pos(), {7, 8, 9});
  }
}

TEST_F(MoverTest, LongUptimeDoesNotWrapTheStartTime) {
  rt().set_timeScale(0);                       // real time moves on regardless; no fixed steps to catch up
  rt().AdvanceClock(25.0 * 24 * 3600 * 1000);  // past 2^31 ms
  // Lets the runtime take in the clock jump of 2,160,000,000 ms, against 2,147,483,648 for 2^31,
  // so that the move starts at the late time.
  Step(16);
  mover->ExecMove({0, 0, 0}, {100, 0, 0}, 1000, nullptr);
  EXPECT_TRUE(mover->IsMoving());
  ExpectNear(pos(), {0, 0, 0});
  Step(500);
  ExpectNear(pos(), {50, 0, 0}, 0.01f);
  Step(500);
  EXPECT_EQ(ends, 1);
}

// A card object with two child faces, which the component turns about y. An angle of 0 shows a
// face and 90 puts it edge-on.
class FlipTest : public EngineTest {
 protected:
  void SetUp() override {
    card = SceneObject::Create("card");
    front = SceneObject::Create("front", card->transform());
    back = SceneObject::Create("back", card->transform());
    flip = card->AddComponent<RollOverAnimation>();
    flip->_objFront = engine::Ref<SceneObject>(front);
    flip->_objBack = engine::Ref<SceneObject>(back);
  }
  static float Y(SceneObject* o) { return o->transform()->localEulerAngles().y; }
  // Unbound tweens step at most 0.03 s a frame: 20 ms frames keep the time exact.
  void Run(int ms) { Frames(ms / 20, 20); }

  SceneObject* card = nullptr;
  SceneObject* front = nullptr;
  SceneObject* back = nullptr;
  RollOverAnimation* flip = nullptr;
};

// Each half turns 90 degrees in 300 ms, or 0.3 a millisecond: 160 ms give 48. After 480 ms the
// second half has run for 180 ms, or 160 if it began a frame late, leaving 90 - 54 = 36 or 90 - 48
// = 42 degrees. The bounds of 35 and 43 take in both.
TEST_F(FlipTest, RollToBackTurnsTheFrontAwayThenTheBackIn) {
  int done = 0;
  flip->RollToBack([&] { ++done; });
  // The side changes as soon as the flip is asked for, not when it ends.
  EXPECT_FALSE(flip->IsFront());
  EXPECT_NEAR(Y(front), 0, 1e-3);
  EXPECT_NEAR(Y(back), 90, 1e-3);
  Run(160);
  EXPECT_NEAR(Y(front), 48, 0.5);
  EXPECT_NEAR(Y(back), 90, 1e-3);
  flip->RollToBack([&] { done += 100; });  // already turning to the back: nothing
  Run(160);
  EXPECT_NEAR(Y(front), 90, 1e-2);
  Run(160);
  EXPECT_GE(Y(back), 35);  // the second half began on the frame the first ended, or the next
  EXPECT_LE(Y(back), 43);
  Run(200);
  EXPECT_NEAR(Y(front), 90, 1e-2);
  EXPECT_NEAR(Y(back), 0, 1e-2);
  // The repeated call's callback would have added 100, so 1 shows that it was dropped and the
  // first one ran once.
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(flip->isRolling());

  flip->RollToFront();
  EXPECT_TRUE(flip->IsFront());
  Run(700);
  EXPECT_NEAR(Y(back), 90, 1e-2);
  EXPECT_NEAR(Y(front), 0, 1e-2);
}

TEST_F(FlipTest, ANewFlipAbandonsTheOldOneWithoutItsCompletion) {
  std::vector<std::string> done;
  flip->RollToBack([&] { done.push_back("first"); });
  Run(100);
  flip->RollToFront([&] { done.push_back("second"); });
  // Longer than the 600 ms of a full flip, so the abandoned completion would have had time to run
  // too.
  Run(700);
  EXPECT_EQ(done, std::vector<std::string>{"second"});
  EXPECT_TRUE(flip->IsFront());
  EXPECT_NEAR(Y(front), 0, 1e-2);
  EXPECT_NEAR(Y(back), 90, 1e-2);
  // Neither face may keep a tween of the abandoned flip, as it would go on fighting the new one
  // over the angle.
  EXPECT_TRUE(UAnimation::Tween::GetAnimtions(front).empty());
  EXPECT_TRUE(UAnimation::Tween::GetAnimtions(back).empty());
}

TEST_F(FlipTest, AMissingFaceDoesNothing) {
  flip->_objBack = engine::Ref<SceneObject>();
  flip->RollToBack();
  // The check for both faces has to come before any state changes, so the side stays as it was and
  // no tween exists.
  EXPECT_TRUE(flip->IsFront());
  EXPECT_EQ(flip->curTween(), nullptr);
}

}  // namespace
