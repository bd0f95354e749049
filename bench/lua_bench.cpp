// The binding layer's two hot paths against hand-written Lua C API code doing the same work:
// a bound instance method called from Lua, and a script callback called from C++.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "engine/base/object.h"
#include "luabind/registry.h"
#include "luabind/runtime.h"

namespace {

// An engine object with the shape of a framework component: fields, a property, methods.
class Counter : public engine::Object {
 public:
  int64_t total = 0;
  int step = 1;
  int64_t Add(int64_t x) {
    total += x;
    return total;
  }
};

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<Counter>("Bench.Counter")
      .Field("total", &Counter::total)
      .Field("step", &Counter::step)
      .Property("name", [](const Counter& c) { return c.name(); })
      .Method("Add", &Counter::Add);
});

// The hand-written binding: a userdata holding the pointer, a metatable whose __index is a table.
const char kRawMeta[] = "BenchRawCounter";

int RawAdd(lua_State* L) {
  auto** p = static_cast<Counter**>(luaL_checkudata(L, 1, kRawMeta));
  lua_Integer x = luaL_checkinteger(L, 2);
  lua_pushinteger(L, (*p)->Add(x));
  return 1;
}

void PushRawCounter(lua_State* L, Counter* c) {
  *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = c;
  if (luaL_newmetatable(L, kRawMeta)) {
    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
  }
  lua_setmetatable(L, -2);
}

constexpr int kCallsPerRun = 1000;
const char kLoop[] = "local obj = ... local n for i = 1, 1000 do n = obj:Add(1) end return n";

struct Fixture {
  luabind::Runtime lua;
  Counter counter;
  Fixture() {
    lua.Init(nullptr, nullptr);
    lua.FinishBinding();
  }
};

// Runs the loop chunk (compiled once, kept at index 1) on the object at index 2.
void RunLoop(benchmark::State& state, lua_State* L) {
  for (auto _ : state) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_MethodCall(benchmark::State& state) {
  Fixture f;
  lua_State* L = f.lua.L();
  luaL_loadstring(L, kLoop);
  luabind::Push(L, &f.counter);
  RunLoop(state, L);
}
BENCHMARK(BM_MethodCall);

void BM_MethodCall_Baseline(benchmark::State& state) {
  Fixture f;
  lua_State* L = f.lua.L();
  luaL_loadstring(L, kLoop);
  PushRawCounter(L, &f.counter);
  RunLoop(state, L);
}
BENCHMARK(BM_MethodCall_Baseline);

const char kCallback[] = "function step(x) return x + 1 end";

void BM_Callback(benchmark::State& state) {
  Fixture f;
  luaL_dostring(f.lua.L(), kCallback);
  auto fn = f.lua.GetGlobal<luabind::LuaFunctionRef>("step");
  int64_t x = 0;
  for (auto _ : state) x = fn.Call<int64_t>(x);
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_Callback);

void BM_Callback_Baseline(benchmark::State& state) {
  Fixture f;
  lua_State* L = f.lua.L();
  luaL_dostring(L, kCallback);
  lua_getglobal(L, "step");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_Integer x = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, x);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    x = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_Callback_Baseline);

}  // namespace
