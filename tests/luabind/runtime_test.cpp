// The runtime: starting files, errors and their traceback, print, require, asynchronous binding,
// native modules and globals, destroying the runtime from inside a script.
#include "luabind/runtime.h"

#include <gtest/gtest.h>

#include "engine/base/console.h"
#include "support/lua_fixture.h"

namespace luabind::test {

using velqo::test::LuaTest;
namespace {

using engine::LogType;

class RuntimeTest : public LuaTest {};

struct StartCase {
  const char* name;
  const char* code;  // nullptr: no such file
  // False when the file is missing, does not compile or raises while its chunk runs. An error
  // inside main is reported, yet the result stays true because the chunk itself finished.
  bool result;
  const char* errorLog;  // text in the engine's error log, "" for none
  const char* reported;  // text in the error-output hook, "" for none
};

// GoogleTest finds this by argument type and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public RuntimeTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, ReportsWhetherTheChunkCompiledAndRan) {
  const StartCase& c = GetParam();
  Open();
  // With no code the file is started without giving the loader any text for it, which is how the
  // missing file is produced.
  bool ok = c.code ? RunText("case.lua", c.code) : lua.Start("case.lua");
  EXPECT_EQ(ok, c.result);
  if (*c.errorLog)
    EXPECT_TRUE(log.Contains(LogType::Error, c.errorLog)) << c.errorLog;
  else
    EXPECT_EQ(log.Count(LogType::Error), 0u);
  // The hook receives only errors raised by running code, which have a traceback. A missing file
  // or a compile error has no script frame to trace and shows up in the log alone.
  if (*c.reported) {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos) << errors[0];
  } else {
    EXPECT_TRUE(errors.empty()) << AllErrors();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lua, StartTest,
    ::testing::Values(StartCase{"Missing", nullptr, false, "Can't find case.lua", ""},
                      StartCase{"CompileError", "x = = 1", false, "case.lua:1:", ""},
                      StartCase{"ChunkError", "local a = nil\nlocal b = a.field", false,
                                "case.lua:2: attempt to index", "case.lua:2: attempt to index"},
                      StartCase{"ErrorInMainIsReportedOnly", "function main() error('in main') end", true,
                                "case.lua:1: in main", "case.lua:1: in main"},
                      StartCase{"NonStringError", "error({})", false, "(error object is a table value)",
                                "(error object is a table value)"},
                      StartCase{"Clean", "x = 1", true, "", ""}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(RuntimeTest, RunsTheChunkThenMain) {
  Open();
  ASSERT_TRUE(RunText("a.lua", "order = {'chunk'}\nfunction main() order[#order + 1] = 'main' end"));
  auto order = lua.GetGlobal<LuaTableRef>("order");
  EXPECT_EQ(order.Length(), 2u);
  EXPECT_EQ(order.Get<std::string>(2), "main");
  // The global main of an earlier file runs again after a file that defines none.
  ASSERT_TRUE(RunText("b.lua", "order[#order + 1] = 'b'"));
  // The table now reads chunk, main, b, main. The handle taken before the second file sees this
  // because it refers to the live table.
  EXPECT_EQ(order.Length(), 4u);
  EXPECT_EQ(order.Get<std::string>(4), "main");
}

TEST_F(RuntimeTest, ErrorTracebackNamesTheFunctions) {
  Open();
  // main calls inner as a statement. With `return inner()` it would be a tail call, which drops
  // main's frame, and the traceback could not name it.
  ASSERT_TRUE(RunText("tb.lua", "local function inner() error('deep') end\nfunction main() inner() end"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("tb.lua:1: deep"), std::string::npos);
  // inner is a local of the chunk that main captures, which is why Lua names it as an upvalue and
  // not as a function.
  EXPECT_NE(errors[0].find("tb.lua:1: in upvalue 'inner'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("in function 'main'"), std::string::npos) << errors[0];
  // The same text went to the engine's error log first.
  EXPECT_TRUE(log.Contains(LogType::Error, errors[0]));
}

TEST_F(RuntimeTest, PrintWritesToTheConsole) {
  Open();
  ASSERT_TRUE(RunText("p.lua", "print('a', 1, nil, true, 2.5)\nprint()"));
  auto logs = log.OfType(LogType::Log);
  // Each print call makes one log entry, its arguments joined by tabs. A call without arguments
  // still logs an empty message.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].message, "a\t1\tnil\ttrue\t2.5");
  EXPECT_EQ(logs[1].message, "");
}

TEST_F(RuntimeTest, RequireAsksTheModuleLoaderOnce) {
  Open();
  sources["util.math"] = "calls = (calls or 0) + 1\nreturn {twice = function(x) return 2 * x end}";
  // The chunk stores its findings in globals for the checks below. The `sources` it assigns is a
  // Lua global, separate from the fixture's map of the same name.
  ASSERT_TRUE(RunText("r.lua",
                      "local m = require('util.math')\n"
                      "assert(require('util.math') == m)\n"
                      "result = m.twice(21)\n"
                      "local ok, err = pcall(require, 'nope')\n"
                      "missing = err\n"
                      "sources = debug.getinfo(m.twice, 'S').source"));
  EXPECT_EQ(lua.GetGlobal<int>("result"), 42);
  EXPECT_EQ(lua.GetGlobal<int>("calls"), 1);
  EXPECT_NE(lua.GetGlobal<std::string>("missing").find("no module 'nope' in the module loader"),
            std::string::npos)
      << lua.GetGlobal<std::string>("missing");
  // The chunk name is "@" and the module name; Lua takes the "@" as marking a file name, and error
  // positions then read as util.math and a line.
  EXPECT_EQ(lua.GetGlobal<std::string>("sources"), "@util.math");
  // The second require is answered from the modules already loaded, so neither the loader nor the
  // module's chunk runs again.
  EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "util.math"), 1);
}

TEST_F(RuntimeTest, ModuleLoaderFailuresReachTheScript) {
  Open();
  sources["broken"] = "return {";
  // The capture copies the current loader before the new one is assigned, so `inner` is the old
  // loader and the call does not recurse.
  Hooks::loader = [this,
                   inner = Hooks::loader](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    if (name == "throws") throw std::runtime_error("disk on fire");
    return inner(name);
  };
  ASSERT_TRUE(RunText("m.lua",
                      "local ok, err = pcall(require, 'throws')\nthrown = err\n"
                      "ok, err = pcall(require, 'broken')\nbroken = err"));
  // The text of the C++ exception becomes the Lua error value as it stands, without a file
  // position in front.
  EXPECT_EQ(lua.GetGlobal<std::string>("thrown"), "disk on fire");
  EXPECT_NE(lua.GetGlobal<std::string>("broken").find("error loading module 'broken' from the module loader"),
            std::string::npos);
}

TEST_F(RuntimeTest, BindingIsReportedAsynchronouslyByPoll) {
  std::vector<float> ticks;
  int done = 0;
  // Init only begins the binding: neither callback's final call has come when it returns, and the
  // Sample table is usable only after the polls below.
  lua.Init([&](float p) { ticks.push_back(p); }, [&] { ++done; });
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(lua.bound());
  int polls = 0;
  // The limit makes a binding that never finishes fail the checks below instead of hanging the
  // test.
  while (!lua.bound() && polls < 1000) {
    lua.Poll();
    ++polls;
  }
  EXPECT_EQ(done, 1);
  ASSERT_FALSE(ticks.empty());
  EXPECT_FLOAT_EQ(ticks.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
  // A poll after the end must not report completion a second time.
  lua.Poll();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(lua.GetGlobal<LuaTableRef>("Sample").type(), LUA_TTABLE);
}

TEST_F(RuntimeTest, EngineFramesPumpTheBinding) {
  int done = 0;
  // The progress callback may be null. No Poll is called in this test; the engine's frames alone
  // have to finish the work within 20 steps.
  lua.Init(nullptr, [&] { ++done; });
  EXPECT_EQ(done, 0);
  Frames(20);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(lua.bound());
}

TEST_F(RuntimeTest, StartBindsWhatIsPending) {
  int done = 0;
  lua.Init(nullptr, [&] { ++done; });
  // The file reads Sample.Kind at once, so the pending binding must be complete before its first
  // line runs. Square is 2 in the enum.
  ASSERT_TRUE(RunText("s.lua", "kind = Sample.Kind.Square"));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(lua.GetGlobal<int>("kind"), 2);
}

TEST_F(RuntimeTest, NativeModulesNeedTheFlag) {
  Open(0);
  // Without the flag the registration is refused through its result, and the script's require then
  // fails as for an unknown module.
  EXPECT_FALSE(lua.RegisterModule("mod", [](lua_State* L) {
    lua_pushinteger(L, 7);
    return 1;
  }));
  ASSERT_TRUE(RunText("n.lua", "ok = pcall(require, 'mod')"));
  EXPECT_FALSE(lua.GetGlobal<bool>("ok"));

  // The flags are given when the runtime is opened, so changing them takes a Destroy first; Init
  // on a live runtime is refused.
  lua.Destroy();
  Open(Runtime::kNativeModules);
  EXPECT_TRUE(lua.RegisterModule("mod", [](lua_State* L) {
    lua_pushinteger(L, 7);
    return 1;
  }));
  ASSERT_TRUE(RunText("n2.lua", "value = require('mod')"));
  EXPECT_EQ(lua.GetGlobal<int>("value"), 7);
}

TEST_F(RuntimeTest, GlobalsFromCppFunctions) {
  Open();
  std::string seen;
  // The function holds `seen` by reference, so the local must outlive the script calls.
  lua.RegisterGlobal("greet", [&](const std::string& who, int times) {
    seen = who;
    return std::string(static_cast<size_t>(times), '!');
  });
  // A function taking the state reads further arguments itself.
  lua.RegisterGlobal("count", [](lua_State* L, const std::string& first) {
    return first + ":" + std::to_string(lua_gettop(L));
  });
  lua.SetGlobal("answer", 42);
  ASSERT_TRUE(RunText("g.lua", "a = greet('lua', 3)\nb = count('x', 1, 2, 3)\nc = answer + 1"));
  EXPECT_EQ(seen, "lua");
  EXPECT_EQ(lua.GetGlobal<std::string>("a"), "!!!");
  EXPECT_EQ(lua.GetGlobal<std::string>("b"), "x:4");
  EXPECT_EQ(lua.GetGlobal<int>("c"), 43);
}

TEST_F(RuntimeTest, AScriptMayDestroyItsOwnRuntime) {
  Open();
  // Destroy is called from inside a running chunk, with that chunk's frames still on the Lua
  // stack. The chunk has another line to run after shutdown(), so the runtime must cope with being
  // torn down before its own call has returned.
  lua.RegisterGlobal("shutdown", [this] { lua.Destroy(); });
  ASSERT_TRUE(RunText("d.lua", "keep = {}\nshutdown()\nafter = 1\nfunction main() keep.main = true end"));
  EXPECT_FALSE(lua.initialized());
  EXPECT_EQ(lua.L(), nullptr);
  // A destroyed runtime refuses to start a file and returns false.
  EXPECT_FALSE(lua.Start("d.lua"));
}

TEST_F(RuntimeTest, InitTwiceIsRefused) {
  Open();
  lua_State* L = lua.L();
  lua.Init(nullptr, nullptr);
  // The same state pointer shows that the refused Init left the running state in place.
  EXPECT_EQ(lua.L(), L);
  EXPECT_TRUE(log.Contains(LogType::Error, "already initialised"));
}

}  // namespace
}  // namespace luabind::test
