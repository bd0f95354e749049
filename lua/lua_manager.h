#pragma once
// The Lua host: one component on the scene object "LuaManager", kept across scene loads. It sets
// up the Lua runtime with the module loader, the error report and the performance hooks, loads the
// plug-in bundle group "LuaPlugins" and records where each plug-in lives, runs the environment
// script "LuaEnv/plugin.txt" that defines the script table `plugins`, launches and unloads
// plug-ins, and forwards focus and quit to the scripts. A failed launch drops the stored version
// package and restarts the start-up at scene 0. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "luabind/refs.h"
#include "luabind/runtime.h"

enum class LuaRunMode { Editor = 0, ContentBundle = 1 };

class LuaManager : public engine::Component {
 public:
  using UrlMap = std::map<std::string, std::vector<std::string>>;
  using HashMap = std::map<std::string, std::string>;

  static inline const std::string LUA_MANIFEST = "LuaPlugins";
  // The build's plug-in key (never logged, never handed to scripts).
  static std::string_view LUA_KEY();
  static inline std::function<void(bool)> onAppFocus;
  static inline std::function<void()> onAppQuit;
  static inline bool GameRunning = false;

  // Stored fields.
  std::vector<std::string> pluginSearchPathInEditor{"Assets/LuaPlugins"};
  bool autoBoot = false;
  std::string autoBootPlugin;

  // The live host, else one found in the loaded scenes, else a new "LuaManager" object with one.
  static LuaManager* INSTANCE();
  static bool isInited();
  static lua_State* L();
  static bool IsPluginEnvInited();
  LuaRunMode actualRunMode() const { return LuaRunMode::ContentBundle; }

  static void Destroy();
  static void Reset();
  static engine::Routine Setup();
  static bool IsLuaReady();
  static engine::Routine AutoBoot();
  void DestroyLuaSvr();

  // Staged loads of the group; onLoadDone runs once loading has ended, successfully or not.
  static engine::Routine LoadBundles(std::vector<std::string> manifestUrls, std::string manifestHash,
                                     UrlMap resUrls, HashMap resHashes, std::function<void()> onLoadDone);
  static engine::Routine LoadBundles();
  // Consumes bundleList front to back; the first failure ends with false.
  static void LoadLuaBundles(std::shared_ptr<std::vector<std::string>> bundleList, UrlMap resUrls,
                             HashMap resHashes, std::function<void(bool)> onLoadDone);

  static void LoadPluginEnv();
  static bool LaunchPlugin(const std::string& pluginName);
  // As above; a failure cleans up (version package, plug-ins, plug-in bundles) and restarts the
  // start-up at scene 0 only when restartOnFailure.
  static bool LaunchPlugin(const std::string& pluginName, bool restartOnFailure);
  static void Relaunch(const std::string& pluginName);
  static void Unload(const std::string& pluginName);
  static void UnloadAll();
  bool IsPluginLoaded(const std::string& pluginName) const;
  bool DoFile(const std::string& fileName);
  void LaunchAllPlugin();
  std::vector<std::string> GetPluginList(bool containsIgnored) const;
  static std::optional<std::string> GetPluginPath(const std::string& pluginName);
  static luabind::LuaRef FindLuaVar(const std::string& pluginName, const std::string& name);
  static void UseFile(const std::string& pluginName, const std::string& path);
  static void UseFile(const std::string& fullPath);
  static void ExtractFullpath(const std::string& fullPath, std::string& pluginName, std::string& filename);
  static bool ExistFile(std::string_view pluginName, std::string_view fileName);

  // The module loader: "file://a.b" (disk "a/b.lua"), "plug://p/a.b" (plug-in p, module "a/b"),
  // else the built-in text resource of the name with dots as slashes.
  std::optional<std::vector<uint8_t>> LoadFile(std::string_view fileName);
  // The checked, deciphered chunk of a plug-in's module; none when missing, unsigned or damaged.
  std::optional<std::vector<uint8_t>> LoadFileFromPlugin(std::string_view pluginName,
                                                         std::string_view fileName);
  void GeneratePluginPathCache();
  const std::map<std::string, std::string>& pluginPathCache() const { return _pluginPathCache; }
  luabind::Runtime* runtime() const { return _luaSvr.get(); }
  const luabind::LuaTableRef& pluginsTable() const { return _plugins; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;
  void OnAppQuit() override;
  void OnAppFocus(bool focus) override;

 private:
  engine::Routine SetupRoutine();
  engine::Routine AutoBootRoutine();
  static void InstallErrorReport();
  static void UnloadOn(LuaManager* m, const std::string& pluginName);
  static void UnloadAllOn(LuaManager* m);

  std::map<std::string, std::string> _pluginPathCache;
  std::unique_ptr<luabind::Runtime> _luaSvr;
  bool _isInited = false;
  luabind::LuaTableRef _plugins;
};
