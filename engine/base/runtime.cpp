/*
 * Drives the frame loop and owns the scenes, the scene objects and their lifetimes. A frame
 * advances the clocks, walks the hook lists, resumes routines, and ends with queued destroys and
 * structural actions. Components enter the lists through Refresh and List and leave through
 * Unlist, which blanks entries instead of erasing them, so a walk in progress keeps its indices.
 * Destruction has two steps: MarkDying takes an object out of the lists at once, and Teardown runs
 * the final hooks and moves the memory to the graveyard, which Frame empties last.
 */
#include "engine/base/runtime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/base/console.h"
#include "engine/scene/scene_manager.h"

namespace engine {

Runtime* Runtime::current_ = nullptr;

void Scene::RemoveRoot(SceneObject* o) {
  // Searched from the back: teardown removes the newest roots first.
  auto it = std::find(roots_.rbegin(), roots_.rend(), o);
  // std::next(it).base() turns the reverse match into a forward iterator. With roots {A, B, C} and
  // o = B, it.base() points at C and std::next(it).base() at B.
  if (it != roots_.rend()) roots_.erase(std::next(it).base());
}

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : options_(options),
      mainThread_(std::this_thread::get_id()),
      start_(std::chrono::steady_clock::now()),
      fixedDeltaTime_(options.fixedDeltaTime) {
  // A throw here leaves the existing runtime registered: this object never finished construction,
  // so the destructor that clears current_ does not run for it.
  if (current_) throw std::logic_error("engine::Runtime: only one runtime may exist at a time");
  current_ = this;
  // Both special scenes stay out of scenes_. ForEachRoot visits the kept one in a loop of its own
  // and never reaches the dormant one.
  kept_.reset(new Scene("KeepAcrossLoads", -1, nextSceneHandle_++));
  dormant_.reset(new Scene("", -1, nextSceneHandle_++));
  dormant_->loaded_ = false;
  sceneManager_.reset(new SceneManager());
  activeScene_ = CreateScene("Untitled");
}

Runtime::~Runtime() {
  shuttingDown_ = true;
  // Destroy every object with its hooks, newest scenes first, the kept objects last.
  auto destroyRoots = [this](Scene* s) {
    while (!s->roots_.empty()) RequestDestroy(s->roots_.back(), true);
  };
  for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) destroyRoots(it->get());
  destroyRoots(kept_.get());
  destroyRoots(dormant_.get());
  // Queued work is dropped, not run. deferred_ holds raw pointers to objects that the graveyard
  // now owns, so it is emptied first.
  deferred_.clear();
  invocations_.clear();
  delayedDestroys_.clear();
  endOfFrame_.clear();
  graveyard_.clear();
  objects_.clear();
  sceneManager_.reset();
  while (!services_.empty()) services_.pop_back();
  // Cleared last, so hooks and destructors that run during the steps above can still call Get().
  current_ = nullptr;
}

Runtime& Runtime::Get() {
  if (!current_) throw std::logic_error("engine::Runtime: no runtime exists");
  return *current_;
}

double Runtime::realtimeSinceStartup() const {
  if (options_.manualClock) return manualNowNs_.load(std::memory_order_relaxed) * 1e-9;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int32_t Runtime::tickCount() const {
  const int64_t ms =
      options_.manualClock
          ? manualNowNs_.load(std::memory_order_relaxed) / 1000000
          : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                .count();
  // Going through unsigned keeps the low 32 bits, so the count wraps: 2147483648 ms, about 24.9
  // days, comes out as -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

void Runtime::Step(double ms) {
  AdvanceClock(ms);
  Frame();
}

void Runtime::AdvanceClock(double ms) {
  // Rounds to whole nanoseconds, so 16.6667 ms adds 16666700. Zero and negative values are ignored
  // and the manual clock never runs backwards; Step(0) still runs a frame, with a delta of zero.
  if (ms > 0) manualNowNs_.fetch_add(std::llround(ms * 1e6), std::memory_order_relaxed);
}

void Runtime::RunFrame() { Frame(); }

Scene* Runtime::CreateScene(std::string name, int buildIndex) {
  // The constructor is private, so make_unique could not call it. The scene sits behind a
  // unique_ptr, so the returned pointer stays valid when scenes_ grows.
  scenes_.push_back(std::unique_ptr<Scene>(new Scene(std::move(name), buildIndex, nextSceneHandle_++)));
  if (!activeScene_) activeScene_ = scenes_.back().get();
  return scenes_.back().get();
}

void Runtime::UnloadScene(Scene* scene) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.get() == scene; });
  // unloading_ stops a destruction hook that unloads the same scene from starting over.
  if (it == scenes_.end() || scene->unloading_) return;
  scene->unloading_ = true;
  while (!scene->roots_.empty()) RequestDestroy(scene->roots_.back(), true);
  // Destruction hooks may have created or unloaded other scenes meanwhile.
  it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.get() == scene; });
  if (it == scenes_.end()) return;
  scene->loaded_ = false;
  // Moved out of the list first, so the scene still exists while the notice's handlers receive it.
  // It is freed on return. loaded_ is already false, so a handler cannot make it active again.
  std::unique_ptr<Scene> gone = std::move(*it);
  scenes_.erase(it);
  if (activeScene_ == scene) activeScene_ = scenes_.empty() ? nullptr : scenes_.front().get();
  sceneManager_->sceneUnloaded.Invoke(gone.get());
}

