/*
 * Carries a drag from its begin notice to its end: the begin step saves the object's world
 * position and parent, each drag step moves the follower and, with isDragMove, the object, and the
 * end step can put them back. _pointerEvent marks a drag in progress, and drag or end notices
 * without it are ignored. Fire tells the listeners first and then the one callback. In long-press
 * mode the component starts disabled, a long press enables it, and the drag's end or the release
 * disables it again.
 */
#include "ui/ui_drag_event.h"

#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/platform/camera.h"
#include "engine/scene/registry.h"
#include "ui/ui_press_event.h"

namespace VelqoUI {

namespace {
const engine::Registrar kRegister([] {
  engine::Register<UIDragBehaviour>("UIDragBehaviour");
  engine::Register<UIDragEvent>("UIDragEvent")
      .Base<UIDragBehaviour>()
      .Field("_uiEvents", &UIDragEvent::_uiEvents)
      .Field("_uiPressEvent", &UIDragEvent::_uiPressEvent)
      .Field("_followerTransform", &UIDragEvent::_followerTransform)
      .Field("_isLongPressDragEnable", &UIDragEvent::_isLongPressDragEnable)
      .Field("isTouchAble", &UIDragEvent::isTouchAble)
      .Field("isDragMove", &UIDragEvent::isDragMove)
      .Field("isEndRecover", &UIDragEvent::isEndRecover)
      .Field("isCanvasChange", &UIDragEvent::isCanvasChange)
      .Method("SetTouchEnable", &UIDragEvent::SetTouchEnable)
      .Method("Recover", &UIDragEvent::Recover)
      .Method("IgnoreEndRecover", &UIDragEvent::IgnoreEndRecover)
      .Method("Restore", &UIDragEvent::Restore);
});

// Null for a null element, one without an object or a dying object, so callers must test the
// result.
UIDragEvent* DragTouchOf(engine::Component* element) {
  engine::SceneObject* o = element ? element->sceneObject() : nullptr;
  if (!o || o->dying()) return nullptr;
  if (auto* d = o->GetComponent<UIDragEvent>()) return d;
  return o->AddComponent<UIDragEvent>();
}
}  // namespace

UIDragEvent* UIExtensionMethod::GetDragTouch(engine::UIImage* image) { return DragTouchOf(image); }
UIDragEvent* UIExtensionMethod::GetDragTouch(engine::UIText* text) { return DragTouchOf(text); }

void UIDragEvent::AppFocus(bool) {
  UIDragEvent* current = Current.get();
  if (!current || !current->_pointerEvent || !current->_pointerEvent->dragging) return;
  // Holds its own reference: the end step clears _pointerEvent, which could otherwise free the
  // data while it is still in use.
  const engine::PointerDataPtr data = current->_pointerEvent;
  engine::PointerSystem::Get().Execute(data->pointerDrag.get(), engine::PointerEventKind::EndDrag, *data);
}

engine::UICanvas* UIDragEvent::canvas() {
  // Looked up once and kept until a begin step clears it under isCanvasChange. The search starts
  // at the parent, so an enclosing canvas wins over one on the object itself.
  if (!_canvas && sceneObject()) {
    engine::Transform* parent = sceneObject()->transform()->parent();
    _canvas = parent ? parent->sceneObject()->GetComponentInParent<engine::UICanvas>(true) : nullptr;
    if (!_canvas) _canvas = sceneObject()->GetComponent<engine::UICanvas>();
  }
  return _canvas.get();
}

engine::Camera* UIDragEvent::dragCamera() {
  engine::UICanvas* c = canvas();
  engine::Camera* cam = c ? c->worldCamera() : nullptr;
  return cam ? cam : engine::Camera::main();
}

engine::Vector2 UIDragEvent::WorldPoint(const engine::PointerData& data) {
  return UICanvasCameraPoint::World(dragCamera(), data.position);
}

void UIDragEvent::Fire(UIEventType type, const DragCallBack& cb, const engine::PointerDataPtr& d) {
  const engine::Ref<UIDragEvent> self(this);
  _uiEvents.InvokeEvent(type);
  // self is tested before cb because cb refers to a member of this component, which is gone if a
  // listener destroyed it.
  if (self && cb) {
    const engine::Vector2 w = WorldPoint(*d);
    const DragCallBack call = cb;
    call(d, w.x, w.y);
  }
}

// The point is local to the canvas rect but is written as localPosition, so the object must be a
// direct child of the canvas, as OnBeginDrag arranges. Without a canvas, a rect or a converted
// point it stays put.
void UIDragEvent::PlaceAtPointer(const engine::PointerData& data) {
  engine::UICanvas* c = canvas();
  if (!c) return;
  auto* rect = c->sceneObject()->GetComponent<engine::UIRect>();
  engine::Vector2 local;
  if (!rect || !engine::UIRect::ScreenPointToLocalPointInRectangle(*rect, data.position, dragCamera(), local))
    return;
  engine::Transform* t = sceneObject()->transform();
  const engine::Vector3 p = t->localPosition();
  t->set_localPosition({local.x, local.y, p.z});
}

void UIDragEvent::FollowPointer(engine::Vector2 world) {
  if (engine::Transform* f = _followerTransform.get()) f->set_position({world.x, world.y, f->position().z});
}

namespace {
// The pointer system's own data is shared, so later changes such as its dragging flag show through
// _pointerEvent; other data is copied, since the caller's reference may not outlive the call.
engine::PointerDataPtr KeepData(engine::PointerData& data) {
  const engine::PointerDataPtr& own = engine::PointerSystem::Get().pointer();
  if (own.get() == &data) return own;
  return std::make_shared<engine::PointerData>(data);
}
}  // namespace

void UIDragEvent::OnBeginDrag(engine::PointerData& data) {
  if (!isTouchAble) return;
  if (_pointerEvent) {
    // A second begin ends the drag in progress and is itself dropped.
    const engine::PointerDataPtr old = _pointerEvent;
    // Reaches OnEndDrag, which clears _pointerEvent, hence the extra reference in old.
    engine::PointerSystem::Get().Execute(old->pointerDrag.get(), engine::PointerEventKind::EndDrag, *old);
    return;
  }
  if (isCanvasChange) _canvas = nullptr;
  const engine::PointerDataPtr d = KeepData(data);
  _pointerEvent = d;
  Current = this;
  // Position and parent are read before the move to the canvas changes them.
  engine::Transform* t = sceneObject()->transform();
  _dragBeginPosition = t->position();
  _dragBeginParent = t->parent();
  if (isDragMove) {
    if (engine::UICanvas* c = canvas()) t->SetParent(c->sceneObject()->transform(), true);
    PlaceAtPointer(*d);
  }
  const engine::Vector2 w = WorldPoint(*d);
  if (engine::Transform* f = _followerTransform.get()) {
    _dragFollowerBeginPosition = f->position();
    FollowPointer(w);
  }
  // Comes last: the listeners find the state complete, and one that destroys this component leaves
  // nothing here to touch it.
  Fire(UIEventType::OnDragBegin, _onBeginDrag, d);
}

void UIDragEvent::OnDrag(engine::PointerData& data) {
  if (!isTouchAble || !_pointerEvent) return;
  const engine::PointerDataPtr d = KeepData(data);
  _pointerEvent = d;
  if (isDragMove) PlaceAtPointer(*d);
  FollowPointer(WorldPoint(*d));
  Fire(UIEventType::OnDraging, _onDrag, d);
}

void UIDragEvent::OnEndDrag(engine::PointerData& data) {
  if (!isTouchAble || !_pointerEvent) return;
  const engine::PointerDataPtr d = KeepData(data);
  const engine::Ref<UIDragEvent> self(this);
  // Reset before the listeners run, so IgnoreEndRecover counts only when called from within this
  // end step.
  _ignoreEndRecover = false;
  Fire(UIEventType::OnDragEnd, _onEndDrag, d);
  if (!self) return;
  if (isEndRecover) Recover();
  if (engine::Transform* f = _followerTransform.get()) f->set_position(_dragFollowerBeginPosition);
  if (_isLongPressDragEnable) set_enabled(false);
  _dragBeginParent = nullptr;
  _pointerEvent = nullptr;
  // A listener may have begun a drag on another component, whose claim must stay.
  if (Current.get() == this) Current = nullptr;
}

void UIDragEvent::Recover() {
  engine::Transform* t = sceneObject() ? sceneObject()->transform() : nullptr;
  if (!t) return;
  if (!_ignoreEndRecover) {
    // The parent goes first and the world position last, so the reparenting cannot shift the final
    // place.
    if (engine::Transform* p = _dragBeginParent.get()) t->SetParent(p, true);
    _dragBeginParent = nullptr;
  }
  t->set_position(_dragBeginPosition);
}

void UIDragEvent::Restore() {
  if (!_pointerEvent) return;
  const engine::PointerDataPtr d = _pointerEvent;
  engine::PointerSystem::Get().Execute(sceneObject(), engine::PointerEventKind::EndDrag, *d);
}

void UIDragEvent::OnCreate() {
  if (!_isLongPressDragEnable) return;
  if (!_uiPressEvent) _uiPressEvent = sceneObject()->GetComponent<UIPressEvent>();
  const engine::Ref<UIDragEvent> self(this);
  _longPressDownListener = [self] {
    if (UIDragEvent* d = self.get()) d->OnLongPressDown();
  };
  _longPressUpListener = [self] {
    if (UIDragEvent* d = self.get()) d->OnLongPressUp();
  };
  if (UIPressEvent* p = _uiPressEvent.get()) {
    p->AddUIEventListener(UIEventType::OnLongPressDown, _longPressDownListener);
    p->AddUIEventListener(UIEventType::OnLongPressUp, _longPressUpListener);
  }
  set_enabled(false);
}

void UIDragEvent::OnLongPressDown() {
  UIPressEvent* p = _uiPressEvent.get();
  if (!p) return;
  set_enabled(true);
  const engine::PointerDataPtr d = p->pointerEvent() ? p->pointerEvent() : p->lastPointerEvent();
  if (!d) return;
  // The press's pointer data now names this object as its drag target, with no drag begun yet.
  d->dragging = false;
  d->pointerDrag = sceneObject();
  engine::PointerSystem::Get().Execute(sceneObject(), engine::PointerEventKind::InitializePotentialDrag, *d);
}

void UIDragEvent::OnLongPressUp() {
  if (!enabled()) return;
  UIPressEvent* p = _uiPressEvent.get();
  const engine::PointerDataPtr d =
      p ? (p->pointerEvent() ? p->pointerEvent() : p->lastPointerEvent()) : nullptr;
  // A drag under way keeps the component enabled until OnEndDrag disables it. Otherwise the claim
  // that OnLongPressDown put on the pointer is withdrawn.
  if (d && d->dragging) return;
  if (d) d->pointerDrag.Reset();
  set_enabled(false);
}

void UIDragEvent::OnDestroy() {
  // The listeners hold only a weak handle: once this component is gone they do nothing.
  _uiPressEvent = nullptr;
  _longPressDownListener = _longPressUpListener = nullptr;
  _onDrag = _onBeginDrag = _onEndDrag = nullptr;
}

}  // namespace VelqoUI
