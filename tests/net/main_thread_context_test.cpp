/*
 * Exercises the queue that carries callbacks from worker threads to the thread calling Step():
 * when a post runs at once, when it waits, in what order waiting posts run, and what a throwing
 * one does to those behind it. Callbacks append to local vectors without a lock, because the
 * worker threads are joined before Step() runs what they posted.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/platform/app.h"
#include "net/main_thread_context.h"
#include "support/engine_fixture.h"

namespace {

using Assets::Transport::Utility::MainThreadContext;

class MainThreadContextTest : public velqo::test::EngineTest {};

TEST_F(MainThreadContextTest, QueuedBeforeFirstFrameInlineAfter) {
  std::vector<int> ran;
  MainThreadContext::Post([&] { ran.push_back(0); });  // no instance yet: dropped
  MainThreadContext::Initialize();
  MainThreadContext::Initialize();  // one instance
  ASSERT_NE(MainThreadContext::Instance(), nullptr);
  MainThreadContext::Post([&] { ran.push_back(1); });
  EXPECT_TRUE(ran.empty()) << "a main-thread post before the first frame waits for it";
  Step();
  EXPECT_EQ(ran, std::vector<int>{1});
  MainThreadContext::Post([&] { ran.push_back(2); });
  // The state travels as a std::any holding an int, so the cast has to name exactly int; another
  // type would throw std::bad_any_cast.
  MainThreadContext::Instance()->Post([&](const std::any& s) { ran.push_back(std::any_cast<int>(s)); }, 3);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadContextTest, PostsFromFourThreadsRunOnceInEachThreadsOrder) {
  MainThreadContext::Initialize();
  Step();
  constexpr int kThreads = 4, kEach = 1000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The index is captured by value because the loop has ended by the time Step() runs the
      // callback. Order is checked within one thread's list only, not between threads.
      for (int i = 0; i < kEach; ++i) MainThreadContext::Post([&, t, i] { seen[t].push_back(i); });
    });
  for (auto& th : threads) th.join();
  Step();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kEach)) << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << t;
  }
}

TEST_F(MainThreadContextTest, PostDuringDrainRunsInItAndThrowDefersTheRest) {
  MainThreadContext::Initialize();
  Step();
  std::vector<std::string> ran;
  auto post = [&](std::string name, bool throws = false, bool postsMore = false) {
    MainThreadContext::Post([&ran, name, throws, postsMore] {
      ran.push_back(name);
      // The join makes the nested post land in the queue before "a" returns. It would hang if Post
      // had to wait for the running drain to finish.
      if (postsMore)  // from another thread while the drain runs
        std::thread([&ran] { MainThreadContext::Post([&ran] { ran.push_back("posted-in-drain"); }); }).join();
      if (throws) throw std::runtime_error("boom");
    });
  };
  // Posting from a worker keeps these queued; on this thread, after the first frame, they would
  // run inline.
  std::thread([&] {
    post("a", false, true);
    post("b");
  }).join();
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "posted-in-drain"}));

  ran.clear();
  std::thread([&] {
    post("x");
    post("throws", true);
    post("y");
    post("z");
  }).join();
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"x", "throws"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "boom"));
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"x", "throws", "y", "z"}));
}

TEST_F(MainThreadContextTest, InitializeRefusedWhileNotPlaying) {
  engine::Application::Get().set_isPlaying(false);
  EXPECT_THROW(MainThreadContext::Initialize(), std::logic_error);
  EXPECT_EQ(MainThreadContext::Instance(), nullptr);
  engine::Application::Get().set_isPlaying(true);
  MainThreadContext::Initialize();
  EXPECT_NE(MainThreadContext::Instance(), nullptr);
}

}  // namespace
