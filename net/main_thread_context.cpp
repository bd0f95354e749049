/*
 * Ties one process-wide action queue to the life of a single component. OnCreate claims the
 * instance slot and opens the queue, OnUpdate drains it, and OnDestroy clears the slot and closes
 * it. The static calls reach the queue directly, without touching the slot, which belongs to the
 * main thread.
 */
#include "net/main_thread_context.h"

#include <stdexcept>

#include "core/main_thread_queue.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"

namespace Assets::Transport::Utility {

namespace {

velqo::MainThreadQueue& queue() {
  static auto* q = new velqo::MainThreadQueue();  // network threads may post during exit
  return *q;
}

engine::Ref<MainThreadContext> g_instance;  // main thread only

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

void MainThreadContext::Post(std::function<void()> action) { queue().Post(std::move(action)); }

void MainThreadContext::Post(std::function<void(const std::any&)> callback, std::any state) {
  // Invoking an empty std::function would throw during the drain, so it is dropped here.
  if (!callback) return;
  // The closure owns both callback and state, keeping them alive until it runs.
  queue().Post([cb = std::move(callback), st = std::move(state)] { cb(st); });
}

size_t MainThreadContext::queuedCount() { return queue().size(); }

void MainThreadContext::OnCreate() {
  if (g_instance.get() && g_instance.raw() != this) return;  // an extra component stays idle
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  queue().Open();
}

void MainThreadContext::OnUpdate() {
  if (g_instance.raw() == this) queue().Drain();  // a throw ends it; the engine logs the exception
}

void MainThreadContext::OnDestroy() {
  // An idle extra component must not close the queue that the claimed instance still serves.
  if (g_instance.raw() != this) return;
  g_instance.Reset();
  queue().Close();
}

}  // namespace Assets::Transport::Utility
