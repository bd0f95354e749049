#pragma once
// Components: behaviour attached to scene objects, called by the frame driver through hooks.
//
// Lifecycle rules (all synchronous and re-entrant; a throwing hook is logged as an exception and the
// other hooks still run):
// - OnCreate runs once: inside AddComponent when the object is active in the hierarchy, otherwise at
//   the object's first activation. OnDestroy runs only for components whose OnCreate ran.
// - OnEnable / OnDisable run whenever "created, enabled and active in the hierarchy" changes, inside
//   the call that changed it (SetActive, set_enabled, SetParent, AddComponent, destroy).
// - OnStart runs before the first per-frame hook, in the first-frame phase of the first frame the
//   component is enabled.
// - Per-frame hooks run only for enabled components of active objects, and only the hooks a class
//   overrides are dispatched.
// - Object and application notices (visibility, contact, overlap, focus, pause, quit...) reach the
//   components that are enabled on active objects.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/object.h"
#include "engine/base/routine.h"

namespace engine {

class SceneObject;
class Transform;
class Runtime;
class RenderTexture;

enum HookBit : uint8_t { kHookUpdate = 1, kHookLateUpdate = 2, kHookFixedUpdate = 4, kHookGui = 8 };
inline constexpr int kHookListCount = 4;

class Component : public Object {
 public:
  Component();
  ~Component() override;

  SceneObject* sceneObject() const { return object_; }
  Transform* transform() const;
  const std::string& tag() const;

  // Components without an enabled switch (the transform) ignore set_enabled.
  bool enabled() const { return enabled_; }
  void set_enabled(bool value);
  // Enabled on an object active in the hierarchy, as the hooks have seen it: false inside
  // OnCreate, true from OnEnable until OnDisable.
  bool isActiveAndEnabled() const;
  // Whether its object is active in the hierarchy (kept beside the component for hot loops).
  bool objectActive() const { return objectActive_; }
  // Destroy requested (handles read none from then on); read without the liveness block.
  bool dying() const { return dying_; }

  // Staged routines run on this component's object. Starting on an inactive object is refused
  // (logged, the routine stays as it was). A routine stops when the object is deactivated or
  // destroyed; started again it resumes after its last wait.
  Routine StartRoutine(Routine routine);
  void StopRoutine(const Routine& routine);
  void StopAllRoutines();

  // A delayed call under a name, on scaled game time; it survives deactivation (it is not a
  // routine) and is dropped with the component. A repeat interval above 0 calls it again and again.
  void Invoke(std::string name, float seconds, std::function<void()> fn, float repeat = 0);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;

  template <class T>
  T* GetComponent() const;

  // Which per-frame hooks T overrides; computed at compile time for AddComponent.
  template <class T>
  static constexpr uint8_t HookMaskOf();

  // A class may take the per-frame hook of a run of its listed instances in one call, in list
  // order: given the per-frame list and the index of its first entry, it steps entries while they
  // are empty or of its run, and returns the index of the first entry it left (another class's, or
  // n). Entries emptied or added during the call are read as they stand, as the frame's walk reads
  // them. It must not throw and must do for each entry exactly what OnUpdate would.
  using UpdateRun = size_t (*)(const std::vector<Component*>& items, size_t i, size_t n);
  UpdateRun updateRun() const { return updateRun_; }

  // Changes whenever any object's components (attached, destroyed, enabled or not), children or
  // active state change; what a cache found on objects holds while it is unchanged.
  static uint64_t structureVersion() { return structureVersion_.load(std::memory_order_relaxed); }

 protected:
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnFixedUpdate() {}
  virtual void OnGui() {}
  virtual void OnDestroy() {}

  virtual void OnAppQuit() {}
  virtual void OnAppFocus(bool /*focused*/) {}
  virtual void OnAppPause(bool /*paused*/) {}
  virtual void OnLowMemory() {}

  virtual void OnVisible() {}
  virtual void OnInvisible() {}
  virtual void OnContactBegin(SceneObject* /*other*/) {}
  virtual void OnContactEnd(SceneObject* /*other*/) {}
  virtual void OnOverlapBegin(SceneObject* /*other*/) {}
  virtual void OnOverlapEnd(SceneObject* /*other*/) {}
  virtual void OnContactBegin2D(SceneObject* /*other*/) {}
  virtual void OnContactEnd2D(SceneObject* /*other*/) {}
  virtual void OnOverlapBegin2D(SceneObject* /*other*/) {}
  virtual void OnOverlapEnd2D(SceneObject* /*other*/) {}
  virtual void OnParentChanged() {}
  virtual void OnChildrenChanged() {}
  virtual void OnRectSizeChanged() {}
  virtual void OnParticleStopped() {}
  virtual void OnRenderImage(RenderTexture* /*source*/, RenderTexture* /*destination*/) {}

  // The transform keeps its switch fixed on.
  virtual bool HasEnabledSwitch() const { return true; }

 private:
  friend class SceneObject;
  friend class Runtime;
  friend class Transform;
  friend class Scheduler;
  friend struct Hooks;

  static void StructureChanged() { structureVersion_.fetch_add(1, std::memory_order_relaxed); }
  static inline std::atomic<uint64_t> structureVersion_{1};

  // The list slots first: the object pointer, the flags and the run hook then share one cache
  // line, the one a per-frame walk reads.
  int32_t slot_[kHookListCount] = {-1, -1, -1, -1};
  int32_t startSlot_ = -1;
  uint32_t routineCount_ = 0;
  SceneObject* object_ = nullptr;
  uint8_t hooks_ = 0;
  bool enabled_ = true;
  bool objectActive_ = false;
  bool created_ = false;
  bool hookEnabled_ = false;  // OnEnable ran and OnDisable has not since
  bool started_ = false;
  bool dying_ = false;      // destroy requested; handles read none
  bool destroyed_ = false;  // destruction hooks ran

 protected:
  // Set by the constructor of a class that steps its instances in runs. Declared last, beside the
  // flags a run reads, so that a run reads one cache line of each component's own fields.
  UpdateRun updateRun_ = nullptr;
};

template <class T>
constexpr uint8_t Component::HookMaskOf() {
  // A hook counts as overridden when T (or a class between) declares it, or when it cannot be named
  // from here (a private override).
  auto overrides = []<class P>(P) { return !std::is_same_v<P, void (Component::*)()>; };
  uint8_t m = 0;
  if constexpr (requires { &T::OnUpdate; }) {
    if (overrides(&T::OnUpdate)) m |= kHookUpdate;
  } else {
    m |= kHookUpdate;
  }
  if constexpr (requires { &T::OnLateUpdate; }) {
    if (overrides(&T::OnLateUpdate)) m |= kHookLateUpdate;
  } else {
    m |= kHookLateUpdate;
  }
  if constexpr (requires { &T::OnFixedUpdate; }) {
    if (overrides(&T::OnFixedUpdate)) m |= kHookFixedUpdate;
  } else {
    m |= kHookFixedUpdate;
  }
  if constexpr (requires { &T::OnGui; }) {
    if (overrides(&T::OnGui)) m |= kHookGui;
  } else {
    m |= kHookGui;
  }
  return m;
}

}  // namespace engine