SceneManager& Runtime::sceneManager() { return *sceneManager_; }

// objects_ also holds template contents, so the dormant trees are walked and subtracted: 10
// registered objects with a dormant tree of 3 give 7.
size_t Runtime::objectCount() const {
  size_t dormant = 0;
  auto count = [&dormant](auto& self, const Transform* t) -> void {
    ++dormant;
    for (const Transform* c : t->children()) self(self, c);
  };
  for (const SceneObject* root : dormant_->roots_) count(count, root->transform());
  return objects_.size() - dormant;
}

SceneObject* Runtime::CreateDormantRoot(std::string name) {
  auto* o = new SceneObject(std::move(name), dormant_.get());
  Register(o);
  // An object needs activeSelf_ and an active parent to be active, so UpdateActiveInHierarchy
  // computes false for this root and for anything placed below it.
  o->activeSelf_ = false;
  o->transform_ = static_cast<Transform*>(o->Attach(std::make_unique<Transform>(), 0));
  dormant_->roots_.push_back(o);
  return o;
}

// RunPhase reads the list size afresh on each turn, so a hook added by a running hook of the same
// phase is called in that same pass.
int Runtime::AddPhaseHook(Phase phase, std::function<void()> fn) {
  phaseHooks_.push_back({nextHookId_, phase, std::move(fn)});
  return nextHookId_++;
}

// Only blanks the function, because RunPhase may be walking the list by index. The entry itself is
// erased at the end of the next pass.
void Runtime::RemovePhaseHook(int id) {
  for (auto& h : phaseHooks_)
    if (h.id == id) h.fn = nullptr;
}

void Runtime::AtEndOfFrame(std::function<void()> fn) { endOfFrame_.push_back(std::move(fn)); }

// frame_ is the number of the latest frame begun. Requested during frame 7, the action is queued
// again at that frame's point, as 7 > 7 fails, and runs in frame 8. Requested between the two, it
// also runs in frame 8.
void Runtime::AtNextFrameEnd(std::function<void()> fn) { RunAfter(frame_, std::move(fn)); }

void Runtime::RunAfter(uint64_t frame, std::function<void()> fn) {
  // Inside the point of frame `frame` the action is queued again, for the next frame's point.
  AtEndOfFrame([this, frame, fn = std::move(fn)]() mutable {
    if (frame_ > frame)
      fn();
    else
      RunAfter(frame, std::move(fn));
  });
}

// ---- the frame ----

