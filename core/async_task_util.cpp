/*
 * Hands work between threads: closures queued from any thread run on the main thread during a
 * periodic drain, and other closures go to the thread pool under a concurrency limit. OnCreate
 * publishes a queue set that the instance and the queueing threads share, and OnDisable withdraws
 * it, after which queueing throws. OnUpdate empties the immediate queue first, then collects and
 * runs the delayed entries that are due. Each queue has its own lock, and queued actions run with
 * neither held.
 */
#include "core/async_task_util.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/platform/thread_pool.h"

// The queues of one instance.
struct AsyncTaskQueues {
  std::mutex actionsLock;
  std::vector<std::function<void()>> pendingActions;

  // Delayed actions by key, in the order their keys were first added.
  std::mutex delaysLock;
  std::vector<std::pair<std::string, AsyncTaskUtil::DelayedQueueItem>> pendingDelays;
  // Maps a key to its position in pendingDelays. Both change together under delaysLock, and
  // positions that shift force a rebuild.
  std::unordered_map<std::string, size_t> delayIndex;

  // Game time as of the latest frame, for queueing from other threads.
  std::atomic<double> gameTime{0};
};

namespace {

using Queues = AsyncTaskQueues;

struct Gate {
  float lastUpdateTime = 0;
};

engine::Ref<AsyncTaskUtil> g_instance;  // main thread only
std::mutex g_queuesMutex;
std::shared_ptr<Queues> g_queues;  // the instance's queues, for any thread

// Returns a shared copy, so a caller's queues stay alive even if OnDisable resets the global
// meanwhile.
std::shared_ptr<Queues> CurrentQueues() {
  std::lock_guard lock(g_queuesMutex);
  return g_queues;
}

std::string NewGuidN() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(32, '0');
  uint64_t a = gen(), b = gen();
  for (int i = 0; i < 16; ++i) {
    // The shift takes hex digits from the top down: 60 for i = 0, 0 for i = 15.
    s[i] = kHex[(a >> (60 - 4 * i)) & 0xF];
    s[16 + i] = kHex[(b >> (60 - 4 * i)) & 0xF];
  }
  s[12] = '4';                          // version 4
  // Keeps two random bits under a fixed high bit, so the digit is 8, 9, a or b; a top nibble of
  // 0xF gives 8 | 3 = b.
  s[16] = kHex[8 | ((b >> 60) & 0x3)];  // variant 10xx
  return s;
}

bool OnMainThread() {
  engine::Runtime* rt = engine::Runtime::TryGet();
  return rt && rt->isMainThread();
}

template <class F>
void RunLogged(F& action) {
  try {
    if (action) action();
  } catch (...) {
    engine::Console::CurrentException();
  }
}

}  // namespace

AsyncTaskUtil* AsyncTaskUtil::Instance() { return g_instance.get(); }

void AsyncTaskUtil::Initialize() {
  if (!engine::Application::Get().isPlaying())
    throw std::logic_error("AsyncTaskUtil should be initialized on the main thread while playing");
  if (!g_instance) engine::SceneObject::Create("AsyncTaskUtil")->AddComponent<AsyncTaskUtil>();
}

void AsyncTaskUtil::QueueOnMainThread(std::function<void()> action, float time, std::string key) {
  std::shared_ptr<Queues> q = CurrentQueues();
  if (!q) throw std::logic_error("AsyncTaskUtil is not initialized");
  // The key is ignored here. A negative time takes the delayed path and is already due at the next
  // drain.
  if (time == 0) {
    std::lock_guard lock(q->actionsLock);
    q->pendingActions.push_back(std::move(action));
    return;
  }
  double now = OnMainThread() ? engine::Runtime::Get().time() : q->gameTime.load(std::memory_order_relaxed);
  DelayedQueueItem item{static_cast<float>(now) + time, std::move(action)};
  if (key.empty()) key = NewGuidN();
  std::lock_guard lock(q->delaysLock);
  if (auto it = q->delayIndex.find(key); it != q->delayIndex.end()) {
    // The entry keeps its place in the order but takes the new due time and action.
    q->pendingDelays[it->second].second = std::move(item);
  } else {
    // Index first: size() is still the new entry's position, and key is moved from on the next
    // line.
    q->delayIndex.emplace(key, q->pendingDelays.size());
    q->pendingDelays.emplace_back(std::move(key), std::move(item));
  }
}

