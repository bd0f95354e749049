/*
 * Runs the game's start-up as one coroutine. BootRoutine unloads leftover scenes, resets and sets
 * up the Lua side, reads the downloaded version package if it belongs to this app version, loads
 * the boot manifests and then the Lua bundles, whose callback calls Launch for the boot plug-in.
 * The order matters, since later stages use what earlier ones reset or loaded. A missing or
 * damaged package becomes an empty one, so look-ups in it give no value and the loaders receive
 * defaults. BootRecord lives in the runtime and carries a failed launch over a restart, which lets
 * Launch tell a first failure from a repeated one.
 */
#include "res/game_boot.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/game_io.h"
#include "core/game_local_db.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "lua/lua_bundle_group.h"
#include "lua/lua_manager.h"
#include "res/asset_caches.h"
#include "res/game_res_loader.h"
#include "res/game_settings.h"
#include "ui/ui_assembly_cache.h"

namespace {

using nlohmann::json;

// Absent and null members keep the default; a present member must have the record's type.
void ReadString(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return;
  if (!it->is_string()) throw std::runtime_error(std::string("member ") + key + " is not a string");
  out = it->get<std::string>();
}

// Members the framework does not read (the package's name and identity, sizes) are taken when
// they have a usable value and otherwise keep their default: a server writing sizes as text, as
// floats or beyond 32 bits must not cost the package.
void ReadUnreadString(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_string()) out = it->get<std::string>();
}

// Takes a number or a text of digits if it is whole and fits 32 bits; anything else leaves out as
// it was. So 1000.0 and "1000" both give 1000, while 12.5, "12kb" and 3000000000 are ignored. The
// text must be consumed to its end, which rejects trailing units.
void ReadUnreadInt(const json& o, const char* key, int32_t& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  double v = 0;
  if (it->is_number()) {
    v = it->get<double>();
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return;
    v = static_cast<double>(n);
  } else {
    return;
  }
  // The range is tested before the cast, because converting a double outside the int32_t range is
  // undefined behaviour.
  if (v >= INT32_MIN && v <= INT32_MAX && v == std::trunc(v)) out = static_cast<int32_t>(v);
}

// Null means absent and lets callers skip the loop. Otherwise the pointer refers into o and lasts
// as long as that document.
const json* ReadArray(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw std::runtime_error(std::string("member ") + key + " is not an array");
  return &*it;
}

void ReadStrings(const json& o, const char* key, std::vector<std::string>& out) {
  if (const json* a = ReadArray(o, key))
    for (const auto& e : *a) {
      if (!e.is_string()) throw std::runtime_error(std::string("member ") + key + " holds a non-string");
      out.push_back(e.get<std::string>());
    }
}

const json& AsObject(const json& v, const char* what) {
  if (!v.is_object()) throw std::runtime_error(std::string(what) + " is not an object");
  return v;
}

const engine::Registrar kRegister([] {
  engine::Register<GameBoot>("GameBoot")
      .Field("_bootManifests", &GameBoot::_bootManifests)
      .Field("_bootLuaPlugin", &GameBoot::_bootLuaPlugin);
});

// Start-up outcomes of this runtime; restarts reload the scenes, not the runtime, so this outlives them.
struct BootRecord {
  std::string failedPlugin;  // the boot plug-in whose last launch failed, "" after a good one
  std::string error;         // the error line once the start-up stopped
};

BootRecord& Record() { return engine::Runtime::Get().Service<BootRecord>(); }

void Stage(const std::string& text) { VQDebug::Log(text, "GameBoot"); }

}  // namespace

// Strict on what the loaders use: a wrong type in a manifest's name, hash, URLs or resources
// throws and rejects the whole package. Parser errors are rethrown as std::runtime_error, the type
// the readers above throw, so callers meet one kind of failure.
GameBoot::VersionPackage GameBoot::VersionPackage::Parse(std::string_view text) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    throw std::runtime_error(e.what());
  }
  const json& o = AsObject(root, "the package");
  VersionPackage p;
  ReadUnreadString(o, "Name", p.Name);
  ReadUnreadString(o, "Guid", p.Guid);
  if (const json* manifests = ReadArray(o, "Manifests"))
    for (const auto& m : *manifests) {
      const json& mo = AsObject(m, "a manifest entry");
      ManifestItem item;
      ReadString(mo, "Name", item.Name);
      ReadUnreadInt(mo, "Size", item.Size);
      ReadString(mo, "Md5", item.Md5);
      ReadStrings(mo, "Urls", item.Urls);
      // The set is made anew for each manifest, so two manifests may list the same bundle but one
      // may not list it twice. A resource without a name counts as "", so a second nameless one is
      // a repeat.
      std::set<std::string, std::less<>> names;
      if (const json* res = ReadArray(mo, "Resources"))
        for (const auto& r : *res) {
          const json& ro = AsObject(r, "a resource entry");
          ResourceItem ri;
          ReadString(ro, "Name", ri.Name);
          ReadUnreadInt(ro, "Size", ri.Size);
          ReadString(ro, "Hash", ri.Hash);
          ReadStrings(ro, "Urls", ri.Urls);
          if (!names.insert(ri.Name).second)
            throw std::runtime_error("bundle " + ri.Name + " repeats in manifest " + item.Name);
          item.Resources.push_back(std::move(ri));
        }
      p.Manifests.push_back(std::move(item));
    }
  return p;
}

