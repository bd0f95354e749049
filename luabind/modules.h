#pragma once
// The native modules of the Thrift Lua support, for Runtime::RegisterModule under their names
// "libluabpack", "libluabitwise" and "liblualongnumber". Each returns its module table and, as the
// Thrift scripts expect, also sets the global of the same name.
//
// libluabpack:      bpack(fmt, value) / bunpack(fmt, bytes) for 'c' int8, 'C' uint8, 's' int16,
//                   'S' uint16, 'i' int32, 'I' uint32, 'l' int64 (a longnumber), 'd' double, all
//                   big-endian; i32ToZigzag, zigzagToI32, i64ToZigzag, zigzagToI64; toVarint32,
//                   toVarint64 (base-128 varint bytes); fromVarint64(byte, shift, acc) -> 1 while
//                   the byte's continuation bit is set else 0, and acc with the byte's seven bits
//                   at shift (zigzag-decoded on the last byte), so a reader loops until the first
//                   result is 0; packMesgType(version, versionMask, type, typeShift, typeMask).
// libluabitwise:    band, bor, bxor, bnot, shiftl, shiftr (logical) on 32-bit values, results as
//                   signed 32-bit integers; buand, buor, ushiftl, ushiftr with results as unsigned
//                   32-bit integers; shift counts outside 0..31 give 0.
// liblualongnumber: new(x) from a number, decimal text or longnumber; 64-bit integer userdata with
//                   + - * / (truncating) // (floor) % unary minus, == < <= and tostring, mixing
//                   with plain numbers (compared exactly, every comparison with NaN false);
//                   arithmetic wraps, division by zero is an error.
//
// Integer operands are numbers (floats truncate) or longnumbers; a NaN, an infinity or a float
// beyond 64 bits is an error that says so.
#include <lua.hpp>

#include <cstdint>

extern "C" {
int luaopen_libluabpack(lua_State* L);
int luaopen_libluabitwise(lua_State* L);
int luaopen_liblualongnumber(lua_State* L);
}

namespace luabind {

// A longnumber or a plain number (floats truncate) at idx.
bool ToLong(lua_State* L, int idx, int64_t* out);
// The integer at idx, or an argument error saying what was given.
int64_t CheckLong(lua_State* L, int idx);
// Pushes and returns the message for a value at idx that ToLong refused ("integer expected, got
// NaN", "number expected, got table").
const char* NotLong(lua_State* L, int idx);
// A 64-bit value as a longnumber userdata (the module's metatable is created when needed).
void PushLong(lua_State* L, int64_t v);

}  // namespace luabind
