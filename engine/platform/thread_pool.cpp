/*
 * Runs submitted functions on a fixed set of threads that share one queue. Submit() appends under
 * the mutex and wakes one worker; Work() takes from the front and runs the item unlocked, so items
 * may submit more.
 */
#include "engine/platform/thread_pool.h"

#include <algorithm>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

ThreadPool::ThreadPool(size_t workers) {
  // hardware_concurrency() may return 0 when the count is unknown; max covers that too.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::Submit(std::function<void()> item) {
  if (!item) {
    Console::Error("ThreadPool: an empty work item was submitted");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

void ThreadPool::Work() {
  for (;;) {
    std::function<void()> item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The queue is tested rather than stopping_, so shutdown drains it first.
      if (queue_.empty()) return;  // stopping, and everything queued has run
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would end the process.
    try {
      item();
    } catch (...) {
      Console::CurrentException();
    }
  }
}

ThreadPool& ThreadPool::Get() { return Runtime::Get().Service<ThreadPool>(); }

}  // namespace engine
