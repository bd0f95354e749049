#pragma once
// The framework's script globals (PERF, PERFEND, Profiler_Begin, Profiler_End, log) and the three
// native Thrift modules for require. The host opens both in each state it creates.
#include <lua.hpp>

#include <string>
#include <string_view>

namespace luabind {
class Runtime;
}

class LuaThriftDll {
 public:
  static const lua_CFunction LuaBPack;       // "libluabpack"
  static const lua_CFunction LuaBitwise;     // "libluabitwise"
  static const lua_CFunction LuaLongNumber;  // "liblualongnumber"
  // Puts the three into package.preload; false when the runtime did not enable native modules.
  static bool Register(luabind::Runtime& runtime);
};

class LuaGlobals {
 public:
  static void Register(luabind::Runtime& runtime);
  // The file of log(name, ...): "<persistent data>/<name>.log"; "" for a name that would leave
  // that folder (absolute, empty, "." or ".." parts, backslashes, control characters).
  static std::string LogPath(std::string_view name);
};