// Manifest names are not checked for repeats; the first match wins. The pointer refers into
// Manifests and ends with the package or a change to that vector.
const GameBoot::ManifestItem* GameBoot::VersionPackage::Find(std::string_view manifestName) const {
  for (const auto& m : Manifests)
    if (m.Name == manifestName) return &m;
  return nullptr;
}

// No value means the manifest is not listed, while an empty text means it is listed without an
// Md5. The getters below make the same distinction between no value and an empty container.
std::optional<std::string> GameBoot::VersionPackage::GetManifestHash(std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  return m->Md5;
}

std::optional<std::vector<std::string>> GameBoot::VersionPackage::GetManifestUrls(
    std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  return m->Urls;
}

std::optional<std::map<std::string, std::string>> GameBoot::VersionPackage::GetResHashes(
    std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  std::map<std::string, std::string> out;
  // Parse already rejects repeated names, so this throw concerns packages filled by other means.
  for (const auto& r : m->Resources)
    if (!out.emplace(r.Name, r.Hash).second)
      throw std::runtime_error("An item with the same key has already been added. Key: " + r.Name);
  return out;
}

std::optional<std::map<std::string, std::vector<std::string>>> GameBoot::VersionPackage::GetResUrls(
    std::string_view manifestName) const {
  const ManifestItem* m = Find(manifestName);
  if (!m) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& r : m->Resources)
    if (!out.emplace(r.Name, r.Urls).second)
      throw std::runtime_error("An item with the same key has already been added. Key: " + r.Name);
  return out;
}

std::string GameBoot::VersionPackagePath() { return GameIO::CachePath() + "/AssetBundles.json"; }

// Never fails the start-up over a bad file: a missing, unreadable or damaged package gives an
// empty one, logged except when the file is simply absent.
GameBoot::VersionPackage GameBoot::ReadVersionPackage(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened has the fail bit without the end-of-file bit and is caught
  // here. An empty file passes and is then rejected by the parser.
  if (!in.good() && !in.eof()) {
    VQDebug::LogError("Version package unreadable, packaged hashes used [" + path + "]");
    return {};
  }
  std::string s = text.str();
  // Drops a UTF-8 byte order mark. The size test comes first so that short texts are not read past
  // their end, and the casts are needed because a signed char holding 0xEF would compare as
  // negative.
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.erase(0, 3);
  try {
    return VersionPackage::Parse(s);
  } catch (const std::exception& e) {
    VQDebug::LogError("Version package damaged, packaged hashes used [" + path + "] Error[" + e.what() + "]");
    return {};
  }
}

std::string GameBoot::bootError() { return Record().error; }

void GameBoot::OnStart() { StartRoutine(BootRoutine()); }

// Hands back a started routine, so a caller can await the end of the unloading.
engine::Routine GameBoot::UnloadAllScenesExceptMainAndPreloading() { return StartRoutine(UnloadScenes()); }

engine::Routine GameBoot::UnloadScenes() {
  auto& scenes = engine::SceneManager::Get();
  // Handles are collected first because unloading changes the scene indices: with Main, A and B at
  // 0, 1 and 2, removing A can move B to 1. Frames also pass during each unload, so the scene is
  // looked up again by handle before its turn.
  std::vector<int> handles;
  for (int i = 0; i < scenes.sceneCount(); ++i) {
    const engine::Scene* s = scenes.GetSceneAt(i);
    if (s->name() != "Main" && s->name() != "PreLoading") handles.push_back(s->handle());
  }
  for (int handle : handles) {
    engine::Scene* scene = nullptr;
    for (int i = 0; i < scenes.sceneCount() && !scene; ++i)
      if (scenes.GetSceneAt(i)->handle() == handle) scene = scenes.GetSceneAt(i);
    if (!scene) continue;  // gone meanwhile
    auto op = scenes.UnloadSceneAsync(scene);
    // Without an operation there is nothing to wait for, so the scene is passed over.
    if (!op) continue;
    while (!op->isDone()) co_await engine::NextFrame{};
  }
}

