#pragma once
// Keeps its object at the position (and optionally the scale) of a target.
#include <cstdint>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/object.h"

namespace engine {
class Transform;
}

class UIFollower : public engine::Component {
 public:
  enum class FollowMode : int32_t { Create = 0, Activate = 1, EveryFrame = 2 };

  engine::Transform* target() const;
  // Stores the target, then follows its position and its scale at once.
  void set_target(engine::Transform* value);

  // With a target: the target's world x and y, this object's own z unless _ignorePosZ is off.
  void UpdatePosition();
  // With _followScale and a target: local scale (target's local x, y, 1).
  void UpdateScale();

  // Stored fields.
  engine::Ref<engine::Transform> _target;
  FollowMode _followMode = FollowMode::Create;
  bool _followScale = false;
  bool _ignorePosZ = true;
  engine::Vector3 _originLocalScale{1, 1, 1};
};
