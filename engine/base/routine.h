#pragma once
// Staged routines: C++20 coroutines resumed by the frame driver.
//
//   engine::Routine Blink(Thing* t) {
//     for (;;) { t->Toggle(); co_await engine::WaitSeconds(0.5f); }
//   }
//   component->StartRoutine(Blink(this));
//
// A Routine is a shared owner of its coroutine frame; the frame lives while any Routine copy (or
// the scheduler, while it runs) holds it. A routine stopped before its end keeps its place and
// resumes after its last wait when started again.
#include <coroutine>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/object.h"

namespace engine {

class Component;
class Runtime;
class Scheduler;

// Anything a routine can wait on by polling: it resumes once keepWaiting() is false.
class WaitObject {
 public:
  virtual ~WaitObject() = default;
  virtual bool keepWaiting() = 0;
};

struct NextFrame {};
struct EndOfFrame {};
struct WaitSeconds {
  float seconds;  // scaled game time
};
struct WaitRealSeconds {
  float seconds;  // real time
};

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  enum class State : uint8_t { Created, Running, Stopped, Done };

  Routine() = default;
  Routine(const Routine& o);
  Routine(Routine&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Routine& operator=(Routine o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Routine();

  explicit operator bool() const { return p_ != nullptr; }
  State state() const;
  bool done() const { return state() == State::Done; }
  bool running() const { return state() == State::Running; }
  // The component it runs on, or none.
  Component* owner() const;

  friend bool operator==(const Routine& a, const Routine& b) { return a.p_ == b.p_; }

 private:
  friend class Scheduler;
  friend struct promise_type;
  friend class RoutineRef;
  // Shared with weak handles; cleared when the coroutine frame goes.
  struct Link {
    promise_type* p = nullptr;
  };
  explicit Routine(promise_type* p);
  static void Release(promise_type* p);
  promise_type* p_ = nullptr;
};

// How a suspended routine waits.
enum class WaitKind : uint8_t { None, NextFrame, GameSeconds, RealSeconds, EndOfFrame, Object, Routine };

struct Routine::promise_type {
  uint32_t refs = 0;
  State state = State::Created;
  bool executing = false;
  WaitKind wait = WaitKind::None;
  int32_t slot = -1;       // index in the scheduler's list while scheduled
  uint64_t waitFrame = 0;  // frame count when the wait began
  double waitUntil = 0;    // target time for the timed waits
  std::shared_ptr<WaitObject> waitObject;
  Routine waitRoutine;
  Ref<Component> owner;
  Component* ownerPtr = nullptr;  // for bookkeeping while the owner is being destroyed
  Scheduler* scheduler = nullptr;
  std::shared_ptr<Link> link;  // made by the first weak handle

  promise_type() = default;
  promise_type(const promise_type&) = delete;
  promise_type& operator=(const promise_type&) = delete;
  ~promise_type() {
    if (link) link->p = nullptr;
  }

  Routine get_return_object() { return Routine(this); }
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    void await_suspend(Handle) noexcept {}
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept;
  void return_void() {}
  void unhandled_exception();

  struct Suspend {
    promise_type* p;
    bool ready;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(Handle) noexcept;
    void await_resume() const noexcept {}
  };
  Suspend await_transform(NextFrame);
  Suspend await_transform(EndOfFrame);
  Suspend await_transform(WaitSeconds w);
  Suspend await_transform(WaitRealSeconds w);
  Suspend await_transform(std::shared_ptr<WaitObject> w);
  template <class T>
  Suspend await_transform(const std::shared_ptr<T>& w) requires std::is_base_of_v<WaitObject, T> {
    return await_transform(std::static_pointer_cast<WaitObject>(w));
  }
  Suspend await_transform(const Routine& r);
  Suspend await_transform(Routine&& r) { return await_transform(static_cast<const Routine&>(r)); }
};

// A weak handle of a routine: it does not keep the routine alive. Once the routine has ended, or
// was stopped and nobody holds it any more (so it can never resume), the handle reads as done.
class RoutineRef {
 public:
  RoutineRef() = default;
  explicit RoutineRef(const Routine& r);

  // The routine, or none once it is gone.
  Routine Lock() const;
  bool running() const;
  bool done() const;
  Component* owner() const;
  // Stops it through its owner, as Component::StopRoutine does; nothing when it does not run.
  void Stop() const;

  friend bool operator==(const RoutineRef& a, const RoutineRef& b) { return a.link_ == b.link_; }

 private:
  std::shared_ptr<Routine::Link> link_;
};

// Runs the routines of one runtime, in the order they were started.
class Scheduler {
 public:
  ~Scheduler();
  // Runs the first segment (or, for a stopped routine, what follows its last wait) at once.
  void Start(Component* owner, const Routine& r);
  void Stop(const Routine& r);
  void StopAll(Component* owner);
  // Routines phase: resumes every routine whose wait (other than end of frame) is over.
  void ResumeDue(uint64_t frame, double gameTime, double realTime);
  // End-of-frame phase: resumes the routines that waited for it before the phase began.
  void ResumeEndOfFrame();
  size_t Count() const { return list_.size() - holes_; }

 private:
  friend struct Routine::promise_type;
  void Schedule(Routine::promise_type* p);
  void Unschedule(Routine::promise_type* p);
  void Resume(Routine::promise_type* p);
  void Compact();
  template <class Due>
  void Walk(Due due);

  std::vector<Routine::promise_type*> list_;
  size_t holes_ = 0;
  int walking_ = 0;
  uint64_t eofEpoch_ = 1;
};

}  // namespace engine
