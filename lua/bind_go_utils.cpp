// Script bindings of the scene-object facade.
#include "lua/go_utils.h"
#include "luabind/registry.h"

namespace {

using A = GOUtils::Action;

luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("GOUtils")
      .StaticMethod("TimerRunTask", &GOUtils::TimerRunTask, luabind::Defaults(0.0f, 0.0f, 0, A(), A(), A()))
      .StaticMethod("TimerStopTask", &GOUtils::TimerStopTask, luabind::Defaults(std::string()));
});

}  // namespace
