#pragma once
// Names of plug-in files: existence tests for "plug://<plug-in>/<module>" addresses, and the map
// from a script component's GUID to its Lua file. Main thread only.
#include <optional>
#include <string>
#include <string_view>

class LuaPluginUtil {
 public:
  // fileName loses a trailing ".lua" or ".txt", then a trailing ".bytes"; dots become slashes.
  static bool ExistFile(std::string_view pluginName, std::string_view fileName);
  // "plug://p/x" gives ("p", "x"); any other url gives ("", url).
  static void ExtractUrl(std::string_view url, std::string& plug, std::string& path);
  static bool ExistFile(std::string_view url);
};

class LuaReferenceCache {
 public:
  // Read on first use from the text asset "Assets/refCache.json" and kept for the process.
  static std::optional<std::string> GUIDToPath(std::string_view guid);
  // How many times the asset was read (0 or 1).
  static int loadCount();
  // Forgets the map (tests only).
  static void ResetForTest();
};
