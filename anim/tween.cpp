#include "anim/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>

#include "anim/tween_ext.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/rect.h"
#include "engine/scene/registry.h"

namespace UAnimation {

namespace {

// A step of the per-frame hook advances an unbound tween by this much at most.
constexpr float kMaxFrameStep = 0.03f;

struct ActionTypeTable {
  std::map<std::type_index, ActionTypes::Factory> byType;
  std::map<std::string, std::type_index, std::less<>> byName;
};
ActionTypeTable& Actions() {
  static ActionTypeTable table;
  return table;
}

const engine::Registrar kRegister([] { Tween::RegisterComponentType(); });

// Sanitizer builds take each tween from the heap, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Same-sized blocks on cache-line boundaries, handed out in address order from fresh chunks and
// reused newest first. Chunks are kept for the life of the process.
class BlockPool {
 public:
  explicit BlockPool(size_t size) : block_((size + 63) / 64 * 64) {}
  void* Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_) Grow();
    Free* b = free_;
    free_ = b->next;
    return b;
  }
  void Put(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* b = static_cast<Free*>(p);
    b->next = free_;
    free_ = b;
  }

 private:
  struct Free {
    Free* next;
  };
  static constexpr size_t kPerChunk = 64;
  void Grow() {
    auto* chunk = static_cast<unsigned char*>(::operator new(block_* kPerChunk, std::align_val_t(64)));
    for (size_t i = kPerChunk; i-- > 0;) {
      auto* b = reinterpret_cast<Free*>(chunk + i * block_);
      b->next = free_;
      free_ = b;
    }
  }
  const size_t block_;
  std::mutex mutex_;
  Free* free_ = nullptr;
};

BlockPool& TweenPool() {
  static BlockPool* pool = new BlockPool(sizeof(Tween));  // never freed: tweens may outlive statics
  return *pool;
}

}  // namespace

void* Tween::operator new(size_t size) {
  if (!kPooled || size != sizeof(Tween)) return ::operator new(size);
  return TweenPool().Get();
}

void Tween::operator delete(void* p, size_t size) {
  if (!kPooled || size != sizeof(Tween)) return ::operator delete(p);
  TweenPool().Put(p);
}

void ActionTypes::Add(std::string name, std::type_index type, Factory factory) {
  Actions().byType.insert_or_assign(type, factory);
  Actions().byName.insert_or_assign(std::move(name), type);
}

ActionTypes::Factory ActionTypes::Find(std::type_index type) {
  auto it = Actions().byType.find(type);
  return it == Actions().byType.end() ? nullptr : it->second;
}

const std::type_index* ActionTypes::FindType(std::string_view name) {
  auto it = Actions().byName.find(name);
  return it == Actions().byName.end() ? nullptr : &it->second;
}

Tween::Tween() { updateRun_ = &Tween::StepRun; }

bool TweenEvent::Invoke() {
  if (_fired) return false;
  _fired = true;
  if (_action) _action();
  return true;
}

void Tween::RegisterComponentType() {
  engine::Register<Tween>("UAnimation.Tween")
      .Base<GameLoopChild>()
      .Field("_seconds", &Tween::_seconds)
      .Field("_isRunning", &Tween::_isRunning)
      .Field("_currentTime", &Tween::_currentTime)
      .Field("_delaySeconds", &Tween::_delaySeconds)
      .Field("_isPlaySync", &Tween::_isPlaySync)
      .Field("_mode", &Tween::_mode)
      .Field("_ignoreSystemTimeScale", &Tween::_ignoreSystemTimeScale)
      .Field("_matrix", &Tween::_matrix)
      .Field("_enableMatrix", &Tween::_enableMatrix)
      .Field("_timeScale", &Tween::_timeScale)
      .Field("tweenFollowers", &Tween::tweenFollowers)
      .Field("_destroyWhenDisable", &Tween::_destroyWhenDisable)
      .Field("_locateToEndWhenDestroyed", &Tween::_locateToEndWhenDestroyed);
}

// ---- statics ----

Tween* Tween::Make(engine::SceneObject* o) { return o && !o->dying() ? o->AddComponent<Tween>() : nullptr; }

Tween* Tween::Make(engine::SceneObject* o, std::vector<engine::Ref<engine::SceneObject>> followers) {
  Tween* t = Make(o);
  if (t) t->tweenFollowers = std::move(followers);
  return t;
}

Tween* Tween::Make(engine::SceneObject* o, bool clearAll) {
  if (clearAll) RemoveAllAnimations(o);
  return Make(o);
}

