#pragma once
// The frame driver. One frame, in this order:
//   advance clocks -> input sampling -> first-frame hooks -> fixed steps -> per-frame hooks ->
//   routines resumed (next frame, seconds, wait objects, delayed calls) -> late per-frame hooks ->
//   rendering notices -> end-of-frame routines -> GUI hooks -> deferred destroys ->
//   structural changes (requested scene loads and the like) -> freeing of destroyed objects.
// Tests drive a manual clock with Step(ms); the app drives real time with RunFrame().
//
// The structural-change point comes after every hook walk of the frame: end-of-frame phase hooks,
// then the AtEndOfFrame actions in the order they were requested (scene loads and unloads, steps
// of asynchronous scene operations, asynchronous instantiates), then the destroys those requested.
// An action requested while the point runs (from a hook that a scene load triggers, say) waits for
// the next frame's point, so a structural change never lands inside a hook walk.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/routine.h"
#include "engine/base/scene_object.h"

namespace engine {

class SceneManager;
class Template;

class Scene {
 public:
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }
  bool isLoaded() const { return loaded_; }
  // Root objects in order; includes objects whose destroy is pending.
  const std::vector<SceneObject*>& roots() const { return roots_; }
  int handle() const { return handle_; }

 private:
  friend class Runtime;
  friend class SceneObject;
  friend class Transform;
  friend void KeepAcrossLoads(SceneObject*);
  Scene(std::string name, int buildIndex, int handle)
      : name_(std::move(name)), buildIndex_(buildIndex), handle_(handle) {}
  void RemoveRoot(SceneObject* o);

  std::string name_;
  int buildIndex_;
  int handle_;
  bool loaded_ = true;
  bool unloading_ = false;
  std::vector<SceneObject*> roots_;
};

enum class Phase { Input, Render, EndOfFrame, Count };

class Runtime {
 public:
  struct Options {
    bool manualClock = true;
    double fixedDeltaTime = 0.02;
  };
  Runtime();
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of this process (one at a time).
  static Runtime& Get();
  static Runtime* TryGet() { return current_; }

  // Manual clock: advance real time by ms, then run one frame.
  void Step(double ms);
  // Manual clock: advance without a frame (an idle gap).
  void AdvanceClock(double ms);
  // Real clock: run one frame at the current time.
  void RunFrame();
  bool inFrame() const { return inFrame_; }

