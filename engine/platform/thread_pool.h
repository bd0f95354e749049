#pragma once
// Worker threads for background work items. Items start in submission order (one worker runs them
// in that order; several overlap); the destructor runs every queued item, including items queued by
// items while it waits, and joins.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadPool {
 public:
  explicit ThreadPool(size_t workers = 0);  // 0: one per hardware thread, at least 2
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Safe from any thread. A throwing item is logged as an exception and the worker goes on; an
  // empty item is refused (logged).
  void Submit(std::function<void()> item);
  size_t workerCount() const { return workers_.size(); }

  // The pool of the current runtime. Take it on the main thread; the reference may then be used
  // from any thread.
  static ThreadPool& Get();

 private:
  void Work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace engine
