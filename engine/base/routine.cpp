/*
 * Drives coroutines from frame to frame. Start lists a routine and runs it to its first wait; each
 * co_await goes through an await_transform that records in the promise what to wait for, and
 * ResumeDue or ResumeEndOfFrame later walks the list and resumes those whose wait is over. Frames
 * are reference counted by Routine copies and by the scheduler's list, while RoutineRef sees them
 * only through a shared link. Stopping or finishing leaves a hole in the list, which a later walk
 * compacts.
 */
#include "engine/base/routine.h"

#include "engine/base/component.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

using P = Routine::promise_type;

Routine::Routine(promise_type* p) : p_(p) { ++p->refs; }
Routine::Routine(const Routine& o) : p_(o.p_) {
  if (p_) ++p_->refs;
}
Routine::~Routine() {
  if (p_) Release(p_);
}
void Routine::Release(promise_type* p) {
  // Destroying the frame also destroys its promise, whose destructor clears the link so that weak
  // handles read as done.
  if (--p->refs == 0) Handle::from_promise(*p).destroy();
}

Routine::State Routine::state() const { return p_ ? p_->state : State::Done; }
Component* Routine::owner() const { return p_ ? p_->owner.get() : nullptr; }

RoutineRef::RoutineRef(const Routine& r) {
  if (!r.p_) return;
  // One link serves all weak handles of a routine, which lets them compare equal by link.
  if (!r.p_->link) {
    r.p_->link = std::make_shared<Routine::Link>();
    r.p_->link->p = r.p_;
  }
  link_ = r.p_->link;
}

Routine RoutineRef::Lock() const {
  if (!link_ || !link_->p) return {};
  return Routine(link_->p);
}

bool RoutineRef::running() const { return Lock().running(); }
bool RoutineRef::done() const { return Lock().done(); }
Component* RoutineRef::owner() const { return Lock().owner(); }

void RoutineRef::Stop() const {
  Routine r = Lock();
  if (!r.running()) return;
  if (Component* o = r.owner()) o->StopRoutine(r);
}

P::Final P::final_suspend() noexcept {
  state = State::Done;
  // Drops the list's reference while the coroutine is still on the stack; the copy held in Resume
  // keeps the frame alive. The slot is already -1 if the routine was stopped during this segment.
  if (slot >= 0) scheduler->Unschedule(this);
  return {};
}

// Logs without rethrowing, so the coroutine goes on to final_suspend and ends as Done.
void P::unhandled_exception() { Console::CurrentException(owner.get()); }

void P::Suspend::await_suspend(Handle) noexcept {}

P::Suspend P::await_transform(NextFrame) {
  wait = WaitKind::NextFrame;
  // ResumeDue wants a later frame than this one, so a wait never ends in the frame it began. The
  // timed waits record it too, so even WaitSeconds(0) takes a frame.
  waitFrame = Runtime::Get().frameCount();
  return {this, false};
}

P::Suspend P::await_transform(EndOfFrame) {
  wait = WaitKind::EndOfFrame;
  waitFrame = scheduler ? scheduler->eofEpoch_ : 0;
  return {this, false};
}

P::Suspend P::await_transform(WaitSeconds w) {
  Runtime& rt = Runtime::Get();
  wait = WaitKind::GameSeconds;
  waitFrame = rt.frameCount();
  waitUntil = rt.time() + w.seconds;
  return {this, false};
}

P::Suspend P::await_transform(WaitRealSeconds w) {
  Runtime& rt = Runtime::Get();
  wait = WaitKind::RealSeconds;
  waitFrame = rt.frameCount();
  waitUntil = rt.unscaledTime() + w.seconds;
  return {this, false};
}

P::Suspend P::await_transform(std::shared_ptr<WaitObject> w) {
  // Ready means no suspension: the routine carries on at once.
  if (!w || !w->keepWaiting()) return {this, true};
  wait = WaitKind::Object;
  waitObject = std::move(w);
  return {this, false};
}

P::Suspend P::await_transform(const Routine& r) {
  // Waiting on itself could never end, so that continues at once, as does waiting on a routine
  // that is not running.
  if (!r.running() || r.p_ == this) return {this, true};
  wait = WaitKind::Routine;
  waitRoutine = r;
  return {this, false};
}

Scheduler::~Scheduler() {
  std::vector<P*> list;
  list.swap(list_);
  // A frame that some Routine still holds lives on as Stopped; the others are destroyed here.
  for (P* p : list) {
    if (!p) continue;
    p->slot = -1;
    p->state = Routine::State::Stopped;
    Routine::Release(p);
  }
}

