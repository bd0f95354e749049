/*
 * Implements a scrollbar that turns pointer positions into a 0..1 value, and a scroll view that
 * moves a content rect within a viewport. Both are written per axis, 0 for x and 1 for y. The
 * view's work starts from UpdateBounds, which puts content and viewport in one space; offsets,
 * normalised positions and bar sizes are derived from those bounds, so they must be refreshed
 * after each move. Drags set the position directly, while the late step applies spring and inertia
 * and raises value-changed. A bar drives the view through a listener, and the view writes back
 * without notifying, which keeps the two from looping.
 */
#include "engine/canvas/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/smooth_damp.h"
#include "engine/canvas/graphic.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float Min(const Rect& r, int axis) { return axis == 0 ? r.x : r.y; }
float Size(const Rect& r, int axis) { return axis == 0 ? r.width : r.height; }
// NaN has to be caught first, because std::clamp would hand it back unchanged.
float Clamp01(float v) { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); }

// Live scroll views, rebuilt after each layout pass of the render phase.
struct ScrollViews {
  ScrollViews() {
    // Installed after the canvas rebuild step, so it runs after the layout pass.
    UIGraphic::InstallRebuildStep();
    Runtime::Get().AddPhaseHook(Phase::Render, [this] {
      // Iterates over a copy because Rebuild can switch scrollbar objects on or off, and a view
      // enabled or disabled as a result changes the list.
      std::vector<Ref<UIScrollView>> snapshot = views;
      for (const Ref<UIScrollView>& v : snapshot)
        if (UIScrollView* x = v.get())
          if (x->isActiveAndEnabled()) x->Rebuild();
      std::erase_if(views, [](const Ref<UIScrollView>& v) { return !v; });
    });
  }
  std::vector<Ref<UIScrollView>> views;
};
ScrollViews& Views() { return Runtime::Get().Service<ScrollViews>(); }

// How far an overstretched content goes: less the further it is pulled.
float RubberDelta(float over, float viewSize) {
  // The result nears viewSize but does not pass it: with a view of 100, a pull of 100 gives about
  // 35.5 and a pull of 200 about 52.4. The sign follows the pull.
  if (viewSize <= 0) return 0;
  return (1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.f : 1.f);
}

}  // namespace

// ---- scrollbar ----

void UIScrollbar::Set(float v, bool notify) {
  v = Clamp01(v);
  // Snaps to evenly spaced values that include both ends: with 5 steps, 0.3 becomes round(1.2) / 4
  // = 0.25. One step is left out, as it would divide by zero.
  if (numberOfSteps_ > 1) v = std::round(v * (numberOfSteps_ - 1)) / (numberOfSteps_ - 1);
  // Compared after clamping and snapping, so a drag that stays within one step raises nothing.
  if (v == value_) return;
  value_ = v;
  UpdateVisuals();
  if (notify) onValueChanged_.Invoke(v);
}

void UIScrollbar::set_value(float v) { Set(v, true); }
void UIScrollbar::SetValueWithoutNotify(float v) { Set(v, false); }

void UIScrollbar::set_size(float v) {
  size_ = Clamp01(v);
  UpdateVisuals();
}

void UIScrollbar::set_direction(Direction d) {
  direction_ = d;
  UpdateVisuals();
}

void UIScrollbar::set_handleRect(UIRect* r) {
  handleRect_ = Ref<UIRect>(r);
  UpdateVisuals();
}

void UIScrollbar::set_numberOfSteps(int n) {
  numberOfSteps_ = std::max(0, n);
  // Runs the current value through the new step grid; listeners hear of it only if it moves.
  Set(value_, true);
}

void UIScrollbar::OnEnable() {
  UISelectable::OnEnable();
  UpdateVisuals();
}

void UIScrollbar::OnDisable() {
  UISelectable::OnDisable();
  // A drag that was under way does not resume after re-enabling; it takes a new press.
  held_ = false;
}

