/*
 * Passes steps from any thread to the main thread through a locked queue. Post runs a step at once
 * on the known main thread and otherwise queues it; Drain records that thread and runs the queue
 * in order. Steps run outside the lock, so they may call back into the queue.
 */
#include "core/main_thread_queue.h"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velqo {

// The mutex guards live, mainThread and queue; queued is updated under it whenever the queue
// changes.
struct MainThreadQueue::State {
  mutable std::mutex mutex;
  bool live = false;
  std::thread::id mainThread;  // none until the first drain
  std::deque<std::function<void()>> queue;
  // queue.size() and whether the main thread is known, readable without the lock: an empty
  // drain takes no lock that posting threads may be waiting for.
  std::atomic<size_t> queued{0};
  std::atomic<bool> mainKnown{false};
};

MainThreadQueue::MainThreadQueue() : state_(new State()) {}
MainThreadQueue::~MainThreadQueue() { delete state_; }

void MainThreadQueue::Open() {
  Close();
  std::lock_guard lock(state_->mutex);
  state_->live = true;
}

void MainThreadQueue::Close() {
  // Declared before the lock guard and so destroyed after it: a dropped step's destructor may use
  // this queue without deadlocking.
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  std::lock_guard lock(state_->mutex);
  state_->live = false;
  state_->mainThread = {};
  state_->mainKnown.store(false);
  dropped.swap(state_->queue);
  state_->queued.store(0);
}

void MainThreadQueue::Post(std::function<void()> step) {
  if (!step) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->live) return;
    // Before the first drain mainThread holds the id of no thread, so every post is queued, even
    // one from the main thread.
    if (state_->mainThread != std::this_thread::get_id()) {
      state_->queue.push_back(std::move(step));
      state_->queued.store(state_->queue.size(), std::memory_order_release);
      return;
    }
  }
  step();
}

void MainThreadQueue::Drain() {
  State& s = *state_;
  if (!s.mainKnown.load(std::memory_order_acquire)) {
    std::lock_guard lock(s.mutex);
    if (s.mainThread == std::thread::id()) s.mainThread = std::this_thread::get_id();
    s.mainKnown.store(true, std::memory_order_release);
  }
  for (;;) {
    if (s.queued.load(std::memory_order_acquire) == 0) return;
    std::function<void()> step;
    {
      std::lock_guard lock(s.mutex);
      // Checked again under the lock, since a Close may have emptied the queue after the count was
      // read.
      if (!s.live || s.queue.empty()) return;
      step = std::move(s.queue.front());
      // Removed before it runs, so a step that throws is not run again by the next drain.
      s.queue.pop_front();
      s.queued.store(s.queue.size(), std::memory_order_release);
    }
    step();
  }
}

size_t MainThreadQueue::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace velqo
