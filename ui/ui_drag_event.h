#pragma once
// Drag gestures. For now the focus entry point: losing or gaining focus ends the current drag.
#include "engine/base/component.h"
#include "engine/base/object.h"

namespace VelqoUI {

class UIDragEvent : public engine::Component {
 public:
  // The drag-event component that took the last drag.
  static inline engine::Ref<UIDragEvent> Current;

  // Whatever the flag: when Current is dragging, ends that drag.
  // Bound for scripts as OnAppFocus (the engine's focus hook owns that name in C++).
  static void AppFocus(bool focus);

  // Records a drag start on this component and makes it Current.
  void BeginDrag();
  bool isDragging() const { return _dragging; }
  int endDragCount() const { return _endDragCount; }

 private:
  void SendEndDrag();
  bool _dragging = false;
  int _endDragCount = 0;
};

}  // namespace VelqoUI

using VelqoUI::UIDragEvent;