// Places the handle through its anchors alone, as fractions of its parent. Value 0.25 with size
// 0.2 starts at 0.25 * 0.8 = 0.2, so the handle spans 0.2 to 0.4, or 0.6 to 0.8 in a reversed
// direction. Across the axis it is anchored to the full width.
void UIScrollbar::UpdateVisuals() {
  UIRect* h = handleRect_.get();
  if (!h) return;
  const int a = axis();
  const bool reversed = direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom;
  const float start = value_ * (1 - size_);
  Vector2 lo{0, 0}, hi{1, 1};
  At(lo, a) = reversed ? 1 - start - size_ : start;
  At(hi, a) = At(lo, a) + size_;
  h->set_anchorMin(lo);
  h->set_anchorMax(hi);
}

UIRect* UIScrollbar::TrackRect() const {
  if (UIRect* h = handleRect_.get())
    if (UIRect* p = h->parentUIRect()) return p;
  return GetComponent<UIRect>();
}

bool UIScrollbar::Usable(const PointerData& data) const {
  return data.button == PointerButton::Primary && isActiveAndEnabled() && IsInteractable();
}

bool UIScrollbar::PointerOnAxis(const PointerData& data, float& at) const {
  UIRect* track = TrackRect();
  Vector2 local;
  if (!track ||
      !UIRect::ScreenPointToLocalPointInRectangle(*track, data.position, data.pressEventCamera.get(), local))
    return false;
  at = At(local, axis());
  return true;
}

// Inverse of UpdateVisuals: the handle's centre travels only the part of the track that the handle
// leaves free. On a track from 0 to 100 with size 0.2, point 50 gives (50 - 10) / 80 = 0.5. Points
// beyond the ends are clamped by set_value.
void UIScrollbar::SetValueAt(float at) {
  UIRect* track = TrackRect();
  if (!track) return;
  const int a = axis();
  const Rect rc = track->rect();
  const float length = Size(rc, a);
  const float remaining = length * (1 - size_);
  if (!(remaining > 0)) return;  // the handle fills the track: nothing to move
  float t = (at - Min(rc, a) - length * size_ * 0.5f) / remaining;
  if (direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom) t = 1 - t;
  set_value(t);
}

void UIScrollbar::OnPointerDown(PointerData& data) {
  UISelectable::OnPointerDown(data);
  // Cleared before the checks, so a rejected press cannot leave an earlier hold active for OnDrag.
  held_ = false;
  if (!Usable(data)) return;
  float at;
  if (!PointerOnAxis(data, at)) return;
  held_ = true;
  grabOffset_ = 0;
  UIRect* h = handleRect_.get();
  UIRect* track = TrackRect();
  // When the handle is itself the track there is no outside to press, so the press is treated as
  // one on the track.
  if (h && track && h != track &&
      UIRect::RectangleContainsScreenPoint(*h, data.position, data.pressEventCamera.get())) {
    Vector3 corners[4];
    h->GetWorldCorners(corners);
    const Vector2 lo = track->WorldToLocalPoint(corners[0]), hi = track->WorldToLocalPoint(corners[2]);
    // Grabbing the handle does not change the value. Pressed at 55 with the centre at 50, the
    // offset is 5, and OnDrag subtracts it so the handle does not jump under the pointer.
    grabOffset_ = at - (At(lo, axis()) + At(hi, axis())) * 0.5f;
    return;
  }
  SetValueAt(at);
}

void UIScrollbar::OnPointerUp(PointerData& data) {
  UISelectable::OnPointerUp(data);
  // While a drag is in progress the hold is left for OnEndDrag to release.
  if (data.button == PointerButton::Primary && !data.dragging) held_ = false;
}

void UIScrollbar::OnDrag(PointerData& data) {
  if (!Usable(data) || !held_) return;
  float at;
  if (PointerOnAxis(data, at)) SetValueAt(at - grabOffset_);
}

void UIScrollbar::OnEndDrag(PointerData& data) {
  if (data.button == PointerButton::Primary) held_ = false;
}

// ---- scroll view ----

void UIScrollView::set_content(UIRect* r) { content_ = Ref<UIRect>(r); }

UIRect* UIScrollView::viewport() const {
  if (UIRect* v = viewport_.get()) return v;
  return GetComponent<UIRect>();
}

void UIScrollView::set_viewport(UIRect* r) { viewport_ = Ref<UIRect>(r); }

