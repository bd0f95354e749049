#pragma once
// Work handed to the main thread by any thread. A post made on the main thread (once the first
// drain has told which thread that is) runs at once; from any other thread it is queued for the
// next drain. While the queue is closed, posts are dropped.
#include <atomic>
#include <cstddef>
#include <functional>

namespace velqo {

class MainThreadQueue {
 public:
  MainThreadQueue();
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Starts taking posts, empty and with the main thread not yet known.
  void Open();
  // Drops what waits (outside the lock) and refuses posts until opened again.
  void Close();
  // Any thread.
  void Post(std::function<void()> step);
  // Main thread: learns that it is the main thread, then runs what waits, posts made meanwhile
  // included. A throw ends the drain; the steps behind it wait for the next one, in order.
  void Drain();
  // Steps waiting (any thread).
  size_t size() const;

 private:
  struct State;
  State* state_;
};

}  // namespace velqo
