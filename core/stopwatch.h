/*
 * Accumulates the lengths of finished runs in one duration and adds the current run when read, so
 * Stop followed by Start continues the total instead of beginning again.
 */
#pragma once
// Elapsed-time measurement on the steady clock: start, stop, reset, restart.
#include <chrono>
#include <cstdint>

namespace velqo {

class Stopwatch {
 public:
  using Clock = std::chrono::steady_clock;

  void Start() {
    // A second Start while running must not move started_, or the time since the first would be
    // lost.
    if (!running_) {
      started_ = Clock::now();
      running_ = true;
    }
  }
  void Stop() {
    if (running_) {
      accumulated_ += Clock::now() - started_;
      running_ = false;
    }
  }
  // Stops and zeroes.
  void Reset() {
    accumulated_ = {};
    running_ = false;
  }
  void Restart() {
    accumulated_ = {};
    started_ = Clock::now();
    running_ = true;
  }
  bool IsRunning() const { return running_; }
  int64_t ElapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed()).count();
  }
  Clock::duration Elapsed() const {
    return running_ ? accumulated_ + (Clock::now() - started_) : accumulated_;
  }

 private:
  Clock::duration accumulated_{};
  Clock::time_point started_{};
  bool running_ = false;
};

}  // namespace velqo