void UIScrollView::BindScrollbar(Ref<UIScrollbar>& slot, UIScrollbar* s, int axis) {
  // Listeners are tagged with this view, so removing them first also keeps a repeated bind of the
  // same bar from registering twice.
  if (UIScrollbar* old = slot.get()) old->onValueChanged().RemoveListeners(this);
  slot = Ref<UIScrollbar>(s);
  // An inactive view only stores the bar; OnEnable binds it again and adds the listener then.
  if (s && isActiveAndEnabled())
    s->onValueChanged().AddListener([this, axis](float v) { OnScrollbarValue(axis, v); }, this);
}

void UIScrollView::set_horizontalScrollbar(UIScrollbar* s) { BindScrollbar(horizontalScrollbar_, s, 0); }
void UIScrollView::set_verticalScrollbar(UIScrollbar* s) { BindScrollbar(verticalScrollbar_, s, 1); }

void UIScrollView::OnScrollbarValue(int axis, float v) { SetNormalizedPosition(v, axis); }

void UIScrollView::OnEnable() {
  Views().views.push_back(Ref<UIScrollView>(this));
  BindScrollbar(horizontalScrollbar_, horizontalScrollbar_.get(), 0);
  BindScrollbar(verticalScrollbar_, verticalScrollbar_.get(), 1);
}

// Undoes OnEnable: leaves the live list and takes the listeners, which capture this view, off both
// bars. Drag and velocity are reset so that nothing carries on after re-enabling.
void UIScrollView::OnDisable() {
  std::erase_if(Views().views, [this](const Ref<UIScrollView>& v) { return v.get() == this; });
  if (UIScrollbar* s = horizontalScrollbar_.get()) s->onValueChanged().RemoveListeners(this);
  if (UIScrollbar* s = verticalScrollbar_.get()) s->onValueChanged().RemoveListeners(this);
  dragging_ = false;
  velocity_ = {};
}

