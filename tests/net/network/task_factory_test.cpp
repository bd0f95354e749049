// The older layer's main-thread dispatcher on the manual clock (the wall clock follows it).
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "engine/platform/app.h"
#include "engine/platform/wall_clock.h"
#include "net/network/task_factory.h"
#include "support/engine_fixture.h"

namespace {

using Assets::Network::Utility::TaskFactory;

// Checks how queued actions reach the main thread and how background work is limited. Actions wait
// in the factory until a frame runs them; delayed ones become due when the wall clock reaches a
// later Unix second. The fixture therefore starts the clock at a known point within a second, and
// each test creates the factory itself, since actions queued before that are dropped. RunAsync
// works apart from the frames and blocks its caller once all slots are taken.
class OlderTaskFactoryTest : public velqo::test::EngineTest {
 protected:
  // The start lies 250 ms into a Unix second, so a delay of 1 is due about 750 ms later, when the
  // second changes, and not a full second after queuing.
  OlderTaskFactoryTest() {
    engine::WallClock::Get().Set(engine::WallClock::Utc(std::chrono::milliseconds(1'800'000'000'250)));
  }
};

TEST_F(OlderTaskFactoryTest, OrderOfImmediateAndDelayedActions) {
  std::vector<std::string> ran;
  TaskFactory::QueueOnMainThread([&] { ran.push_back("dropped"); });  // no instance yet
  TaskFactory::Initialize();
  ASSERT_TRUE(TaskFactory::Instance());
  EXPECT_EQ(TaskFactory::Instance()->pendingCount(), 0u);
  TaskFactory::QueueOnMainThread([&] { ran.push_back("delayed 1"); }, 1);
  TaskFactory::QueueOnMainThread([&] { ran.push_back("delayed 2"); }, 1);
  TaskFactory::QueueOnMainThread([&] { ran.push_back("later"); }, 2);
  TaskFactory::QueueOnMainThread([&] { ran.push_back("immediate"); });
  Step();
  EXPECT_EQ(ran, std::vector<std::string>{"immediate"});
  rt().AdvanceClock(740);  // the next Unix second
  TaskFactory::QueueOnMainThread([&] { ran.push_back("immediate 2"); });
  Step(1);
  // Immediate actions run before delayed ones in the same frame, and delayed actions due in the
  // same second run in reverse order of queuing.
  EXPECT_EQ(ran, (std::vector<std::string>{"immediate", "immediate 2", "delayed 2", "delayed 1"}));
  // This stays within the current second, so nothing new is due; the 20 ms after it cross into the
  // next.
  Step(990);
  EXPECT_EQ(ran.size(), 4u);
  Step(20);
  EXPECT_EQ(ran.back(), "later");
}

TEST_F(OlderTaskFactoryTest, AThrowingActionIsLoggedAndTheBatchGoesOn) {
  TaskFactory::Initialize();
  std::vector<std::string> ran;
  TaskFactory::QueueOnMainThread([&] { ran.push_back("a"); });
  TaskFactory::QueueOnMainThread([] { throw std::runtime_error("boom"); });
  TaskFactory::QueueOnMainThread([&] { ran.push_back("b"); });
  // Immediate and delayed actions are both tested, as an exception in either must not stop the
  // actions after it.
  TaskFactory::QueueOnMainThread([] { throw std::runtime_error("late boom"); }, 1);
  TaskFactory::QueueOnMainThread([&] { ran.push_back("delayed"); }, 1);
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[ERR]boom"));
  Step(1000);
  EXPECT_EQ(ran.back(), "delayed");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[ERR]late boom"));
}

TEST_F(OlderTaskFactoryTest, InitializeIsRefusedWhileNotPlaying) {
  engine::Application::Get().set_isPlaying(false);
  EXPECT_THROW(TaskFactory::Initialize(), std::logic_error);
  // A refused call leaves no instance behind, so a later call can still succeed.
  EXPECT_FALSE(TaskFactory::Instance());
  engine::Application::Get().set_isPlaying(true);
  TaskFactory::Initialize();
  EXPECT_TRUE(TaskFactory::Instance());
}

TEST_F(OlderTaskFactoryTest, RunAsyncRunsAtMostEightAtOnce) {
  TaskFactory::Initialize();
  std::atomic<int> running{0}, most{0}, done{0};
  std::atomic<bool> release{false};
  // The caller needs its own thread: the ninth RunAsync blocks until a slot is free, and the test
  // thread must stay free to set release.
  std::thread caller([&] {
    for (int i = 0; i < 12; ++i)
      TaskFactory::RunAsync([&] {
        const int now = ++running;
        int seen = most.load();
        // Raises the maximum without losing a higher value stored by another task; a failed
        // exchange reloads seen.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        while (!release) std::this_thread::yield();
        --running;
        ++done;
      });
  });
  // One 5 s deadline covers both waiting loops.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (most < 8 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_EQ(most.load(), 8);
  EXPECT_EQ(done.load(), 0);  // the caller waits for a free slot
  release = true;
  // After the join all twelve tasks have been handed over, so only their completion is left to
  // wait for.
  caller.join();
  while (done < 12 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_EQ(done.load(), 12);
  EXPECT_LE(most.load(), 8);
}

}  // namespace