void AsyncTaskUtil::RunAsync(std::function<void()> a) {
  // Admission and increment as one step, so concurrent callers cannot overshoot the limit.
  int n = numThreads.load();
  for (;;) {
    if (n >= MaxThreads) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      n = numThreads.load();
      continue;
    }
    // A failed exchange reloads n, so the limit is checked again before the next try.
    if (numThreads.compare_exchange_weak(n, n + 1)) break;
  }
  engine::ThreadPool::Get().Submit([a = std::move(a)] {
    try {
      if (a) a();
    } catch (...) {
    }
    // Runs after the catch, so a throwing action also gives its slot back.
    numThreads.fetch_sub(1);
  });
}

float AsyncTaskUtil::lastUpdateTime() { return engine::Runtime::Get().Service<Gate>().lastUpdateTime; }

size_t AsyncTaskUtil::pendingCount() const {
  if (!_queues) return 0;
  std::lock_guard lock(_queues->actionsLock);
  return _queues->pendingActions.size();
}

size_t AsyncTaskUtil::delayCount() const {
  if (!_queues) return 0;
  std::lock_guard lock(_queues->delaysLock);
  return _queues->pendingDelays.size();
}

void AsyncTaskUtil::OnCreate() {
  _queues = std::make_shared<Queues>();
  // Seeded before publication, so a thread that queues ahead of the first update does not count
  // its delay from 0.
  _queues->gameTime = engine::Runtime::Get().time();
  g_instance = this;
  {
    std::lock_guard lock(g_queuesMutex);
    g_queues = _queues;
  }
  engine::KeepAcrossLoads(sceneObject());
}

void AsyncTaskUtil::OnDisable() {
  // An instance that is no longer the current one must not withdraw its successor's queues.
  if (g_instance.raw() != this) return;
  g_instance.Reset();
  std::lock_guard lock(g_queuesMutex);
  g_queues.reset();
}

void AsyncTaskUtil::OnUpdate() {
  Queues* q = _queues.get();
  if (!q) return;
  engine::Runtime& rt = engine::Runtime::Get();
  const float now = static_cast<float>(rt.time());
  // Stored ahead of the interval check, so other threads get a fresh time even on frames that
  // drain nothing.
  q->gameTime.store(rt.time(), std::memory_order_relaxed);
  Gate& gate = rt.Service<Gate>();
  // With a last drain at 10, a frame at 14.9 returns and one at 15 drains. An action due at 12
  // therefore waits until then.
  if (gate.lastUpdateTime > 0 && now - gate.lastUpdateTime < _updateInterval) return;

  std::vector<std::function<void()>> updateActions;
  {
    std::lock_guard lock(q->actionsLock);
    // Swapping lets the actions run unlocked, so they can queue more without deadlock; new
    // immediate ones wait for the next drain.
    updateActions.swap(q->pendingActions);
  }
  // One throwing action is logged; the others taken by this drain still run.
  for (auto& action : updateActions) RunLogged(action);

  std::vector<DelayedQueueItem> updateDelays;
  {
    std::lock_guard lock(q->delaysLock);
    std::vector<std::pair<std::string, DelayedQueueItem>> kept;
    for (auto& entry : q->pendingDelays) {
      if (entry.second.time <= now)
        updateDelays.push_back(std::move(entry.second));
      else
        kept.push_back(std::move(entry));
    }
    q->pendingDelays.swap(kept);
    // Removing due entries shifts the rest: if b of a, b, c was due, c moves from 2 to 1.
    q->delayIndex.clear();
    for (size_t i = 0; i < q->pendingDelays.size(); ++i) q->delayIndex.emplace(q->pendingDelays[i].first, i);
  }
  for (auto& item : updateDelays) RunLogged(item.action);

  gate.lastUpdateTime = now;
}
