#pragma once
// The older layer's main-thread dispatcher: actions from any thread, at once or after whole
// seconds of the engine's wall clock, run once per frame on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/base/component.h"

namespace Assets::Network::Utility {

struct TaskQueues;

class TaskFactory : public engine::Component {
 public:
  static constexpr int MaxThreads = 8;
  static inline std::atomic<int> numThreads{0};  // actions running through RunAsync

  struct DelayedQueueItem {
    int64_t time = 0;  // Unix second at which it is due
    std::function<void()> action;
  };

  // The instance or none.
  static TaskFactory* Instance();
  // Main thread: makes the object "TaskFactory" with the component when there is none. Throws
  // std::logic_error while the application is not playing.
  static void Initialize();
  // Any thread. Without an instance the action is dropped. seconds 0 queues it for the next frame.
  static void QueueOnMainThread(std::function<void()> action, int64_t seconds = 0);
  // Runs the action on the thread pool once fewer than MaxThreads run (1 ms sleeps meanwhile); an
  // exception of the action is swallowed.
  static void RunAsync(std::function<void()> action);

  size_t pendingCount() const;
  size_t delayCount() const;

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<TaskQueues> queues_;
};

}  // namespace Assets::Network::Utility
