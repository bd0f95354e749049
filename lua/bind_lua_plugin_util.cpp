// Script bindings of the plug-in file names and the GUID map.
#include "lua/lua_plugin_util.h"
#include "luabind/registry.h"

namespace {

using Str = const std::string&;

// Exposes two static script tables, using lambdas to give each overload of ExistFile, by plug-in
// and file or by one URL, its own row.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("LuaPluginUtil")
      .StaticMethod("ExistFile", [](Str plugin, Str file) { return LuaPluginUtil::ExistFile(plugin, file); })
      .StaticMethod("ExistFile", [](Str url) { return LuaPluginUtil::ExistFile(url); })
      .StaticMethod("ExtractUrl", [](Str url, std::string& plug, std::string& path) {
        // Both strings are non-const references, so the results leave through them; the lambda
        // returns nothing.
        LuaPluginUtil::ExtractUrl(url, plug, path);
      });
  b.Static("LuaReferenceCache").StaticMethod("GUIDToPath", [](Str guid) {
    return LuaReferenceCache::GUIDToPath(guid);
  });
});

}  // namespace
