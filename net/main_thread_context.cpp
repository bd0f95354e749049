#include "net/main_thread_context.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"

namespace Assets::Transport::Utility {

namespace {

// What other threads share with the live instance.
struct Hub {
  std::mutex mutex;
  bool live = false;
  std::thread::id mainThread;  // none until the first per-frame call
  std::deque<std::function<void()>> queue;
  // queue.size(), readable without the lock: an empty frame takes no lock the network threads
  // may be waiting for.
  std::atomic<size_t> queued{0};
  std::atomic<bool> mainKnown{false};
};

Hub& hub() {
  static Hub* h = new Hub();  // network threads may post during exit
  return *h;
}

engine::Ref<MainThreadContext> g_instance;  // main thread only

void Enqueue(std::function<void()> step) {
  Hub& h = hub();
  {
    std::lock_guard lock(h.mutex);
    if (!h.live) return;
    if (h.mainThread != std::this_thread::get_id()) {
      h.queue.push_back(std::move(step));
      h.queued.store(h.queue.size(), std::memory_order_release);
      return;
    }
  }
  step();
}

void Discard() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  h.live = false;
  h.mainThread = {};
  h.mainKnown.store(false);
  dropped.swap(h.queue);
  h.queued.store(0);
}

const engine::Registrar kRegister([] {
  engine::Register<MainThreadContext>("Assets.Transport.Utility.MainThreadContext");
});

}  // namespace

void MainThreadContext::Initialize() {
  if (!engine::Application::Get().isPlaying())
    throw std::logic_error(
        "MainThreadContext must be initialized on the main thread while the application is running");
  if (g_instance.get()) return;
  engine::SceneObject::Create("MainThreadContext")->AddComponent<MainThreadContext>();
}

MainThreadContext* MainThreadContext::Instance() { return g_instance.get(); }

void MainThreadContext::Post(std::function<void()> action) {
  if (action) Enqueue(std::move(action));
}

void MainThreadContext::Post(std::function<void(const std::any&)> callback, std::any state) {
  if (!callback) return;
  Enqueue([cb = std::move(callback), st = std::move(state)] { cb(st); });
}

size_t MainThreadContext::queuedCount() {
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  return h.queue.size();
}

void MainThreadContext::OnCreate() {
  if (g_instance.get() && g_instance.raw() != this) return;  // an extra component stays idle
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  Discard();
  std::lock_guard lock(hub().mutex);
  hub().live = true;
}

void MainThreadContext::OnUpdate() {
  if (g_instance.raw() != this) return;
  Hub& h = hub();
  if (!h.mainKnown.load(std::memory_order_acquire)) {
    std::lock_guard lock(h.mutex);
    if (h.mainThread == std::thread::id()) h.mainThread = std::this_thread::get_id();
    h.mainKnown.store(true, std::memory_order_release);
  }
  // Posts made while draining join this drain. A throw ends it (the engine logs the exception);
  // the rest wait for the next frame, in order.
  for (;;) {
    if (h.queued.load(std::memory_order_acquire) == 0) return;
    std::function<void()> step;
    {
      std::lock_guard lock(h.mutex);
      if (!h.live || h.queue.empty()) return;
      step = std::move(h.queue.front());
      h.queue.pop_front();
      h.queued.store(h.queue.size(), std::memory_order_release);
    }
    step();
  }
}

void MainThreadContext::OnDestroy() {
  if (g_instance.raw() != this) return;
  g_instance.Reset();
  Discard();
}

}  // namespace Assets::Transport::Utility
