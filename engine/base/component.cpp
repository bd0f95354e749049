/*
 * Passes a component's requests on to its scene object or to the shared Runtime, which holds the
 * scheduler and the list of delayed calls. A changed enabled flag is handed to Runtime's Refresh,
 * while delayed calls are found again by searching the shared list for entries with this owner.
 */
#include "engine/base/component.h"

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"

namespace engine {

Component::Component() = default;
Component::~Component() = default;

Transform* Component::transform() const { return object_ ? object_->transform() : nullptr; }

const std::string& Component::tag() const {
  // Static, so the returned reference stays valid when there is no object.
  static const std::string none;
  return object_ ? object_->tag() : none;
}

void Component::set_enabled(bool value) {
  if (!HasEnabledSwitch() || enabled_ == value) return;
  enabled_ = value;
  if (object_) Runtime::Get().Refresh(this);
}

bool Component::isActiveAndEnabled() const { return hookEnabled_ && !dying_; }

Routine Component::StartRoutine(Routine routine) {
  Runtime::Get().scheduler().Start(this, routine);
  return routine;
}

void Component::StopRoutine(const Routine& routine) {
  if (routine.owner() == this) Runtime::Get().scheduler().Stop(routine);
}

void Component::StopAllRoutines() {
  if (routineCount_) Runtime::Get().scheduler().StopAll(this);
}

void Component::Invoke(std::string name, float seconds, std::function<void()> fn, float repeat) {
  Runtime& rt = Runtime::Get();
  rt.invocations_.push_back(
      {Ref<Component>(this), std::move(name), rt.time() + seconds, repeat, std::move(fn)});
}

void Component::CancelInvoke(std::string_view name) {
  // Entries are flagged rather than erased, so cancelling never shifts the list or invalidates its
  // iterators; every entry of this owner with the name is cancelled.
  for (auto& inv : Runtime::Get().invocations_)
    if (inv.owner.raw() == this && inv.name == name) inv.cancelled = true;
}

void Component::CancelInvoke() {
  for (auto& inv : Runtime::Get().invocations_)
    if (inv.owner.raw() == this) inv.cancelled = true;
}

bool Component::IsInvoking(std::string_view name) const {
  for (const auto& inv : Runtime::Get().invocations_)
    if (inv.owner.raw() == this && !inv.cancelled && inv.name == name) return true;
  return false;
}

}  // namespace engine
