#include "ui/ui_drag_event.h"

#include "engine/scene/registry.h"

namespace VelqoUI {

namespace {
const engine::Registrar kRegister([] { engine::Register<UIDragEvent>("UIDragEvent"); });
}  // namespace

void UIDragEvent::AppFocus(bool) {
  UIDragEvent* current = Current.get();
  if (current && current->_dragging) current->SendEndDrag();
}

void UIDragEvent::BeginDrag() {
  _dragging = true;
  Current = this;
}

void UIDragEvent::SendEndDrag() {
  _dragging = false;
  ++_endDragCount;
}

}  // namespace VelqoUI
