/*
 * Hands work from any thread to the main thread, at once or after a delay in seconds, and sends
 * other work to the engine's thread pool. QueueOnMainThread puts actions into queues shared with
 * the component, and OnUpdate takes out what is due and runs it in that frame. The queues are
 * reached through a shared pointer, so a caller on another thread can finish its call while the
 * component goes away.
 */
#include "net/network/task_factory.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/platform/thread_pool.h"
#include "engine/platform/wall_clock.h"
#include "engine/scene/registry.h"
#include "net/network/utility.h"

namespace Assets::Network::Utility {

struct TaskQueues {
  engine::WallClock* clock = nullptr;  // the runtime's; read from any thread
  engine::ThreadPool* pool = nullptr;  // the runtime's, taken on the main thread
  std::mutex actionsLock;
  std::vector<std::function<void()>> pendingActions;
  std::atomic<size_t> actionCount{0};  // pendingActions.size(), read without the lock
  std::mutex delaysLock;
  std::vector<TaskFactory::DelayedQueueItem> pendingDelays;
  std::atomic<int64_t> earliestDelay{INT64_MAX};  // no entry is due before this second
  // Whole seconds, rounded down: a delay of 1 queued at 12.9 s is due at 13, about 0.1 s later.
  int64_t NowSeconds() const { return clock->unixMilliseconds() / 1000; }
};

namespace {

engine::Ref<TaskFactory> g_instance;  // main thread
std::mutex g_queuesMutex;
std::shared_ptr<TaskQueues> g_queues;  // the instance's, for any thread

std::shared_ptr<TaskQueues> CurrentQueues() {
  std::lock_guard lock(g_queuesMutex);
  return g_queues;
}

// One action of a frame's batch: a throw is logged and the batch goes on.
void RunOne(std::function<void()>& action) {
  try {
    if (action) action();
  } catch (const engine::LoggedError&) {
    // reported where it was raised
  } catch (const std::exception& e) {
    Logger::Default().LogError(e.what());
  } catch (...) {
    Logger::Default().LogError("unknown exception");
  }
}

const engine::Registrar kRegister([] {
  engine::Register<TaskFactory>("Assets.Network.Utility.TaskFactory");
});

}  // namespace

TaskFactory* TaskFactory::Instance() { return g_instance.get(); }

void TaskFactory::Initialize() {
  if (!engine::Application::Get().isPlaying())
    throw std::logic_error("TaskFactory should be initialized on the main thread while playing");
  if (!g_instance) engine::SceneObject::Create("TaskFactory")->AddComponent<TaskFactory>();
}

void TaskFactory::OnCreate() {
  queues_ = std::make_shared<TaskQueues>();
  queues_->clock = &engine::WallClock::Get();
  queues_->pool = &engine::ThreadPool::Get();
  if (!g_instance) {
    g_instance = this;
    std::lock_guard lock(g_queuesMutex);
    g_queues = queues_;
  }
  engine::KeepAcrossLoads(sceneObject());
}

void TaskFactory::OnDisable() {
  // OnDestroy calls this too; once the instance is cleared, the second call ends here.
  if (g_instance.raw() != this) return;
  g_instance.Reset();
  std::lock_guard lock(g_queuesMutex);
  g_queues.reset();
}

void TaskFactory::OnDestroy() { OnDisable(); }

void TaskFactory::QueueOnMainThread(std::function<void()> action, int64_t seconds) {
  std::shared_ptr<TaskQueues> q = CurrentQueues();
  // Without an instance the action is dropped and the caller is not told.
  if (!q) return;
  if (seconds == 0) {
    std::lock_guard lock(q->actionsLock);
    q->pendingActions.push_back(std::move(action));
    q->actionCount.store(q->pendingActions.size());
    return;
  }
  // A negative delay also lands here and is due in the next OnUpdate.
  DelayedQueueItem item{q->NowSeconds() + seconds, std::move(action)};
  std::lock_guard lock(q->delaysLock);
  q->earliestDelay.store(std::min(q->earliestDelay.load(), item.time));
  q->pendingDelays.push_back(std::move(item));
}

void TaskFactory::OnUpdate() {
  std::vector<std::function<void()>> updateActions;
  if (queues_->actionCount.load() > 0) {  // a frame with nothing queued takes no lock
    std::lock_guard lock(queues_->actionsLock);
    // The swap frees the lock before the actions run, so they may queue more without a deadlock;
    // what they queue without delay waits for the next frame.
    updateActions.swap(queues_->pendingActions);
    queues_->actionCount.store(0);
  }
  for (auto& a : updateActions) RunOne(a);
  std::vector<std::function<void()>> updateDelays;
  if (queues_->earliestDelay.load() != INT64_MAX) {
    const int64_t now = queues_->NowSeconds();
    std::lock_guard lock(queues_->delaysLock);
    auto& d = queues_->pendingDelays;
    if (queues_->earliestDelay.load() <= now) {  // else nothing is due: the walk is skipped
      int64_t earliest = INT64_MAX;
      size_t kept = 0;
      // Walks from the back, so of two due actions the one queued later runs first.
      for (size_t i = d.size(); i-- > 0;)
        if (d[i].time <= now) updateDelays.push_back(std::move(d[i].action));
      // Closes the gaps in place and keeps the order: with times 5, 9, 7 and now 5, the list
      // becomes 9, 7 and earliestDelay 7. If nothing is left, it returns to INT64_MAX and later
      // frames skip the lock.
      for (auto& e : d) {
        if (e.time <= now) continue;
        earliest = std::min(earliest, e.time);
        if (&d[kept] != &e) d[kept] = std::move(e);
        ++kept;
      }
      d.resize(kept);
      queues_->earliestDelay.store(earliest);
    }
  }
  for (auto& a : updateDelays) RunOne(a);
}

// Blocks the caller, in steps of 1 ms, while MaxThreads actions are counted as running or
// submitted.
void TaskFactory::RunAsync(std::function<void()> action) {
  while (numThreads.load() >= MaxThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  numThreads.fetch_add(1);
  std::shared_ptr<TaskQueues> q = CurrentQueues();
  engine::ThreadPool& pool = q ? *q->pool : engine::ThreadPool::Get();
  pool.Submit([action = std::move(action)] {
    try {
      if (action) action();
    } catch (...) {
    }
    // Exceptions from the action are swallowed above, so this count goes down after a throw as
    // well; otherwise callers would wait for a place that never frees.
    numThreads.fetch_sub(1);
  });
}

size_t TaskFactory::pendingCount() const {
  std::lock_guard lock(queues_->actionsLock);
  return queues_->pendingActions.size();
}

size_t TaskFactory::delayCount() const {
  std::lock_guard lock(queues_->delaysLock);
  return queues_->pendingDelays.size();
}

}  // namespace Assets::Network::Utility
