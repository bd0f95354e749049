/*
 * Computes UI rectangles from anchors, pivot, anchored position and size delta, writes the result
 * into the transform, and maps screen points onto the rectangle's plane. The transform holds the
 * live position, so most setters first read it back with SyncAnchoredPosition, then change a
 * field, then call Place. That order matters: reading back after the change would measure against
 * the new anchors. Place passes size changes down through the child rects.
 */
#include "engine/canvas/rect.h"

#include <cmath>

#include "engine/base/scene_object.h"
#include "engine/platform/camera.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

// Takes a separate factor for x and y and does not clamp them.
Vector2 Lerp(Vector2 a, Vector2 b, Vector2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }

}  // namespace

// Looks at the immediate parent object only; a parent without a UIRect gives none, even if one
// sits further up.
UIRect* UIRect::parentUIRect() const {
  const Transform* t = transform();
  Transform* p = t ? t->parent() : nullptr;
  return p ? p->sceneObject()->GetComponent<UIRect>() : nullptr;
}

Rect UIRect::parentRect() const {
  const UIRect* p = parentUIRect();
  return p ? p->rect() : Rect{};
}

// A parent 200 wide with anchors 0.25 and 0.75 and a delta of 10 gives 100 + 10 = 110. With equal
// anchors the size is the delta alone.
Vector2 UIRect::Size(Rect parent) const {
  return {parent.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
          parent.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
}

// The point between the anchors, at the pivot's fraction, in the parent's local space. Anchors 0
// and 1 with pivot 0.5 in a parent from -100 to 100 give 0.
Vector2 UIRect::ReferencePoint(Rect parent) const {
  const Vector2 anchor = Lerp(anchorMin_, anchorMax_, pivot_);
  return {parent.x + parent.width * anchor.x, parent.y + parent.height * anchor.y};
}

// Not cached: each call works up through the parent rects. A width of 100 with pivot 0.5 gives x =
// -50.
Rect UIRect::rect() const {
  const Vector2 s = Size(parentRect());
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

Vector2 UIRect::anchoredPosition() const {
  if (!placed_ || !transform()) return anchoredPosition_;
  const Vector3 lp = transform()->localPosition();
  // Uses the parent rectangle of the last placement, not the current one, so that a parent's
  // resize is not mistaken for a move of this rect.
  const Vector2 ref = ReferencePoint(placedIn_);
  return {lp.x - ref.x, lp.y - ref.y};
}

void UIRect::SyncAnchoredPosition() const {
  // The transform may have been moved directly since the last placement.
  const_cast<UIRect*>(this)->anchoredPosition_ = anchoredPosition();
}

void UIRect::Place(bool sizeMayChange) {
  Transform* t = transform();
  if (!t) return;
  const Rect parent = parentRect();
  // Only x and y are replaced; z stays as it was set.
  Vector3 lp = t->localPosition();
  const Vector2 ref = ReferencePoint(parent);
  lp.x = ref.x + anchoredPosition_.x;
  lp.y = ref.y + anchoredPosition_.y;
  t->set_localPosition(lp);
  placedIn_ = parent;
  const Vector2 size = Size(parent);
  const bool first = !placed_;
  placed_ = true;
  // A pure move leaves the children alone, since their local positions are relative to this
  // transform. The first placement always goes on to lay them out.
  if (!sizeMayChange && !first) return;
  const bool changed = !first && !(size == lastSize_);
  lastSize_ = size;
  // Children are laid out in the new rectangle, keeping their anchored positions.
  std::vector<Ref<UIRect>> children;
  for (Transform* child : t->children())
    if (UIRect* r = child->sceneObject()->GetComponent<UIRect>()) children.emplace_back(r);
  for (const Ref<UIRect>& r : children)
    if (UIRect* c = r.get()) {
      // Must come before the child's Place, which replaces the old parent rectangle this reading
      // depends on.
      c->SyncAnchoredPosition();
      c->Place(true);
    }
  // Sent after the children are placed, so listeners find the subtree laid out. The first
  // placement sends none.
  if (changed && alive()) sceneObject()->SendRectSizeChanged();
}

void UIRect::Relayout() {
  SyncAnchoredPosition();
  Place(true);
}

void UIRect::set_anchorMin(Vector2 v) {
  SyncAnchoredPosition();
  anchorMin_ = v;
  Place(true);
}

void UIRect::set_anchorMax(Vector2 v) {
  SyncAnchoredPosition();
  anchorMax_ = v;
  Place(true);
}

void UIRect::set_pivot(Vector2 v) {
  SyncAnchoredPosition();
  pivot_ = v;
  Place(true);
}

// Needs no read-back, since the old position is being replaced, and the size can't change.
void UIRect::set_anchoredPosition(Vector2 v) {
  anchoredPosition_ = v;
  Place(false);
}

void UIRect::set_sizeDelta(Vector2 v) {
  SyncAnchoredPosition();
  sizeDelta_ = v;
  Place(true);
}

Vector2 UIRect::offsetMin() const {
  const Vector2 ap = anchoredPosition();
  return {ap.x - sizeDelta_.x * pivot_.x, ap.y - sizeDelta_.y * pivot_.y};
}

Vector2 UIRect::offsetMax() const {
  const Vector2 ap = anchoredPosition();
  return {ap.x + sizeDelta_.x * (1 - pivot_.x), ap.y + sizeDelta_.y * (1 - pivot_.y)};
}

// Moves the lower left corner and keeps the upper right. With delta 100, pivot 0.5 and position 0,
// going from -50 to -70 gives delta 120 and position -10, so the upper corner stays at -10 + 60 =
// 50.
void UIRect::set_offsetMin(Vector2 v) {
  const Vector2 offset = v - offsetMin();
  SyncAnchoredPosition();
  sizeDelta_ = sizeDelta_ - offset;
  anchoredPosition_ = anchoredPosition_ + Vector2{offset.x * (1 - pivot_.x), offset.y * (1 - pivot_.y)};
  Place(true);
}

// The mirror case: the same rect going from 50 to 70 gets delta 120 and position 10, and the lower
// corner stays at -50.
void UIRect::set_offsetMax(Vector2 v) {
  const Vector2 offset = v - offsetMax();
  SyncAnchoredPosition();
  sizeDelta_ = sizeDelta_ + offset;
  anchoredPosition_ = anchoredPosition_ + Vector2{offset.x * pivot_.x, offset.y * pivot_.y};
  Place(true);
}

// In a parent 200 wide with anchors 0 and 1, a size of 150 stores a delta of -50.
void UIRect::SetSizeWithCurrentAnchors(Axis axis, float size) {
  const Rect parent = parentRect();
  SyncAnchoredPosition();
  if (axis == Axis::Horizontal)
    sizeDelta_.x = size - parent.width * (anchorMax_.x - anchorMin_.x);
  else
    sizeDelta_.y = size - parent.height * (anchorMax_.y - anchorMin_.y);
  Place(true);
}

void UIRect::GetLocalCorners(Vector3 out[4]) const {
  const Rect r = rect();
  out[0] = {r.x, r.y, 0};
  out[1] = {r.x, r.y + r.height, 0};
  out[2] = {r.x + r.width, r.y + r.height, 0};
  out[3] = {r.x + r.width, r.y, 0};
}

void UIRect::GetWorldCorners(Vector3 out[4]) const {
  if (!transform()) {
    GetLocalCorners(out);
    return;
  }
  RectWorldCorners(*transform(), rect(), out);
}

Vector2 UIRect::WorldToLocalPoint(Vector3 world) const {
  const Vector3 l = transform()->InverseTransformPoint(world);
  return {l.x, l.y};
}

bool UIRect::ScreenPointToWorldPointInRectangle(const UIRect& rect, Vector2 screen, const Camera* camera,
                                                Vector3& world) {
  const Transform* t = rect.transform();
  if (!t) return false;
  // Without a camera the ray runs straight along z from the screen point.
  Vector3 origin{screen.x, screen.y, -1}, dir{0, 0, 1};
  if (camera) {
    // Two points at the near and far planes give the ray for perspective and orthographic cameras
    // alike.
    const Vector3 a = camera->ScreenToWorldPoint({screen.x, screen.y, camera->nearClipPlane()});
    const Vector3 b = camera->ScreenToWorldPoint({screen.x, screen.y, camera->farClipPlane()});
    origin = a;
    dir = (b - a).normalized();
  }
  const Vector3 normal = t->rotation() * Vector3{0, 0, 1};
  const float denom = Vector3::Dot(normal, dir);
  // The ray runs parallel to the plane, and the division below would blow up.
  if (std::fabs(denom) < 1e-8f) return false;
  const float dist = Vector3::Dot(t->position() - origin, normal) / denom;
  // The plane lies behind the camera's near point. Without a camera a negative distance is
  // accepted, so overlay rects at any depth can be hit.
  if (camera && dist < 0) return false;
  world = origin + dir * dist;
  return true;
}

bool UIRect::ScreenPointToLocalPointInRectangle(const UIRect& rect, Vector2 screen, const Camera* camera,
                                                Vector2& local) {
  Vector3 world;
  if (!ScreenPointToWorldPointInRectangle(rect, screen, camera, world)) return false;
  local = rect.WorldToLocalPoint(world);
  return true;
}

// Compared in local space, so rotation and scale are accounted for. All four edges count as
// inside.
bool UIRect::RectangleContainsScreenPoint(const UIRect& rect, Vector2 screen, const Camera* camera) {
  Vector2 local;
  if (!ScreenPointToLocalPointInRectangle(rect, screen, camera, local)) return false;
  const Rect r = rect.rect();
  return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

void UIRect::OnCreate() {
  if (!placed_) Place(true);
}

void UIRect::OnParentChanged() {
  // Reparented keeping its placement: the anchored position follows from the transform.
  if (placed_) placedIn_ = parentRect();
  // placedIn_ already holds the new parent's rectangle here, so the anchored position comes out
  // relative to the new parent and Place keeps the object where it is.
  SyncAnchoredPosition();
  Place(true);
}

namespace {
// Registers the stored layout fields by name. Placement state such as placedIn_ and lastSize_ is
// left out, since Place fills it in.
const Registrar kRegister([] {
  Register<UIRect>("UIRect")
      .Field("anchorMin", &UIRect::anchorMin_)
      .Field("anchorMax", &UIRect::anchorMax_)
      .Field("pivot", &UIRect::pivot_)
      .Field("anchoredPosition", &UIRect::anchoredPosition_)
      .Field("sizeDelta", &UIRect::sizeDelta_);
});
}  // namespace

}  // namespace engine
