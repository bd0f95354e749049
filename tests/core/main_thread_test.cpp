// Work handed to the main thread from other threads, on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/async_task_util.h"
#include "core/game_main_thread.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "support/engine_fixture.h"

namespace {

// Waits without a clock: yields until the condition holds.
template <class F>
void SpinUntil(F&& done) {
  while (!done()) std::this_thread::yield();
}

class GameMainThreadTest : public velqo::test::EngineTest {
 protected:
  std::vector<std::string> ran;  // main thread only
  std::thread::id mainId = std::this_thread::get_id();
};

// Both posts come before Init, one from each kind of thread; the join puts the second one before
// Init too. Init starts with nothing queued, so two frames run nothing.
TEST_F(GameMainThreadTest, PostsBeforeInitAreLost) {
  GameMainThread::Post([&] { ran.push_back("lost"); });
  std::thread([&] { GameMainThread::Post([&] { ran.push_back("lost too"); }); }).join();
  GameMainThread::Init();
  Frames(2);
  EXPECT_TRUE(ran.empty());
}

// A post from the main thread is queued only until the first frame has run; after that it runs
// inside Post itself. Tests that need a queued action must therefore post from another thread.
TEST_F(GameMainThreadTest, MainThreadPostsRunInlineOnceTheFirstFrameHasRun) {
  GameMainThread::Init();
  EXPECT_EQ(GameMainThread::INSTANCE()->sceneObject()->name(), "GameMainThread");
  GameMainThread::Post([&] { ran.push_back("before the first frame"); });
  EXPECT_TRUE(ran.empty());
  Step();
  EXPECT_EQ(ran, std::vector<std::string>{"before the first frame"});
  GameMainThread::Post([&] { ran.push_back("inline"); });
  EXPECT_EQ(ran.back(), "inline");
  EXPECT_EQ(GameMainThread::queuedCount(), 0u);
}

TEST_F(GameMainThreadTest, OtherThreadsPostsRunOnTheMainThreadInTheNextFrame) {
  GameMainThread::Init();
  Step();
  std::mutex m;
  std::vector<std::thread::id> where;
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      GameMainThread::Post([&, i] {
        std::lock_guard lock(m);
        where.push_back(std::this_thread::get_id());
        // m is held here, and a std::mutex cannot be locked twice by one thread, so the action
        // posted below must not lock it, whether it runs in the drain or inline.
        order.push_back(i);
        // Posted while the drain runs: taken by the same drain.
        if (i == 99) GameMainThread::Post([&] { order.push_back(100); });
      });
  });
  worker.join();
  EXPECT_EQ(GameMainThread::queuedCount(), 100u);
  EXPECT_TRUE(order.empty());
  Step();
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
  for (auto id : where) EXPECT_EQ(id, mainId);
}

// The first Step runs the first action, logs the exception of the second and stops, so count is 1.
// The failed action is gone from the queue, and the next Step goes on with the third.
TEST_F(GameMainThreadTest, AThrowingActionEndsTheDrainAndTheRestWait) {
  GameMainThread::Init();
  Step();
  std::atomic<int> count{0};
  std::thread([&] {
    GameMainThread::Post([&] { ++count; });
    GameMainThread::Post([] { throw std::runtime_error("bad action"); });
    GameMainThread::Post([&] { ++count; });
  }).join();
  Step();
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "bad action"));
  Step();
  EXPECT_EQ(count, 2);
}

TEST_F(GameMainThreadTest, DestroyDiscardsTheQueue) {
  GameMainThread::Init();
  Step();
  std::atomic<int> count{0};
  std::thread([&] { GameMainThread::Post([&] { ++count; }); }).join();
  GameMainThread::Destroy();
  GameMainThread::Init();
  Frames(2);
  EXPECT_EQ(count, 0);
  std::thread([&] { GameMainThread::Post([&] { ++count; }); }).join();
  Step();
  EXPECT_EQ(count, 1);
}

TEST_F(GameMainThreadTest, AStatefulPostHandsItsState) {
  GameMainThread* g = GameMainThread::INSTANCE();
  Step();
  std::string seen;
  // The state travels in a std::any, and any_cast must name the exact stored type; a plain literal
  // would be held as const char* and the cast would throw. The action runs inline, since a frame
  // has already run.
  g->Post([&](const std::any& s) { seen = std::any_cast<std::string>(s); }, std::string("state"));
  EXPECT_EQ(seen, "state");
}

