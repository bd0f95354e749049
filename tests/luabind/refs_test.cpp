// Table and function handles, and script callbacks, from the C++ side.
#include "luabind/refs.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "engine/base/console.h"
#include "samples.h"
#include "support/lua_fixture.h"

namespace luabind::test {

using velqo::test::LuaTest;
namespace {

using engine::LogType;

class RefsTest : public LuaTest {
 protected:
  void SetUp() override {
    Open();
    // The tests count on the exact shape of these globals. `row` has six pairs: the sequence 10,
    // 20, 30 and three named keys. `words` has four, with key and value types that convert to text
    // and some that do not. `proxy` stores twice the number it is given, using rawset so that
    // __newindex does not call itself again. A failure here ends the test before its body runs.
    ASSERT_TRUE(RunText("data.lua", R"(
      row = {Key = "k1", Size = 2.5, 10, 20, 30, nested = {a = 1}}
      words = {apple = "red", [3] = 7, [true] = "skip", sub = {}}
      obj = {add = function(a, b) return a + b end,
             pair = function(s) return s, #s end,
             fail = function() error("nope") end}
      function echo(...) return ... end
      proxy = setmetatable({}, {
        __index = function(t, k) if k == "bad" then error("no bad") end return k .. "!" end,
        __newindex = function(t, k, v) rawset(t, k, v * 2) end,
        __len = function() return 99 end})
    )")) << AllErrors();
  }
};

TEST_F(RefsTest, TableGetByKeyAndIndex) {
  auto row = lua.GetGlobal<LuaTableRef>("row");
  ASSERT_TRUE(row);
  EXPECT_EQ(row.Get<std::string>("Key"), "k1");
  EXPECT_DOUBLE_EQ(row.Get<double>("Size"), 2.5);
  EXPECT_EQ(row.Get<int>(1), 10);
  EXPECT_EQ(row.Get<std::string>(3), "30");  // numbers read as text
  EXPECT_EQ(row.Length(), 3u);
  // An optional tells an absent key from a neutral value: "missing" gives nullopt, while a plain
  // int read of the string "k1" below gives 0.
  EXPECT_EQ(row.Get<std::optional<int>>("missing"), std::nullopt);
  EXPECT_EQ(row.Get<std::optional<int>>(2), 20);
  EXPECT_EQ(row.Get<int>("Key"), 0);  // a mismatch reads neutral
  EXPECT_EQ(row.Get<LuaTableRef>("nested").Get<int>("a"), 1);
  EXPECT_EQ(row.Get("Key").type(), LUA_TSTRING);
  EXPECT_FALSE(row.Get("missing").valid());
}

TEST_F(RefsTest, TableSetIsSeenByScripts) {
  auto row = lua.GetGlobal<LuaTableRef>("row");
  row.Set("Key", "k2");
  row.Set(4, 40);
  row.Set("list", std::vector<int>{1, 2});
  // Storing nullptr writes nil, which removes the key from the table.
  row.Set("Size", nullptr);
  // The pieces are "k2", the length 4 (index 4 now extends the sequence), the value 40, the list's
  // length 2 and "nil" for the removed Size, which join to "k24402nil".
  ASSERT_TRUE(RunText("check.lua", "result = row.Key .. #row .. row[4] .. #row.list .. tostring(row.Size)"));
  EXPECT_EQ(lua.GetGlobal<std::string>("result"), "k24402nil");
  row.Set(LuaRef(), 1);  // a nil key is refused, not raised
  EXPECT_TRUE(log.Contains(LogType::Error, "the key is nil"));
}

TEST_F(RefsTest, MetamethodsRunProtected) {
  auto proxy = lua.GetGlobal<LuaTableRef>("proxy");
  EXPECT_EQ(proxy.Get<std::string>("x"), "x!");
  EXPECT_EQ(proxy.Length(), 99u);
  // The key is absent, so __newindex runs and stores 42 raw. The read that follows finds it in the
  // table itself and __index is not asked.
  proxy.Set("n", 21);
  EXPECT_EQ(proxy.Get<int>("n"), 42);
  EXPECT_TRUE(errors.empty());
  // An error in a metamethod goes to the error hook and the read falls back to the neutral value;
  // nothing is thrown to the C++ caller.
  EXPECT_EQ(proxy.Get<std::string>("bad"), "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no bad"), std::string::npos);
  proxy.Set("m", "text");  // v * 2 fails inside __newindex
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(RefsTest, ForEachConvertsThePairsThatFit) {
  std::map<std::string, std::string> texts;
  lua.GetGlobal<LuaTableRef>("words").ForEach<std::string, std::string>(
      [&](const std::string& k, const std::string& v) { texts[k] = v; });
  // The boolean key and the table value do not convert; the number key and value do.
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"3", "7"}, {"apple", "red"}}));

  int pairs = 0;
  // Without type arguments no pair is filtered out, so the boolean key and the table value are
  // visited too.
  lua.GetGlobal<LuaTableRef>("words").ForEach([&](const LuaRef& k, const LuaRef& v) {
    ++pairs;
    EXPECT_TRUE(k.valid());
    EXPECT_TRUE(v.valid());
  });
  EXPECT_EQ(pairs, 4);
}

