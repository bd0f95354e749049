// The binding layer's hot paths against hand-written Lua C API code doing the same work: bound
// methods, properties, engine objects as arguments and as results called from Lua, and a script
// callback called from C++.
//
// The baselines are the fastest raw form: C closures over a full userdata holding the pointer,
// checking its metatable against the one they hold as an upvalue.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "engine/base/object.h"
#include "luabind/registry.h"
#include "luabind/runtime.h"
#include "luabind/state.h"

namespace {

// An engine object with the shape of a framework component: fields, properties, methods.
class Counter : public engine::Object {
 public:
  int64_t total = 0;
  int step = 1;
  double value = 0.5;
  Counter* other = nullptr;
  int64_t Add(int64_t x) {
    total += x;
    return total;
  }
  double scale() const { return scale_; }
  void set_scale(double s) { scale_ = s; }
  int64_t Link(Counter* c) {
    other = c;
    return total;
  }
  Counter* Other() const { return other; }

 private:
  double scale_ = 2;
};

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<Counter>("Bench.Counter")
      .Field("total", &Counter::total)
      .Field("step", &Counter::step)
      .Field("value", &Counter::value)
      .Property("scale", &Counter::scale, &Counter::set_scale)
      .Property("name", [](const Counter& c) { return c.name(); })
      .Method("Add", &Counter::Add)
      .Method("Link", &Counter::Link)
      .Method("Other", &Counter::Other);
});

// ---- the hand-written binding ----

Counter* RawSelf(lua_State* L, int idx) {
  if (!lua_getmetatable(L, idx) || !lua_rawequal(L, -1, lua_upvalueindex(1))) {
    luaL_error(L, "Counter expected");
    return nullptr;
  }
  lua_pop(L, 1);
  return *static_cast<Counter**>(lua_touserdata(L, idx));
}

int RawAdd(lua_State* L) {
  Counter* c = RawSelf(L, 1);
  lua_Integer x = luaL_checkinteger(L, 2);
  lua_pushinteger(L, c->Add(x));
  return 1;
}

int RawLink(lua_State* L) {
  Counter* c = RawSelf(L, 1);
  lua_pushinteger(L, c->Link(RawSelf(L, 2)));
  return 1;
}

// upvalues: metatable, the registry reference of the cached userdata of `other`
int RawOther(lua_State* L) {
  RawSelf(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<lua_Integer>(lua_tointeger(L, lua_upvalueindex(2))));
  return 1;
}

