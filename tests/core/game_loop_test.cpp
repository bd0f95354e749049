#include "core/game_loop.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "battle/ubattle.h"
#include "support/engine_fixture.h"

using engine::SceneObject;

namespace {

struct Tick {
  int msDelta, msTime;
  float sDelta, sTime;
  bool operator==(const Tick& o) const {
    return msDelta == o.msDelta && msTime == o.msTime && std::abs(sDelta - o.sDelta) < 1e-6f &&
           std::abs(sTime - o.sTime) < 1e-5f;
  }
};

class Child : public GameLoopChild {
 public:
  std::vector<Tick> ticks;
  std::function<void(Child*)> onTick;
  void LoopUpdate(int d, int t, float sd, float st) override {
    ticks.push_back({d, t, sd, st});
    if (onTick) onTick(this);
  }
  int count() const { return static_cast<int>(ticks.size()); }
};

class GameLoopTest : public velqo::test::EngineTest {
 protected:
  GameLoop* loop = SceneObject::Create("loop")->AddComponent<GameLoop>();

  Child* NewChild(const char* name = "child") { return SceneObject::Create(name)->AddComponent<Child>(); }
  // Arms the loop at real time `at` seconds and runs its first (start-recording) tick.
  void Arm(
      double at = 1.0, GameLoop::LoopCallBack cb = [](int, int) { return 0; }) {
    rt().AdvanceClock(at * 1000 - rt().realtimeSinceStartup() * 1000);
    loop->SetLoopCallBack(std::move(cb));
    Step(0);
  }
};

TEST_F(GameLoopTest, FirstActiveTickOnlyRecordsTheStart) {
  Child* c = NewChild();
  c->BindGameLoop(loop);
  Step(500);
  EXPECT_EQ(loop->startTime, 0);  // no callback: idle
  Arm(1.0);
  EXPECT_DOUBLE_EQ(loop->startTime, 1.0);
  EXPECT_EQ(loop->msTime, 0);
  EXPECT_EQ(c->count(), 0);
  Step(16);
  EXPECT_EQ(loop->msTime, 16);
  EXPECT_EQ(c->ticks, (std::vector<Tick>{{16, 16, 0.016f, 0.016f}}));
}

TEST_F(GameLoopTest, FractionsCarryOverAndTheTimeScaleMultipliesEachStep) {
  loop->timeScale = 2;
  Arm();
  std::vector<int> steps;
  for (int i = 0; i < 5; ++i) {
    int before = loop->msTime;
    Step(16.6);
    steps.push_back(loop->msTime - before);
  }
  // elapsed 16, 17, 16, 17, 17 as the sub-millisecond remainder carries
  EXPECT_EQ(steps, (std::vector<int>{32, 34, 32, 34, 34}));
  EXPECT_DOUBLE_EQ(loop->totalTimeDelta, 0.083);
}

struct CapCase {
  const char* name;
  float timeScale;
  int maxDeltaTime;
  double idleMs;
  int firstStep;
};

TEST_F(GameLoopTest, IdleGapsAreAccountedUpToTheCap) {
  const CapCase cases[] = {
      {"200 s idle, default cap", 1, 99999, 200000, 99999},
      {"short gap, no cap", 1, 99999, 500, 516},
      {"scaled cap", 2, 100, 1000, 200},
      {"fractional scale", 0.5f, 99999, 1000, 508},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loop->timeScale = c.timeScale;
    loop->maxDeltaTime = c.maxDeltaTime;
    loop->startTime = 0;
    Arm(rt().realtimeSinceStartup() + 1);
    Step(16);
    loop->isLoopEnable = false;  // idle: nothing is accounted
    const int before = loop->msTime;
    for (double t = 0; t < c.idleMs; t += 100) Step(100);
    EXPECT_EQ(loop->msTime, before);
    loop->isLoopEnable = true;
    Step(16);
    EXPECT_EQ(loop->msTime - before, c.firstStep);
    const int after = loop->msTime;
    Step(16);
    EXPECT_EQ(loop->msTime - after, static_cast<int>(16 * c.timeScale));
  }
}

TEST_F(GameLoopTest, ZeroTimeScaleStopsTheLoopWithoutAccountingTime) {
  Arm();
  Step(16);
  loop->timeScale = 0;
  Frames(10, 16);
  EXPECT_EQ(loop->msTime, 16);
  loop->timeScale = 1;
  Step(16);
  EXPECT_EQ(loop->msTime, 16 + 176);  // everything since the last accounted tick
}

TEST_F(GameLoopTest, TheCallbackSeesTheAdvancedRealClockAndDrivesTheGameClock) {
  std::vector<std::pair<int, int>> calls;
  int ret = 10;
  Arm(1.0, [&](int step, int ms) {
    calls.emplace_back(step, ms);
    return ret;
  });
  Child* game = NewChild();
  game->isGameLoop = true;
  game->BindGameLoop(loop);
  Step(16);
  Step(20);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{16, 16}, {20, 36}}));
  EXPECT_EQ(loop->msGameTime, 20);
  EXPECT_FLOAT_EQ(loop->sGameTime, 0.02f);
  EXPECT_EQ(game->ticks.back(), (Tick{10, 20, 0.01f, 0.02f}));
  ret = -15;
  Step(16);
  EXPECT_EQ(loop->msGameTime, 5);
  EXPECT_EQ(game->ticks.back().msDelta, -15);
}

