/*
 * Runs the game's Lua side from one host component: it builds the runtime, loads the plug-in
 * bundles, runs the environment script and launches plug-ins through their main modules.
 * AutoBootRoutine shows the order needed, since each stage uses what an earlier one left: the
 * runtime, the path cache, then the `plugins` table. Module requests come back through the loader
 * hook to LoadFile, which picks disk, plug-in bundle or built-in resource by prefix. Static entry
 * points reach the host through g_instance, and teardown unloads plug-ins while the runtime still
 * exists.
 */
#include "lua/lua_manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "account/game_reporter.h"
#include "core/game_io.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "lua/lua_bundle_group.h"
#include "lua/lua_globals.h"
#include "lua/lua_host_links.h"
#include "lua/lua_plugin_file.h"
#include "luabind/error.h"
#include "luabind/hooks.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_press_event.h"

namespace {

engine::Ref<LuaManager> g_instance;

const engine::Registrar kRegister([] {
  engine::Register<LuaManager>("LuaManager")
      .Field("pluginSearchPathInEditor", &LuaManager::pluginSearchPathInEditor)
      .Field("autoBoot", &LuaManager::autoBoot)
      .Field("autoBootPlugin", &LuaManager::autoBootPlugin);
});

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string DotsToSlashes(std::string_view s) {
  std::string r(s);
  std::replace(r.begin(), r.end(), '.', '/');
  return r;
}

std::string LastComponent(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
std::string WithoutExtension(std::string name) {
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}
std::string Directory(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

std::string_view LuaManager::LUA_KEY() { return LuaPluginFile::LuaKey(); }

LuaManager* LuaManager::INSTANCE() {
  if (LuaManager* m = g_instance.get()) return m;
  LuaManager* found = engine::SceneObject::FindObjectOfType<LuaManager>();
  if (!found) found = engine::SceneObject::Create("LuaManager")->AddComponent<LuaManager>();
  g_instance = found;
  return found;
}

// Becomes true only once the runtime's completion callback has run, whereas IsLuaReady is true as
// soon as the runtime object exists. Neither creates a host.
bool LuaManager::isInited() {
  LuaManager* m = g_instance.get();
  return m && m->_isInited;
}

lua_State* LuaManager::L() {
  LuaManager* m = g_instance.get();
  return m && m->_luaSvr ? m->_luaSvr->L() : nullptr;
}

bool LuaManager::IsPluginEnvInited() {
  LuaManager* m = g_instance.get();
  return m && m->_plugins.valid();
}

void LuaManager::Destroy() {
  if (LuaManager* m = g_instance.get()) engine::DestroyImmediate(m->sceneObject());
  g_instance.Reset();
}

// Drops the runtime but keeps the host, so a later Setup can build a new one. The plug-ins go
// first because their __unload functions need a live runtime.
void LuaManager::Reset() {
  UnloadAll();
  if (LuaManager* m = g_instance.get()) {
    m->DestroyLuaSvr();
    m->_isInited = false;
  }
  onAppQuit = nullptr;
  onAppFocus = nullptr;
}

void LuaManager::DestroyLuaSvr() {
  if (!_luaSvr) return;
  _luaSvr->Destroy();
  _luaSvr.reset();
}

bool LuaManager::IsLuaReady() {
  LuaManager* m = g_instance.get();
  return m && m->_luaSvr;
}

void LuaManager::InstallErrorReport() {
  luabind::Hooks::errorOutput = [](std::string_view text) {
    GameReporter::INSTANCE()->ReportHttp(std::string(text), velqo::host::DeviceId(), "", true);
  };
}

engine::Routine LuaManager::Setup() {
  // Installed before the runtime is built, so that script errors during start-up are reported too.
  InstallErrorReport();
  LuaManager* m = INSTANCE();
  return m->StartRoutine(m->SetupRoutine());
}

engine::Routine LuaManager::SetupRoutine() {
  if (_isInited) co_return;
  // The hook is global and can outlive the host, so it looks the host up on each call instead of
  // capturing it; with no host it finds no module.
  luabind::Hooks::loader = [](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    LuaManager* m = g_instance.get();
    if (!m) return std::nullopt;
    return m->LoadFile(name);
  };
  luabind::Hooks::perfBegin = [](std::string_view key) { velqo::host::PerfBegin(key); };
  luabind::Hooks::perfEnd = [] { velqo::host::PerfEnd(); };
  // A set-up already under way keeps its runtime.
  if (!_luaSvr) {
    _luaSvr = std::make_unique<luabind::Runtime>();
    // The flag may be set during this call or frames later, which is why the routine polls it
    // below. Without kNativeModules, LuaThriftDll::Register would refuse to add the native
    // modules.
    _luaSvr->Init([](float) {}, [this] { _isInited = true; }, luabind::Runtime::kNativeModules);
    LuaThriftDll::Register(*_luaSvr);
    LuaGlobals::Register(*_luaSvr);
  }
  while (!_isInited) co_await engine::NextFrame{};
}

engine::Routine LuaManager::AutoBoot() {
  LuaManager* m = INSTANCE();
  return m->StartRoutine(m->AutoBootRoutine());
}

// LoadBundles ends the same way after a failure, so the later steps still run; on a first boot the
// path cache is then empty and the launch finds no main module.
engine::Routine LuaManager::AutoBootRoutine() {
  co_await Setup();
  co_await LoadBundles();
  LoadPluginEnv();
  LaunchPlugin(autoBootPlugin);
}

engine::Routine LuaManager::LoadBundles() { return LoadBundles({}, "", {}, {}, nullptr); }

// Wraps callback-driven loading as a routine: the manifest yields the bundle names, LoadLuaBundles
// loads them, and `done` releases the waiting routine. An empty hash or address list falls back to
// that of LUA_MANIFEST.
engine::Routine LuaManager::LoadBundles(std::vector<std::string> manifestUrls, std::string manifestHash,
                                        UrlMap resUrls, HashMap resHashes, std::function<void()> onLoadDone) {
  auto done = std::make_shared<bool>(false);
  // Success and failure both end here. The result is dropped, so onLoadDone cannot tell them
  // apart, and the flag is set last so that the routine ends after the callback.
  auto finish = [done, onLoadDone](bool) {
    if (onLoadDone) onLoadDone();
    *done = true;
  };
  if (manifestHash.empty()) manifestHash = LuaBundleGroup::GetBundleHash(LUA_MANIFEST);
  if (manifestUrls.empty()) manifestUrls = {LUA_MANIFEST};
  const bool fromPackage = LuaBundleGroup::IsBundleSameHash(manifestHash, LUA_MANIFEST);
  LuaBundleGroup::LoadManifest(
      manifestHash, manifestUrls, fromPackage,
      [finish, resUrls, resHashes](bool ok, std::optional<std::vector<std::string>> bundles) {
        if (!ok || !bundles) {
          finish(ok);
          return;
        }
        LoadLuaBundles(std::make_shared<std::vector<std::string>>(std::move(*bundles)), resUrls, resHashes,
                       [finish](bool loaded) {
                         // The cache is rebuilt before finish, so onLoadDone can already launch
                         // plug-ins. The host is looked up again because it may have gone while
                         // the bundles loaded.
                         if (loaded)
                           if (LuaManager* m = g_instance.get()) m->GeneratePluginPathCache();
                         finish(loaded);
                       });
      });
  LuaManager* m = INSTANCE();
  // The flag is a parameter, not a capture: a coroutine copies its parameters into its frame,
  // while captures belong to the lambda object, which is gone after this statement.
  return m->StartRoutine([](std::shared_ptr<bool> d) -> engine::Routine {
    while (!*d) co_await engine::NextFrame{};
  }(done));
}

// Loads one bundle per call and calls itself from the completion callback, so the bundles load
// strictly in order. With {a, b}, a is taken off and loaded, then b, then the empty list reports
// true; if a fails, b is not tried.
void LuaManager::LoadLuaBundles(std::shared_ptr<std::vector<std::string>> bundleList, UrlMap resUrls,
                                HashMap resHashes, std::function<void(bool)> onLoadDone) {
  if (!bundleList || bundleList->empty()) {
    if (onLoadDone) onLoadDone(true);
    return;
  }
  std::string name = bundleList->front();
  bundleList->erase(bundleList->begin());
  auto h = resHashes.find(name);
  std::string hash = h != resHashes.end() ? h->second : LuaBundleGroup::GetBundleHash(name);
  auto u = resUrls.find(name);
  std::vector<std::string> urls = u != resUrls.end() ? u->second : std::vector<std::string>{name};
  const bool fromPackage = LuaBundleGroup::IsBundleSameHash(hash, name);
  LuaBundleGroup::LoadAssetBundle(name, hash, urls, fromPackage,
                                  [bundleList, resUrls, resHashes, onLoadDone](bool ok) {
                                    if (!ok) {
                                      if (onLoadDone) onLoadDone(false);
                                      return;
                                    }
                                    LoadLuaBundles(bundleList, resUrls, resHashes, onLoadDone);
                                  });
}

// Maps a bundle name to the first search path that holds its main module: finding
// Assets/LuaPlugins/shop/main.lua.bytes in bundle shop stores Assets/LuaPlugins/shop. A bundle
// without that file gets no entry, and LoadFileFromPlugin and ExistFile then reject it. Both look
// up the lower-cased name.
void LuaManager::GeneratePluginPathCache() {
  _pluginPathCache.clear();
  auto names = LuaBundleGroup::GetGroupAllBundleNames();
  if (!names) return;
  for (const std::string& n : *names) {
    for (const std::string& p : pluginSearchPathInEditor) {
      if (LuaBundleGroup::ContainsRes(p + "/" + n + "/main.lua.bytes", n)) {
        _pluginPathCache[n] = p + "/" + n;
        break;
      }
    }
  }
}

void LuaManager::LoadPluginEnv() {
  LuaManager* m = INSTANCE();
  if (m->_plugins.valid() || !m->_luaSvr) return;
  m->_luaSvr->Start("LuaEnv/plugin.txt");
  // Checked again in case the script that just ran led to the runtime being dropped.
  if (m->_luaSvr) m->_plugins = m->_luaSvr->GetGlobal<luabind::LuaTableRef>("plugins");
}

bool LuaManager::IsPluginLoaded(const std::string& pluginName) const {
  return _plugins.valid() && _plugins.Get<luabind::LuaRef>(pluginName).type() != LUA_TNIL;
}

bool LuaManager::DoFile(const std::string& fileName) { return _luaSvr && _luaSvr->Start(fileName); }

bool LuaManager::LaunchPlugin(const std::string& pluginName) { return LaunchPlugin(pluginName, true); }

// Succeeds when the plug-in already has an entry in `plugins` or its main module runs. On failure
// the plug-ins are unloaded before the bundle group, so __unload runs while the bundles are still
// there, and the scene change comes last.
bool LuaManager::LaunchPlugin(const std::string& pluginName, bool restartOnFailure) {
  LuaManager* m = INSTANCE();
  if (m->IsPluginLoaded(pluginName)) return true;
  if (m->DoFile("plug://" + pluginName + "/main.lua")) return true;
  std::error_code ec;
  std::filesystem::remove(GameIO::CachePath() + "/AssetBundles.json", ec);
  UnloadAll();
  LuaBundleGroup::UnLoadGroup();
  if (restartOnFailure) engine::SceneManager::Get().LoadScene(0);
  return false;
}

void LuaManager::Relaunch(const std::string& pluginName) {
  Unload(pluginName);
  LaunchPlugin(pluginName);
}

void LuaManager::Unload(const std::string& pluginName) { UnloadOn(g_instance.get(), pluginName); }

void LuaManager::UnloadAll() { UnloadAllOn(g_instance.get()); }

// Takes the host as an argument so that OnDestroy can unload its own plug-ins even when g_instance
// names another host. Clearing the entry makes IsPluginLoaded false, which lets Relaunch run the
// main module again.
void LuaManager::UnloadOn(LuaManager* m, const std::string& pluginName) {
  if (!m || !m->_plugins.valid()) return;
  luabind::LuaTableRef plugins = m->_plugins;
  auto entry = plugins.Get<luabind::LuaTableRef>(pluginName);
  if (!entry.valid()) return;
  if (auto unload = entry.Get<luabind::LuaFunctionRef>("__unload"); unload.valid()) {
    // Reported through the script error path; the plug-in is unloaded all the same, so that
    // UnloadAll and the restart after a failed launch always finish.
    try {
      unload.Call();
    } catch (const luabind::ScriptError&) {
    }
  }
  plugins.Set(pluginName, nullptr);
}

void LuaManager::UnloadAllOn(LuaManager* m) {
  if (!m || !m->_plugins.valid()) return;
  // A snapshot: __unload may change the table while the names are walked.
  std::vector<std::string> names;
  m->_plugins.ForEach<luabind::LuaRef, luabind::LuaRef>(
      [&](const luabind::LuaRef& k, const luabind::LuaRef&) {
        if (k.type() == LUA_TSTRING) names.push_back(k.As<std::string>());
      });
  for (const std::string& n : names) UnloadOn(m, n);
}

void LuaManager::LaunchAllPlugin() {
  for (const std::string& n : GetPluginList(false)) LaunchPlugin(n);
}

std::vector<std::string> LuaManager::GetPluginList(bool) const {
  std::vector<std::string> out;
  auto names = LuaBundleGroup::GetGroupAllBundleNames();
  if (!names) return out;
  for (std::string n : *names) {
    if (n == "refcache") continue;
    if (EndsWith(n, ".kubepak")) n.resize(n.size() - 8);
    out.push_back(std::move(n));
  }
  return out;
}

std::optional<std::string> LuaManager::GetPluginPath(const std::string& pluginName) {
  for (const std::string& p : INSTANCE()->pluginSearchPathInEditor) {
    std::error_code ec;
    if (std::filesystem::is_directory(p + "/" + pluginName, ec)) return p + "/" + pluginName;
  }
  return std::nullopt;
}

// Gives back tables and functions only; a number, a string or a missing name comes back as an
// empty reference, so callers test valid() after As.
luabind::LuaRef LuaManager::FindLuaVar(const std::string& pluginName, const std::string& name) {
  LuaManager* m = g_instance.get();
  if (!m || !m->_luaSvr) return {};
  auto plugins = m->_luaSvr->GetGlobal<luabind::LuaTableRef>("plugins");
  auto entry = plugins.Get<luabind::LuaTableRef>(pluginName);
  if (!entry.valid()) {
    engine::Console::Error("Can not find plugin named : " + pluginName);
    return {};
  }
  auto v = entry.Get<luabind::LuaRef>(name);
  if (v.type() == LUA_TTABLE || v.type() == LUA_TFUNCTION) return v;
  return {};
}

void LuaManager::UseFile(const std::string& pluginName, const std::string& path) {
  auto use = FindLuaVar(pluginName, "use").As<luabind::LuaFunctionRef>();
  if (use.valid()) use.Call(path);
}

void LuaManager::UseFile(const std::string& fullPath) {
  std::string plugin, file;
  ExtractFullpath(fullPath, plugin, file);
  UseFile(plugin, file);
}

// Walks up from the file until the folder is a cached plug-in root. With shop cached at
// Assets/LuaPlugins/shop, its main.lua gives shop and main at once. For ui/bag.lua below that
// root, the first round tries ui and the second matches shop, leaving filename as ui, because
// filename moves up with the folder. Without a match the walk ends with an empty pluginName.
void LuaManager::ExtractFullpath(const std::string& fullPath, std::string& pluginName,
                                 std::string& filename) {
  const auto& cache = INSTANCE()->_pluginPathCache;
  std::string current = fullPath;
  for (;;) {
    filename = WithoutExtension(LastComponent(current));
    current = Directory(current);
    pluginName = WithoutExtension(LastComponent(current));
    if (pluginName.empty()) return;
    auto it = cache.find(pluginName);
    // The full path is compared as well, so a folder that merely shares a plug-in's name does not
    // stop the walk.
    if (it != cache.end() && it->second == current) return;
  }
}

bool LuaManager::ExistFile(std::string_view pluginName, std::string_view fileName) {
  const std::string plugin = Lower(pluginName);
  const auto& cache = INSTANCE()->_pluginPathCache;
  auto it = cache.find(plugin);
  if (it == cache.end()) {
    engine::Console::Error("search failed :" + plugin + ":" + std::string(fileName));
    return false;
  }
  return LuaBundleGroup::ContainsRes(it->second + "/" + std::string(fileName) + ".lua.bytes", plugin);
}

std::optional<std::vector<uint8_t>> LuaManager::LoadFile(std::string_view fileName) {
  std::string name(fileName);
  // The extension goes before dots turn into slashes: LuaEnv/plugin.txt becomes LuaEnv/plugin, not
  // LuaEnv/plugin/txt.
  if (EndsWith(name, ".lua") || EndsWith(name, ".txt")) name.resize(name.size() - 4);
  if (EndsWith(name, ".bytes")) name.resize(name.size() - 6);
  constexpr std::string_view kFile = "file://", kPlug = "plug://";
  if (name.starts_with(kFile)) {
    std::string path = DotsToSlashes(std::string_view(name).substr(kFile.size()));
    // Tested after the conversion, on the form that will be opened. Failures under this prefix
    // throw, while an unknown plug-in or resource returns nothing.
    if (!engine::IsSafeRelativePath(path)) throw std::runtime_error("refused module path " + name);
    path += ".lua";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
  }
  if (name.starts_with(kPlug)) {
    std::string_view rest = std::string_view(name).substr(kPlug.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      engine::Console::Error("error");
      return std::nullopt;
    }
    return LoadFileFromPlugin(rest.substr(0, slash), DotsToSlashes(rest.substr(slash + 1)));
  }
  auto* text = engine::Resources::Load<engine::TextAsset>(DotsToSlashes(name));
  if (!text) return std::nullopt;
  return text->bytes();
}

std::optional<std::vector<uint8_t>> LuaManager::LoadFileFromPlugin(std::string_view pluginName,
                                                                   std::string_view fileName) {
  const std::string plugin = Lower(pluginName);
  auto it = _pluginPathCache.find(plugin);
  if (it == _pluginPathCache.end()) {
    engine::Console::Error("Can not find a plugin named " + plugin);
    return std::nullopt;
  }
  if (!engine::IsSafeRelativePath(fileName)) {
    engine::Console::Error("Refused module path \"" + std::string(fileName) + "\" of plugin " + plugin);
    return std::nullopt;
  }
  const std::string asset = it->second + "/" + std::string(fileName) + ".lua.bytes";
  // A missing asset, a damaged file or a decoding error ends here as one logged error that names
  // the asset, so the loader reports no module instead of throwing.
  try {
    engine::TextAsset* text = LuaBundleGroup::LoadText(asset, plugin);
    if (!text) throw std::runtime_error("no such asset");
    std::vector<uint8_t> chunk;
    if (LuaPluginFile::Decode(text->bytes(), chunk) == LuaPluginFile::Status::BadSignature) {
      engine::Console::Error("Signature check failed: " + asset);
      return std::nullopt;
    }
    return chunk;
  } catch (const std::exception& e) {
    engine::Console::Exception(std::runtime_error(asset + ": " + e.what()));
    return std::nullopt;
  }
}

void LuaManager::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
}

void LuaManager::OnStart() {
  if (autoBoot) AutoBoot();
}

// The plug-ins go before the runtime because __unload needs it. g_instance is cleared only while
// it names this host, so another host stays reachable. The callbacks are static and would
// otherwise outlive the host.
void LuaManager::OnDestroy() {
  UnloadAllOn(this);
  DestroyLuaSvr();
  _isInited = false;
  if (g_instance.raw() == this) g_instance.Reset();
  onAppFocus = nullptr;
  onAppQuit = nullptr;
}

// The scripts' callbacks may throw (a script error is a throw); what follows them runs anyway.
void LuaManager::OnAppQuit() {
  try {
    if (onAppQuit) onAppQuit();
  } catch (...) {
    engine::Console::CurrentException(this);
  }
  GameRunning = false;
}

void LuaManager::OnAppFocus(bool focus) {
  try {
    if (onAppFocus) onAppFocus(focus);
  } catch (...) {
    engine::Console::CurrentException(this);
  }
  UIPressEvent::AppFocus(focus);
  UIDragEvent::AppFocus(focus);
}
