#pragma once
// The scripts' hand-over: actions run on the thread pool (at most MaxThreads at once), and actions
// queued for the main thread, at once or delayed under a key, which the per-frame hook runs at most
// once every _updateInterval seconds of scaled game time.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/component.h"

struct AsyncTaskQueues;

class AsyncTaskUtil : public engine::Component {
 public:
  static constexpr int MaxThreads = 8;
  static constexpr int _updateInterval = 5;
  // Actions started by RunAsync and not yet finished.
  static inline std::atomic<int> numThreads{0};

  struct DelayedQueueItem {
    float time = 0;  // game time at which the action is due
    std::function<void()> action;
  };

  // The instance or none; never creates one.
  static AsyncTaskUtil* Instance();
  // Creates the instance on a scene object "AsyncTaskUtil" when there is none. Throws
  // std::logic_error when the application is not playing.
  static void Initialize();

  // Any thread. Throws std::logic_error while there is no instance (nothing is queued).
  static void QueueOnMainThread(std::function<void()> action) { QueueOnMainThread(std::move(action), 0, ""); }
  // time 0 queues an immediate action; any other time a delayed one, due at the game time plus
  // time, under key (a new 32-digit GUID for an empty key), replacing an entry under that key.
  static void QueueOnMainThread(std::function<void()> action, float time, std::string key);

  // Starts a on the thread pool, first waiting (1 ms sleeps) while MaxThreads actions run. An
  // exception from a is swallowed.
  static void RunAsync(std::function<void()> a);

  // Game time of the last completed drain, 0 for never; kept by the runtime, beyond instances.
  static float lastUpdateTime();

  size_t pendingCount() const;
  size_t delayCount() const;

 protected:
  void OnCreate() override;
  void OnStart() override {}
  void OnUpdate() override;
  void OnDisable() override;

 private:
  std::shared_ptr<AsyncTaskQueues> _queues;  // shared with the threads that queue into them
};
