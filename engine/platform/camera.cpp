/*
 * Keeps a per-runtime list of enabled cameras and converts points between world, viewport and
 * screen space. OnEnable and OnDisable maintain the list that main and allCameras search. The
 * conversions share pixelRect, which fits the camera's normalised rectangle to the screen: world
 * points pass through the viewport, where the visible area spans 0 to 1, on their way to pixels,
 * and the inverse functions retrace those steps.
 */
#include "engine/platform/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/screen.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

// Enabled cameras in enabling order.
struct CameraList {
  std::vector<Camera*> cameras;
};

CameraList& Cameras() { return Runtime::Get().Service<CameraList>(); }

constexpr float kDegToRad = 3.14159265358979323846f / 180.f;

}  // namespace

// Appending means that a camera disabled and enabled again moves to the end of the order.
void Camera::OnEnable() { Cameras().cameras.push_back(this); }

void Camera::OnDisable() { std::erase(Cameras().cameras, this); }

// Enabling order decides between several tagged cameras; depth plays no part.
Camera* Camera::main() {
  for (Camera* c : Cameras().cameras)
    if (c->alive() && c->isActiveAndEnabled() && c->sceneObject()->CompareTag("MainCamera")) return c;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (Camera* c : Cameras().cameras)
    if (c->alive() && c->isActiveAndEnabled()) out.push_back(c);
  // The sort is stable, so cameras of equal depth stay in enabling order: A, B, C with depths 1,
  // 0, 0 come out as B, C, A.
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth_ < b->depth_; });
  return out;
}

Rect Camera::pixelRect() const {
  const Screen& s = Screen::Get();
  const float w = static_cast<float>(s.width()), h = static_cast<float>(s.height());
  const float x0 = std::clamp(rect_.x, 0.f, 1.f), y0 = std::clamp(rect_.y, 0.f, 1.f);
  // Edges are clamped rather than the size, so a part outside the screen is cut off: x -0.25 with
  // width 1 on a screen 1000 pixels wide gives x 0 and width 750.
  const float x1 = std::clamp(rect_.x + rect_.width, 0.f, 1.f),
              y1 = std::clamp(rect_.y + rect_.height, 0.f, 1.f);
  return {x0 * w, y0 * h, (x1 - x0) * w, (y1 - y0) * h};
}

int Camera::pixelWidth() const { return static_cast<int>(pixelRect().width); }
int Camera::pixelHeight() const { return static_cast<int>(pixelRect().height); }

float Camera::aspect() const {
  const Rect r = pixelRect();
  return r.height > 0 ? r.width / r.height : 1.f;
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  const Transform* t = transform();
  // Moves the point into camera space, where z is the distance along the view direction. The
  // transform's scale is not applied.
  const Vector3 local = t->rotation().inverse() * (world - t->position());
  float halfH = orthographicSize_;
  // The half height grows with distance in perspective. The floor avoids division by zero and
  // mirrored results for points behind the camera, while the returned z stays unclamped and so
  // still shows them as negative.
  if (!orthographic_) halfH = std::max(local.z, 1e-6f) * std::tan(fieldOfView_ * 0.5f * kDegToRad);
  const float halfW = halfH * aspect();
  if (halfH == 0 || halfW == 0) return {0, 0, local.z};
  // With orthographic size 5 and aspect 2 the half width is 10, so local (5, 0, 3) becomes (0.75,
  // 0.5, 3).
  return {(local.x / halfW + 1) * 0.5f, (local.y / halfH + 1) * 0.5f, local.z};
}

// Here z is the distance from the camera. In perspective a z of 0 shrinks the view to a point and
// returns the camera's own position.
Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
  const Transform* t = transform();
  float halfH = orthographicSize_;
  if (!orthographic_) halfH = viewport.z * std::tan(fieldOfView_ * 0.5f * kDegToRad);
  const float halfW = halfH * aspect();
  const Vector3 local{(viewport.x * 2 - 1) * halfW, (viewport.y * 2 - 1) * halfH, viewport.z};
  return t->position() + t->rotation() * local;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  const Vector3 v = WorldToViewportPoint(world);
  const Rect r = pixelRect();
  return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  const Rect r = pixelRect();
  // An empty rectangle maps to 0 instead of dividing by zero.
  const float vx = r.width > 0 ? (screen.x - r.x) / r.width : 0;
  const float vy = r.height > 0 ? (screen.y - r.y) / r.height : 0;
  return ViewportToWorldPoint({vx, vy, screen.z});
}

// The array needs room for four. For a positive size the order is bottom left, top left, top
// right, bottom right in local axes.
void RectWorldCorners(const Transform& transform, Rect local, Vector3 corners[4]) {
  const float x0 = local.x, y0 = local.y, x1 = local.x + local.width, y1 = local.y + local.height;
  corners[0] = transform.TransformPoint({x0, y0, 0});
  corners[1] = transform.TransformPoint({x0, y1, 0});
  corners[2] = transform.TransformPoint({x1, y1, 0});
  corners[3] = transform.TransformPoint({x1, y0, 0});
}

struct CameraFields {
  static void Register() {
    // Qualified because this struct's own Register would otherwise hide the template.
    engine::Register<Camera>("Camera")
        .Field("orthographic", &Camera::orthographic_)
        .Field("orthographicSize", &Camera::orthographicSize_)
        .Field("fieldOfView", &Camera::fieldOfView_)
        .Field("nearClipPlane", &Camera::near_)
        .Field("farClipPlane", &Camera::far_)
        .Field("depth", &Camera::depth_)
        .Field("cullingMask", &Camera::cullingMask_)
        .Field("rect", &Camera::rect_);
  }
};

namespace {
const Registrar kRegisterCamera(&CameraFields::Register);
}  // namespace

}  // namespace engine
