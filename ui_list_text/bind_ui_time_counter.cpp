// Script bindings of the countdown text.
#include <string>
#include <vector>

#include "luabind/event_ref.h"
#include "luabind/registry.h"
#include "ui_list_text/ui_time_counter.h"

namespace {

using VelqoUI::UITimeCounter;

// Exposes the countdown component to scripts under its namespaced name, with its settings writable
// and its running times readable only.
luabind::Registrar reg([](luabind::Binder& b) {
  // currentTime, targetTime and timeColor have no setter here; colours are changed through
  // SetTimeColor.
  b.Class<UITimeCounter, engine::Component>("VelqoUI.UITimeCounter")
      .Method("Begin", &UITimeCounter::Begin)
      .Method("GetRemainSeconds", &UITimeCounter::GetRemainSeconds)
      .Property("totalTime", &UITimeCounter::totalTime, &UITimeCounter::set_totalTime)
      .Property("currentTime", &UITimeCounter::currentTime)
      .Property("targetTime", &UITimeCounter::targetTime)
      .Property("autoBegin", &UITimeCounter::autoBegin, &UITimeCounter::set_autoBegin)
      .Property("enableTimeColor", &UITimeCounter::enableTimeColor, &UITimeCounter::set_enableTimeColor)
      .Field("baseString", &UITimeCounter::baseString)
      .Method("SetTimeColor", &UITimeCounter::SetTimeColor)
      .Property("timeColor", &UITimeCounter::timeColor)
      // Assigning an event takes the other event's persistent calls; listeners stay where they are.
      .Property(
          "onCompleted", [](UITimeCounter& c) { return luabind::EventRef::Of(&c, c.onCompleted()); },
          [](UITimeCounter& c, const luabind::EventRef& e) {
            auto* ev = e.get();
            // An empty reference, or the component's own event assigned back to itself, changes
            // nothing.
            if (!ev || ev == &c.onCompleted()) return;
            // The calls are gathered into a separate list first and then handed over in one step,
            // replacing the previous persistent calls. The source event is only read, so it keeps
            // its own; an empty source clears the target's.
            std::vector<engine::PersistentCall> calls;
            for (size_t i = 0; i < ev->persistentCallCount(); ++i) calls.push_back(ev->persistentCall(i));
            c.onCompleted().SetPersistentCalls(std::move(calls));
          });
});

}  // namespace
