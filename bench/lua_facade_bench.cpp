// The facade by cache id from Lua, one battle-like frame per iteration: 300 position writes, 100
// number texts and 50 activity switches over a registry of 5,000 ids. The baseline runs the same
// script over raw lua_CFunctions that read the arguments, find the id in an unordered_map and
// write the same engine objects.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>
#include <unordered_map>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "lua/object_cache.h"
#include "luabind/runtime.h"

namespace {

constexpr int kIds = 5000;

// The chunk takes the facade table as its argument and returns a closure over it, so both sides
// run identical Lua with no global lookup per call. Ids stay within 1 to 5000: i = 300 in frame 1
// gives 5101 % 5000 + 1 = 102. Activity alternates with the parity of frame + i.
const char kFrame[] = R"(
local F = ...
return function(frame)
  for i = 1, 300 do
    F.SetLocalPosition((i * 17 + frame) % 5000 + 1, 0, i, frame, -1)
  end
  for i = 1, 100 do
    F.SetText((i * 31 + frame) % 5000 + 1, 0, frame + i, 0)
  end
  for i = 1, 50 do
    F.SetActive((i * 97 + frame) % 5000 + 1, 0, (frame + i) % 2 == 0)
  end
end)";

// A lua_CFunction has no fixture argument, so the map is reached through this global. The live
// Fixture sets it and its destructor clears it, so only one may exist at a time.
std::unordered_map<int32_t, engine::UIText*>* g_raw = nullptr;

// The second argument is checked and dropped, so the baseline also pays for reading it. An unknown
// id gives null, which the callers skip.
engine::UIText* RawFind(lua_State* L) {
  const auto id = static_cast<int32_t>(luaL_checkinteger(L, 1));
  (void)luaL_checkinteger(L, 2);
  auto it = g_raw->find(id);
  return it == g_raw->end() ? nullptr : it->second;
}

// -1 means "leave this coordinate as it is". The script passes -1 for z, so only x and y change.
float Keep(lua_State* L, int idx, float current) {
  const auto v = static_cast<float>(luaL_checknumber(L, idx));
  return v == -1 ? current : v;
}

int RawSetLocalPosition(lua_State* L) {
  engine::UIText* t = RawFind(L);
  if (!t) return 0;
  engine::Transform* tr = t->transform();
  const engine::Vector3 p = tr->localPosition();
  tr->set_localPosition({Keep(L, 3, p.x), Keep(L, 4, p.y), Keep(L, 5, p.z)});
  return 0;
}

// Arguments are read before the null test, so a wrong type raises a Lua error even for an unknown
// id. With flag 0 the number is written out: i = 3 in frame 10 sets "13" on id 104. Another flag
// gives an empty text.
int RawSetText(lua_State* L) {
  engine::UIText* t = RawFind(L);
  const auto content = static_cast<int32_t>(luaL_checkinteger(L, 3));
  const auto flag = luaL_checkinteger(L, 4);
  if (t) t->set_text(engine::Utf8ToUtf16(flag == 0 ? std::to_string(content) : std::string()));
  return 0;
}

int RawSetActive(lua_State* L) {
  engine::UIText* t = RawFind(L);
  const bool active = lua_toboolean(L, 3);
  if (t) t->sceneObject()->SetActive(active);
  return 0;
}

// Members are destroyed in reverse order, after the destructor body. The map pointer and the cache
// are therefore cleared while the runtime is still alive.
struct Fixture {
  engine::Runtime rt;
  luabind::Runtime lua;
  std::unordered_map<int32_t, engine::UIText*> raw;
  Fixture() {
    lua.Init(nullptr, nullptr);
    lua.FinishBinding();
    ObjectCache::ResetForTest();
    raw.reserve(kIds);
    // Ids start at 1 to match the script's `% 5000 + 1`. The same object goes into the cache and
    // the raw map.
    for (int32_t id = 1; id <= kIds; ++id) {
      auto* t = engine::SceneObject::Create("unit")->AddComponent<engine::UIText>();
      ObjectCache::Regist(id, t, true);
      raw[id] = t;
    }
    g_raw = &raw;
    lua_State* L = lua.L();
    const luaL_Reg fns[] = {{"SetLocalPosition", RawSetLocalPosition},
                            {"SetText", RawSetText},
                            {"SetActive", RawSetActive},
                            {nullptr, nullptr}};
    luaL_newlib(L, fns);
    // The table offers the three function names the script calls, so switching sides only means
    // passing another global's name.
    lua_setglobal(L, "RawFacade");
  }
  ~Fixture() {
    g_raw = nullptr;
    ObjectCache::ResetForTest();
  }
};

void RunFrames(benchmark::State& state, const char* facade) {
  Fixture f;
  lua_State* L = f.lua.L();
  if (luaL_loadstring(L, kFrame) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  lua_getglobal(L, facade);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  // The frame function stays at this index. Each call uses up a pushed copy and returns nothing,
  // so the stack is back at this height after every iteration.
  const int frameFn = lua_gettop(L);
  lua_Integer frame = 0;
  for (auto _ : state) {
    lua_pushvalue(L, frameFn);
    lua_pushinteger(L, ++frame);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  // 300 positions + 100 texts + 50 switches make 450 calls a frame.
  state.SetItemsProcessed(state.iterations() * 450);
}

void BM_FacadeByIdFrame(benchmark::State& state) { RunFrames(state, "ObjectCache"); }
BENCHMARK(BM_FacadeByIdFrame);

void BM_FacadeByIdFrame_Baseline(benchmark::State& state) { RunFrames(state, "RawFacade"); }
BENCHMARK(BM_FacadeByIdFrame_Baseline);

}  // namespace
