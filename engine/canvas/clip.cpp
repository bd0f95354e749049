/*
 * Answers point tests for canvas hits and 2D areas: the clip tests a screen point against its
 * object's rect, while the polygon brings a world point into local space and counts edge
 * crossings.
 */
#include "engine/canvas/clip.h"

#include "engine/base/scene_object.h"
#include "engine/canvas/rect.h"
#include "engine/scene/registry.h"

namespace engine {

bool UIRectClip::IsRaycastLocationValid(Vector2 screen, const Camera* eventCamera) {
  const UIRect* r = GetComponent<UIRect>();
  return !r || UIRect::RectangleContainsScreenPoint(*r, screen, eventCamera);
}

bool UIRectClip::IsClippedAt(const Component* c, Vector2 screen, const Camera* eventCamera) {
  // The walk starts at the component's own object, so a clip there counts too; a null component is
  // never clipped.
  for (Transform* t = c ? c->transform() : nullptr; t; t = t->parent())
    if (UIRectClip* clip = t->sceneObject()->GetComponent<UIRectClip>())
      if (clip->isActiveAndEnabled() && !clip->IsRaycastLocationValid(screen, eventCamera)) return true;
  return false;
}

bool PolygonArea::Contains(const std::vector<Vector2>& poly, Vector2 p) {
  bool inside = false;
  const size_t n = poly.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vector2 a = poly[i], b = poly[j];
    // The first test skips horizontal edges, so the division never meets b.y == a.y. For the
    // square (0,0) to (2,2), point (1,1) crosses only the edge at x = 2 and ends up inside.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

bool PolygonArea::OverlapPoint(Vector2 world) const {
  if (points_.size() < 3 || !transform()) return false;
  const Vector3 l = transform()->InverseTransformPoint({world.x, world.y, transform()->position().z});
  return Contains(points_, Vector2{l.x, l.y} - offset_);
}

namespace {
const Registrar kRegister([] {
  Register<UIRectClip>("UIRectClip");
  Register<PolygonArea>("PolygonArea")
      .Field("points", &PolygonArea::points_)
      .Field("offset", &PolygonArea::offset_);
});
}  // namespace

}  // namespace engine