void Tween::RemoveAllAnimations(engine::SceneObject* o) {
  if (!o) return;
  std::vector<Tween*> all;
  o->GetComponents<Tween>(all);
  for (Tween* t : all) t->Destroy();
}

std::vector<Tween*> Tween::GetAnimtions(engine::SceneObject* o) {
  std::vector<Tween*> all;
  if (o) o->GetComponents<Tween>(all);
  return all;
}

Tween* Tween::GetAnimation(engine::SceneObject* o) { return o ? o->GetComponent<Tween>() : nullptr; }

// ---- setters ----

Tween* Tween::Duration(float seconds) {
  _seconds = seconds > 0 ? seconds : 0;
  return this;
}
Tween* Tween::Ease(EaseFunction func) {
  _easeFunc = std::move(func);
  return this;
}
Tween* Tween::Delay(float seconds) {
  _delaySeconds = seconds;
  return this;
}
Tween* Tween::Mode(TweenMode mode) {
  _mode = mode;
  return this;
}
Tween* Tween::TimeScale(float timescale) {
  _timeScale = timescale;
  return this;
}
Tween* Tween::PlaySync(bool isSync) {
  _isPlaySync = isSync;
  return this;
}
Tween* Tween::IgnoreSystemTimeScale(bool enable) {
  _ignoreSystemTimeScale = enable;
  return this;
}
Tween* Tween::RemoveSelfWhenDisabled(bool shouldDestroy) {
  _destroyWhenDisable = shouldDestroy;
  return this;
}
Tween* Tween::LocateToEndWhenDestroyed(bool shouldLocateToEnd) {
  _locateToEndWhenDestroyed = shouldLocateToEnd;
  return this;
}
Tween* Tween::OnStart(Action onStart) {
  _onStart = MakeCallback(std::move(onStart));
  return this;
}
Tween* Tween::OnUpdate(FloatAction onUpdate) {
  _onUpdate = MakeCallback(std::move(onUpdate));
  _hasOnUpdate = _onUpdate != nullptr;
  return this;
}
Tween* Tween::OnCompleted(Action onComplete) {
  _onComplete = MakeCallback(std::move(onComplete));
  return this;
}
Tween* Tween::OnTweenDestroy(Action onDestroy) {
  _onDestroy = MakeCallback(std::move(onDestroy));
  return this;
}
Tween* Tween::OnTweenDisable(Action onDisable) {
  _onDisable = MakeCallback(std::move(onDisable));
  return this;
}

Tween* Tween::AddEvent(float t, Action action) {
  if (_eventWalks > 0)
    _addedEvents.emplace_back(t, std::move(action));
  else
    InsertEvent(TweenEvent(t, std::move(action)));
  return this;
}

void Tween::InsertEvent(TweenEvent event) {
  auto at = std::upper_bound(_eventList.begin(), _eventList.end(), event.time(),
                             [](float x, const TweenEvent& e) { return x < e.time(); });
  if (!event.fired()) {
    const float t = event.time();
    if (std::isnan(t)) {
      _unfiredLo = -std::numeric_limits<float>::infinity();
      _unfiredHi = std::numeric_limits<float>::infinity();
    } else if (_unfiredEvents == 0) {
      _unfiredLo = _unfiredHi = t;
    } else {
      _unfiredLo = std::min(_unfiredLo, t);
      _unfiredHi = std::max(_unfiredHi, t);
    }
    ++_unfiredEvents;
  }
  _eventList.insert(at, std::move(event));
}

void Tween::UpdateUnfiredSpan() {
  bool any = false;
  for (const TweenEvent& e : _eventList) {
    if (e.fired()) continue;
    const float t = e.time();
    if (std::isnan(t)) {
      _unfiredLo = -std::numeric_limits<float>::infinity();
      _unfiredHi = std::numeric_limits<float>::infinity();
      return;
    }
    _unfiredLo = any ? std::min(_unfiredLo, t) : t;
    _unfiredHi = any ? std::max(_unfiredHi, t) : t;
    any = true;
  }
}

Tween* Tween::SetMatrix(const engine::Matrix4x4& matrix) {
  _matrix = matrix;
  _enableMatrix = true;
  return this;
}

Tween* Tween::SetMatrixWorld() {
  if (engine::Transform* parent = transform()->parent()) {
    _matrix = parent->worldToLocalMatrix();
    _enableMatrix = true;
  }
  return this;
}

Tween* Tween::SetMatrixLocal() {
  _enableMatrix = false;
  _matrix = engine::Matrix4x4::identity();
  return this;
}

