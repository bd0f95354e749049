// Script bindings of the UI framework's entry points used by the boot and the Lua host.
#include "luabind/registry.h"
#include "ui/ui_assembly_cache.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Enum<UIAssemblyLoadMode>(
      "UIAssemblyLoadMode", {{"Direct", UIAssemblyLoadMode::Direct}, {"Custom", UIAssemblyLoadMode::Custom}});
});

}  // namespace