void Runtime::Frame() {
  // A hook that calls Step lands here after the clock has already moved, so the refused frame's
  // time shows up in the next frame's delta.
  if (inFrame_) {
    Console::Error("A frame cannot run inside a frame");
    return;
  }
  inFrame_ = true;
  ++frame_;
  const double now = realtimeSinceStartup();
  const double unscaled = std::max(0.0, now - frameRealTime_);
  frameRealTime_ = now;
  unscaledDeltaTime_ = static_cast<float>(unscaled);
  deltaTime_ = static_cast<float>(unscaled * timeScale_);
  time_ += unscaled * timeScale_;

  RunPhase(Phase::Input);
  RunStarts();
  constexpr int kMaxFixedSteps = 50;  // a long stall drops fixed steps rather than spiralling
  // Leftover time carries over: with a step of 0.02, a 0.05 s frame runs two steps and keeps about
  // 0.01 s. At that step the cap covers one second of scaled time per frame.
  fixedAccumulator_ += unscaled * timeScale_;
  for (int n = 0; n < kMaxFixedSteps && fixedAccumulator_ >= fixedDeltaTime_; ++n) {
    fixedAccumulator_ -= fixedDeltaTime_;
    // The number picks the hook list and matches the bit tested in List: 0 is OnUpdate, 1
    // OnLateUpdate, 2 OnFixedUpdate and 3 OnGui.
    Dispatch(2, [](Component* c) { c->OnFixedUpdate(); });
  }
  // The dropped steps go at once: a stall of days would otherwise count them one by one.
  if (fixedAccumulator_ >= fixedDeltaTime_) fixedAccumulator_ = std::fmod(fixedAccumulator_, fixedDeltaTime_);
  Dispatch(0, [](Component* c) { c->OnUpdate(); });
  scheduler_.ResumeDue(frame_, time_, frameRealTime_);
  RunInvocations();
  Dispatch(1, [](Component* c) { c->OnLateUpdate(); });
  RunPhase(Phase::Render);
  scheduler_.ResumeEndOfFrame();
  Dispatch(3, [](Component* c) { c->OnGui(); });
  ProcessDeferred();
  RunPhase(Phase::EndOfFrame);
  std::vector<std::function<void()>> actions;
  // The swap leaves endOfFrame_ empty, so actions queued by these actions wait for the next frame
  // and cannot move the vector being walked.
  actions.swap(endOfFrame_);
  for (auto& fn : actions) {
    try {
      fn();
    } catch (...) {
      Console::CurrentException();
    }
  }
  ProcessDeferred();
  // Destroyed objects stay allocated until here, which is what lets hooks and snapshots hold raw
  // pointers to them during the frame.
  graveyard_.clear();
  inFrame_ = false;
}

void Runtime::RunPhase(Phase phase) {
  for (size_t i = 0; i < phaseHooks_.size(); ++i) {
    if (phaseHooks_[i].phase != phase || !phaseHooks_[i].fn) continue;
    // Copied because the call may add a hook, which can move the vector, or remove itself, which
    // empties the stored function while it runs.
    auto fn = phaseHooks_[i].fn;
    try {
      fn();
    } catch (...) {
      Console::CurrentException();
    }
  }
  std::erase_if(phaseHooks_, [](const PhaseHook& h) { return !h.fn; });
}

void Runtime::RunStarts() {
  // Components enabled by a first-frame hook start in this same pass.
  for (size_t i = 0; i < starts_.size(); ++i) {
    Component* c = starts_[i];
    if (!c) continue;
    // The slot is given up and started_ set before the hook runs. If OnStart disables and enables
    // its component, List then puts it straight into the hook lists, and the List call below finds
    // the slots taken and adds nothing twice.
    starts_[i] = nullptr;
    c->startSlot_ = -1;
    c->started_ = true;
    CallHook(c, [c] { c->OnStart(); });
    if (c->hookEnabled_ && !c->dying_) List(c);
  }
  starts_.clear();
}

template <class Call>
void Runtime::Dispatch(int k, Call call) {
  HookList& l = lists_[k];
  // Closing holes moves entries, so it waits until no walk of this list is active. {A, null, B}
  // becomes {A, B}, and B's slot goes from 2 to 1.
  if (l.holes && !l.walking) {
    size_t w = 0;
    for (Component* c : l.items) {
      if (!c) continue;
      c->slot_[k] = static_cast<int32_t>(w);
      l.items[w++] = c;
    }
    l.items.resize(w);
    l.holes = 0;
  }
  ++l.walking;
  // Components enabled during the walk get the hook from the next frame on.
  const size_t n = l.items.size();
  for (size_t i = 0; i < n;) {
    Component* c = l.items[i];
    if (!c) {
      ++i;
      continue;
    }
    if (k == 0 && c->updateRun_) {
      // A class stepping a run of its instances at once; it takes at least this entry.
      const size_t next = c->updateRun_(l.items, i, n);
      i = next > i ? next : i + 1;
      continue;
    }
    try {
      call(c);
    } catch (...) {
      Console::CurrentException(c);
    }
    ++i;
  }
  --l.walking;
}

void Runtime::RunInvocations() {
  // Calls added during the walk lie beyond n and wait for the next frame. Each entry runs at most
  // once per frame: due at 1.0 with repeat 0.1 and time at 1.35, it runs once, becomes due at 1.1
  // and catches up over the following frames.
  const size_t n = invocations_.size();
  for (size_t i = 0; i < n; ++i) {
    Invocation& inv = invocations_[i];
    if (inv.cancelled || time_ < inv.due) continue;
    if (!inv.owner) {
      inv.cancelled = true;
      continue;
    }
    if (inv.repeat > 0)
      inv.due += inv.repeat;
    else
      inv.cancelled = true;
    auto fn = inv.fn;  // the call may add invocations and move the vector
    Component* owner = inv.owner.get();
    CallHook(owner, fn);
  }
  std::erase_if(invocations_, [](const Invocation& inv) { return inv.cancelled || !inv.owner; });

  // Handled entries and those whose target is already gone both end with an empty Ref, so one test
  // below sweeps them. Delays count scaled time and stand still at a time scale of 0.
  for (size_t i = 0; i < delayedDestroys_.size(); ++i) {
    if (time_ < delayedDestroys_[i].due) continue;
    if (Object* o = delayedDestroys_[i].target.get()) RequestDestroy(o, false);
    delayedDestroys_[i].target.Reset();
  }
  std::erase_if(delayedDestroys_, [](const DelayedDestroy& d) { return !d.target; });
}