void Scheduler::Start(Component* owner, const Routine& r) {
  P* p = r.p_;
  // Only Created and Stopped routines go on; a stopped one continues after its last wait.
  if (!p || p->state == Routine::State::Done || p->state == Routine::State::Running) return;
  if (!owner || !owner->alive() || !owner->sceneObject()->activeInHierarchy()) {
    Console::Error("Routine not started: its object '" +
                       (owner ? owner->sceneObject()->name() : std::string()) + "' is inactive",
                   owner);
    return;
  }
  p->owner = owner;
  p->ownerPtr = owner;
  p->scheduler = this;
  p->state = Routine::State::Running;
  // Listed before it runs, because the first segment may already finish or stop the routine, and
  // both take it out by its slot.
  Schedule(p);
  Resume(p);
}

void Scheduler::Stop(const Routine& r) {
  P* p = r.p_;
  if (!p || p->state != Routine::State::Running || p->scheduler != this) return;
  // A routine that stops itself still runs on to its next wait or its end.
  p->state = Routine::State::Stopped;
  if (p->slot >= 0) Unschedule(p);
}

void Scheduler::StopAll(Component* owner) {
  for (size_t i = 0; i < list_.size() && owner->routineCount_ > 0; ++i) {
    P* p = list_[i];
    // Compares the raw pointer, since the weak owner reads as none once the component is marked
    // dead.
    if (p && p->ownerPtr == owner) {
      // Set before Unschedule, which may free p.
      p->state = Routine::State::Stopped;
      Unschedule(p);
    }
  }
}

void Scheduler::Schedule(P* p) {
  p->slot = static_cast<int32_t>(list_.size());
  list_.push_back(p);
  ++p->refs;
  ++p->ownerPtr->routineCount_;
}

void Scheduler::Unschedule(P* p) {
  // Leaves a hole instead of erasing, so the other slots and the index of a walk in progress stay
  // valid.
  list_[p->slot] = nullptr;
  ++holes_;
  p->slot = -1;
  --p->ownerPtr->routineCount_;
  Routine::Release(p);  // frees a suspended frame that nobody else holds
}

void Scheduler::Resume(P* p) {
  Routine keep(p);  // the frame must outlive its own resumption
  // Keeps a nested walk from resuming a coroutine that is not suspended.
  p->executing = true;
  p->wait = WaitKind::None;
  // The old wait is cleared before resuming; afterwards this would wipe the wait the routine has
  // just recorded.
  p->waitObject.reset();
  p->waitRoutine = Routine();
  Routine::Handle::from_promise(*p).resume();
  p->executing = false;
}

// Closes the holes in start order and rewrites the slots: [A, null, B] becomes [A, B], and B's
// slot goes from 2 to 1.
void Scheduler::Compact() {
  size_t w = 0;
  for (P* p : list_) {
    if (!p) continue;
    p->slot = static_cast<int32_t>(w);
    list_[w++] = p;
  }
  list_.resize(w);
  holes_ = 0;
}

template <class Due>
void Scheduler::Walk(Due due) {
  // Only the outermost walk may compact, since moving entries would upset the index of the walk
  // around it.
  if (holes_ && !walking_) Compact();
  ++walking_;
  const size_t n = list_.size();  // routines started during the walk wait for the next one
  for (size_t i = 0; i < n; ++i) {
    P* p = list_[i];
    if (p && !p->executing && due(p)) Resume(p);
  }
  --walking_;
}

void Scheduler::ResumeDue(uint64_t frame, double gameTime, double realTime) {
  Walk([&](P* p) {
    switch (p->wait) {
      case WaitKind::NextFrame:
        return frame > p->waitFrame;
      case WaitKind::GameSeconds:
        return frame > p->waitFrame && gameTime >= p->waitUntil;
      case WaitKind::RealSeconds:
        return frame > p->waitFrame && realTime >= p->waitUntil;
      case WaitKind::Object:
        try {
          // A throwing check is logged and counts as over, so the routine resumes instead of
          // failing again every frame.
          return !p->waitObject->keepWaiting();
        } catch (...) {
          Console::CurrentException(p->owner.get());
          return true;
        }
      case WaitKind::Routine:
        // Also over when the awaited routine was stopped, not just when it finished.
        return !p->waitRoutine.running();
      case WaitKind::EndOfFrame:
      case WaitKind::None:
        return false;
    }
    return false;
  });
}

void Scheduler::ResumeEndOfFrame() {
  // The counter moves on before the walk. If the phase takes epoch 1, a routine that waits again
  // during it records 2 and is left for the next phase.
  const uint64_t epoch = eofEpoch_++;
  Walk([&](P* p) { return p->wait == WaitKind::EndOfFrame && p->waitFrame <= epoch; });
}

}  // namespace engine
