#pragma once
// Press gestures. For now the focus entry point: losing or gaining focus ends the current press.
#include "engine/base/component.h"
#include "engine/base/object.h"

namespace VelqoUI {

class UIPressEvent : public engine::Component {
 public:
  // The press-event component that took the last press.
  static inline engine::Ref<UIPressEvent> Current;

  // Whatever the flag: when Current holds the pointer data of its last press, ends that press.
  // Bound for scripts as OnAppFocus (the engine's focus hook owns that name in C++).
  static void AppFocus(bool focus);

  // Records a press on this component and makes it Current.
  void BeginPress();
  bool isPressed() const { return _hasLastPointerEvent; }
  int pressUpCount() const { return _pressUpCount; }

 private:
  void SendPointerUp();
  bool _hasLastPointerEvent = false;
  int _pressUpCount = 0;
};

}  // namespace VelqoUI

using VelqoUI::UIPressEvent;