void Runtime::ProcessDeferred() {
  // Teardown hooks may request further destroys; they join this pass.
  for (size_t i = 0; i < deferred_.size(); ++i) {
    // Read by index, since a hook may grow the queue. An entry torn down earlier, on its own or
    // with its parent, is still allocated in the graveyard, so its destroyed_ flag can be checked.
    Object* obj = deferred_[i];
    if (auto* o = dynamic_cast<SceneObject*>(obj)) {
      if (!o->destroyed_) Teardown(o);
    } else if (auto* c = static_cast<Component*>(obj); !c->destroyed_) {
      Teardown(c, true);
    }
  }
  deferred_.clear();
}

// ---- application notices ----

namespace {
// Collects the targets before calling any, so a handler may change the tree freely; the Refs skip
// components that have gone by their turn.
template <class F>
void ForEachEnabledComponent(Runtime& rt, F&& f) {
  std::vector<Ref<Component>> targets;
  rt.ForEachRoot([&](SceneObject* root) {
    std::vector<Component*> all;
    root->GetComponentsInChildren(all, false);
    for (Component* c : all)
      if (c->isActiveAndEnabled()) targets.emplace_back(c);
    return false;
  });
  for (auto& t : targets)
    if (Component* c = t.get()) f(c);
}
}  // namespace

void Runtime::SendAppFocus(bool focused) {
  ForEachEnabledComponent(*this, [&](Component* c) { CallHook(c, [&] { c->OnAppFocus(focused); }); });
}

void Runtime::SendAppPause(bool paused) {
  ForEachEnabledComponent(*this, [&](Component* c) { CallHook(c, [&] { c->OnAppPause(paused); }); });
}

void Runtime::SendLowMemory() {
  ForEachEnabledComponent(*this, [&](Component* c) { CallHook(c, [&] { c->OnLowMemory(); }); });
}

void Runtime::Quit() {
  if (quitRequested_) return;
  // Set before the notices go out, so a handler that calls Quit again returns at once.
  quitRequested_ = true;
  ForEachEnabledComponent(*this, [&](Component* c) { CallHook(c, [&] { c->OnAppQuit(); }); });
}

// ---- lifecycle machinery ----

void Runtime::LogHookException(Component* c) { Console::CurrentException(c); }

void Runtime::Register(SceneObject* o) {
  o->registrySlot_ = static_cast<int32_t>(objects_.size());
  objects_.emplace_back(o);
}

void Runtime::EnsureCreated(Component* c) {
  if (c->created_ || c->dying_) return;
  // Set before the hook, so an OnCreate that switches its object off and on does not run twice.
  c->created_ = true;
  CallHook(c, [c] { c->OnCreate(); });
}

void Runtime::Refresh(Component* c) {
  const bool want = c->created_ && !c->dying_ && c->enabled_ && c->object_->activeInHierarchy_;
  if (want == c->hookEnabled_) return;
  c->hookEnabled_ = want;
  Component::StructureChanged();
  if (want) {
    // Listed before OnEnable, so a hook that disables its own component leaves an entry for Unlist
    // to blank. The other order would list a disabled component.
    List(c);
    CallHook(c, [c] { c->OnEnable(); });
  } else {
    Unlist(c);
    CallHook(c, [c] { c->OnDisable(); });
  }
}

// A component that has not started waits in starts_; RunStarts calls this again after OnStart.
// Then each set bit of hooks_ gives one entry: 5 means lists 0 and 2.
void Runtime::List(Component* c) {
  if (!c->started_) {
    if (c->startSlot_ < 0) {
      c->startSlot_ = static_cast<int32_t>(starts_.size());
      starts_.push_back(c);
    }
    return;
  }
  for (int k = 0; k < kHookListCount; ++k) {
    if (!(c->hooks_ & (1u << k)) || c->slot_[k] >= 0) continue;
    c->slot_[k] = static_cast<int32_t>(lists_[k].items.size());
    lists_[k].items.push_back(c);
  }
}

