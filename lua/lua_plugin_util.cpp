/*
 * Turns script-side names into plug-in files. Existence tests split an address into plug-in and
 * module, normalise the module name and ask LuaManager, whose path cache must be filled first. The
 * GUID lookup is separate: it reads one JSON asset into a process-wide map on first use and
 * answers from that map afterwards.
 */
#include "lua/lua_plugin_util.h"

#include <map>

#include <nlohmann/json.hpp>

#include "engine/base/console.h"
#include "lua/lua_bundle_group.h"
#include "lua/lua_manager.h"

bool LuaPluginUtil::ExistFile(std::string_view pluginName, std::string_view fileName) {
  std::string f(fileName);
  auto ends = [&](std::string_view s) {
    return f.size() >= s.size() && f.compare(f.size() - s.size(), s.size(), s) == 0;
  };
  // For ui.bag.lua the extension goes first and the remaining dot becomes a slash, giving ui/bag;
  // LuaManager::ExistFile then adds .lua.bytes.
  if (ends(".lua") || ends(".txt")) f.resize(f.size() - 4);
  if (ends(".bytes")) f.resize(f.size() - 6);
  for (char& c : f)
    if (c == '.') c = '/';
  return LuaManager::ExistFile(pluginName, f);
}

void LuaPluginUtil::ExtractUrl(std::string_view url, std::string& plug, std::string& path) {
  constexpr std::string_view kPrefix = "plug://";
  if (url.substr(0, kPrefix.size()) != kPrefix) {
    plug.clear();
    path = std::string(url);
    return;
  }
  std::string_view rest = url.substr(kPrefix.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    plug = std::string(rest);
    path.clear();
    return;
  }
  plug = std::string(rest.substr(0, slash));
  path = std::string(rest.substr(slash + 1));
}

bool LuaPluginUtil::ExistFile(std::string_view url) {
  std::string plug, path;
  ExtractUrl(url, plug, path);
  if (plug.empty()) return false;
  return ExistFile(plug, path);
}

namespace {
struct RefCache {
  bool loaded = false;
  int loads = 0;
  std::map<std::string, std::string, std::less<>> map;
};
RefCache& Ref() {
  static RefCache c;
  return c;
}
}  // namespace

std::optional<std::string> LuaReferenceCache::GUIDToPath(std::string_view guid) {
  RefCache& c = Ref();
  if (!c.loaded) {
    // Set before the read, so a missing or malformed asset is logged once and not tried again;
    // later lookups then find nothing.
    c.loaded = true;
    ++c.loads;
    if (engine::TextAsset* t = LuaBundleGroup::LoadText("Assets/refCache.json")) {
      try {
        auto j = nlohmann::json::parse(t->text());
        for (auto& [k, v] : j.items())
          if (v.is_string()) c.map[k] = v.get<std::string>();
      } catch (const std::exception& e) {
        engine::Console::Exception(e);
      }
    } else {
      engine::Console::Error("Can't find Assets/refCache.json");
    }
  }
  auto it = c.map.find(guid);
  if (it == c.map.end()) return std::nullopt;
  return it->second;
}

int LuaReferenceCache::loadCount() { return Ref().loads; }

void LuaReferenceCache::ResetForTest() { Ref() = RefCache{}; }