TEST_F(GameLoopTest, WithoutACallbackOnlyTheRealClockAdvances) {
  loop->isLoopEnable = true;
  Step(100);  // arms it (a tick at time 0 would read as "not started")
  Child* game = NewChild("game");
  game->isGameLoop = true;
  Child* real = NewChild("real");
  game->BindGameLoop(loop);
  real->BindGameLoop(loop);
  Step(16);
  Step(16);
  EXPECT_EQ(game->ticks.back(), (Tick{0, 0, 0, 0}));
  EXPECT_EQ(real->ticks.back(), (Tick{16, 32, 0.016f, 0.032f}));
}

TEST_F(GameLoopTest, ChildrenTickLastToFirstAndJoinAtTheRightTick) {
  std::vector<std::string> order;
  Child* a = NewChild("a");
  Child* b = NewChild("b");
  Child* lateJoiner = NewChild("late");
  Child* fromCallback = NewChild("cb");
  Arm(1.0, [&](int, int) {
    if (!fromCallback->IsGameLoopBinded()) fromCallback->BindGameLoop(loop);
    return 0;
  });
  a->BindGameLoop(loop);
  b->BindGameLoop(loop);
  for (Child* c : {a, b, lateJoiner, fromCallback})
    c->onTick = [&order](Child* self) { order.push_back(self->sceneObject()->name()); };
  b->onTick = [&](Child* self) {
    order.push_back(self->sceneObject()->name());
    if (!lateJoiner->IsGameLoopBinded()) lateJoiner->BindGameLoop(loop);
  };
  Step(16);
  // The callback's child joined this tick; the one bound during the walk waits.
  EXPECT_EQ(order, (std::vector<std::string>{"cb", "b", "a"}));
  EXPECT_EQ(loop->pendingCount(), 1u);
  order.clear();
  Step(16);
  EXPECT_EQ(order, (std::vector<std::string>{"late", "cb", "b", "a"}));
}

TEST_F(GameLoopTest, UnbindingTakesEffectAtTheNextTick) {
  Arm();
  Child* tryUnbind = NewChild();
  Child* setNone = NewChild();
  Child* rebound = NewChild();
  for (Child* c : {tryUnbind, setNone, rebound}) c->BindGameLoop(loop);
  Step(16);
  tryUnbind->TryUnBindGameLoop();
  setNone->set_loop(nullptr);
  rebound->TryUnBindGameLoop();
  rebound->BindGameLoop(loop);  // cancels the leaving
  EXPECT_TRUE(tryUnbind->IsGameLoopBinded());
  EXPECT_TRUE(tryUnbind->IsUnBinding(loop));
  EXPECT_TRUE(tryUnbind->IsUnBinding(nullptr));
  EXPECT_FALSE(setNone->IsGameLoopBinded());
  Step(16);
  EXPECT_EQ(tryUnbind->count(), 1);
  EXPECT_EQ(setNone->count(), 1);
  EXPECT_EQ(rebound->count(), 2);
  EXPECT_FALSE(tryUnbind->IsGameLoopBinded());
  EXPECT_EQ(loop->childCount(), 1u);
}

TEST_F(GameLoopTest, InactiveChildrenAreSkippedButKeptAndDestroyedOnesDropped) {
  Arm();
  Child* sleeper = NewChild();
  Child* doomed = NewChild();
  sleeper->BindGameLoop(loop);
  doomed->BindGameLoop(loop);
  Step(16);
  sleeper->sceneObject()->SetActive(false);
  sleeper->set_enabled(true);
  engine::Destroy(doomed->sceneObject());
  Frames(3, 16);
  EXPECT_EQ(sleeper->count(), 1);
  EXPECT_EQ(loop->childCount(), 1u);
  sleeper->sceneObject()->SetActive(true);
  Step(16);
  EXPECT_EQ(sleeper->ticks.back(), (Tick{16, 80, 0.016f, 0.08f}));
}