engine::Routine GameBoot::BootRoutine() {
  try {
    Stage("stage 0: clear-up");
    if (engine::SceneObject* loading = engine::SceneObject::FindWithTag("BootLoading"))
      engine::DestroyImmediate(loading);
    engine::Routine unload = UnloadAllScenesExceptMainAndPreloading();
    // The resets below wait until the old scenes have been unloaded.
    co_await unload;

    Stage("stage 1: resets, Lua set-up");
    // A restart keeps the runtime, so state from the previous start-up is cleared before Setup
    // builds it again.
    LuaManager::Reset();
    GameResLoader::Reset();
    AssetGuidCache::LoadBuiltin();  // guid lookups never meet an unloaded cache once scripts run
    engine::Application::Get().CollectGarbage();
    UIAssemblyCache::set_LoadMode(UIAssemblyLoadMode::Custom);
    engine::Routine setup = LuaManager::Setup();
    co_await setup;

    Stage("stage 2: version check");
    const std::string appVersion = GameBuildSetting::appVersion();
    GameLocalDB* db = GameLocalDB::INSTANCE();
    const std::string stored = db->GetValue("GameBootVersion");
    const std::string path = VersionPackagePath();
    VersionPackage package;
    bool packageRead = false;
    // The error_code overloads keep a file system failure from throwing and ending the start-up.
    std::error_code ec;
    // A package stored under another app version is deleted and the new version recorded, so the
    // next start can accept a package again. This run goes on with an empty package and
    // packageRead false.
    if (stored != appVersion) {
      std::filesystem::remove(path, ec);
      db->SetValue("GameBootVersion", appVersion);
      Stage("boot version \"" + stored + "\" is not \"" + appVersion + "\": version package dropped");
    } else if (std::filesystem::exists(path, ec)) {
      package = ReadVersionPackage(path);
      // Means that a package file was present, also when it was damaged and came back empty;
      // Launch uses it to decide whether a package could be to blame.
      packageRead = true;
      Stage("version package read");
    }
    // Iterates over a copy because the loop suspends at each load, and the member could change
    // meanwhile. Manifests load one after another, in list order.
    for (const std::string& name : std::vector<std::string>(_bootManifests)) {
      Stage("manifest " + name);
      // Routines are started outside the co_await expression: temporaries there are not safe with
      // every compiler's coroutines.
      engine::Routine load = GameResLoader::INSTANCE()->RoutineLoadManifestBundles(
          name, package.GetManifestHash(name).value_or(""),
          package.GetManifestUrls(name).value_or(std::vector<std::string>{}), package.GetResHashes(name),
          package.GetResUrls(name), nullptr, GameResLoadMode::None);
      co_await load;
    }

    Stage("stage 3: " + LuaManager::LUA_MANIFEST);
    const std::string& lua = LuaManager::LUA_MANIFEST;
    // The bundles finish later, when this component may be gone. The callback therefore holds a
    // reference it can test, and launches nothing if the component no longer exists.
    engine::Ref<GameBoot> self(this);
    std::function<void()> onLoaded = [self, packageRead] {
      if (GameBoot* boot = self.get()) boot->Launch(packageRead);
    };
    engine::Routine bundles = LuaManager::LoadBundles(
        package.GetManifestUrls(lua).value_or(std::vector<std::string>{}),
        package.GetManifestHash(lua).value_or(""), package.GetResUrls(lua).value_or(LuaManager::UrlMap{}),
        package.GetResHashes(lua).value_or(LuaManager::HashMap{}), std::move(onLoaded));
    co_await bundles;
  } catch (const std::exception& e) {
    // Kept in the runtime's record so that bootError can still report it after this component has
    // gone.
    Record().error = std::string("Start-up stopped: ") + e.what();
    engine::Console::Error(Record().error);
  }
}

void GameBoot::Launch(bool packageRead) {
  LuaManager::LoadPluginEnv();
  // A copy, because LaunchPlugin may make the host restart the start-up. After that call this
  // method uses just its locals and the runtime's record, not the component's members.
  const std::string plugin = _bootLuaPlugin;
  Stage("launch " + plugin);
  BootRecord& record = Record();
  // The first error the launch logs on this thread is its cause.
  std::string cause;
  const auto thread = std::this_thread::get_id();
  // The listener captures cause by reference, so it must be removed before this method returns.
  // The thread test comes first so that messages from other threads never touch cause.
  const int listener = engine::Console::AddListener([&cause, thread](const engine::LogEvent& e) {
    if (std::this_thread::get_id() == thread && cause.empty() &&
        (e.type == engine::LogType::Error || e.type == engine::LogType::Exception))
      cause = e.message;
  });
  // A launch that failed before and now runs without a version package to blame would only fail the
  // same way after a restart, so it is tried without the host's restart.
  const bool again = record.failedPlugin == plugin && !packageRead;
  bool ok = false;
  ok = LuaManager::LaunchPlugin(plugin, !again);  // on a first failure the host restarts the start-up
  engine::Console::RemoveListener(listener);
  if (cause.empty()) cause = "unknown cause";
  if (ok) {
    // A good launch wipes the mark, so a later failure counts as a first one.
    record.failedPlugin.clear();
    return;
  }
  record.failedPlugin = plugin;
  if (!again) return;
  // The host has cleaned up without restarting. Packaged content that fails again fails for good,
  // whatever the error text says this time (it may hold a clock or an address).
  record.error =
      "Boot plug-in \"" + plugin + "\" failed to launch again after a restart; start-up stopped: " + cause;
  engine::Console::Error(record.error);
}