TEST_F(RefsTest, ForEachMayChangeTheTable) {
  auto row = lua.GetGlobal<LuaTableRef>("row");
  int seen = 0;
  // The callback clears each visited key and adds a new one. Lua's own next() leaves a traversal
  // undefined once new keys are assigned, so ForEach must not expose a live traversal to its
  // callback.
  row.ForEach<LuaRef, LuaRef>([&](const LuaRef& k, const LuaRef&) {
    ++seen;
    row.Set(k, nullptr);
    row.Set("added" + std::to_string(seen), seen);
  });
  // Only the six pairs present at the start are visited; the added ones are not. The length is 0
  // afterwards because 1, 2 and 3 are cleared and the new keys "added1" to "added6" are strings,
  // outside the sequence.
  EXPECT_EQ(seen, 6);
  EXPECT_EQ(row.Length(), 0u);
  EXPECT_EQ(row.Get<int>("added6"), 6);
}

TEST_F(RefsTest, InvokeCallsAMember) {
  auto obj = lua.GetGlobal<LuaTableRef>("obj");
  EXPECT_EQ(obj.Invoke<int>("add", 2, 3), 5);
  // Several results of one call are read as a tuple, in order: the string and its length.
  auto [s, n] = obj.Invoke<std::tuple<std::string, int>>("pair", std::string("four"));
  EXPECT_EQ(s, "four");
  EXPECT_EQ(n, 4);
  // Unlike a failing table read, a failing call has no neutral result on a live runtime: the error
  // is reported to the hook once and then thrown.
  EXPECT_THROW(obj.Invoke<int>("fail"), luabind::ScriptError);
  EXPECT_EQ(errors.size(), 1u);
  try {
    obj.Invoke("new");
    FAIL() << "no throw";
  } catch (const luabind::Error& e) {
    EXPECT_STREQ(e.what(), "Can't find new function");
  }
}

TEST_F(RefsTest, FunctionCallWithArgumentsAndResults) {
  auto echo = lua.GetGlobal<LuaFunctionRef>("echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo.Call<int>(7), 7);
  EXPECT_EQ(echo.Call<std::string>("text"), "text");
  auto [a, b, c] = echo.Call<std::tuple<int, std::string, bool>>(1, "two", true);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, "two");
  EXPECT_TRUE(c);
  EXPECT_EQ(echo.Call<std::vector<int>>(std::vector<int>{4, 5}), (std::vector<int>{4, 5}));
  sample::Node node("n");
  // The object goes through Lua as a handle and not as a copy, so the same address comes back.
  EXPECT_EQ(echo.Call<sample::Node*>(&node), &node);
  EXPECT_EQ(echo.Call<int>(), 0);  // no result reads neutral
  auto tableFromLua = echo.Call<LuaTableRef>(lua.GetGlobal<LuaTableRef>("row"));
  // Each GetGlobal makes a new handle, so equality here means the same Lua table and not the same
  // handle.
  EXPECT_EQ(tableFromLua, lua.GetGlobal<LuaTableRef>("row"));
}