// Wherever a destroyed child waits (pending, later in the walk that destroys it, also after walks
// that found every child alive, or freed while the loop was idle), it is dropped without a tick and
// without being touched.
TEST_F(GameLoopTest, DestroyedChildrenAreDroppedWhereverTheyWait) {
  enum When { kPending, kLaterInTheWalk, kLaterInAWarmWalk, kFreedWhileIdle };
  for (When when : {kPending, kLaterInTheWalk, kLaterInAWarmWalk, kFreedWhileIdle}) {
    SCOPED_TRACE(when);
    loop->Reset();
    Arm(rt().realtimeSinceStartup() + 1.0);
    Child* doomed = NewChild("doomed");
    Child* killer = NewChild("killer");
    int doomedTicks = 0;  // the doomed child's memory goes at the end of its frame
    doomed->onTick = [&doomedTicks](Child*) { ++doomedTicks; };
    doomed->BindGameLoop(loop);  // walked after killer (last to first)
    killer->BindGameLoop(loop);
    if (when == kPending) engine::Destroy(doomed->sceneObject());
    if (when == kLaterInAWarmWalk) {
      Frames(2, 16);  // two whole walks with nothing freed
      doomedTicks = 0;
    }
    if (when == kLaterInTheWalk || when == kLaterInAWarmWalk)
      killer->onTick = [doomed](Child*) { engine::Destroy(doomed->sceneObject()); };
    if (when == kFreedWhileIdle) {
      Step(16);
      loop->isLoopEnable = false;
      engine::Destroy(doomed->sceneObject());
      Frames(2, 16);  // freed at the end of the first
      loop->isLoopEnable = true;
      doomedTicks = 0;
    }
    const int ticked = killer->count();
    Step(16);
    EXPECT_EQ(killer->count(), ticked + 1);
    EXPECT_EQ(doomedTicks, 0);
    EXPECT_EQ(loop->childCount(), 1u);
    killer->onTick = nullptr;
    engine::Destroy(killer->sceneObject());
    Step(16);
    EXPECT_EQ(loop->childCount(), 0u);
  }
}

TEST_F(GameLoopTest, ADisabledChildComponentStillTicks) {
  Arm();
  Child* c = NewChild();
  c->BindGameLoop(loop);
  c->set_enabled(false);
  Step(16);
  EXPECT_EQ(c->count(), 1);
}

TEST_F(GameLoopTest, MovingBetweenLoopsTicksOnceAFrame) {
  GameLoop* other = SceneObject::Create("other")->AddComponent<GameLoop>();
  other->SetLoopCallBack([](int, int) { return 0; });
  Arm();
  Child* c = NewChild();
  c->BindGameLoop(loop);
  Step(16);
  c->BindGameLoop(other);  // A to B
  Step(16);
  EXPECT_EQ(c->count(), 2);
  EXPECT_EQ(c->loop(), other);
  c->BindGameLoop(loop);   // B back to A ...
  c->BindGameLoop(other);  // ... and to B again within the frame
  c->BindGameLoop(loop);   // and back to A
  for (int i = 0; i < 3; ++i) {
    const int before = c->count();
    Step(16);
    EXPECT_EQ(c->count() - before, 1) << "frame " << i;
  }
  EXPECT_EQ(loop->childCount(), 1u);
  EXPECT_EQ(other->childCount(), 0u);
}

TEST_F(GameLoopTest, ResetInsideAChildTickEndsTheWalkCleanly) {
  Arm();
  Child* first = NewChild();
  Child* resetter = NewChild();
  first->BindGameLoop(loop);
  resetter->BindGameLoop(loop);
  resetter->onTick = [this](Child*) { loop->Reset(); };
  Step(16);
  EXPECT_EQ(resetter->count(), 1);
  EXPECT_EQ(first->count(), 0);  // the walk stopped
  EXPECT_FALSE(first->IsGameLoopBinded());
  EXPECT_EQ(loop->childCount(), 0u);
  EXPECT_EQ(loop->msTime, 0);
  Step(16);
  EXPECT_EQ(loop->msTime, 16);
}

