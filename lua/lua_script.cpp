/*
 * Binds a scene component to a Lua class: the stored GUID leads to a script path, the path to a
 * plug-in and class name, and the class's `new` to the instance. The plug-in environment must be
 * running before OnCreate.
 */
#include "lua/lua_script.h"

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "lua/lua_manager.h"
#include "lua/lua_plugin_util.h"

namespace {
const engine::Registrar kRegister([] {
  engine::Register<LuaScript>("LuaScript").Base<LuaBehaviour>().Field("guid", &LuaScript::guid);
});
}  // namespace

void LuaScript::OnCreate() {
  const std::string path = LuaReferenceCache::GUIDToPath(guid).value_or("");
  std::string plugin, file;
  LuaManager::ExtractFullpath(path, plugin, file);
  // Runs the plug-in's `use` first, so that the file has had its chance to define the class looked
  // up next.
  LuaManager::UseFile(plugin, file);
  auto cls = LuaManager::FindLuaVar(plugin, file).As<luabind::LuaTableRef>();
  if (!cls.valid()) {
    engine::Console::Error("Can not find lua class in plugin = " + plugin + ",class = " + file);
    return;
  }
  // A class without `new` throws "Can't find new function" (logged by the engine as the hook's).
  const auto instance = cls.Invoke<luabind::LuaTableRef>("new");
  if (!instance.valid()) return;
  instance.Set("sceneObject", sceneObject());
  instance.Set("transform", transform());
  __BindLuaTable(instance);
}
