/*
 * Turns a pointer down and the matching pointer up into press, long press, trigger, click and
 * swipe reports. Pointer down records the press in Current and _lastPointerEvent and starts up to
 * two named timer tasks; their steps report while the pointer is held, and pointer up reports the
 * rest, stops the tasks and clears the press. Each report invokes the component's event first and
 * then the script callback, if one is set. Either may destroy the component, so the code tests a
 * handle to itself before it goes on.
 */
#include "ui/ui_press_event.h"

#include <cmath>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/platform/camera.h"
#include "engine/scene/registry.h"
#include "lua/go_utils.h"
#include "ui/ui_drag_behaviour.h"

namespace VelqoUI {

namespace {
const engine::Registrar kRegister([] {
  engine::Register<UIPressEvent>("UIPressEvent")
      .Field("_uiEvents", &UIPressEvent::_uiEvents)
      .Field("_longPressTime", &UIPressEvent::_longPressTime)
      .Field("_longPressTriggerTime", &UIPressEvent::_longPressTriggerTime)
      .Field("_minPressMoveDistance", &UIPressEvent::_minPressMoveDistance)
      .Field("_isMoveHorizontal", &UIPressEvent::_isMoveHorizontal)
      .Method("FireUIEvent", &UIPressEvent::FireUIEvent);
});

double RealNow() { return engine::Runtime::Get().realtimeSinceStartup(); }
}  // namespace

engine::Vector2 UICanvasCameraPoint::World(engine::Camera* camera, engine::Vector2 screen) {
  // Without a camera the screen point is passed through unchanged.
  if (!camera) return screen;
  const engine::Vector3 w = camera->ScreenToWorldPoint({screen.x, screen.y, 0});
  return {w.x, w.y};
}

void UIPressEvent::AppFocus(bool) {
  UIPressEvent* current = Current.get();
  if (!current || !current->_lastPointerEvent) return;
  // Holds the data through the call, since OnPointerUp clears _lastPointerEvent.
  const engine::PointerDataPtr data = current->_lastPointerEvent;
  engine::PointerSystem::Get().Execute(data->pointerPress.get(), engine::PointerEventKind::Up, *data);
}

engine::Camera* UIPressEvent::pressCamera() {
  // A canvas is kept while it lives; when none was found or it is gone, the next call searches the
  // parents again. A canvas without a camera falls back to the main camera.
  if (!_canvasFound || !_canvas) {
    _canvas = sceneObject() ? sceneObject()->GetComponentInParent<engine::UICanvas>(true) : nullptr;
    _canvasFound = true;
  }
  engine::UICanvas* canvas = _canvas.get();
  engine::Camera* cam = canvas ? canvas->worldCamera() : nullptr;
  return cam ? cam : engine::Camera::main();
}

// The timers and _lastPointerEvent need data that outlives the handler call, so the pointer
// system's shared object is kept, or a copy when the data is some other object.
engine::PointerDataPtr UIPressEvent::Keep(engine::PointerData& data) {
  const engine::PointerDataPtr& own = engine::PointerSystem::Get().pointer();
  if (own.get() == &data) return own;
  return std::make_shared<engine::PointerData>(data);
}

engine::Vector2 UIPressEvent::WorldPoint(const engine::PointerData& data) {
  return UICanvasCameraPoint::World(pressCamera(), data.position);
}

void UIPressEvent::Fire(UIEventType type, const PointerCallBack& cb, const engine::PointerDataPtr& d) {
  _uiEvents.InvokeEvent(type);
  // cb refers to the member, so a callback that a listener has just set or cleared already counts.
  // The copy below lets it replace itself while it runs.
  if (cb) {
    const engine::Vector2 w = WorldPoint(*d);
    const PointerCallBack call = cb;
    call(d, w.x, w.y);
  }
}

void UIPressEvent::OnPointerDown(engine::PointerData& data) {
  const engine::PointerDataPtr d = Keep(data);
  const engine::Ref<UIPressEvent> self(this);
  _pointerEvent = d;
  _lastPointerEvent = d;
  Current = this;
  Fire(UIEventType::OnPressDown, _pressDownCallBack, d);
  if (!self) return;
  // Taken after the press down handlers, so the time they need does not count as holding.
  _lastPressDownTime = RealNow();
  if (_longPressTime > 0) {
    GOUtils::TimerRunTask(
        sceneObject(), kLongPressTask, _longPressTime, 0, 0,
        [self, d] {
          if (UIPressEvent* p = self.get()) p->LongPressDownStep(d);
        },
        nullptr, nullptr);
  }
  // Depends on _longPressTriggerTime alone, so triggers also run when _longPressTime is 0.
  if (_longPressTriggerTime > 0) {
    _longPressTriggerIndex = 0;
    auto trigger = [self, d] {
      if (UIPressEvent* p = self.get()) p->TriggerStep(d, false);
    };
    GOUtils::TimerRunTask(sceneObject(), kLongPressTriggerTask, _longPressTime, _longPressTriggerTime, 0,
                          trigger, trigger, nullptr);
  }
  _pointerEvent = nullptr;
}

void UIPressEvent::LongPressDownStep(const engine::PointerDataPtr& d) {
  // Measures the hold again by real time: with 0.5 and a press at 10.0, a step at 10.4 does
  // nothing and one at 10.5 reports.
  if (_longPressTime <= 0 || RealNow() - _lastPressDownTime < _longPressTime) return;
  const engine::Ref<UIPressEvent> self(this);
  _pointerEvent = d;
  Fire(UIEventType::OnLongPressDown, _longPressDownCallBack, d);
  if (self) _pointerEvent = nullptr;
}

// Reports the current index, then raises it: three steps while held pass 0, 1 and 2, and the
// release passes 3 with isPressUp true. A short press with no step before the release passes (0,
// true).
void UIPressEvent::TriggerStep(const engine::PointerDataPtr& d, bool isPressUp) {
  if (_longPressTriggerTime <= 0) return;
  const engine::Ref<UIPressEvent> self(this);
  _pointerEvent = d;
  _uiEvents.InvokeEvent(UIEventType::OnLongPressTrigger);
  if (!self) return;
  if (_longPressTriggerCallBack) {
    const TriggerCallBack cb = _longPressTriggerCallBack;
    cb(_longPressTriggerIndex, isPressUp);
    if (!self) return;
  }
  _pointerEvent = nullptr;
  ++_longPressTriggerIndex;
}

void UIPressEvent::OnPointerUp(engine::PointerData& data) {
  const engine::PointerDataPtr d = Keep(data);
  const engine::Ref<UIPressEvent> self(this);
  _pointerEvent = d;
  TriggerStep(d, true);
  if (!self) return;
  // TriggerStep may have cleared it, and the reports below need it again.
  _pointerEvent = d;
  if (_longPressTime > 0 && RealNow() - _lastPressDownTime >= _longPressTime) {
    Fire(UIEventType::OnLongPressUp, _longPressUpCallBack, d);
    if (!self) return;
  }
  StopTasks();
  const float pressAt = _isMoveHorizontal ? d->pressPosition.x : d->pressPosition.y;
  const float releaseAt = _isMoveHorizontal ? d->position.x : d->position.y;
  // Compares one axis only. With a distance of 10 and horizontal movement, a press at x 100
  // released at 108 is a click, at 130 a move right, at 60 a move left. A long press that stays
  // within the distance counts as a click as well.
  if (std::fabs(pressAt - releaseAt) <= _minPressMoveDistance) {
    _uiEvents.InvokeEvent(UIEventType::OnClick);
    if (!self) return;
    if (_clickCallBack) {
      const ClickCallBack cb = _clickCallBack;
      cb();
      if (!self) return;
    }
  } else {
    const bool rightOrUp = releaseAt > pressAt;
    _uiEvents.InvokeEvent(rightOrUp ? UIEventType::OnPressMoveRightOrUp : UIEventType::OnPressMoveLeftOrDown);
    if (!self) return;
    if (_pressMoveCallBack) {
      const MoveCallBack cb = _pressMoveCallBack;
      cb(rightOrUp);
      if (!self) return;
    }
  }
  Fire(UIEventType::OnPressUp, _pressUpCallBack, d);
  if (!self) return;
  _pointerEvent = nullptr;
  _lastPointerEvent = nullptr;
  // A handler may have let another component become Current, which must then stay.
  if (Current.get() == this) Current = nullptr;
}

void UIPressEvent::StopTasks() {
  GOUtils::TimerStopTask(sceneObject(), kLongPressTask);
  GOUtils::TimerStopTask(sceneObject(), kLongPressTriggerTask);
}

// The press data and Current stay as they are until the pointer up.
void UIPressEvent::OnDisable() { StopTasks(); }

void UIPressEvent::OnDestroy() {
  _uiEvents.Clear();
  _pointerEvent = nullptr;
  // Dropping the callbacks releases whatever they capture.
  _pressDownCallBack = _pressUpCallBack = _longPressDownCallBack = _longPressUpCallBack = nullptr;
  _longPressTriggerCallBack = nullptr;
  _clickCallBack = nullptr;
  _pressMoveCallBack = nullptr;
}

}  // namespace VelqoUI