TEST_F(GameLoopTest, ResetSparesChildrenThatMovedToAnotherLoop) {
  GameLoop* other = SceneObject::Create("other")->AddComponent<GameLoop>();
  other->SetLoopCallBack([](int, int) { return 0; });
  Arm();
  Child* c = NewChild();
  c->BindGameLoop(loop);
  Step(16);
  c->BindGameLoop(other);
  loop->Reset();
  EXPECT_EQ(c->loop(), other);
  Step(16);
  EXPECT_EQ(c->count(), 2);
  EXPECT_EQ(other->childCount(), 1u);
}

TEST_F(GameLoopTest, AThrowingCallbackEndsTheTickAfterTheRealClock) {
  bool fail = false;
  Arm(1.0, [&](int, int) -> int {
    if (fail) throw std::runtime_error("battle step failed");
    return 7;
  });
  Child* c = NewChild();
  c->BindGameLoop(loop);
  Step(16);
  fail = true;
  Child* pending = NewChild();
  pending->BindGameLoop(loop);
  Step(16);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "battle step failed"));
  EXPECT_EQ(loop->msTime, 32);
  EXPECT_EQ(loop->msGameTime, 7);
  EXPECT_EQ(c->count(), 1);
  EXPECT_EQ(loop->pendingCount(), 1u);
  fail = false;
  Step(16);
  EXPECT_EQ(c->count(), 2);
  EXPECT_EQ(pending->count(), 1);
  EXPECT_EQ(loop->msGameTime, 14);
}

TEST_F(GameLoopTest, ClocksWrapWithoutOverflow) {
  Arm();
  loop->msTime = INT_MAX - 5;
  loop->msGameTime = INT_MIN + 5;
  loop->SetLoopCallBack([](int, int) { return -10; });
  Step(16);
  EXPECT_EQ(loop->msTime, INT_MIN + 10);
  EXPECT_EQ(loop->msGameTime, INT_MAX - 4);
}

TEST_F(GameLoopTest, ChildTimeFallsBackToTheTimeSinceStartUp) {
  Child* c = NewChild();
  Step(1500);
  EXPECT_EQ(c->GetMSTime(), 1500);
  EXPECT_FLOAT_EQ(c->GetSTime(), 1.5f);
  Arm(2.0);
  c->BindGameLoop(loop);
  Step(16);
  EXPECT_EQ(c->GetMSTime(), 16);
  c->isGameLoop = true;
  EXPECT_EQ(c->GetMSTime(), 0);
  engine::DestroyImmediate(loop->sceneObject());
  EXPECT_FALSE(c->IsGameLoopBinded());
  EXPECT_EQ(c->GetMSTime(), 2016);
}

TEST_F(GameLoopTest, InstanceFindsAnActiveLoopOrCreatesOne) {
  GameLoop* found = GameLoop::INSTANCE();
  EXPECT_EQ(found, loop);  // the fixture's loop is the first active one
  EXPECT_EQ(GameLoop::INSTANCE(), found);
  engine::DestroyImmediate(loop->sceneObject());
  GameLoop* created = GameLoop::INSTANCE();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->sceneObject()->name(), "GameLoop");
  EXPECT_EQ(GameLoop::INSTANCE(), created);
}

TEST_F(GameLoopTest, InstanceSkipsInactiveLoops) {
  loop->sceneObject()->SetActive(false);
  GameLoop* g = GameLoop::INSTANCE();
  EXPECT_NE(g, loop);
  EXPECT_EQ(g->sceneObject()->name(), "GameLoop");
}

TEST_F(GameLoopTest, BattleLoopBinding) {
  SceneObject* field = SceneObject::Create("battle");
  GameLoop* battleLoop = field->AddComponent<GameLoop>();
  UBattle* battle = field->AddComponent<UBattle>();
  battle->looper = battleLoop;
  EXPECT_EQ(UBattle::LOOPER(), nullptr);
  Child* c = NewChild();
  c->BindBattleLoop();
  EXPECT_FALSE(c->IsGameLoopBinded());

  battle->Init([](int step, int) { return step * 2; });
  EXPECT_EQ(UBattle::INSTANCE(), battle);
  EXPECT_EQ(UBattle::LOOPER(), battleLoop);
  c->isGameLoop = true;
  c->BindBattleLoop();
  EXPECT_EQ(c->loop(), battleLoop);
  Step(16);  // arms the battle loop
  Step(16);
  EXPECT_EQ(c->ticks.back(), (Tick{32, 32, 0.032f, 0.032f}));

  battle->Destroy();
  EXPECT_EQ(UBattle::LOOPER(), nullptr);
  EXPECT_FALSE(c->IsGameLoopBinded());  // the reset unbound it
  EXPECT_FALSE(battleLoop->isLoopEnable);
}

}  // namespace
