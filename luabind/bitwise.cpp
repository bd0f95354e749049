#include "luabind/modules.h"

namespace luabind {

namespace {

// The low 32 bits of an integer operand (floats truncate).
uint32_t Bits(lua_State* L, int idx) {
  int64_t v = 0;
  if (!ToLong(L, idx, &v))
    luaL_argerror(L, idx, lua_pushfstring(L, "number expected, got %s", luaL_typename(L, idx)));
  return static_cast<uint32_t>(v);
}

int Push32(lua_State* L, uint32_t v) {
  lua_pushinteger(L, static_cast<int32_t>(v));
  return 1;
}

int BAnd(lua_State* L) { return Push32(L, Bits(L, 1) & Bits(L, 2)); }
int BOr(lua_State* L) { return Push32(L, Bits(L, 1) | Bits(L, 2)); }
int BXor(lua_State* L) { return Push32(L, Bits(L, 1) ^ Bits(L, 2)); }
int BNot(lua_State* L) { return Push32(L, ~Bits(L, 1)); }

int64_t Count(lua_State* L) {
  int64_t n = 0;
  if (!ToLong(L, 2, &n)) luaL_argerror(L, 2, "number expected");
  return n;
}

int ShiftL(lua_State* L) {
  uint32_t v = Bits(L, 1);
  int64_t n = Count(L);
  return Push32(L, n >= 0 && n < 32 ? v << n : 0);
}

int ShiftR(lua_State* L) {
  uint32_t v = Bits(L, 1);
  int64_t n = Count(L);
  return Push32(L, n >= 0 && n < 32 ? v >> n : 0);
}

}  // namespace

}  // namespace luabind

extern "C" int luaopen_libluabitwise(lua_State* L) {
  static const luaL_Reg functions[] = {{"band", luabind::BAnd},     {"bor", luabind::BOr},
                                       {"bxor", luabind::BXor},     {"bnot", luabind::BNot},
                                       {"shiftl", luabind::ShiftL}, {"shiftr", luabind::ShiftR},
                                       {nullptr, nullptr}};
  luaL_newlib(L, functions);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "libluabitwise");
  return 1;
}