  // ---- clocks ----
  double realtimeSinceStartup() const;   // seconds, live on the real clock
  double time() const { return time_; }  // scaled game time at this frame
  float deltaTime() const { return deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  double unscaledTime() const { return frameRealTime_; }
  float timeScale() const { return timeScale_; }
  void set_timeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  double fixedDeltaTime() const { return fixedDeltaTime_; }
  void set_fixedDeltaTime(double s) { fixedDeltaTime_ = s > 0 ? s : fixedDeltaTime_; }
  uint64_t frameCount() const { return frame_; }
  // Milliseconds since start-up as a wrapping signed 32-bit counter.
  int32_t tickCount() const;
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // ---- scenes ----
  Scene* activeScene() const { return activeScene_; }
  void SetActiveScene(Scene* scene) {
    if (scene && scene->loaded_) activeScene_ = scene;
  }
  // Loaded scenes in load order, not counting the keep-across-loads scene.
  const std::vector<std::unique_ptr<Scene>>& scenes() const { return scenes_; }
  Scene* keptScene() const { return kept_.get(); }
  // A new, empty loaded scene; it becomes the active one when there is none.
  Scene* CreateScene(std::string name, int buildIndex = -1);
  // Destroys every object of the scene at once (hooks run), raises the scene-unloaded notice and
  // forgets the scene. The scene manager's loads and unloads call this at the structural point.
  void UnloadScene(Scene* scene);
  // Build list, scene loads and notices.
  SceneManager& sceneManager();

  // ---- services of later layers ----
  // Called once per frame in the given phase, in registration order; returns an id for removal.
  int AddPhaseHook(Phase phase, std::function<void()> fn);
  void RemovePhaseHook(int id);
  // Runs fn at the structural-change point of this frame (or of the next frame when called
  // outside a frame or while the point runs), after deferred destroys.
  void AtEndOfFrame(std::function<void()> fn);
  // Runs fn at the structural-change point of the first frame that starts after this call.
  void AtNextFrameEnd(std::function<void()> fn);

  // ---- application notices ----
  void SendAppFocus(bool focused);
  void SendAppPause(bool paused);
  void SendLowMemory();
  // Sends the quit notice once and raises quitRequested().
  void Quit();
  bool quitRequested() const { return quitRequested_; }

  Scheduler& scheduler() { return scheduler_; }

  // A machine service of this runtime (input, folders, preferences...), made on first use and
  // destroyed with the runtime after every object is gone, newest first.
  template <class T>
  T& Service() {
    static const char key = 0;
    for (auto& s : services_)
      if (s.key == &key) return *static_cast<T*>(s.ptr.get());
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    services_.push_back({&key, std::unique_ptr<void, void (*)(void*)>(
                                   owned.release(), [](void* p) { delete static_cast<T*>(p); })});
    return *raw;
  }

  // Every loaded scene's roots, kept scene last; for queries.
  template <class F>
  bool ForEachRoot(F&& f) const;
  // Live scene objects, not counting the contents of loaded templates.
  size_t objectCount() const;

 private:
  friend class SceneObject;
  friend class Component;
  friend class Transform;
  friend void Destroy(Object*, float);
  friend void DestroyImmediate(Object*);
  friend void KeepAcrossLoads(SceneObject*);
  friend class Template;

  struct HookList {
    std::vector<Component*> items;
    size_t holes = 0;
    int walking = 0;
  };
  struct Invocation {
    Ref<Component> owner;
    std::string name;
    double due;
    float repeat;
    std::function<void()> fn;
    bool cancelled = false;
  };
  struct DelayedDestroy {
    Ref<Object> target;
    double due;
  };

  void Frame();
  void RunStarts();
  template <class Call>
  void Dispatch(int list, Call call);
  void RunInvocations();
  void RunPhase(Phase phase);
  void ProcessDeferred();
  void RunAfter(uint64_t frame, std::function<void()> fn);
  // An inactive root outside every scene, for a template's contents: no hook runs under it and no
  // query or scene load sees it.
  SceneObject* CreateDormantRoot(std::string name);

  // Lifecycle machinery.
  void Register(SceneObject* o);
  void Refresh(Component* c);
  void EnsureCreated(Component* c);
  void List(Component* c);
  void Unlist(Component* c);
  void MarkDying(SceneObject* o);
  void MarkDying(Component* c);
  void Teardown(SceneObject* o);
  void Teardown(Component* c, bool detach);
  void RequestDestroy(Object* obj, bool immediate);
  template <class F>
  void CallHook(Component* c, F&& f) {
    try {
      f();
    } catch (...) {
      LogHookException(c);
    }
  }
  static void LogHookException(Component* c);

  static Runtime* current_;
  Options options_;
  std::thread::id mainThread_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<int64_t> manualNowNs_{0};  // whole nanoseconds, so sums of steps stay exact
  double frameRealTime_ = 0;
  double time_ = 0;
  double fixedAccumulator_ = 0;
  double fixedDeltaTime_;
  float deltaTime_ = 0;
  float unscaledDeltaTime_ = 0;
  float timeScale_ = 1;
  uint64_t frame_ = 0;
  bool inFrame_ = false;
  bool quitRequested_ = false;
  bool shuttingDown_ = false;

  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> kept_;
  std::unique_ptr<Scene> dormant_;  // template contents
  Scene* activeScene_ = nullptr;
  int nextSceneHandle_ = 1;
  std::unique_ptr<SceneManager> sceneManager_;

  std::vector<std::unique_ptr<SceneObject>> objects_;  // every live scene object
  HookList lists_[kHookListCount];
  std::vector<Component*> starts_;
  std::vector<Object*> deferred_;  // scene objects and components awaiting teardown
  std::vector<DelayedDestroy> delayedDestroys_;
  std::vector<std::unique_ptr<Object>> graveyard_;  // torn down, freed after the frame
  std::vector<Invocation> invocations_;
  std::vector<std::function<void()>> endOfFrame_;
  struct PhaseHook {
    int id;
    Phase phase;
    std::function<void()> fn;
  };
  std::vector<PhaseHook> phaseHooks_;
  int nextHookId_ = 1;
  Scheduler scheduler_;
  struct ServiceSlot {
    const void* key;
    std::unique_ptr<void, void (*)(void*)> ptr;
  };
  std::vector<ServiceSlot> services_;
};

template <class F>
bool Runtime::ForEachRoot(F&& f) const {
  for (const auto& s : scenes_)
    for (size_t i = 0; i < s->roots_.size(); ++i)
      if (f(s->roots_[i])) return true;
  for (size_t i = 0; i < kept_->roots_.size(); ++i)
    if (f(kept_->roots_[i])) return true;
  return false;
}

template <class F>
void SceneObject::ForEachEnabled(F&& f) {
  if (dying_) return;
  // A snapshot, so a hook may change the list; on the stack for the usual few components.
  Component* onStack[16];
  std::vector<Component*> onHeap;
  Component** snapshot = onStack;
  if (components_.size() > std::size(onStack)) {
    onHeap.resize(components_.size());
    snapshot = onHeap.data();
  }
  size_t n = 0;
  for (auto& c : components_)
    if (c->hookEnabled_) snapshot[n++] = c.get();
  for (size_t i = 0; i < n; ++i) {
    Component* c = snapshot[i];
    if (c->hookEnabled_ && !c->dying_) Runtime::Get().CallHook(c, [&] { f(c); });
  }
}

}  // namespace engine
