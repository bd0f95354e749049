#include "core/game_main_thread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/base/scene_object.h"

namespace {

// The instance as other threads see it: posting only needs to know whether one is live, which
// thread is the main one, and the queue. Guarded by one lock; actions run outside it.
struct Hub {
  std::mutex mutex;
  bool live = false;
  std::thread::id mainThread;  // default (no thread) until the first per-frame hook
  std::deque<std::function<void()>> queue;
};

Hub& hub() {
  static Hub* h = new Hub();  // posts may come during exit
  return *h;
}

engine::Ref<GameMainThread> g_instance;  // main thread only

// Runs the step inline on the main thread, else queues it; drops it when there is no instance.
void Enqueue(std::function<void()> step) {
  Hub& h = hub();
  {
    std::lock_guard lock(h.mutex);
    if (!h.live) return;
    if (h.mainThread != std::this_thread::get_id()) {
      h.queue.push_back(std::move(step));
      return;
    }
  }
  step();
}

void Discard() {
  Hub& h = hub();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(h.mutex);
    h.live = false;
    h.mainThread = {};
    dropped.swap(h.queue);
  }
}

}  // namespace

GameMainThread* GameMainThread::INSTANCE() {
  if (GameMainThread* g = g_instance.get()) return g;
  auto* c = engine::SceneObject::Create("GameMainThread")->AddComponent<GameMainThread>();
  g_instance = c;
  return c;
}

void GameMainThread::Destroy() {
  if (GameMainThread* g = g_instance.get()) engine::DestroyImmediate(g->sceneObject());
  g_instance.Reset();
}

void GameMainThread::Post(std::function<void()> action) {
  if (!action) return;
  Enqueue(std::move(action));
}

void GameMainThread::Post(std::function<void(const std::any&)> callback, std::any state) {
  if (!callback) return;
  Enqueue([cb = std::move(callback), st = std::move(state)] { cb(st); });
}

size_t GameMainThread::queuedCount() {
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  return h.queue.size();
}

void GameMainThread::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  Discard();  // a new instance starts with an empty queue
  std::lock_guard lock(hub().mutex);
  hub().live = true;
}

void GameMainThread::OnUpdate() {
  Hub& h = hub();
  {
    std::lock_guard lock(h.mutex);
    if (h.mainThread == std::thread::id()) h.mainThread = std::this_thread::get_id();
  }
  // Actions posted while draining run in this drain too. A throw ends the drain (the engine logs
  // it); the actions behind it stay queued for the next frame.
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard lock(h.mutex);
      if (!h.live || h.queue.empty()) return;
      step = std::move(h.queue.front());
      h.queue.pop_front();
    }
    step();
  }
}

void GameMainThread::OnDestroy() {
  if (g_instance.raw() != this) return;  // an extra component; the instance lives on
  g_instance.Reset();
  Discard();
}
