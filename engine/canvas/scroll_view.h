#pragma once
// Scroll views and scrollbars. A scroll view moves its content rect inside its viewport (its own rect
// without one) by dragging and by inertia, keeps it inside the viewport (clamped) or springs it back
// (elastic), and reports the content's normalised position per axis: the content offset over the
// scrollable range, (viewport min - content min) / (content size - viewport size). Without a
// scrollable range on an axis the position is fixed at the start: 0 horizontally (left edge), 1
// vertically (top edge).
#include <limits>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/selectable.h"
#include "engine/scene/designer_event.h"

namespace engine {

// A bar whose handle shows a size (0..1 of the track) at a value (0..1) along a direction. The track
// is the handle's parent rect (the bar's own without a handle). Dragging the handle moves the value
// with the pointer along the direction; pressing the track outside the handle puts the handle's
// centre under the pointer, and a drag goes on from there.
class UIScrollbar : public UISelectable,
                    public InitializePotentialDragHandler,
                    public DragHandler,
                    public EndDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  float value() const { return value_; }
  // Clamped to 0..1; raises value-changed on a real change.
  void set_value(float v);
  void SetValueWithoutNotify(float v);
  float size() const { return size_; }
  void set_size(float v);
  Direction direction() const { return direction_; }
  void set_direction(Direction d);
  UIRect* handleRect() const { return handleRect_.get(); }
  void set_handleRect(UIRect* r);
  // 0 or 1: continuous; otherwise the value snaps to that many steps.
  int numberOfSteps() const { return numberOfSteps_; }
  void set_numberOfSteps(int n);
  int axis() const {
    return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1;
  }
  DesignerEvent<float>& onValueChanged() { return onValueChanged_; }

  void OnPointerDown(PointerData& data) override;
  void OnPointerUp(PointerData& data) override;
  void OnInitializePotentialDrag(PointerData& data) override { data.useDragThreshold = false; }
  void OnDrag(PointerData& data) override;
  void OnEndDrag(PointerData& data) override;

  Ref<UIRect> handleRect_;
  Direction direction_ = Direction::LeftToRight;
  float value_ = 0;
  float size_ = 0.2f;
  int numberOfSteps_ = 0;
  DesignerEvent<float> onValueChanged_;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Set(float v, bool notify);
  void UpdateVisuals();
  UIRect* TrackRect() const;
  bool Usable(const PointerData& data) const;
  // The pointer along the bar's axis in the track's local space.
  bool PointerOnAxis(const PointerData& data, float& at) const;
  // Sets the value that puts the handle's centre at this point of the track's axis.
  void SetValueAt(float at);

  float grabOffset_ = 0;  // pointer minus handle centre along the axis, from the press
  bool held_ = false;
};

