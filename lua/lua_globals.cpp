/*
 * Supplies native modules and global functions to a Lua runtime. LuaThriftDll::Register adds the
 * modules and LuaGlobals::Register the globals. The Lua-facing functions check and convert
 * arguments on the Lua stack, then hand plain pointers and lengths to noexcept helpers, which do
 * the C++ work and report exceptions to the console. Log texts pass through LogPath to the file
 * logger's queue.
 */
#include "lua/lua_globals.h"

#include "engine/content/bundle_asset.h"

#include <exception>

#include "engine/base/console.h"
#include "engine/platform/folders.h"
#include "lua/lua_file_logger.h"
#include "luabind/hooks.h"
#include "luabind/modules.h"
#include "luabind/runtime.h"

const lua_CFunction LuaThriftDll::LuaBPack = luaopen_libluabpack;
const lua_CFunction LuaThriftDll::LuaBitwise = luaopen_libluabitwise;
const lua_CFunction LuaThriftDll::LuaLongNumber = luaopen_liblualongnumber;

bool LuaThriftDll::Register(luabind::Runtime& runtime) {
  // The first module that fails ends the chain: the later ones are not tried and the result is
  // false.
  return runtime.RegisterModule("libluabpack", LuaBPack) &&
         runtime.RegisterModule("libluabitwise", LuaBitwise) &&
         runtime.RegisterModule("liblualongnumber", LuaLongNumber);
}

namespace {

// C++ side of the globals: no Lua error is raised from here, so C++ objects never meet a longjmp.
void PerfBegin(const char* key, size_t len) noexcept {
  try {
    // A null key becomes an empty view, since a string_view must not be built from null with a
    // nonzero length.
    luabind::Hooks::PerfBegin(key ? std::string_view(key, len) : std::string_view());
  } catch (...) {
    engine::Console::CurrentException();
  }
}

void PerfEnd() noexcept {
  try {
    luabind::Hooks::PerfEnd();
  } catch (...) {
    engine::Console::CurrentException();
  }
}

// The n texts at the top of L: the name, then the values.
void QueueLog(lua_State* L, int first, int n) noexcept {
  try {
    size_t len = 0;
    const char* s = lua_tolstring(L, first, &len);
    std::string_view name(s ? s : "", s ? len : 0);
    std::string path = LuaGlobals::LogPath(name);
    if (path.empty()) {
      engine::Console::Error("log: refused file name \"" + std::string(name) + "\"");
      return;
    }
    std::string text;
    // Values are joined by four spaces with no line end added: log("net", 1, true) queues "1
    // true". A single value passes unchanged, so log("net", "log_reset") reaches the logger as its
    // reset command.
    for (int i = 1; i < n; ++i) {
      if (i > 1) text += "    ";
      const char* v = lua_tolstring(L, first + i, &len);
      if (v) text.append(v, len);
    }
    LuaFileLogger::LogAsync(std::move(path), std::move(text));
  } catch (...) {
    engine::Console::CurrentException();
  }
}

int Perf(lua_State* L) {
  const int t = lua_type(L, 1);
  // Numbers are accepted because lua_tolstring converts them; any other type still begins a
  // section, with an empty key, so PERFEND has its counterpart.
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    lua_settop(L, 1);
    size_t len = 0;
    const char* key = lua_tolstring(L, 1, &len);
    PerfBegin(key, len);
  } else {
    PerfBegin(nullptr, 0);
  }
  return 0;
}

int PerfEndFn(lua_State*) {
  PerfEnd();
  return 0;
}

int ProfilerBegin(lua_State* L) {
  lua_settop(L, 1);
  return 0;
}
int ProfilerEnd(lua_State*) { return 0; }

int Log(lua_State* L) {
  const int n = lua_gettop(L);
  if (n == 0) return 0;
  // Room for tostring, n results and one passing argument: with n = 3 the last round reaches slot
  // 8, five above the arguments.
  luaL_checkstack(L, n + 2, "log");
  lua_getglobal(L, "tostring");
  const int fn = n + 1;
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, fn);
    lua_pushvalue(L, i);
    // May raise a Lua error, so no C++ object with a destructor may be alive in this function.
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) luaL_error(L, "'tostring' must return a string to 'log'");
  }
  // With n = 3, tostring sits at 4 and the texts at 5 to 7, the name first.
  QueueLog(L, fn + 1, n);
  return 0;
}

}  // namespace

std::string LuaGlobals::LogPath(std::string_view name) {
  // Checked before joining, so a refused name never forms a path; the empty result tells QueueLog
  // to drop the entry.
  if (!engine::IsSafeRelativePath(name)) return "";
  return (engine::Folders::Get().persistentData / (std::string(name) + ".log")).string();
}

void LuaGlobals::Register(luabind::Runtime& runtime) {
  runtime.RegisterGlobal("PERF", &Perf);
  runtime.RegisterGlobal("PERFEND", &PerfEndFn);
  runtime.RegisterGlobal("Profiler_Begin", &ProfilerBegin);
  runtime.RegisterGlobal("Profiler_End", &ProfilerEnd);
  runtime.RegisterGlobal("log", &Log);
}
