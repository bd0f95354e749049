#pragma once
// Base of the drag-handling components: takes the pointer system's begin-drag, drag and end-drag
// notices and does nothing with them.
#include "engine/base/component.h"
#include "engine/canvas/pointer.h"

namespace VelqoUI {

class UIDragBehaviour : public engine::Component,
                        public engine::BeginDragHandler,
                        public engine::DragHandler,
                        public engine::EndDragHandler {
 public:
  void OnBeginDrag(engine::PointerData&) override {}
  void OnDrag(engine::PointerData&) override {}
  void OnEndDrag(engine::PointerData&) override {}
};

// The world x and y of the pointer's screen position (depth 0) through the world camera of the
// object's nearest canvas, else the main camera; the screen point itself without either.
class UICanvasCameraPoint {
 public:
  static engine::Vector2 World(engine::Camera* camera, engine::Vector2 screen);
};

}  // namespace VelqoUI

using VelqoUI::UIDragBehaviour;
