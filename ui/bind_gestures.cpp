// Script bindings of the press and drag gestures. Scripts pass event types as their integer values.
#include "engine/platform/camera.h"
#include "luabind/registry.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_press_event.h"

namespace {

using P = UIPressEvent;
using D = UIDragEvent;

luabind::Registrar reg([](luabind::Binder& b) {
  // Press timing and distance settings have setters, so script writes go through the set_
  // functions and not straight into members. The two pointer events are read through lambdas,
  // whose deduced return type drops any reference, so the binding receives a value. They and
  // pressCamera have no setter and are read-only for scripts. OnAppFocus is static and is called
  // on the class, without a component.
  b.Class<P, engine::Component>("UIPressEvent")
      .StaticMethod("OnAppFocus", &P::AppFocus)
      .Property("longPressTime", &P::longPressTime, &P::set_longPressTime)
      .Property("longPressTriggerTime", &P::longPressTriggerTime, &P::set_longPressTriggerTime)
      .Property("minPressMoveDistance", &P::minPressMoveDistance, &P::set_minPressMoveDistance)
      .Property("isMoveHorizontal", &P::isMoveHorizontal, &P::set_isMoveHorizontal)
      .Property("pointerEvent", [](const P& p) { return p.pointerEvent(); })
      .Property("lastPointerEvent", [](const P& p) { return p.lastPointerEvent(); })
      .Property("pressCamera", &P::pressCamera)
      .Method("SetPressDownCallBack", &P::SetPressDownCallBack)
      .Method("SetPressUpCallBack", &P::SetPressUpCallBack)
      .Method("SetLongPressDownCallBack", &P::SetLongPressDownCallBack)
      .Method("SetLongPressUpCallBack", &P::SetLongPressUpCallBack)
      .Method("SetLongPressTriggerCallBack", &P::SetLongPressTriggerCallBack)
      .Method("SetClickCallBack", &P::SetClickCallBack)
      .Method("SetPressMoveCallBack", &P::SetPressMoveCallBack)
      .Method("FireUIEvent", &P::FireUIEvent)
      .Method("AddUIEventListener", &P::AddUIEventListener)
      .Method("RemoveUIEventListener", &P::RemoveUIEventListener);

  // The four Field entries are written directly, so assigning isTouchAble from a script does not
  // run SetTouchEnable. followerTransform goes through its setter, while isLongPressDragEnable,
  // pointerEvent and dragCamera can only be read. AddUIEventListener may be called without its
  // last argument, which then is false; the press gesture's method of the same name has no such
  // default.
  b.Class<D, engine::Component>("UIDragEvent")
      .StaticMethod("OnAppFocus", &D::AppFocus)
      .Property("followerTransform", &D::followerTransform, &D::set_followerTransform)
      .Property("isLongPressDragEnable", &D::isLongPressDragEnable)
      .Property("pointerEvent", [](const D& d) { return d.pointerEvent(); })
      .Property("dragCamera", &D::dragCamera)
      .Field("isTouchAble", &D::isTouchAble)
      .Field("isDragMove", &D::isDragMove)
      .Field("isEndRecover", &D::isEndRecover)
      .Field("isCanvasChange", &D::isCanvasChange)
      .Method("SetTouchEnable", &D::SetTouchEnable)
      .Method("SetDragEvent", &D::SetDragEvent)
      .Method("SetBeginDragEvent", &D::SetBeginDragEvent)
      .Method("SetEndDragEvent", &D::SetEndDragEvent)
      .Method("AddUIEventListener", &D::AddUIEventListener, luabind::Defaults(false))
      .Method("Recover", &D::Recover)
      .Method("IgnoreEndRecover", &D::IgnoreEndRecover)
      .Method("Restore", &D::Restore);
});

}  // namespace
