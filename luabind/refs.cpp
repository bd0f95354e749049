/*
 * Keeps Lua values reachable from C++ through registry references and does table access on them
 * without letting script errors escape. Copies of a handle share a Slot, whose destructor gives
 * the reference back. A Slot can outlive its state, so the token is checked before the state is
 * touched. The detail functions use raw access for tables without a metatable and otherwise go
 * through ProtectedCall, since a metamethod can raise.
 */
#include "luabind/refs.h"

#include <cmath>

#include "engine/base/console.h"

namespace luabind {

LuaRef::LuaRef(lua_State* L, int idx) : LuaRef(L, idx, LUA_TNONE) {}

LuaRef::LuaRef(lua_State* L, int idx, int requiredType) {
  int t = lua_type(L, idx);
  if (t == LUA_TNONE || t == LUA_TNIL) return;
  // Returning early leaves slot_ null, so a value of the wrong type gives an empty handle, not an
  // error.
  if (requiredType != LUA_TNONE && t != requiredType) return;
  auto slot = std::make_shared<Slot>();
  slot->token = Data(L)->token;
  slot->type = t;
  // Equal strings can be separate objects, so they get no identity and operator== compares them by
  // value.
  slot->identity = t == LUA_TSTRING ? nullptr : lua_topointer(L, idx);
  lua_pushvalue(L, idx);
  slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  slot_ = std::move(slot);
}

LuaRef::Slot::~Slot() {
  if (!token || ref == LUA_NOREF || !token->alive.load()) return;
  if (token->onOwnerThread()) {
    luaL_unref(token->L, LUA_REGISTRYINDEX, ref);
    return;
  }
  // Another thread let go of the last copy: the owner thread releases it on its next entry into
  // the state or at the end of its next frame.
  try {
    // A destructor is noexcept, so without the catch a throw from the lock or push_back would end
    // the program.
    std::lock_guard lock(token->releaseMutex);
    token->releases.push_back(ref);
    token->releasePending.store(true, std::memory_order_release);
  } catch (...) {
    // Out of memory: the reference stays in the registry until the state closes.
  }
}

void LuaRef::Push(lua_State* L) const {
  // A reference is just an integer key into one state's registry; in another state it could name
  // an unrelated value.
  if (valid() && Data(L)->token == slot_->token)
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  else
    lua_pushnil(L);
}

bool operator==(const LuaRef& a, const LuaRef& b) {
  if (a.slot_ == b.slot_) return true;
  if (!a.slot_ || !b.slot_ || a.slot_->token != b.slot_->token || a.slot_->type != b.slot_->type)
    return false;
  // Tables, functions, userdata and threads by identity; other values by raw equality.
  if (a.slot_->identity) return a.slot_->identity == b.slot_->identity;
  // Once the state is gone, separately made handles to equal numbers or strings compare unequal,
  // while copies still match by slot.
  if (!a.slot_->token->alive) return false;
  lua_State* L = a.slot_->token->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, a.slot_->ref);
  lua_rawgeti(L, LUA_REGISTRYINDEX, b.slot_->ref);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

size_t LuaTableRef::Length() const {
  if (!valid()) return 0;
  lua_State* L = slot_->token->L;
  Entry entry(Data(L));
  detail::TopGuard g{L, lua_gettop(L)};
  Push(L);
  lua_Integer n = 0;
  // The n > 0 test also stops a negative __len result from turning into a huge size_t.
  return detail::Length(L, -1, &n) && n > 0 ? static_cast<size_t>(n) : 0;
}

namespace detail {

namespace {

int GetTableK(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

int SetTableK(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

int LenK(lua_State* L) {
  lua_len(L, 1);
  return 1;
}

bool HasMetatable(lua_State* L, int t) {
  if (!lua_getmetatable(L, t)) return false;
  lua_pop(L, 1);
  return true;
}

}  // namespace

// Replaces the key on top with the value, or with nil on failure, so the stack height stays the
// same either way.
bool GetField(lua_State* L, int t) {
  t = lua_absindex(L, t);
  if (!HasMetatable(L, t)) {
    lua_rawget(L, t);
    return true;
  }
  lua_pushcfunction(L, GetTableK);
  lua_pushvalue(L, t);
  lua_pushvalue(L, -3);
  bool ok = ProtectedCall(L, 2, 1);
  if (!ok) lua_pushnil(L);
  lua_remove(L, -2);
  return ok;
}

bool SetField(lua_State* L, int t) {
  t = lua_absindex(L, t);
  int kt = lua_type(L, -2);
  // lua_rawset raises on such keys, and here it would run outside any protected call. Key and
  // value are popped on this path as well.
  if (kt == LUA_TNIL || (kt == LUA_TNUMBER && !lua_isinteger(L, -2) && std::isnan(lua_tonumber(L, -2)))) {
    engine::Console::Error("LuaTableRef.Set: the key is nil or NaN");
    lua_pop(L, 2);
    return false;
  }
  if (!HasMetatable(L, t)) {
    lua_rawset(L, t);
    return true;
  }
  lua_pushcfunction(L, SetTableK);
  lua_pushvalue(L, t);
  lua_rotate(L, -4, 2);  // function, table, key, value
  return ProtectedCall(L, 3, 0);
}

bool Length(lua_State* L, int t, lua_Integer* out) {
  t = lua_absindex(L, t);
  if (!HasMetatable(L, t)) {
    *out = static_cast<lua_Integer>(lua_rawlen(L, t));
    return true;
  }
  lua_pushcfunction(L, LenK);
  lua_pushvalue(L, t);
  if (!ProtectedCall(L, 1, 1)) return false;
  // __len may return anything; a result that does not convert to an integer counts as failure.
  int isnum = 0;
  *out = lua_tointegerx(L, -1, &isnum);
  lua_pop(L, 1);
  return isnum != 0;
}

void ReportOffThreadCall() {
  engine::Console::Error("luabind: a script function was called off the main thread; the call is skipped");
}

}  // namespace detail

}  // namespace luabind