class AsyncTaskUtilTest : public velqo::test::EngineTest {
 protected:
  AsyncTaskUtilTest() { AsyncTaskUtil::Initialize(); }
  // The count of running tasks has to fall to 0 first, which keeps a task of one test from running
  // into the next.
  ~AsyncTaskUtilTest() override {
    SpinUntil([] { return AsyncTaskUtil::numThreads.load() == 0; });
  }
  // Advances game time to the given seconds (one frame).
  void At(double seconds) { Step(seconds * 1000 - rt().time() * 1000); }
  std::vector<std::string> ran;
};

TEST_F(AsyncTaskUtilTest, QueueingWithoutAnInstanceFails) {
  engine::DestroyImmediate(AsyncTaskUtil::Instance()->sceneObject());
  EXPECT_EQ(AsyncTaskUtil::Instance(), nullptr);
  EXPECT_THROW(AsyncTaskUtil::QueueOnMainThread([] {}), std::logic_error);
  EXPECT_THROW(AsyncTaskUtil::QueueOnMainThread([] {}, 1, "k"), std::logic_error);
  AsyncTaskUtil::Initialize();
  EXPECT_NO_THROW(AsyncTaskUtil::QueueOnMainThread([] {}));
}

TEST_F(AsyncTaskUtilTest, DisablingForgetsTheInstance) {
  AsyncTaskUtil* first = AsyncTaskUtil::Instance();
  EXPECT_EQ(first->sceneObject()->name(), "AsyncTaskUtil");
  first->set_enabled(false);
  EXPECT_EQ(AsyncTaskUtil::Instance(), nullptr);
  EXPECT_THROW(AsyncTaskUtil::QueueOnMainThread([] {}), std::logic_error);
  AsyncTaskUtil::Initialize();
  EXPECT_NE(AsyncTaskUtil::Instance(), first);
}

TEST_F(AsyncTaskUtilTest, InitializeOutsidePlayFails) {
  engine::Application::Get().set_isPlaying(false);
  engine::DestroyImmediate(AsyncTaskUtil::Instance()->sceneObject());
  // EXPECT_THROW does not end the test when it fails, so the play state is put back either way.
  EXPECT_THROW(AsyncTaskUtil::Initialize(), std::logic_error);
  engine::Application::Get().set_isPlaying(true);
}

// With the last drain at 1, the gate opens at 1 + 5 = 6. The immediate action waits for it too,
// and the delayed one, due at 1.5, runs in the same drain after it.
TEST_F(AsyncTaskUtilTest, DrainsAtMostOnceEveryFiveSecondsOfGameTime) {
  At(1);  // first drain
  EXPECT_FLOAT_EQ(AsyncTaskUtil::lastUpdateTime(), 1);
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("now"); });
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("half a second"); }, 0.5f, "half");
  At(1.5);
  At(5.5);
  EXPECT_TRUE(ran.empty());
  At(6.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "half a second"}));
  EXPECT_FLOAT_EQ(AsyncTaskUtil::lastUpdateTime(), 6);
}

// Due times are 1 + 7 = 8, 1 + 2 = 3 and 1 - 3 = -2. The drain at 6 takes the two that are due, in
// the order they were queued rather than by due time; late waits for the drain at 11.
TEST_F(AsyncTaskUtilTest, DelayedActionsComeDueByGameTime) {
  At(1);
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("late"); }, 7, "late");
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("early"); }, 2, "");
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("past"); }, -3, "");
  EXPECT_EQ(AsyncTaskUtil::Instance()->delayCount(), 3u);
  EXPECT_EQ(AsyncTaskUtil::Instance()->pendingCount(), 0u);  // delayed ones are not also immediate
  At(6);
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "past"}));
  At(11);
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "past", "late"}));
  EXPECT_EQ(AsyncTaskUtil::Instance()->delayCount(), 0u);
}

TEST_F(AsyncTaskUtilTest, TheSameKeyKeepsOnlyTheLatest) {
  At(1);
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("first"); }, 1, "key");
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("second"); }, 1, "key");
  EXPECT_EQ(AsyncTaskUtil::Instance()->delayCount(), 1u);
  At(6);
  EXPECT_EQ(ran, std::vector<std::string>{"second"});
}