class UIScrollView : public Component,
                     public InitializePotentialDragHandler,
                     public BeginDragHandler,
                     public DragHandler,
                     public EndDragHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };

  UIRect* content() const { return content_.get(); }
  void set_content(UIRect* r);
  // The viewport, or the scroll view's own rect without one.
  UIRect* viewport() const;
  void set_viewport(UIRect* r);
  bool horizontal() const { return horizontal_; }
  void set_horizontal(bool v) { horizontal_ = v; }
  bool vertical() const { return vertical_; }
  void set_vertical(bool v) { vertical_ = v; }
  MovementType movementType() const { return movementType_; }
  void set_movementType(MovementType m) { movementType_ = m; }
  float elasticity() const { return elasticity_; }
  void set_elasticity(float v) { elasticity_ = v; }
  bool inertia() const { return inertia_; }
  void set_inertia(bool v) { inertia_ = v; }
  // Velocity kept per second of inertia (0..1).
  float decelerationRate() const { return decelerationRate_; }
  void set_decelerationRate(float v) { decelerationRate_ = v; }
  Vector2 velocity() const { return velocity_; }
  void set_velocity(Vector2 v) { velocity_ = v; }
  void StopMovement() { velocity_ = {}; }

  UIScrollbar* horizontalScrollbar() const { return horizontalScrollbar_.get(); }
  void set_horizontalScrollbar(UIScrollbar* s);
  UIScrollbar* verticalScrollbar() const { return verticalScrollbar_.get(); }
  void set_verticalScrollbar(UIScrollbar* s);
  ScrollbarVisibility horizontalScrollbarVisibility() const { return horizontalScrollbarVisibility_; }
  void set_horizontalScrollbarVisibility(ScrollbarVisibility v) { horizontalScrollbarVisibility_ = v; }
  ScrollbarVisibility verticalScrollbarVisibility() const { return verticalScrollbarVisibility_; }
  void set_verticalScrollbarVisibility(ScrollbarVisibility v) { verticalScrollbarVisibility_ = v; }

  // Normalised positions (see the file's note); setting one moves the content at once and stops
  // that axis. Value-changed follows in the late step, never from a setter.
  Vector2 normalizedPosition();
  void set_normalizedPosition(Vector2 v);
  float horizontalNormalizedPosition() { return GetNormalizedPosition(0); }
  void set_horizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
  float verticalNormalizedPosition() { return GetNormalizedPosition(1); }
  void set_verticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
  float GetNormalizedPosition(int axis);
  void SetNormalizedPosition(float v, int axis);

  bool dragging() const { return dragging_; }
  // Raised from the late step when the content position or bounds changed since the last raise.
  DesignerEvent<Vector2>& onValueChanged() { return onValueChanged_; }

  // Pointer operations: derived views override them and may call them (a drag restarted with
  // cached pointer data: OnInitializePotentialDrag, then OnBeginDrag).
  void OnInitializePotentialDrag(PointerData& data) override;
  void OnBeginDrag(PointerData& data) override;
  void OnDrag(PointerData& data) override;
  void OnEndDrag(PointerData& data) override;

  // Bounds and scrollbars now (the post-layout rebuild calls it after each layout pass).
  void Rebuild();
  // Content and viewport bounds in the viewport's local space (x, y: lower left).
  Rect contentBounds() const { return contentBounds_; }
  Rect viewBounds() const { return viewBounds_; }

  // Stored fields (templates).
  Ref<UIRect> content_;
  Ref<UIRect> viewport_;
  bool horizontal_ = true;
  bool vertical_ = true;
  MovementType movementType_ = MovementType::Elastic;
  float elasticity_ = 0.1f;
  bool inertia_ = true;
  float decelerationRate_ = 0.135f;
  Ref<UIScrollbar> horizontalScrollbar_;
  Ref<UIScrollbar> verticalScrollbar_;
  ScrollbarVisibility horizontalScrollbarVisibility_ = ScrollbarVisibility::Permanent;
  ScrollbarVisibility verticalScrollbarVisibility_ = ScrollbarVisibility::Permanent;
  DesignerEvent<Vector2> onValueChanged_;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnLateUpdate() override;
  // Moves the content's anchored position (only along enabled axes).
  virtual void SetContentAnchoredPosition(Vector2 position);
  void UpdateBounds();
  // How far the content must move (after moving by delta) to sit inside the viewport.
  Vector2 CalculateOffset(Vector2 delta) const;

  bool dragging_ = false;
  Vector2 velocity_{};

 private:
  void UpdateScrollbars(Vector2 offset);
  void UpdateScrollbarVisibility();
  void UpdatePrevData();
  void OnScrollbarValue(int axis, float v);

  Rect contentBounds_{}, viewBounds_{};
  Rect prevContentBounds_{}, prevViewBounds_{};
  Vector2 prevPosition_{};
  bool hasPrev_ = false;
  Vector2 pointerStartLocal_{};
  Vector2 contentStartPosition_{};
  void BindScrollbar(Ref<UIScrollbar>& slot, UIScrollbar* s, int axis);
};

}  // namespace engine
