/*
 * Converts script numbers to and from binary wire forms: fixed-width big-endian strings, zigzag
 * integers and base-128 varints. The bit work runs on unsigned types, where shifts and wraparound
 * are well defined, and the results are cast to the wanted signedness only when pushed. Nothing is
 * kept between calls, so a script decoding a varint carries the shift and accumulator from one
 * fromVarint64 call to the next.
 */
#include <cstring>

#include "luabind/modules.h"

namespace luabind {

namespace {

// An integer operand (number or longnumber; floats truncate).
int64_t IntArg(lua_State* L, int idx) { return CheckLong(L, idx); }

// The length test comes first so that an empty string is refused before strchr runs. luaL_argerror
// raises a Lua error and does not return.
char FormatArg(lua_State* L) {
  size_t n = 0;
  const char* f = luaL_checklstring(L, 1, &n);
  if (n != 1 || !std::strchr("cCsSiIld", f[0]))
    luaL_argerror(L, 1, lua_pushfstring(L, "unknown format '%s'", f));
  return f[0];
}

// The default covers 'l' and 'd', both eight bytes wide.
int Width(char fmt) {
  switch (fmt) {
    case 'c':
    case 'C':
      return 1;
    case 's':
    case 'S':
      return 2;
    case 'i':
    case 'I':
      return 4;
    default:
      return 8;
  }
}

// bpack(fmt, value): the value's bytes, big-endian, truncated to the format's width.
int BPack(lua_State* L) {
  char fmt = FormatArg(L);
  uint64_t bits;
  if (fmt == 'd') {
    double d = luaL_checknumber(L, 2);
    // Copies the bit pattern of the double, so the shifts below can order its bytes whatever the
    // host's byte order.
    std::memcpy(&bits, &d, sizeof bits);
  } else {
    bits = static_cast<uint64_t>(IntArg(L, 2));
  }
  int w = Width(fmt);
  char out[8];
  // The highest kept byte goes first: 0x1234 as 's' shifts by 8 for 0x12, then by 0 for 0x34.
  // Higher bits are dropped, so 300 as 'C' packs as 44.
  for (int i = 0; i < w; ++i) out[i] = static_cast<char>(bits >> (8 * (w - 1 - i)));
  lua_pushlstring(L, out, static_cast<size_t>(w));
  return 1;
}

// bunpack(fmt, bytes): the value of the first bytes, big-endian.
int BUnpack(lua_State* L) {
  char fmt = FormatArg(L);
  size_t n = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 2, &n));
  int w = Width(fmt);
  // Only a shortage is an error; bytes after the first w are ignored.
  if (n < static_cast<size_t>(w))
    return luaL_argerror(L, 2, lua_pushfstring(L, "%d bytes needed, got %d", w, static_cast<int>(n)));
  uint64_t bits = 0;
  for (int i = 0; i < w; ++i) bits = bits << 8 | s[i];
  // Casting to the exact width before the push decides the sign: the byte 0xff gives -1 for 'c'
  // and 255 for 'C'.
  switch (fmt) {
    case 'c':
      lua_pushinteger(L, static_cast<int8_t>(bits));
      break;
    case 'C':
      lua_pushinteger(L, static_cast<uint8_t>(bits));
      break;
    case 's':
      lua_pushinteger(L, static_cast<int16_t>(bits));
      break;
    case 'S':
      lua_pushinteger(L, static_cast<uint16_t>(bits));
      break;
    case 'i':
      lua_pushinteger(L, static_cast<int32_t>(bits));
      break;
    case 'I':
      lua_pushinteger(L, static_cast<uint32_t>(bits));
      break;
    case 'l':
      PushLong(L, static_cast<int64_t>(bits));
      break;
    default: {
      double d;
      std::memcpy(&d, &bits, sizeof d);
      lua_pushnumber(L, d);
    }
  }
  return 1;
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so numbers near zero give short varints. For -1, the shift
// gives 0xfffffffe and the xor with the all-ones sign mask gives 1.
int I32ToZigzag(lua_State* L) {
  auto n = static_cast<uint32_t>(IntArg(L, 1));
  uint32_t sign = (n >> 31) ? 0xffffffffu : 0u;
  lua_pushinteger(L, static_cast<lua_Integer>((n << 1) ^ sign));
  return 1;
}

// The low bit carries the sign. For 3, the half is 1 and the mask is all ones, which gives
// 0xfffffffe, or -2.
int ZigzagToI32(lua_State* L) {
  auto u = static_cast<uint32_t>(IntArg(L, 1));
  lua_pushinteger(L, static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u))));
  return 1;
}