// upvalues: metatable, methods table, "value", "scale"
int RawIndex(lua_State* L) {
  Counter* c = RawSelf(L, 1);
  if (lua_rawequal(L, 2, lua_upvalueindex(3))) {
    lua_pushnumber(L, c->value);
    return 1;
  }
  if (lua_rawequal(L, 2, lua_upvalueindex(4))) {
    lua_pushnumber(L, c->scale());
    return 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  return 1;
}

// upvalues: metatable, "value", "scale"
int RawNewIndex(lua_State* L) {
  Counter* c = RawSelf(L, 1);
  if (lua_rawequal(L, 2, lua_upvalueindex(2))) {
    c->value = luaL_checknumber(L, 3);
    return 0;
  }
  if (lua_rawequal(L, 2, lua_upvalueindex(3))) {
    c->set_scale(luaL_checknumber(L, 3));
    return 0;
  }
  return luaL_error(L, "no member");
}

// Pushes a userdata for c with the raw metatable (made once per state); keeps the first userdata
// made in the registry, under the returned reference, for RawOther.
void PushRawCounter(lua_State* L, Counter* c) {
  *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = c;
  if (luaL_newmetatable(L, "BenchRawCounter")) {
    int mt = lua_gettop(L);
    lua_pushvalue(L, -2);
    int cached = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    int methods = lua_gettop(L);
    auto method = [&](const char* name, lua_CFunction f, bool withCached) {
      lua_pushvalue(L, mt);
      if (withCached) lua_pushinteger(L, cached);
      lua_pushcclosure(L, f, withCached ? 2 : 1);
      lua_setfield(L, methods, name);
    };
    method("Add", RawAdd, false);
    method("Link", RawLink, false);
    method("Other", RawOther, true);
    lua_pushvalue(L, mt);
    lua_pushvalue(L, methods);
    lua_pushliteral(L, "value");
    lua_pushliteral(L, "scale");
    lua_pushcclosure(L, RawIndex, 4);
    lua_setfield(L, mt, "__index");
    lua_pushvalue(L, mt);
    lua_pushliteral(L, "value");
    lua_pushliteral(L, "scale");
    lua_pushcclosure(L, RawNewIndex, 3);
    lua_setfield(L, mt, "__newindex");
    lua_settop(L, methods - 1);
  }
  lua_setmetatable(L, -2);
}

constexpr int kCallsPerRun = 1000;

struct Fixture {
  luabind::Runtime lua;
  Counter counter;
  Counter peer;
  Fixture() {
    lua.Init(nullptr, nullptr);
    lua.FinishBinding();
    counter.other = &counter;
  }
};

// Compiles the loop chunk (kept at index 1) and pushes the object (index 2) and a second object
// (index 3) through the bound layer or through the raw binding.
void Prepare(Fixture& f, const char* chunk, bool raw) {
  lua_State* L = f.lua.L();
  luaL_loadstring(L, chunk);
  if (raw) {
    PushRawCounter(L, &f.counter);
    PushRawCounter(L, &f.peer);
  } else {
    luabind::Push(L, &f.counter);
    luabind::Push(L, &f.peer);
  }
}

// Runs the chunk on the objects; each run makes kCallsPerRun accesses.
void RunLoop(benchmark::State& state, lua_State* L) {
  for (auto _ : state) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void RunChunk(benchmark::State& state, const char* chunk, bool raw) {
  Fixture f;
  Prepare(f, chunk, raw);
  RunLoop(state, f.lua.L());
}

const char kMethodLoop[] = "local obj = ... local n for i = 1, 1000 do n = obj:Add(1) end return n";

void BM_MethodCall(benchmark::State& state) { RunChunk(state, kMethodLoop, false); }
BENCHMARK(BM_MethodCall);
void BM_MethodCall_Baseline(benchmark::State& state) { RunChunk(state, kMethodLoop, true); }
BENCHMARK(BM_MethodCall_Baseline);

// A stored double field and a getter/setter pair.
const char kGetField[] = "local obj = ... local s = 0 for i = 1, 1000 do s = s + obj.value end return s";
const char kGetPair[] = "local obj = ... local s = 0 for i = 1, 1000 do s = s + obj.scale end return s";
const char kSetField[] = "local obj = ... for i = 1, 1000 do obj.value = i end return obj.value";
const char kSetPair[] = "local obj = ... for i = 1, 1000 do obj.scale = i end return obj.scale";

void BM_PropertyGet(benchmark::State& state, const char* chunk) { RunChunk(state, chunk, false); }
void BM_PropertyGet_Baseline(benchmark::State& state, const char* chunk) { RunChunk(state, chunk, true); }
BENCHMARK_CAPTURE(BM_PropertyGet, field, kGetField);
BENCHMARK_CAPTURE(BM_PropertyGet_Baseline, field, kGetField);
BENCHMARK_CAPTURE(BM_PropertyGet, getter, kGetPair);
BENCHMARK_CAPTURE(BM_PropertyGet_Baseline, getter, kGetPair);

void BM_PropertySet(benchmark::State& state, const char* chunk) { RunChunk(state, chunk, false); }
void BM_PropertySet_Baseline(benchmark::State& state, const char* chunk) { RunChunk(state, chunk, true); }
BENCHMARK_CAPTURE(BM_PropertySet, field, kSetField);
BENCHMARK_CAPTURE(BM_PropertySet_Baseline, field, kSetField);
BENCHMARK_CAPTURE(BM_PropertySet, setter, kSetPair);
BENCHMARK_CAPTURE(BM_PropertySet_Baseline, setter, kSetPair);

// An engine object passed to a bound method.
const char kArgLoop[] = "local obj, peer = ... local n for i = 1, 1000 do n = obj:Link(peer) end return n";

void BM_HandleArg(benchmark::State& state) { RunChunk(state, kArgLoop, false); }
BENCHMARK(BM_HandleArg);
void BM_HandleArg_Baseline(benchmark::State& state) { RunChunk(state, kArgLoop, true); }
BENCHMARK(BM_HandleArg_Baseline);

// A bound method returning the same engine object (its cached handle), against a raw push of the
// cached userdata from the registry.
const char kPushLoop[] =
    "local obj = ... local o for i = 1, 1000 do o = obj:Other() end return o == obj and 1 or 0";

void BM_HandlePush(benchmark::State& state) { RunChunk(state, kPushLoop, false); }
BENCHMARK(BM_HandlePush);
void BM_HandlePush_Baseline(benchmark::State& state) { RunChunk(state, kPushLoop, true); }
BENCHMARK(BM_HandlePush_Baseline);

// A script callback called from C++ (protected, with the layer's message handler), against a raw
// lua_pcall under the same handler.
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
    lua_pushcfunction(L, luabind::MessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, x);
    if (lua_pcall(L, 1, 1, -3) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    x = lua_tointeger(L, -1);
    lua_pop(L, 2);
  }
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_Callback_Baseline);

}  // namespace
