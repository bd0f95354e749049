#pragma once
// Rectangular clipping of canvas graphics and 2D polygon areas for point tests.
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/graphic.h"

namespace engine {

// Clips the graphics at and below its object to its rect: they cannot be hit outside it.
class UIRectClip : public Component, public RaycastFilter {
 public:
  bool IsRaycastLocationValid(Vector2 screen, const Camera* eventCamera) override;
  // Whether a graphic lies under an enabled clip that excludes the screen point.
  static bool IsClippedAt(const Component* c, Vector2 screen, const Camera* eventCamera);
};

// A polygon in its object's local x-y plane (points plus offset).
class PolygonArea : public Component {
 public:
  const std::vector<Vector2>& points() const { return points_; }
  void set_points(std::vector<Vector2> p) { points_ = std::move(p); }
  Vector2 offset() const { return offset_; }
  void set_offset(Vector2 o) { offset_ = o; }
  // Whether the world point (x, y; z ignored after the inverse transform) lies inside (even-odd rule;
  // points on an edge may fall either way).
  bool OverlapPoint(Vector2 world) const;
  static bool Contains(const std::vector<Vector2>& polygon, Vector2 p);

  std::vector<Vector2> points_;
  Vector2 offset_{};
};

}  // namespace engine