// Twenty frames at scale 0 leave game time at 1, so the gate stays shut. Then five frames of 1 s
// reach 6, and the fifth one drains.
TEST_F(AsyncTaskUtilTest, GameTimeStandsStillAtTimeScaleZero) {
  At(1);
  rt().set_timeScale(0);
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("waits"); });
  Frames(20, 1000);
  EXPECT_TRUE(ran.empty());
  rt().set_timeScale(1);
  Frames(5, 1000);
  EXPECT_EQ(ran, std::vector<std::string>{"waits"});
}

// A last drain time of 0 reads as no drain yet, so the frame at 0.016 s drains without waiting for
// 5 s.
TEST_F(AsyncTaskUtilTest, ADrainAtGameTimeZeroLeavesTheGateOpen) {
  Step(0);
  EXPECT_EQ(rt().time(), 0);
  EXPECT_EQ(AsyncTaskUtil::lastUpdateTime(), 0);
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("next frame"); });
  Step(16);
  EXPECT_EQ(ran, std::vector<std::string>{"next frame"});
}

// Unlike a GameMainThread drain, this one goes on after a throw: the exceptions are logged and the
// other immediate and delayed actions still run in the same pass.
TEST_F(AsyncTaskUtilTest, AThrowingActionDoesNotDropTheRestOfItsDrain) {
  At(1);
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("a"); });
  AsyncTaskUtil::QueueOnMainThread([] { throw std::runtime_error("action failed"); });
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("b"); });
  AsyncTaskUtil::QueueOnMainThread([] { throw std::runtime_error("delay failed"); }, 1, "bad");
  AsyncTaskUtil::QueueOnMainThread([&] { ran.push_back("delayed"); }, 1, "good");
  At(6);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "delayed"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "action failed"));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "delay failed"));
  EXPECT_FLOAT_EQ(AsyncTaskUtil::lastUpdateTime(), 6);
}

TEST_F(AsyncTaskUtilTest, ActionsQueuedFromOtherThreadsRunOnTheMainThread) {
  At(1);
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> onMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto check = [&] { onMain += std::this_thread::get_id() == mainId; };
        // Odd i gives 12 immediate actions per thread and even i gives 13 delayed ones, 4 * 25 =
        // 100 in all. The keys must differ, as in t0_2, because a repeated key would replace the
        // earlier action.
        if (i % 2)
          AsyncTaskUtil::QueueOnMainThread(check);
        else
          AsyncTaskUtil::QueueOnMainThread(check, 1, "t" + std::to_string(t) + "_" + std::to_string(i));
      }
    });
  for (auto& th : threads) th.join();
  At(6);
  EXPECT_EQ(onMain, 100);
}

TEST_F(AsyncTaskUtilTest, RunAsyncRunsAtMostEightAtOnce) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0}, finished{0}, returned{0};
  std::atomic<int> finishedWhenTheNinthWasAdmitted{-1};
  // The ninth call blocks until a slot is free, so the calls need a thread of their own; made from
  // the test's thread, they would hang before release is set.
  std::thread caller([&] {
    for (int i = 0; i < 9; ++i) {
      AsyncTaskUtil::RunAsync([&] {
        ++started;
        SpinUntil([&] { return release.load(); });
        ++finished;
      });
      // Read right after the ninth call returns. A task raises finished before it ends and frees
      // its slot, so the value must be at least 1.
      if (i == 8) finishedWhenTheNinthWasAdmitted = finished.load();
      ++returned;
    }
  });
  SpinUntil([&] { return returned.load() == 8; });
  EXPECT_EQ(AsyncTaskUtil::numThreads.load(), 8);
  release = true;  // the ninth call is admitted only once one of the eight has ended
  caller.join();
  SpinUntil([&] { return finished.load() == 9; });
  EXPECT_GE(finishedWhenTheNinthWasAdmitted.load(), 1);
  SpinUntil([] { return AsyncTaskUtil::numThreads.load() == 0; });
}

TEST_F(AsyncTaskUtilTest, RunAsyncSwallowsErrors) {
  std::atomic<int> after{0};
  AsyncTaskUtil::RunAsync([] { throw std::runtime_error("swallowed"); });
  AsyncTaskUtil::RunAsync([&] { ++after; });
  SpinUntil([&] { return after.load() == 1 && AsyncTaskUtil::numThreads.load() == 0; });
  EXPECT_FALSE(log.Contains(engine::LogType::Exception, "swallowed"));
}

}  // namespace
