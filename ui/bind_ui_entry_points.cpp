// Script bindings of the UI framework's entry points used by the boot and the Lua host.
#include "luabind/registry.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_press_event.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Enum<UIAssemblyLoadMode>(
      "UIAssemblyLoadMode", {{"Direct", UIAssemblyLoadMode::Direct}, {"Custom", UIAssemblyLoadMode::Custom}});
  b.Class<UIPressEvent, engine::Component>("UIPressEvent")
      .StaticMethod("OnAppFocus", &UIPressEvent::AppFocus);
  b.Class<UIDragEvent, engine::Component>("UIDragEvent").StaticMethod("OnAppFocus", &UIDragEvent::AppFocus);
});

}  // namespace
