/*
 * Copies a target transform's position, and on request its scale, onto the object's own transform
 * when a target is set or an update method is called. Without a target both updates do nothing.
 */
#include "ui/ui_follower.h"

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UIFollower>("UIFollower")
      .Field("_target", &UIFollower::_target)
      .Field("_followMode", &UIFollower::_followMode)
      .Field("_followScale", &UIFollower::_followScale)
      .Field("_ignorePosZ", &UIFollower::_ignorePosZ)
      .Field("_originLocalScale", &UIFollower::_originLocalScale);
});

}  // namespace

engine::Transform* UIFollower::target() const { return _target.get(); }

void UIFollower::set_target(engine::Transform* value) {
  _target = value;
  UpdatePosition();
  UpdateScale();
}

void UIFollower::UpdatePosition() {
  engine::Transform* t = _target.get();
  if (!t) return;
  const engine::Vector3 p = t->position();
  engine::Transform* own = transform();
  // Target (4, 5, 9) and own z 2 give (4, 5, 2).
  own->set_position({p.x, p.y, _ignorePosZ ? own->position().z : p.z});
}

void UIFollower::UpdateScale() {
  engine::Transform* t = _target.get();
  if (!_followScale || !t) return;
  const engine::Vector3 s = t->localScale();
  // A target scaled (2, 3, 5) gives (2, 3, 1).
  transform()->set_localScale({s.x, s.y, 1});
}
