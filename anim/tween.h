#pragma once
// The tween component: its own time in seconds, mapped through a mode and an easing function to a
// progress that its actions apply, one action per animated property.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "anim/ease.h"
#include "core/game_loop.h"
#include "engine/base/math.h"
#include "engine/base/object.h"

namespace engine {
class SceneObject;
class Transform;
class UIRect;
}  // namespace engine

namespace UAnimation {

class Tween;

enum class TweenMode : int32_t { Once = 0, Loop = 1, PingPong = 2, Clamp = 3 };

// A timed one-shot callback of a tween.
class TweenEvent {
 public:
  TweenEvent(float t, std::function<void()> action) : _t(t), _action(std::move(action)) {}
  float time() const { return _t; }
  bool fired() const { return _fired; }
  // False when fired already; otherwise marks it fired, then calls the action.
  bool Invoke();
  void Reset() { _fired = false; }

 private:
  float _t;
  std::function<void()> _action;
  bool _fired = false;
};

// Base of every action. The tween calls OnInit once at registration, Go at every start and Update
// whenever it applies a time.
class IAction {
 public:
  virtual void OnInit(Tween* tween) { tween_ = tween; }
  // A run in mode Once completed: the end state.
  virtual void OnComplete() { Update(1, 1); }
  // The tween starts: capture start values here.
  virtual void Go() {}
  // transTime: the eased progress; realTime: the raw normalised time, neither wrapped nor clamped.
  virtual void Update(float transTime, float realTime) {
    (void)transTime;
    (void)realTime;
  }
  virtual ~IAction() = default;

  Tween* tween() const { return tween_; }

 private:
  Tween* tween_ = nullptr;
};

// The concrete action types that GetAction can create by type or by name.
class ActionTypes {
 public:
  using Factory = std::unique_ptr<IAction> (*)();
  template <class T>
  static void Register(std::string name) {
    Add(std::move(name), typeid(T), [] { return std::unique_ptr<IAction>(new T()); });
  }
  static Factory Find(std::type_index type);
  // The C++ type of a registered name, or none.
  static const std::type_index* FindType(std::string_view name);

 private:
  static void Add(std::string name, std::type_index type, Factory factory);
};

class Tween final : public GameLoopChild {
 public:
  Tween();

  using Action = std::function<void()>;
  using FloatAction = std::function<void(float)>;

  // A new tween on the object (several may live on one object); none for no object.
  static Tween* Make(engine::SceneObject* o);
  static Tween* Make(engine::SceneObject* o, std::vector<engine::Ref<engine::SceneObject>> followers);
  static Tween* Make(engine::SceneObject* o, bool clearAll);
  static void RemoveAllAnimations(engine::SceneObject* o);
  static std::vector<Tween*> GetAnimtions(engine::SceneObject* o);
  static Tween* GetAnimation(engine::SceneObject* o);

  // Chained setters.
  Tween* Duration(float seconds);
  Tween* Ease(EaseFunction func);
  Tween* Delay(float seconds);
  Tween* Mode(TweenMode mode);
  Tween* TimeScale(float timescale);
  Tween* PlaySync(bool isSync);
  Tween* IgnoreSystemTimeScale(bool enable);
  Tween* RemoveSelfWhenDisabled(bool shouldDestroy);
  Tween* LocateToEndWhenDestroyed(bool shouldLocateToEnd);
  Tween* OnStart(Action onStart);
  Tween* OnUpdate(FloatAction onUpdate);
  Tween* OnCompleted(Action onComplete);
  Tween* OnTweenDestroy(Action onDestroy);
  Tween* OnTweenDisable(Action onDisable);
  // Kept in ascending time order; an event goes after those of the same time.
  Tween* AddEvent(float t, Action action);
  Tween* SetMatrix(const engine::Matrix4x4& matrix);
  Tween* SetMatrixWorld();
  Tween* SetMatrixLocal();
  Tween* SetMatrixSpace(engine::Transform* space);
  Tween* Pause();
  Tween* Resume();
  Tween* SetNormalizedTime(float time);
  Tween* SetCurrentTime(float time);
  Tween* Prepare();
  Tween* Go(Action onComplete);
  Tween* Go();
  Tween* GoInverse();

  // The action of that type, created and registered on first use; none for a type that is not a
  // registered action.
  IAction* GetAction(std::type_index type);
  template <class T>
  T* GetAction();

  void Destroy();

  bool isRunning() const { return _isRunning; }
  void set_isRunning(bool v) { _isRunning = v; }
  float currentTime() const { return _currentTime; }
  void set_currentTime(float v) { ApplyTime(v, false); }
  float normalizedTime() const { return Normalized(_currentTime); }
  void set_normalizedTime(float v) { ApplyTime(_seconds * v, false); }
  bool enableMatrix() const { return _enableMatrix; }
  const engine::Matrix4x4& matrix() const { return _matrix; }
  engine::UIRect* rectTransform();

  // Read-only views for callers and tests.
  float duration() const { return _seconds; }
  float delaySeconds() const { return _delaySeconds; }
  float timeScale() const { return _timeScale; }
  TweenMode mode() const { return _mode; }
  const EaseFunction& easeFunc() const { return _easeFunc; }
  size_t actionCount() const { return _actionMap.size(); }
  size_t eventCount() const { return _eventList.size(); }

  // One step of sDelta seconds; the other arguments are not used.
  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;