// The result is pushed as signed, so the largest codes look negative to scripts: the minimum int64
// becomes -1, which zigzagToI64 turns back correctly.
int I64ToZigzag(lua_State* L) {
  auto n = static_cast<uint64_t>(IntArg(L, 1));
  uint64_t sign = (n >> 63) ? ~uint64_t(0) : 0;
  PushLong(L, static_cast<int64_t>((n << 1) ^ sign));
  return 1;
}

int ZigzagToI64(lua_State* L) {
  auto u = static_cast<uint64_t>(IntArg(L, 1));
  PushLong(L, static_cast<int64_t>((u >> 1) ^ (uint64_t(0) - (u & 1))));
  return 1;
}

// Writes seven bits per byte, lowest group first, with 0x80 set while more follow: 300 becomes
// 0xAC 0x02. The do-while gives zero its one byte, and 64 bits need at most ten.
void PushVarint(lua_State* L, uint64_t u) {
  char out[10];
  int n = 0;
  do {
    unsigned char b = u & 0x7f;
    u >>= 7;
    out[n++] = static_cast<char>(u ? b | 0x80 : b);
  } while (u);
  lua_pushlstring(L, out, static_cast<size_t>(n));
}

// The cast keeps the low 32 bits, so -1 takes five bytes here but ten in toVarint64. No zigzag is
// applied; the caller does that first if it wants it.
int ToVarint32(lua_State* L) {
  PushVarint(L, static_cast<uint32_t>(IntArg(L, 1)));
  return 1;
}

int ToVarint64(lua_State* L) {
  PushVarint(L, static_cast<uint64_t>(IntArg(L, 1)));
  return 1;
}

// fromVarint64(byte, shift, acc), once per byte of a compact varint: the byte (signed or not) puts
// its seven bits into acc at shift. Gives 1 and acc while the continuation bit is set; on the last
// byte 0 and acc zigzag-decoded, the signed value written.
int FromVarint64(lua_State* L) {
  auto b = static_cast<uint64_t>(IntArg(L, 1)) & 0xff;
  int64_t shift = IntArg(L, 2);
  auto acc = static_cast<uint64_t>(IntArg(L, 3));
  // For 0xAC at shift 0, acc becomes 44 and more is set; 0x02 at shift 7 then makes it 300, which
  // decodes to 150. A shift outside 0 to 63 leaves acc as it was, since C++ does not define it.
  if (shift >= 0 && shift < 64) acc |= (b & 0x7f) << shift;
  const bool more = (b & 0x80) != 0;
  if (!more) acc = (acc >> 1) ^ (uint64_t(0) - (acc & 1));
  lua_pushinteger(L, more ? 1 : 0);
  PushLong(L, static_cast<int64_t>(acc));
  return 2;
}

// The compact protocol's first header byte after the protocol id.
int PackMesgType(lua_State* L) {
  int64_t version = IntArg(L, 1), versionMask = IntArg(L, 2), type = IntArg(L, 3);
  int64_t shift = IntArg(L, 4), typeMask = IntArg(L, 5);
  // Shifting as unsigned keeps negative types well defined. With version 1, mask 0x1f, type 1,
  // shift 5 and type mask 0xe0, the result is 0x21.
  uint64_t shifted = shift >= 0 && shift < 64 ? static_cast<uint64_t>(type) << shift : 0;
  lua_pushinteger(
      L, static_cast<lua_Integer>((version & versionMask) | (static_cast<int64_t>(shifted) & typeMask)));
  return 1;
}

}  // namespace

}  // namespace luabind

extern "C" int luaopen_libluabpack(lua_State* L) {
  static const luaL_Reg functions[] = {{"bpack", luabind::BPack},
                                       {"bunpack", luabind::BUnpack},
                                       {"i32ToZigzag", luabind::I32ToZigzag},
                                       {"zigzagToI32", luabind::ZigzagToI32},
                                       {"i64ToZigzag", luabind::I64ToZigzag},
                                       {"zigzagToI64", luabind::ZigzagToI64},
                                       {"toVarint32", luabind::ToVarint32},
                                       {"toVarint64", luabind::ToVarint64},
                                       {"fromVarint64", luabind::FromVarint64},
                                       {"packMesgType", luabind::PackMesgType},
                                       {nullptr, nullptr}};
  luaL_newlib(L, functions);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "libluabpack");
  return 1;
}