TEST_F(RefsTest, ScriptCallbacksReportErrorsAndThenThrow) {
  ASSERT_TRUE(
      RunText("cb.lua", "function bad(a, b) error('cb failed') end\nfunction good(a, b) return a * b end"));
  auto bad = lua.GetGlobal<std::function<int(int, int)>>("bad");
  auto good = lua.GetGlobal<std::function<int(int, int)>>("good");
  ASSERT_TRUE(bad);
  EXPECT_EQ(good(6, 7), 42);
  lua_State* L = lua.L();
  // The stack height is taken before the failing call: an exception that left values behind would
  // make the stack grow with each failure.
  const int top = lua_gettop(L);
  try {
    bad(6, 7);
    FAIL() << "no throw";
  } catch (const luabind::ScriptError& e) {
    // The reported text: message and traceback.
    EXPECT_NE(std::string(e.what()).find("cb.lua:1: cb failed"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("stack traceback"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(L), top);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cb failed"), std::string::npos);
  EXPECT_TRUE(log.Contains(LogType::Error, "cb failed"));
  EXPECT_EQ(log.Count(LogType::Exception), 0u);  // the engine does not log it a second time
  EXPECT_EQ(good(2, 3), 6);
  // Converted twice, a function is still the same callback.
  EXPECT_TRUE(SameCallback(good, lua.GetGlobal<std::function<int(int, int)>>("good")));
  EXPECT_FALSE(SameCallback(good, bad));
  // An ordinary C++ function has no script function behind it, so it does not match even with the
  // same signature.
  EXPECT_FALSE(SameCallback(good, std::function<int(int, int)>([](int, int) { return 0; })));
}

// A bound function whose callback raised passes the error on to the script that called it: the
// error is reported once, where it arose, however far it travels.
TEST_F(RefsTest, AScriptErrorUnwindingABoundFunctionIsReportedOnce) {
  // Each call crosses the border twice: the script calls the bound Combine, which calls the script
  // function stored in `combine`. The error therefore has to pass through a C++ frame before it
  // reaches the calling script, and each crossing is a place where it could be reported again.
  ASSERT_TRUE(RunText("through.lua", R"(
    ev = Sample.Deep.Events()
    ev.combine = function(a, b) error("combine failed") end
    function uncaught() return ev:Combine(1, 2) end
    function caught()
      local ok, err = pcall(ev.Combine, ev, 1, 2)
      return ok, err
    end
    function outer() return uncaught() + 1 end)"))
      << AllErrors();
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"raised on into the caller and out to C++",
       [&] { EXPECT_THROW(lua.GetGlobal<LuaFunctionRef>("outer").Call<int>(), luabind::ScriptError); }},
      {"caught by the script's pcall",
       [&] {
         auto [ok, err] = lua.GetGlobal<LuaFunctionRef>("caught").Call<std::tuple<bool, std::string>>();
         EXPECT_FALSE(ok);
         EXPECT_NE(err.find("through.lua:3: combine failed"), std::string::npos);
       }},
      {"ending a started file", [&] { EXPECT_FALSE(RunText("run.lua", "uncaught()")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the hook's list and the log capture start empty for each case, so the counts of 1 below
    // belong to this case alone.
    errors.clear();
    engine::LogCapture capture;
    c.run();
    ASSERT_EQ(errors.size(), 1u) << AllErrors();
    EXPECT_NE(errors[0].find("combine failed"), std::string::npos);
    // The second search starts one character past the first hit, so it finds only a further
    // traceback.
    EXPECT_EQ(errors[0].find("stack traceback", errors[0].find("stack traceback") + 1), std::string::npos)
        << "one traceback: " << errors[0];
    EXPECT_EQ(capture.Count(LogType::Error), 1u);
    EXPECT_EQ(capture.Count(LogType::Exception), 0u);
  }
  // A later failure with the same text is reported again.
  errors.clear();
  EXPECT_FALSE(RunText("again.lua", "uncaught()"));
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RefsTest, CopiesShareTheValue) {
  auto a = lua.GetGlobal<LuaTableRef>("row");
  LuaTableRef b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, lua.GetGlobal<LuaTableRef>("row"));
  EXPECT_FALSE(a == lua.GetGlobal<LuaTableRef>("words"));
  // Resetting one handle lets go of its own hold only; `a` still refers to the table.
  b.Reset();
  EXPECT_TRUE(a.valid());
  EXPECT_FALSE(b.valid());
  // A handle of the wrong type is empty.
  EXPECT_FALSE(lua.GetGlobal<LuaTableRef>("echo"));
  EXPECT_FALSE(lua.GetGlobal<LuaFunctionRef>("row"));
}

TEST_F(RefsTest, HandlesReadDeadOnceTheRuntimeIsDestroyed) {
  auto row = lua.GetGlobal<LuaTableRef>("row");
  auto obj = lua.GetGlobal<LuaTableRef>("obj");
  auto echo = lua.GetGlobal<LuaFunctionRef>("echo");
  auto any = lua.GetGlobal("row");
  auto callback = lua.GetGlobal<std::function<int(int)>>("echo");
  // One handle of each kind is taken while the runtime lives and used after it is gone. From here
  // reads give neutral values, writes and visits do nothing, and calls neither throw nor report.
  lua.Destroy();

  EXPECT_FALSE(row.valid());
  EXPECT_FALSE(any);
  EXPECT_EQ(any.type(), LUA_TNIL);
  EXPECT_EQ(row.state(), nullptr);
  EXPECT_EQ(row.Get<std::string>("Key"), "");
  EXPECT_EQ(row.Length(), 0u);
  row.Set("Key", 1);
  int visits = 0;
  row.ForEach([&](const LuaRef&, const LuaRef&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(obj.Invoke<int>("add", 1, 2), 0);  // no-op, no throw
  EXPECT_EQ(echo.Call<int>(5), 0);
  // A std::function made from a script function follows the same rule as the handles and returns
  // 0.
  EXPECT_EQ(callback(5), 0);
  EXPECT_TRUE(errors.empty());
  // Copies and destruction after the close are safe too.
  LuaTableRef copy = row;
  copy.Reset();
}

TEST_F(RefsTest, CallbacksMadeInsideACoroutineOutliveIt) {
  // The listener is created while the coroutine's own Lua thread is running. That thread is
  // garbage once the wrapped function returns, and the forced collection may free it. A callback
  // that kept the coroutine's state to call through would then use a dead one, so it must not
  // depend on that state when Fire runs.
  ASSERT_TRUE(RunText("co.lua", R"(
    events = Sample.Deep.Events()
    coroutine.wrap(function() events:AddListener(function(v) got = v end) end)()
    collectgarbage()
  )"));
  auto events = lua.GetGlobal<sample::Events>("events");
  events.Fire(5);
  EXPECT_EQ(lua.GetGlobal<int>("got"), 5);
}

}  // namespace
}  // namespace luabind::test