  // The per-frame hook of a run of tweens in the frame's list (see Component::UpdateRun).
  static size_t StepRun(const std::vector<engine::Component*>& items, size_t i, size_t n) noexcept;

  static void RegisterComponentType();

  // Tweens come from blocks of a shared pool, side by side in the order they are made, so that the
  // frame's walk over them reads memory in sequence.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

 protected:
  using GameLoopChild::OnStart;  // the hook, beside the chained setter of the same name
  void OnUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  template <class Sig>
  using Callback = std::shared_ptr<const std::function<Sig>>;
  // The first small action lives inside the tween, beside the fields a step reads.
  static constexpr size_t kInlineActionBytes = 96;
  static constexpr size_t kInlineActionAlign = alignof(void*);
  struct ActionDeleter {
    bool inlined = false;
    void operator()(IAction* a) const {
      if (inlined)
        a->~IAction();
      else
        delete a;
    }
  };
  using ActionPtr = std::unique_ptr<IAction, ActionDeleter>;
  struct ActionEntry {
    std::type_index type;
    ActionPtr action;
  };

  // v / T; with T = 0, 1 for v >= 0 and 0 below.
  float Normalized(float v) const;
  float Mapped(float n) const;
  // Sets the time and applies it to the actions; with stopWhenGone the walk ends once the tween
  // has been destroyed by an action.
  void ApplyTime(float v, bool stopWhenGone);
  void ApplyTimeInline(float v, bool stopWhenGone);
  void Step(float delta);
  void StepBody(float delta);
  void StepRest(float from);
  bool SteadyStep(float delta);
  void SteadyTail(float from, float trans, float n);
  bool RestDue(float from) const;
  void FreeRetired();
  IAction* Register(std::type_index type, ActionPtr action);
  template <class Sig>
  static Callback<Sig> MakeCallback(std::function<Sig> fn) {
    return fn ? std::make_shared<const std::function<Sig>>(std::move(fn)) : nullptr;
  }

  // The fields a step reads come first and end the cache line after the component's own hot line
  // (object, flags, run hook, loop); the first action lives inline from the next line on, its
  // values starting the line after, so that a step of a tween whose only action is a ValueTo reads
  // three lines. The registry keeps the stored fields in their own order.
  bool _isRunning = false;
  bool _ignoreSystemTimeScale = false;
  bool _retiredPending = false;  // _retiredActions or _retiredEvents hold something
  bool _firstIsValue = false;    // the first action is a ValueTo, called directly
  bool _loneInline = false;      // the only action lives in _actionStore
  bool _hasOnUpdate = false;     // _onUpdate is set
  // Steps in progress on this tween.
  int16_t _stepDepth = 0;
  TweenMode _mode = TweenMode::Once;
  float _seconds = 1;
  float _currentTime = 0;
  float _delaySeconds = 0;
  float _timeScale = 1;
  int _unfiredEvents = 0;  // the walk is skipped once every event has fired
  // The least and greatest time of the unfired events (the whole line when one is NaN): a step
  // whose span misses them skips the walk.
  float _unfiredLo = 0;
  float _unfiredHi = 0;
  EaseFunction _easeFunc;  // its free function last in the step's line
  Callback<void(float)> _onUpdate;
  IAction* _firstAction = nullptr;  // _actionMap[0]'s action, read without the map's storage
  uint32_t _actionCount = 0;        // _actionMap.size()
  // Events added while the event list is walked: they join it after the walk, so that the event
  // whose action runs never moves.
  int16_t _eventWalks = 0;
  bool _isPlaySync = false;
  bool _enableMatrix = false;
  alignas(kInlineActionAlign) unsigned char _actionStore[kInlineActionBytes];
  bool _actionStoreUsed = false;
  bool _destroyWhenDisable = false;
  bool _locateToEndWhenDestroyed = false;
  // The actions in registration order, one per type: the map and the order list in one.
  std::vector<ActionEntry> _actionMap;
  std::vector<TweenEvent> _eventList;
  Callback<void()> _onStart;
  Callback<void()> _onComplete;
  // What a destruction inside a step let go of: freed when the outermost step ends, since a
  // callback of theirs may still be running.
  std::vector<ActionEntry> _retiredActions;
  std::vector<TweenEvent> _retiredEvents;
  std::vector<TweenEvent> _addedEvents;
  Callback<void()> _onDestroy;
  Callback<void()> _onDisable;
  engine::Matrix4x4 _matrix;
  engine::Ref<engine::UIRect> _rectTransform;

  // Destroyed, or destroy requested: the component's own flag, no liveness block read.
  bool gone() const { return dying(); }
  void InsertEvent(TweenEvent event);
  // Recomputes _unfiredLo and _unfiredHi from the event list.
  void UpdateUnfiredSpan();

 public:
  // Objects that receive the same scale as the tween's object.
  std::vector<engine::Ref<engine::SceneObject>> tweenFollowers;
};

template <class T>
T* Tween::GetAction() {
  for (const ActionEntry& e : _actionMap)
    if (e.type == typeid(T)) return static_cast<T*>(e.action.get());
  if constexpr (sizeof(T) <= kInlineActionBytes && alignof(T) <= kInlineActionAlign) {
    if (!_actionStoreUsed) {
      _actionStoreUsed = true;
      return static_cast<T*>(Register(typeid(T), ActionPtr(new (_actionStore) T(), ActionDeleter{true})));
    }
  }
  return static_cast<T*>(Register(typeid(T), ActionPtr(new T(), ActionDeleter{false})));
}

}  // namespace UAnimation
