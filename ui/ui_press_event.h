#pragma once
// Press gestures: press down and up, the long press, a repeating trigger while held, a click and a
// swipe to either side; each reported as an entry of the component's own events, as a script
// callback and through Current.
#include <functional>
#include <memory>

#include "engine/base/component.h"
#include "engine/base/object.h"
#include "engine/canvas/pointer.h"
#include "ui/ui_event.h"

namespace engine {
class Camera;
class UICanvas;
}  // namespace engine

namespace VelqoUI {

class UIPressEvent : public engine::Component,
                     public engine::PointerDownHandler,
                     public engine::PointerUpHandler {
 public:
  using PointerCallBack = std::function<void(engine::PointerDataPtr data, float worldX, float worldY)>;
  using TriggerCallBack = std::function<void(int index, bool isPressUp)>;
  using ClickCallBack = std::function<void()>;
  using MoveCallBack = std::function<void(bool rightOrUp)>;

  static constexpr const char* kLongPressTask = "UILongPress";
  static constexpr const char* kLongPressTriggerTask = "UILongPressTrigger";

  // The component whose press is in progress; reads none once it is destroyed.
  static inline engine::Ref<UIPressEvent> Current;

  // Whatever the flag: when Current holds the data of a press, delivers its pointer up to the
  // data's press object through the pointer system. Bound for scripts as OnAppFocus (the engine's
  // focus hook owns that name in C++).
  static void AppFocus(bool focus);

  float longPressTime() const { return _longPressTime; }
  void set_longPressTime(float v) { _longPressTime = v; }
  float longPressTriggerTime() const { return _longPressTriggerTime; }
  void set_longPressTriggerTime(float v) { _longPressTriggerTime = v; }
  float minPressMoveDistance() const { return _minPressMoveDistance; }
  void set_minPressMoveDistance(float v) { _minPressMoveDistance = v; }
  bool isMoveHorizontal() const { return _isMoveHorizontal; }
  void set_isMoveHorizontal(bool v) { _isMoveHorizontal = v; }
  // Set only while this component delivers an event.
  const engine::PointerDataPtr& pointerEvent() const { return _pointerEvent; }
  // The press in progress, from pointer down to pointer up.
  const engine::PointerDataPtr& lastPointerEvent() const { return _lastPointerEvent; }
  engine::Camera* pressCamera();

  void SetPressDownCallBack(PointerCallBack cb) { _pressDownCallBack = std::move(cb); }
  void SetPressUpCallBack(PointerCallBack cb) { _pressUpCallBack = std::move(cb); }
  void SetLongPressDownCallBack(PointerCallBack cb) { _longPressDownCallBack = std::move(cb); }
  void SetLongPressUpCallBack(PointerCallBack cb) { _longPressUpCallBack = std::move(cb); }
  void SetLongPressTriggerCallBack(TriggerCallBack cb) { _longPressTriggerCallBack = std::move(cb); }
  void SetClickCallBack(ClickCallBack cb) { _clickCallBack = std::move(cb); }
  void SetPressMoveCallBack(MoveCallBack cb) { _pressMoveCallBack = std::move(cb); }

  void FireUIEvent(UIEventType type) { _uiEvents.InvokeEvent(type); }
  void AddUIEventListener(UIEventType type, UIEventCallback callback) {
    _uiEvents.AddEventListener(type, std::move(callback), true);
  }
  void RemoveUIEventListener(UIEventType type, const UIEventCallback& callback) {
    _uiEvents.RemoveEventListener(type, callback);
  }
  UIEvents& uiEvents() { return _uiEvents; }

  void OnPointerDown(engine::PointerData& data) override;
  void OnPointerUp(engine::PointerData& data) override;

  // Stored and authored fields.
  UIEvents _uiEvents;
  float _longPressTime = 0;
  float _longPressTriggerTime = 0;
  float _minPressMoveDistance = 1;
  bool _isMoveHorizontal = true;

 protected:
  void OnDisable() override;
  void OnDestroy() override;

 private:
  static engine::PointerDataPtr Keep(engine::PointerData& data);
  engine::Vector2 WorldPoint(const engine::PointerData& data);
  void Fire(UIEventType type, const PointerCallBack& cb, const engine::PointerDataPtr& d);
  void LongPressDownStep(const engine::PointerDataPtr& d);
  void TriggerStep(const engine::PointerDataPtr& d, bool isPressUp);
  void StopTasks();

  engine::PointerDataPtr _pointerEvent;
  engine::PointerDataPtr _lastPointerEvent;
  engine::Ref<engine::UICanvas> _canvas;
  bool _canvasFound = false;
  PointerCallBack _pressDownCallBack, _pressUpCallBack, _longPressDownCallBack, _longPressUpCallBack;
  TriggerCallBack _longPressTriggerCallBack;
  ClickCallBack _clickCallBack;
  MoveCallBack _pressMoveCallBack;
  double _lastPressDownTime = 0;
  int _longPressTriggerIndex = 0;
};

}  // namespace VelqoUI

using VelqoUI::UIPressEvent;
