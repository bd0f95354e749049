// Script bindings of the UI component events and the show wait handle. Scripts pass event types as
// their integer values.
#include <memory>
#include <string>

#include "luabind/registry.h"
#include "ui/ui_action_op.h"
#include "ui/ui_event.h"
#include "ui/ui_random_events.h"

namespace {

using VelqoUI::UIEventCallback;

// The object at namespace scope carries the bindings as a lambda, so no other code calls them by
// name; each class is described to the binder with its base class.
luabind::Registrar reg([](luabind::Binder& b) {
  // FireUIEvent, AddEventListener and RemoveEventListener exist for an event type and for a name,
  // and a plain member pointer would be ambiguous, so lambdas pick the overload. forceAdd has no
  // default, so scripts pass it. customEvent reads as a copy of the stored function; changing it
  // takes an assignment, which replaces the whole function.
  b.Class<UIEvent, engine::Component>("UIEvent")
      .Method("FireUIEvent", [](UIEvent& e, UIEventType type) { e.FireUIEvent(type); })
      .Method("FireUIEvent", [](UIEvent& e, const std::string& name) { e.FireUIEvent(name); })
      .Method("SetCustomEvent", &UIEvent::SetCustomEvent)
      .Method("FireCustomEvent", &UIEvent::FireCustomEvent)
      .Method("ResetCustomEvent", &UIEvent::ResetCustomEvent, luabind::Defaults(std::string()))
      .Method("AddEventListener", [](UIEvent& e, UIEventType type, UIEventCallback cb,
                                     bool forceAdd) { e.AddEventListener(type, std::move(cb), forceAdd); })
      .Method("AddEventListener", [](UIEvent& e, const std::string& name, UIEventCallback cb,
                                     bool forceAdd) { e.AddEventListener(name, std::move(cb), forceAdd); })
      .Method("RemoveEventListener", [](UIEvent& e, UIEventType type,
                                        const UIEventCallback& cb) { e.RemoveEventListener(type, cb); })
      .Method("RemoveEventListener", [](UIEvent& e, const std::string& name,
                                        const UIEventCallback& cb) { e.RemoveEventListener(name, cb); })
      .Property(
          "customEvent", [](const UIEvent& e) { return e._customEvent; },
          [](UIEvent& e, UIEvent::CustomEventFunc fn) { e._customEvent = std::move(fn); });

  b.Class<UIRandomEvents, engine::Component>("UIRandomEvents")
      .Method("FireEvent", &UIRandomEvents::FireEvent);

  // Scripts can create a handle themselves, without arguments. keepWaiting and isCanceled have no
  // setter, so from a script the state moves through Wait, Pulse and Cancel.
  b.Class<UIActionOp, engine::WaitObject>("UIActionOp")
      .Constructor<>()
      .Property("keepWaiting", [](UIActionOp& op) { return op.keepWaiting(); })
      .Property("isCanceled", &UIActionOp::isCanceled)
      .Method("Wait", &UIActionOp::Wait)
      .Method("Pulse", &UIActionOp::Pulse)
      .Method("Cancel", &UIActionOp::Cancel);
});

}  // namespace
