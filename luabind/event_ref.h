#pragma once
// A designer event as scripts hold it: the event of a live owner. Once the owner is gone the
// handle reads as an empty event and its operations do nothing.
#include "engine/base/object.h"
#include "engine/scene/designer_event.h"

namespace luabind {

struct EventRef {
  engine::Ref<engine::Object> owner;
  engine::DesignerEvent<>* event = nullptr;

  static EventRef Of(engine::Object* owner, engine::DesignerEvent<>& event) {
    return {engine::Ref<engine::Object>(owner), &event};
  }
  engine::DesignerEvent<>* get() const { return owner ? event : nullptr; }
};

}  // namespace luabind