Tween* Tween::SetMatrixSpace(engine::Transform* space) {
  engine::Matrix4x4 m = space ? space->localToWorldMatrix() : engine::Matrix4x4::identity();
  if (engine::Transform* parent = transform()->parent()) m = parent->worldToLocalMatrix() * m;
  _matrix = m;
  _enableMatrix = true;
  return this;
}

Tween* Tween::Pause() {
  _isRunning = false;
  return this;
}
Tween* Tween::Resume() {
  _isRunning = true;
  return this;
}
Tween* Tween::SetNormalizedTime(float time) {
  ApplyTime(_seconds * time, false);
  return this;
}
Tween* Tween::SetCurrentTime(float time) {
  ApplyTime(time, false);
  return this;
}

Tween* Tween::Prepare() {
  const bool place = _delaySeconds == 0;
  for (size_t i = 0; i < _actionMap.size(); ++i) {
    IAction* a = _actionMap[i].action.get();
    a->Go();
    if (place && i < _actionMap.size()) a->Update(0, 0);
  }
  _currentTime = 0;
  return this;
}

Tween* Tween::Go(Action onComplete) {
  Prepare();
  if (onComplete) _onComplete = MakeCallback(std::move(onComplete));
  _isRunning = true;
  return this;
}

Tween* Tween::Go() {
  Prepare();
  _isRunning = true;
  return this;
}

Tween* Tween::GoInverse() {
  Prepare();
  _timeScale = -1;
  ApplyTime(_seconds, false);
  _isRunning = true;
  return this;
}

// ---- actions ----

IAction* Tween::GetAction(std::type_index type) {
  for (const ActionEntry& e : _actionMap)
    if (e.type == type) return e.action.get();
  ActionTypes::Factory make = ActionTypes::Find(type);
  return make ? Register(type, ActionPtr(make().release(), ActionDeleter{false})) : nullptr;
}

IAction* Tween::Register(std::type_index type, ActionPtr action) {
  if (!action) return nullptr;
  IAction* a = action.get();
  a->OnInit(this);
  _actionMap.push_back({type, std::move(action)});
  _actionCount = static_cast<uint32_t>(_actionMap.size());
  if (_actionCount == 1) {
    _firstAction = a;
    _firstIsValue = type == typeid(ValueTo);
  }
  _loneInline = _actionCount == 1 && static_cast<void*>(a) == _actionStore;
  return a;
}

void Tween::Destroy() { engine::Destroy(this); }

engine::UIRect* Tween::rectTransform() {
  if (!_rectTransform.get())
    _rectTransform = engine::Ref<engine::UIRect>(sceneObject()->GetComponent<engine::UIRect>());
  return _rectTransform.get();
}

// ---- time ----

#if defined(__GNUC__)
#define VELQO_TWEEN_INLINE [[gnu::always_inline]] inline
#else
#define VELQO_TWEEN_INLINE inline
#endif

float Tween::Normalized(float v) const {
  if (_seconds > 0) return v / _seconds;
  return v >= 0 ? 1.0f : 0.0f;
}

// The normalised time through the mode: clamped, wrapped, or back and forth.
VELQO_TWEEN_INLINE float Tween::Mapped(float n) const {
  switch (_mode) {
    case TweenMode::Loop:
      return n - std::floor(n);
    case TweenMode::PingPong: {
      const float r = n - 2 * std::floor(n / 2);
      return 1 - std::fabs(r - 1);
    }
    default:
      return std::clamp(n, 0.0f, 1.0f);
  }
}

// The step's own calls are inlined into the two per-frame entries, which keeps the call chain of a
// step short.
VELQO_TWEEN_INLINE void Tween::ApplyTimeInline(float v, bool stopWhenGone) {
  _currentTime = v;
  const float n = Normalized(v);
  const float trans = _easeFunc(Mapped(n));  // the time itself without a function
  uint32_t i = 0;
  if (_loneInline & _firstIsValue) {
    // Read from the store itself; the walk below takes any action the write registered.
    std::launder(reinterpret_cast<ValueTo*>(_actionStore))->Write(trans);
    if (stopWhenGone && gone()) return;
    i = 1;
  }
  for (; i < _actionCount; ++i) {
    IAction* a = i == 0 ? _firstAction : _actionMap[i].action.get();
    if (i == 0 && _firstIsValue)
      static_cast<ValueTo*>(a)->Write(trans);
    else
      a->Update(trans, n);
    if (stopWhenGone && gone()) return;
  }
}

void Tween::ApplyTime(float v, bool stopWhenGone) { ApplyTimeInline(v, stopWhenGone); }

