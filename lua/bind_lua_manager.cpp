// Script bindings of the Lua host. The plug-in key is left out: scripts never need it.
#include "lua/lua_manager.h"
#include "luabind/registry.h"

namespace {

using M = LuaManager;
using Str = const std::string&;

// Gives scripts the run-mode enum and the LuaManager class: its shared state, the loading of
// bundles, and the launching, unloading and querying of plug-ins. Rows with Static in their name
// are reached through the class, the others need an instance. Most rows point straight at a
// member; lambdas stand in where an overload must be picked or arguments reshaped.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Enum<LuaRunMode>("LuaRunMode",
                     {{"Editor", LuaRunMode::Editor}, {"ContentBundle", LuaRunMode::ContentBundle}});
  // The second template argument names engine::Component as the base class. LoadBundles, UseFile
  // and LaunchPlugin are pinned to particular signatures by a lambda or a cast. ExtractFullpath
  // takes its last two strings by non-const reference, so they carry results out.
  b.Class<M, engine::Component>("LuaManager")
      .StaticProperty("INSTANCE", &M::INSTANCE)
      .StaticProperty("isInited", &M::isInited)
      .StaticProperty("IsPluginEnvInited", &M::IsPluginEnvInited)
      .StaticField("LUA_MANIFEST", const_cast<const std::string*>(&M::LUA_MANIFEST))
      .StaticField("onAppFocus", &M::onAppFocus)
      .StaticField("onAppQuit", &M::onAppQuit)
      .StaticField("GameRunning", &M::GameRunning)
      .Field("pluginSearchPathInEditor", &M::pluginSearchPathInEditor)
      .Field("autoBoot", &M::autoBoot)
      .Field("autoBootPlugin", &M::autoBootPlugin)
      .Property("actualRunMode", &M::actualRunMode)
      .StaticMethod("Destroy", &M::Destroy)
      .StaticMethod("Reset", &M::Reset)
      .StaticMethod("Setup", &M::Setup)
      .StaticMethod("IsLuaReady", &M::IsLuaReady)
      .StaticMethod("AutoBoot", &M::AutoBoot)
      .Method("DestroyLuaSvr", &M::DestroyLuaSvr)
      .StaticMethod("LoadBundles", [] { return M::LoadBundles(); })
      .StaticMethod("LoadBundles",
                    [](std::vector<std::string> urls, std::string hash, M::UrlMap resUrls,
                       M::HashMap resHashes, std::function<void()> done) {
                      // The parameters are the lambda's own copies, so moving them on avoids
                      // copying the lists and maps a second time.
                      return M::LoadBundles(std::move(urls), std::move(hash), std::move(resUrls),
                                            std::move(resHashes), std::move(done));
                    })
      .StaticMethod("LoadLuaBundles",
                    [](std::vector<std::string> list, M::UrlMap resUrls, M::HashMap resHashes,
                       std::function<void(bool)> done) {
                      // LoadLuaBundles takes its list through a shared pointer, so the script's
                      // list is moved into a new shared vector; unlike LoadBundles, the callback
                      // here receives a bool.
                      M::LoadLuaBundles(std::make_shared<std::vector<std::string>>(std::move(list)),
                                        std::move(resUrls), std::move(resHashes), std::move(done));
                    })
      .StaticMethod("LoadPluginEnv", &M::LoadPluginEnv)
      .StaticMethod("LaunchPlugin", static_cast<bool (*)(const std::string&)>(&M::LaunchPlugin))
      .StaticMethod("Relaunch", &M::Relaunch)
      .StaticMethod("Unload", &M::Unload)
      .StaticMethod("UnloadAll", &M::UnloadAll)
      .Method("IsPluginLoaded", &M::IsPluginLoaded)
      .Method("DoFile", &M::DoFile)
      .Method("LaunchAllPlugin", &M::LaunchAllPlugin)
      .Method("GetPluginList", &M::GetPluginList)
      .StaticMethod("GetPluginPath", &M::GetPluginPath)
      .StaticMethod("FindLuaVar", &M::FindLuaVar)
      .StaticMethod("UseFile", [](Str plugin, Str path) { M::UseFile(plugin, path); })
      .StaticMethod("UseFile", [](Str fullPath) { M::UseFile(fullPath); })
      .StaticMethod("ExtractFullpath", [](Str fullPath, std::string& plugin,
                                          std::string& file) { M::ExtractFullpath(fullPath, plugin, file); })
      .StaticMethod("ExistFile", [](Str plugin, Str file) { return M::ExistFile(plugin, file); });
});

}  // namespace
