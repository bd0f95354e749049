/*
 * Gives scripts bitwise operations on 32-bit values through a table of C functions. Bits cuts the
 * operands down to uint32_t, where the work is done. Push32 then hands the result back as signed
 * and PushU32 as unsigned, which is the only difference between the two families of functions.
 */
#include "luabind/modules.h"

namespace luabind {

namespace {

// The low 32 bits of an integer operand (floats truncate).
uint32_t Bits(lua_State* L, int idx) { return static_cast<uint32_t>(CheckLong(L, idx)); }

// Results with bit 31 set come back negative: bnot(0) is 0xffffffff, pushed as -1.
int Push32(lua_State* L, uint32_t v) {
  lua_pushinteger(L, static_cast<int32_t>(v));
  return 1;
}

int PushU32(lua_State* L, uint32_t v) {
  lua_pushinteger(L, static_cast<lua_Integer>(v));
  return 1;
}

int BAnd(lua_State* L) { return Push32(L, Bits(L, 1) & Bits(L, 2)); }
int BOr(lua_State* L) { return Push32(L, Bits(L, 1) | Bits(L, 2)); }
int BXor(lua_State* L) { return Push32(L, Bits(L, 1) ^ Bits(L, 2)); }
int BNot(lua_State* L) { return Push32(L, ~Bits(L, 1)); }

// The count stays 64 bits wide for the range test, because C++ leaves shifts by a negative count
// or by 32 and more undefined.
uint32_t Left(lua_State* L) {
  uint32_t v = Bits(L, 1);
  int64_t n = CheckLong(L, 2);
  return n >= 0 && n < 32 ? v << n : 0;
}

// Zeros come in from the left, even for negative operands: shiftr(-1, 28) gives 15.
uint32_t Right(lua_State* L) {
  uint32_t v = Bits(L, 1);
  int64_t n = CheckLong(L, 2);
  return n >= 0 && n < 32 ? v >> n : 0;
}

int ShiftL(lua_State* L) { return Push32(L, Left(L)); }
int ShiftR(lua_State* L) { return Push32(L, Right(L)); }
int BUAnd(lua_State* L) { return PushU32(L, Bits(L, 1) & Bits(L, 2)); }
int BUOr(lua_State* L) { return PushU32(L, Bits(L, 1) | Bits(L, 2)); }
int UShiftL(lua_State* L) { return PushU32(L, Left(L)); }
int UShiftR(lua_State* L) { return PushU32(L, Right(L)); }

}  // namespace

}  // namespace luabind

extern "C" int luaopen_libluabitwise(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"band", luabind::BAnd},       {"bor", luabind::BOr},       {"bxor", luabind::BXor},
      {"bnot", luabind::BNot},       {"shiftl", luabind::ShiftL}, {"shiftr", luabind::ShiftR},
      {"buand", luabind::BUAnd},     {"buor", luabind::BUOr},     {"ushiftl", luabind::UShiftL},
      {"ushiftr", luabind::UShiftR}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  // lua_setglobal pops the copy, leaving the table to return.
  lua_pushvalue(L, -1);
  lua_setglobal(L, "libluabitwise");
  return 1;
}