VELQO_TWEEN_INLINE void Tween::Step(float delta) {
  if (!_isRunning || gone()) return;
  ++_stepDepth;
  try {
    StepBody(delta);
  } catch (...) {
    // The step ends where it stands; the tween keeps its state and the next step runs normally.
    engine::Console::CurrentException(this);
  }
  if (--_stepDepth == 0 && _retiredPending) FreeRetired();
}

void Tween::FreeRetired() {
  _retiredPending = false;
  auto actions = std::move(_retiredActions);
  auto events = std::move(_retiredEvents);
}

// The steady step: a started tween whose only action lives inside it and that has no per-update
// callback. The time, the mapping, the ease and the write; the rest of the step only when
// something in it may be due (the write's callback may have set a callback, added an action or an
// event, or changed the time or the mode). False, with nothing done, for any other tween.
VELQO_TWEEN_INLINE bool Tween::SteadyStep(float delta) {
  if (!_loneInline || _hasOnUpdate || !_isRunning || !(_delaySeconds < 0) || gone()) return false;
  ++_stepDepth;
  try {
    const float from = _currentTime;
    const float now = from + _timeScale * delta;
    _currentTime = now;
    const float n = Normalized(now);
    const float trans = _easeFunc(Mapped(n));
    if (_firstIsValue)
      std::launder(reinterpret_cast<ValueTo*>(_actionStore))->Write(trans);
    else
      _firstAction->Update(trans, n);
    // One test for whatever the write's callback may have changed about the step. Nothing can
    // have been retired without the tween being gone.
    if (!(gone() | _hasOnUpdate | (_actionCount != 1)) && !RestDue(from)) {
      --_stepDepth;
      return true;
    }
    SteadyTail(from, trans, n);
  } catch (...) {
    engine::Console::CurrentException(this);
  }
  if (--_stepDepth == 0 && _retiredPending) FreeRetired();
  return true;
}

// The steady step after a write whose callback destroyed the tween, set a per-update callback or
// added actions, or with something due: the actions the write added take the same time, then the
// rest of the step.
[[gnu::noinline]] void Tween::SteadyTail(float from, float trans, float n) {
  for (uint32_t i = 1; i < _actionCount && !gone(); ++i) _actionMap[i].action->Update(trans, n);
  if (!gone()) StepRest(from);
}

// Whether the rest of a step from `from` to the current time has anything to do, given no
// per-update callback: the same tests the rest makes.
VELQO_TWEEN_INLINE bool Tween::RestDue(float from) const {
  const float now = _currentTime;
  if (_unfiredEvents > 0 && !(std::max(from, now) < _unfiredLo || std::min(from, now) > _unfiredHi))
    return true;
  return _mode == TweenMode::Once && (_timeScale > 0 ? now >= _seconds : now <= 0);
}

VELQO_TWEEN_INLINE void Tween::StepBody(float delta) {
  // Each callback may destroy the tween (or its object): the rest of the step then leaves it be.
  auto fire = [this](const Callback<void()>& cb) {
    if (!cb) return true;
    Callback<void()> keep = cb;
    (*keep)();
    return !gone();
  };

  if (_delaySeconds >= 0) {
    _delaySeconds -= delta;
    if (_delaySeconds > 0) return;
    if (!fire(_onStart)) return;
    if (_isPlaySync && _seconds > 0) {
      const float s = GetSTime();
      if (_mode == TweenMode::PingPong)
        ApplyTime(std::fmod(s, 2 * _seconds), true);
      else if (_mode == TweenMode::Loop)
        ApplyTime(std::fmod(s, _seconds), true);
      if (gone()) return;
    }
  }

  const float from = _currentTime;
  ApplyTimeInline(from + _timeScale * delta, true);
  StepRest(from);
}

// What a step does after applying its time: the per-update callback, the events in the span from
// `from` to the current time, and the completion of a run in mode Once.
VELQO_TWEEN_INLINE void Tween::StepRest(float from) {
  // Each callback may destroy the tween (or its object): the rest of the step then leaves it be.
  auto fire = [this](const Callback<void()>& cb) {
    if (!cb) return true;
    Callback<void()> keep = cb;
    (*keep)();
    return !gone();
  };
  if (gone()) return;

  if (_hasOnUpdate) {
    Callback<void(float)> keep = _onUpdate;
    (*keep)(Normalized(_currentTime));
    if (gone()) return;
  }

  const float now = _currentTime;
  const float lo = std::min(from, now), hi = std::max(from, now);
  if (_unfiredEvents > 0 && !(hi < _unfiredLo || lo > _unfiredHi)) {
    ++_eventWalks;
    bool stopped = false, fired = false;
    for (size_t i = 0; i < _eventList.size(); ++i) {
      TweenEvent& e = _eventList[i];
      if (e.fired() || e.time() < lo || e.time() > hi) continue;
      --_unfiredEvents;
      fired = true;
      e.Invoke();
      if (gone()) {
        stopped = true;
        break;
      }
    }
    if (fired && !stopped) UpdateUnfiredSpan();
    if (--_eventWalks == 0 && !_addedEvents.empty()) {
      auto added = std::move(_addedEvents);
      _addedEvents.clear();
      if (!stopped)
        for (auto& e : added) InsertEvent(std::move(e));
    }
    if (stopped) return;
  }

  if (_mode != TweenMode::Once) return;
  const bool complete = _timeScale > 0 ? _currentTime >= _seconds : _currentTime <= 0;
  if (!complete) return;
  if (!fire(_onComplete)) return;
  for (size_t i = 0; i < _actionMap.size(); ++i) {
    _actionMap[i].action->OnComplete();
    if (gone()) return;
  }
  Destroy();
}

