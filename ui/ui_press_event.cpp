#include "ui/ui_press_event.h"

#include "engine/scene/registry.h"

namespace VelqoUI {

namespace {
const engine::Registrar kRegister([] { engine::Register<UIPressEvent>("UIPressEvent"); });
}  // namespace

void UIPressEvent::AppFocus(bool) {
  UIPressEvent* current = Current.get();
  if (current && current->_hasLastPointerEvent) current->SendPointerUp();
}

void UIPressEvent::BeginPress() {
  _hasLastPointerEvent = true;
  Current = this;
}

void UIPressEvent::SendPointerUp() {
  _hasLastPointerEvent = false;
  ++_pressUpCount;
}

}  // namespace VelqoUI
