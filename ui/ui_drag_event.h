#pragma once
// Drag gestures: drags the object (optionally moving it with the pointer inside its canvas and
// putting it back afterwards), moves a follower with the pointer, and can be started by a long
// press of the object's UIPressEvent.
#include <functional>

#include "engine/base/object.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/pointer.h"
#include "ui/ui_drag_behaviour.h"
#include "ui/ui_event.h"

namespace engine {
class Camera;
class UICanvas;
class UIRect;
class UIImage;
class UIText;
}  // namespace engine

namespace VelqoUI {

class UIPressEvent;

class UIDragEvent : public UIDragBehaviour, public engine::InitializePotentialDragHandler {
 public:
  using DragCallBack = std::function<void(engine::PointerDataPtr data, float worldX, float worldY)>;

  // The component whose drag is in progress; reads none once it is destroyed.
  static inline engine::Ref<UIDragEvent> Current;

  // Whatever the flag: when Current is dragging, delivers an end-drag notice to its data's drag
  // object. Bound for scripts as OnAppFocus (the engine's focus hook owns that name in C++).
  static void AppFocus(bool focus);

  engine::Transform* followerTransform() const { return _followerTransform.get(); }
  void set_followerTransform(engine::Transform* t) { _followerTransform = t; }
  bool isLongPressDragEnable() const { return _isLongPressDragEnable; }
  const engine::PointerDataPtr& pointerEvent() const { return _pointerEvent; }
  engine::Camera* dragCamera();

  void SetTouchEnable(bool enable) { isTouchAble = enable; }
  void SetDragEvent(DragCallBack cb) { _onDrag = std::move(cb); }
  void SetBeginDragEvent(DragCallBack cb) { _onBeginDrag = std::move(cb); }
  void SetEndDragEvent(DragCallBack cb) { _onEndDrag = std::move(cb); }
  void AddUIEventListener(UIEventType type, UIEventCallback callback, bool forceAdd) {
    _uiEvents.AddEventListener(type, std::move(callback), forceAdd);
  }
  UIEvents& uiEvents() { return _uiEvents; }
  // Puts the object back under its begin parent (unless IgnoreEndRecover was called by this end
  // step) and at its begin world position.
  void Recover();
  void IgnoreEndRecover() { _ignoreEndRecover = true; }
  // Ends a drag in progress through the pointer system.
  void Restore();

  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void OnInitializePotentialDrag(engine::PointerData&) override {}

  // Stored fields.
  UIEvents _uiEvents;
  engine::Ref<UIPressEvent> _uiPressEvent;
  engine::Ref<engine::Transform> _followerTransform;
  bool _isLongPressDragEnable = false;
  bool isTouchAble = true;
  bool isDragMove = false;
  bool isEndRecover = false;
  bool isCanvasChange = false;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  engine::UICanvas* canvas();
  engine::Vector2 WorldPoint(const engine::PointerData& data);
  void PlaceAtPointer(const engine::PointerData& data);
  void FollowPointer(engine::Vector2 world);
  void Fire(UIEventType type, const DragCallBack& cb, const engine::PointerDataPtr& d);
  void OnLongPressDown();
  void OnLongPressUp();

  engine::PointerDataPtr _pointerEvent;
  DragCallBack _onDrag, _onBeginDrag, _onEndDrag;
  engine::Vector3 _dragBeginPosition{};
  engine::Ref<engine::Transform> _dragBeginParent;
  engine::Vector3 _dragFollowerBeginPosition{};
  bool _ignoreEndRecover = false;
  engine::Ref<engine::UIRect> _dragTransform;
  engine::Ref<engine::UICanvas> _canvas;
  UIEventCallback _longPressDownListener, _longPressUpListener;
};

// Extensions of the canvas elements.
class UIExtensionMethod {
 public:
  // The UIDragEvent of the element's object, added first when it has none.
  static UIDragEvent* GetDragTouch(engine::UIImage* image);
  static UIDragEvent* GetDragTouch(engine::UIText* text);
};

}  // namespace VelqoUI

using VelqoUI::UIDragEvent;
using VelqoUI::UIExtensionMethod;