// ---- hooks ----

void Tween::LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) {
  (void)msDelta;
  (void)msTime;
  (void)sTime;
  Step(sDelta);
}

void Tween::OnUpdate() {
  if (IsGameLoopBinded()) return;
  const engine::Runtime* rt = engine::Runtime::TryGet();  // hooks run inside a runtime's frame
  if (!rt) return;
  const float frame = _ignoreSystemTimeScale ? rt->unscaledDeltaTime() : rt->deltaTime();
  Step(std::min(frame, kMaxFrameStep));
}

size_t Tween::StepRun(const std::vector<engine::Component*>& items, size_t i, size_t n) noexcept {
  // OnUpdate for each tween of the run; the frame's deltas stay the same through the frame.
  const engine::Runtime* rt = engine::Runtime::TryGet();
  if (!rt) return i + 1;
  const float scaled = std::min(rt->deltaTime(), kMaxFrameStep);
  const float unscaled = std::min(rt->unscaledDeltaTime(), kMaxFrameStep);
  constexpr size_t kAhead = 4;  // tweens whose step lines are fetched ahead of their step
  for (; i < n; ++i) {
    engine::Component* c = items[i];  // read again each time: a step may empty or add entries
    if (!c) continue;
    if (c->updateRun() != &Tween::StepRun) break;
    auto* t = static_cast<Tween*>(c);
#if defined(__GNUC__)
    // Neighbours are taken to be of this tween's kind. The step lines of the tween four ahead: for
    // a ValueTo first (inline, most often alone) the component's flags, the step fields and the
    // action's values; for other actions also the object pointer and the start of the inline
    // action, then the object and the transform of the tweens two and one ahead (their own lines
    // fetched by then). An empty entry or another class's component is only a wasted fetch; every
    // listed component is alive, with its object.
    const bool valueFirst = t->_firstIsValue;
    if (i + kAhead < n) {
      const auto ahead = reinterpret_cast<uintptr_t>(items[i + kAhead]);
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + 128));
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + 256));
      if (!valueFirst) {
        __builtin_prefetch(reinterpret_cast<const void*>(ahead));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + 192));
      }
    }
    if (!valueFirst) {
      if (i + 2 < n)
        if (const engine::Component* near = items[i + 2]) __builtin_prefetch(near->sceneObject());
      if (i + 1 < n)
        if (const engine::Component* next = items[i + 1])
          if (const engine::SceneObject* o = next->sceneObject()) __builtin_prefetch(o->transform());
    }
#endif
    if (t->IsGameLoopBinded()) continue;
    const float delta = t->_ignoreSystemTimeScale ? unscaled : scaled;
    if (!t->SteadyStep(delta)) t->Step(delta);
  }
  return i;
}

void Tween::OnDisable() {
  if (_onDisable) {
    Callback<void()> keep = _onDisable;
    (*keep)();
  }
  if (_destroyWhenDisable) Destroy();
}

void Tween::OnDestroy() {
  if (_onDestroy) {
    Callback<void()> keep = _onDestroy;
    (*keep)();
  }
  if (_locateToEndWhenDestroyed) ApplyTime(_seconds, false);
  if (_stepDepth > 0) {
    // A callback of this step destroyed the tween at once: keep what may still be running.
    for (auto& e : _actionMap) _retiredActions.push_back(std::move(e));
    _retiredEvents = std::move(_eventList);
    _retiredPending = true;
  }
  _unfiredEvents = 0;
  _eventList.clear();
  _addedEvents.clear();
  _actionMap.clear();
  _actionCount = 0;
  _firstAction = nullptr;
  _firstIsValue = false;
  _loneInline = false;
  _onComplete.reset();
}

}  // namespace UAnimation