// Refreshes viewBounds_ and contentBounds_, both in the viewport's local space. Without a viewport
// the previous bounds stay; without content its bounds become empty.
void UIScrollView::UpdateBounds() {
  UIRect* view = viewport();
  if (!view) return;
  viewBounds_ = view->rect();
  UIRect* c = content_.get();
  if (!c) {
    contentBounds_ = {};
    return;
  }
  // The content's corners in the viewport's space: straight up the chain when the content lies
  // under the viewport, else through world space.
  Vector3 corners[4];
  c->GetLocalCorners(corners);
  const Transform* ct = c->transform();
  const Transform* vt = view->transform();
  bool direct = ct && vt;
  for (int i = 0; direct && i < 4; ++i) direct = ct->TransformPointTo(vt, corners[i]);
  // A failed conversion may have changed some corners already, so all four are fetched afresh in
  // world space.
  if (!direct) {
    c->GetWorldCorners(corners);
    for (Vector3& w : corners) {
      const Vector2 p = view->WorldToLocalPoint(w);
      w = {p.x, p.y, 0};
    }
  }
  // Starts inverted so that the first corner sets both ends; taking all four corners also covers
  // rotated content.
  Vector2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
  for (const Vector3& p : corners) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  // A content smaller than the viewport is widened around its pivot to the viewport's size, so it
  // has no scrollable range and stays where its pivot puts it.
  const Vector2 pivot = c->pivot();
  for (int a = 0; a < 2; ++a) {
    // For example, content 60 high in a view of 100 has an excess of 40; with pivot y at 1 all of
    // it goes below, and the top edge stays put.
    const float excess = Size(viewBounds_, a) - (At(hi, a) - At(lo, a));
    if (excess > 0) {
      At(lo, a) -= excess * At(pivot, a);
      At(hi, a) += excess * (1 - At(pivot, a));
    }
  }
  contentBounds_ = {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

// Works on the cached bounds, so UpdateBounds must have run. With a view of 0 to 100 and content
// from -150 to 50, the far edge falls short by 50 and the offset is +50. Disabled axes and
// unrestricted movement give 0.
Vector2 UIScrollView::CalculateOffset(Vector2 delta) const {
  Vector2 offset{};
  if (movementType_ == MovementType::Unrestricted) return offset;
  for (int a = 0; a < 2; ++a) {
    if (a == 0 ? !horizontal_ : !vertical_) continue;
    const float lo = Min(contentBounds_, a) + At(delta, a);
    const float hi = lo + Size(contentBounds_, a);
    const float vlo = Min(viewBounds_, a), vhi = vlo + Size(viewBounds_, a);
    if (lo > vlo)
      At(offset, a) = vlo - lo;
    else if (hi < vhi)
      At(offset, a) = vhi - hi;
  }
  return offset;
}

float UIScrollView::GetNormalizedPosition(int axis) {
  UpdateBounds();
  const float range = Size(contentBounds_, axis) - Size(viewBounds_, axis);
  // No scrollable range: the start of the axis (left, top), never a division by zero.
  if (!(range > 0)) return axis == 0 ? 0.f : 1.f;
  // View 0 to 100 over content -50 to 150 gives 50 / 100 = 0.5. Content pulled past an edge reads
  // below 0 or above 1.
  return (Min(viewBounds_, axis) - Min(contentBounds_, axis)) / range;
}

Vector2 UIScrollView::normalizedPosition() { return {GetNormalizedPosition(0), GetNormalizedPosition(1)}; }

void UIScrollView::set_normalizedPosition(Vector2 v) {
  SetNormalizedPosition(v.x, 0);
  SetNormalizedPosition(v.y, 1);
}

// Moves the content so that GetNormalizedPosition would return v. With a view of 0 to 100 and
// content from -50 to 150, v = 0.25 wants the content's minimum at -25, a shift of +25. The value
// is not clamped, and the axis need not be enabled.
void UIScrollView::SetNormalizedPosition(float v, int axis) {
  UIRect* c = content_.get();
  if (!c || std::isnan(v)) return;
  UpdateBounds();
  const float range = Size(contentBounds_, axis) - Size(viewBounds_, axis);
  if (!(range > 0)) return;  // nothing to scroll: the position stays fixed
  const float wantMin = Min(viewBounds_, axis) - v * range;
  Vector2 pos = c->anchoredPosition();
  const float moved = At(pos, axis) + wantMin - Min(contentBounds_, axis);
  // Smaller differences are ignored, which leaves both the position and the velocity alone.
  if (std::fabs(moved - At(pos, axis)) > 0.01f) {
    At(pos, axis) = moved;
    c->set_anchoredPosition(pos);
    At(velocity_, axis) = 0;
    UpdateBounds();
  }
}

void UIScrollView::SetContentAnchoredPosition(Vector2 position) {
  UIRect* c = content_.get();
  if (!c) return;
  const Vector2 now = c->anchoredPosition();
  if (!horizontal_) position.x = now.x;
  if (!vertical_) position.y = now.y;
  if (position.x != now.x || position.y != now.y) {
    c->set_anchoredPosition(position);
    UpdateBounds();
  }
}

void UIScrollView::OnInitializePotentialDrag(PointerData& data) {
  if (data.button != PointerButton::Primary) return;
  // Pressing stops content that is still gliding, before any drag begins.
  velocity_ = {};
}

void UIScrollView::OnBeginDrag(PointerData& data) {
  if (data.button != PointerButton::Primary || !isActiveAndEnabled() || !content_) return;
  UpdateBounds();
  pointerStartLocal_ = {};
  UIRect* view = viewport();
  if (!view) return;
  UIRect::ScreenPointToLocalPointInRectangle(*view, data.position, data.pressEventCamera.get(),
                                             pointerStartLocal_);
  // OnDrag measures from this fixed start, not from the previous event, so small errors do not add
  // up during a drag.
  contentStartPosition_ = content_->anchoredPosition();
  dragging_ = true;
}

void UIScrollView::OnEndDrag(PointerData& data) {
  if (data.button != PointerButton::Primary) return;
  dragging_ = false;
}

void UIScrollView::OnDrag(PointerData& data) {
  if (!dragging_ || data.button != PointerButton::Primary || !isActiveAndEnabled() || !content_) return;
  UIRect* view = viewport();
  Vector2 local;
  if (!view ||
      !UIRect::ScreenPointToLocalPointInRectangle(*view, data.position, data.pressEventCamera.get(), local))
    return;
  UpdateBounds();
  Vector2 position = contentStartPosition_ + (local - pointerStartLocal_);
  // Keep the content inside; an elastic view lets it be pulled past the edge, less the further.
  const Vector2 offset = CalculateOffset(position - content_->anchoredPosition());
  position = position + offset;
  if (movementType_ == MovementType::Elastic)
    for (int a = 0; a < 2; ++a)
      if (At(offset, a) != 0) At(position, a) -= RubberDelta(At(offset, a), Size(viewBounds_, a));
  SetContentAnchoredPosition(position);
}

// Runs the free motion first, then samples the drag velocity, then reports changes. The sampling
// needs prevPosition_ from the last report, so it must come before UpdatePrevData.
void UIScrollView::OnLateUpdate() {
  UIRect* c = content_.get();
  if (!c) return;
  UpdateBounds();
  const float dt = Runtime::Get().unscaledDeltaTime();
  const Vector2 offset = CalculateOffset({});
  if (!dragging_ && dt > 0 && (offset.x != 0 || offset.y != 0 || velocity_.x != 0 || velocity_.y != 0)) {
    Vector2 position = c->anchoredPosition();
    for (int a = 0; a < 2; ++a) {
      // Outside the bounds the spring takes the axis over from inertia, starting from the current
      // velocity, so a fling runs smoothly into the pull back.
      if (movementType_ == MovementType::Elastic && At(offset, a) != 0) {
        float speed = At(velocity_, a);
        const float now = At(c->anchoredPosition(), a);
        At(position, a) = SmoothDamp(now, now + At(offset, a), speed, elasticity_, dt);
        // Stops slow remnants, which would otherwise keep the motion alive for a long time.
        if (std::fabs(speed) < 1) speed = 0;
        At(velocity_, a) = speed;
      } else if (inertia_) {
        float& v = At(velocity_, a);
        // Raising the rate to dt makes the decay independent of frame rate: at 0.135, a velocity
        // of 100 is 13.5 after one second however many frames that took.
        v *= std::pow(decelerationRate_, dt);
        if (std::fabs(v) < 1) v = 0;
        At(position, a) += v * dt;
      } else {
        At(velocity_, a) = 0;
      }
    }
    if (movementType_ == MovementType::Clamped) {
      // Inertia may have carried the new position past an edge, so it is checked again before it
      // is applied.
      const Vector2 more = CalculateOffset(position - c->anchoredPosition());
      position = position + more;
    }
    SetContentAnchoredPosition(position);
  }
  if (dragging_ && inertia_ && dt > 0) {
    const Vector2 fresh = (c->anchoredPosition() - prevPosition_) / dt;
    // Blends towards the newest speed so that one uneven frame does not decide the fling: a dt of
    // 0.02 takes 20% of it, and from 0.1 on it is taken whole.
    const float t = std::min(1.f, dt * 10);
    velocity_ = velocity_ + (fresh - velocity_) * t;
  }
  if (!hasPrev_ || viewBounds_ != prevViewBounds_ || contentBounds_ != prevContentBounds_ ||
      c->anchoredPosition().x != prevPosition_.x || c->anchoredPosition().y != prevPosition_.y) {
    UpdateScrollbars(offset);
    // Stored before the listeners run, so content moved by a listener counts as a change in the
    // next late step.
    UpdatePrevData();
    onValueChanged_.Invoke(normalizedPosition());
  }
  UpdateScrollbarVisibility();
}

void UIScrollView::UpdatePrevData() {
  UIRect* c = content_.get();
  prevPosition_ = c ? c->anchoredPosition() : Vector2{};
  prevViewBounds_ = viewBounds_;
  prevContentBounds_ = contentBounds_;
  hasPrev_ = true;
}

void UIScrollView::UpdateScrollbars(Vector2 offset) {
  UIScrollbar* bars[2] = {horizontalScrollbar_.get(), verticalScrollbar_.get()};
  for (int a = 0; a < 2; ++a) {
    UIScrollbar* s = bars[a];
    if (!s) continue;
    const float cs = Size(contentBounds_, a);
    // The handle shows the visible share and shrinks when the content is pulled past an edge: a
    // view of 100 over content of 400 gives 0.25, and with an offset of 20 it gives 0.2.
    s->set_size(cs > 0 ? Clamp01((Size(viewBounds_, a) - std::fabs(At(offset, a))) / cs) : 1.f);
    // A notifying set would come back through OnScrollbarValue with the clamped or snapped value,
    // moving the content and clearing its velocity.
    s->SetValueWithoutNotify(GetNormalizedPosition(a));
  }
}

void UIScrollView::UpdateScrollbarVisibility() {
  const ScrollbarVisibility modes[2] = {horizontalScrollbarVisibility_, verticalScrollbarVisibility_};
  UIScrollbar* bars[2] = {horizontalScrollbar_.get(), verticalScrollbar_.get()};
  for (int a = 0; a < 2; ++a) {
    UIScrollbar* s = bars[a];
    if (!s || modes[a] == ScrollbarVisibility::Permanent) continue;
    // The margin keeps rounding differences from showing a bar when the content just fits.
    const bool needed = Size(contentBounds_, a) > Size(viewBounds_, a) + 0.01f;
    // Toggled only on a real change, since this runs in each late step and each rebuild.
    if (s->sceneObject()->activeSelf() != needed) s->sceneObject()->SetActive(needed);
    // Expanding: a stretched viewport takes the hidden bar's room (its thickness across the axis).
    UIRect* view = viewport_.get();
    if (modes[a] == ScrollbarVisibility::AutoHideAndExpandViewport && view) {
      UIRect* barRect = s->GetComponent<UIRect>();
      // Thickness is measured on the other axis: a horizontal bar 20 high sets the viewport's
      // sizeDelta.y to -20 while shown and to 0 while hidden. Only an assigned viewport is
      // resized, not the view's own rect.
      const float thickness = barRect ? Size(barRect->rect(), 1 - a) : 0;
      Vector2 sd = view->sizeDelta();
      const float want = needed ? -thickness : 0;
      if (At(sd, 1 - a) != want) {
        At(sd, 1 - a) = want;
        view->set_sizeDelta(sd);
      }
    }
  }
}

// Neither moves the content nor raises the view's value-changed. The previous data is left alone
// too, so the next late step still sees changed bounds and reports them.
void UIScrollView::Rebuild() {
  UpdateBounds();
  UpdateScrollbars(CalculateOffset({}));
  UpdateScrollbarVisibility();
}

namespace {
// Names are bound to the members themselves, not to the setters. OnEnable therefore does what the
// setters would have done: it places the bar's handle and attaches the view's listeners.
const Registrar kRegister([] {
  Register<UIScrollbar>("UIScrollbar")
      .Base<UISelectable>()
      .Field("handleRect", &UIScrollbar::handleRect_)
      .Field("direction", &UIScrollbar::direction_)
      .Field("value", &UIScrollbar::value_)
      .Field("size", &UIScrollbar::size_)
      .Field("numberOfSteps", &UIScrollbar::numberOfSteps_)
      .Field("onValueChanged", &UIScrollbar::onValueChanged_);
  Register<UIScrollView>("UIScrollView")
      .Field("content", &UIScrollView::content_)
      .Field("viewport", &UIScrollView::viewport_)
      .Field("horizontal", &UIScrollView::horizontal_)
      .Field("vertical", &UIScrollView::vertical_)
      .Field("movementType", &UIScrollView::movementType_)
      .Field("elasticity", &UIScrollView::elasticity_)
      .Field("inertia", &UIScrollView::inertia_)
      .Field("decelerationRate", &UIScrollView::decelerationRate_)
      .Field("horizontalScrollbar", &UIScrollView::horizontalScrollbar_)
      .Field("verticalScrollbar", &UIScrollView::verticalScrollbar_)
      .Field("horizontalScrollbarVisibility", &UIScrollView::horizontalScrollbarVisibility_)
      .Field("verticalScrollbarVisibility", &UIScrollView::verticalScrollbarVisibility_)
      .Field("onValueChanged", &UIScrollView::onValueChanged_);
});
}  // namespace

}  // namespace engine