void Runtime::Unlist(Component* c) {
  if (c->startSlot_ >= 0) {
    starts_[c->startSlot_] = nullptr;
    c->startSlot_ = -1;
  }
  for (int k = 0; k < kHookListCount; ++k) {
    if (c->slot_[k] < 0) continue;
    lists_[k].items[c->slot_[k]] = nullptr;
    ++lists_[k].holes;
    c->slot_[k] = -1;
  }
}

// hookEnabled_ is left as it is, because Teardown reads it to decide whether OnDisable is still
// owed.
void Runtime::MarkDying(Component* c) {
  if (c->dying_) return;
  c->dying_ = true;
  Component::StructureChanged();
  Unlist(c);
  if (c->routineCount_) scheduler_.StopAll(c);
  c->MarkDead();
  Component::StructureChanged();
}

void Runtime::MarkDying(SceneObject* o) {
  if (o->dying_) return;
  o->dying_ = true;
  Component::StructureChanged();
  for (auto& c : o->components_) MarkDying(c.get());
  o->MarkDead();
  for (Transform* child : o->transform_->children_) MarkDying(child->sceneObject());
}

void Runtime::RequestDestroy(Object* obj, bool immediate) {
  if (auto* o = dynamic_cast<SceneObject*>(obj)) {
    if (o->destroyed_) return;
    // Something already dying is queued itself or belongs to a dying parent whose teardown reaches
    // it, so it is not queued again. An immediate request still tears it down now.
    const bool queued = o->dying_;
    MarkDying(o);
    if (immediate)
      Teardown(o);
    else if (!queued)
      deferred_.push_back(o);
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    if (c->destroyed_) return;
    if (c == c->object_->transform_) {
      Console::Error("A transform cannot be destroyed; destroy its object instead", c);
      return;
    }
    const bool queued = c->dying_;
    MarkDying(c);
    if (immediate)
      Teardown(c, true);
    else if (!queued)
      deferred_.push_back(c);
  }
}

void Runtime::Teardown(Component* c, bool detach) {
  Component::StructureChanged();
  if (c->hookEnabled_) {
    c->hookEnabled_ = false;
    CallHook(c, [c] { c->OnDisable(); });
  }
  // A component that was never created gets no OnDestroy. destroyed_ is set before the hook, so a
  // destroy request made inside it returns at once.
  if (c->created_ && !c->destroyed_) {
    c->destroyed_ = true;
    CallHook(c, [c] { c->OnDestroy(); });
  }
  c->destroyed_ = true;
  if (!detach) return;
  auto& list = c->object_->components_;
  auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
  if (it != list.end()) {
    graveyard_.push_back(std::move(*it));
    list.erase(it);
    Component::StructureChanged();
  }
}

void Runtime::Teardown(SceneObject* o) {
  MarkDying(o);  // children added by hooks since the request go as well
  o->destroyed_ = true;
  // Children first, last child first.
  while (!o->transform_->children_.empty()) {
    // Each child's teardown detaches it from this parent, which shortens the list and ends the
    // loop.
    SceneObject* child = o->transform_->children_.back()->sceneObject();
    Teardown(child);
  }
  std::vector<Component*> snapshot;
  for (auto& c : o->components_) snapshot.push_back(c.get());
  // Every component gets OnDisable before any gets OnDestroy, so the latter hooks find all their
  // siblings already disabled.
  for (Component* c : snapshot)
    if (c->hookEnabled_) {
      c->hookEnabled_ = false;
      CallHook(c, [c] { c->OnDisable(); });
    }
  for (Component* c : snapshot) Teardown(c, false);
  // Hooks may have reparented the object; detach from wherever it is now.
  Transform* parent = o->transform_->parent_;
  o->transform_->DetachFromParent();
  if (parent && !parent->sceneObject()->dying_)
    parent->sceneObject()->ForEachEnabled([](Component* c) { c->OnChildrenChanged(); });
  // Out of the registry and into the graveyard: freed after the frame.
  const int32_t slot = o->registrySlot_;
  // Removes in constant time by moving the last object into the gap: with five objects and slot 1,
  // the one at 4 moves to 1 and its registrySlot_ follows. The registry's order is therefore not
  // stable.
  std::unique_ptr<SceneObject> owned = std::move(objects_[slot]);
  if (static_cast<size_t>(slot) != objects_.size() - 1) {
    objects_[slot] = std::move(objects_.back());
    objects_[slot]->registrySlot_ = slot;
  }
  objects_.pop_back();
  o->registrySlot_ = -1;
  graveyard_.push_back(std::move(owned));
}

}  // namespace engine
