#include "core/game_main_thread.h"

#include <utility>

#include "core/main_thread_queue.h"
#include "engine/base/scene_object.h"

namespace {

velqo::MainThreadQueue& queue() {
  static auto* q = new velqo::MainThreadQueue();  // posts may come during exit
  return *q;
}

engine::Ref<GameMainThread> g_instance;  // main thread only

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

void GameMainThread::Post(std::function<void()> action) { queue().Post(std::move(action)); }

void GameMainThread::Post(std::function<void(const std::any&)> callback, std::any state) {
  if (!callback) return;
  queue().Post([cb = std::move(callback), st = std::move(state)] { cb(st); });
}

size_t GameMainThread::queuedCount() { return queue().size(); }

void GameMainThread::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  queue().Open();  // a new instance starts with an empty queue
}

void GameMainThread::OnUpdate() {
  queue().Drain();  // a throw ends it (the engine logs it); the rest wait for the next frame
}

void GameMainThread::OnDestroy() {
  if (g_instance.raw() != this) return;  // an extra component; the instance lives on
  g_instance.Reset();
  queue().Close();
}
