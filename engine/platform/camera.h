#pragma once
// Cameras: map world space to screen pixels. A camera looks along its transform's forward (+z);
// screen points are pixels from the lower left corner of the screen, with z the distance in front
// of the camera. Scale of the camera's transform is ignored.
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"

namespace engine {

class Transform;

class Camera : public Component {
 public:
  bool orthographic() const { return orthographic_; }
  void set_orthographic(bool v) { orthographic_ = v; }
  // Half the view height in world units.
  float orthographicSize() const { return orthographicSize_; }
  void set_orthographicSize(float v) { orthographicSize_ = v; }
  // Vertical field of view in degrees (perspective only).
  float fieldOfView() const { return fieldOfView_; }
  void set_fieldOfView(float v) { fieldOfView_ = v; }
  float nearClipPlane() const { return near_; }
  void set_nearClipPlane(float v) { near_ = v; }
  float farClipPlane() const { return far_; }
  void set_farClipPlane(float v) { far_ = v; }
  // Drawing order among cameras: lower first.
  float depth() const { return depth_; }
  void set_depth(float v) { depth_ = v; }
  int cullingMask() const { return cullingMask_; }
  void set_cullingMask(int v) { cullingMask_ = v; }
  // Part of the screen it draws to, normalised (0..1).
  Rect rect() const { return rect_; }
  void set_rect(Rect r) { rect_ = r; }

  Rect pixelRect() const;
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Vector3 WorldToViewportPoint(Vector3 world) const;
  Vector3 ViewportToWorldPoint(Vector3 viewport) const;

  // The first enabled camera on an active object tagged "MainCamera", or none.
  static Camera* main();
  // Enabled cameras on active objects, by depth (ties in enabling order).
  static std::vector<Camera*> allCameras();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct CameraFields;
  bool orthographic_ = true;
  float orthographicSize_ = 5;
  float fieldOfView_ = 60;
  float near_ = 0.3f;
  float far_ = 1000;
  float depth_ = 0;
  int cullingMask_ = -1;
  Rect rect_{0, 0, 1, 1};
};

// The four corners of a rectangle given in a transform's local space, in world space: bottom left,
// top left, top right, bottom right.
void RectWorldCorners(const Transform& transform, Rect local, Vector3 corners[4]);

}  // namespace engine
