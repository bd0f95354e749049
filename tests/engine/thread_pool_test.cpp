// The thread pool: items run once, failures are logged, destruction finishes queued work.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/platform/thread_pool.h"
#include "support/engine_fixture.h"

using engine::ThreadPool;

namespace {

// Submits work to thread pools and checks what it left behind. In most tests the pool lives in an
// inner block, because its destructor is expected to run everything queued before it returns; the
// plain reads after the block rely on that. The last test uses the shared pool, which no block
// ends, so it waits on a latch instead.
class Pool : public velqo::test::EngineTest {};

TEST_F(Pool, ItemsFromManyThreadsEachRunOnceOnWorkers) {
  constexpr int kThreads = 4, kEach = 250;
  // Guards both ran and workers, which up to three workers fill at once.
  std::mutex m;
  // A multiset keeps duplicates, so an item run twice shows as a count of 2.
  std::multiset<int> ran;
  std::set<std::thread::id> workers;
  {
    ThreadPool pool(3);
    EXPECT_EQ(pool.workerCount(), 3u);
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t)
      submitters.emplace_back([&, t] {
        // n is fixed at submission: thread 2's item 7 is 2 * 250 + 7 = 507, so the four threads
        // cover 0 to 999 without overlap.
        for (int i = 0; i < kEach; ++i)
          pool.Submit([&, n = t * kEach + i] {
            std::lock_guard lock(m);
            ran.insert(n);
            workers.insert(std::this_thread::get_id());
          });
      });
    for (auto& s : submitters) s.join();
  }  // destruction waits for every queued item
  ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kEach));
  for (int n = 0; n < kThreads * kEach; ++n) EXPECT_EQ(ran.count(n), 1u) << n;
  EXPECT_FALSE(workers.count(std::this_thread::get_id()));
  // An upper bound only, since one quick worker may take many items and another none.
  EXPECT_LE(workers.size(), 3u);
}

TEST_F(Pool, OneWorkerRunsItemsInSubmissionOrder) {
  std::vector<int> order;
  {
    ThreadPool pool(1);
    std::latch hold(1);
    pool.Submit([&] { hold.wait(); });  // everything below queues behind this
    // order needs no lock while a single worker does the appending.
    for (int i = 0; i < 100; ++i) pool.Submit([&, i] { order.push_back(i); });
    hold.count_down();
  }
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST_F(Pool, AFailingItemIsLoggedAndTheWorkerGoesOn) {
  std::atomic<int> after{0};
  {
    ThreadPool pool(1);
    pool.Submit([] { throw std::runtime_error("disk full"); });
    pool.Submit([] { throw 42; });
    pool.Submit(nullptr);
    pool.Submit(std::function<void()>());
    // These run on the same single worker, so a count of 10 shows that neither the throws nor the
    // empty items ended it.
    for (int i = 0; i < 10; ++i) pool.Submit([&] { ++after; });
  }
  EXPECT_EQ(after.load(), 10);
  EXPECT_EQ(log.Count(engine::LogType::Exception), 2u);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "runtime_error: disk full"));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "unknown exception"));
  EXPECT_EQ(log.Count(engine::LogType::Error), 2u);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "empty work item"));
}

TEST_F(Pool, DestructionAlsoRunsItemsQueuedByItems) {
  std::atomic<int> chain{0};
  std::atomic<int> fanned{0};
  std::function<void()> next;  // outlives the pool, whose items refer to it
  {
    ThreadPool pool(2);
    next = [&] {
      // The run that raises chain to 50 submits nothing more, so the chain is exactly 50 items
      // long.
      if (++chain < 50) pool.Submit(next);
    };
    pool.Submit(next);
    pool.Submit([&] {
      for (int i = 0; i < 20; ++i) pool.Submit([&] { ++fanned; });
    });
  }
  EXPECT_EQ(chain.load(), 50);
  EXPECT_EQ(fanned.load(), 20);
}

TEST_F(Pool, TheRuntimePoolIsMadeOnceAndHasWorkers) {
  ThreadPool& pool = ThreadPool::Get();
  EXPECT_EQ(&ThreadPool::Get(), &pool);
  EXPECT_GE(pool.workerCount(), 2u);
  std::latch done(1);
  std::thread::id ranOn;
  pool.Submit([&] {
    // A plain write is enough: count_down and wait order it before the read below.
    ranOn = std::this_thread::get_id();
    done.count_down();
  });
  done.wait();
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
