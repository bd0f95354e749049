/*
 * Gives scripts 64-bit integers as userdata that share one metatable per state, found in the
 * registry under kMeta. Arithmetic metamethods read both sides through Operand and ToLong, compute
 * on int64 and push a new userdata with PushLong, so existing values are not modified. Comparisons
 * branch off before that conversion when one side is a float, because truncating it first would
 * make 3 equal to 3.5. PushLong creates the metatable on first use, so it needs no earlier set-up
 * call.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "luabind/modules.h"

namespace luabind {

namespace {

const char kMeta[] = "liblualongnumber";

int64_t* TestLong(lua_State* L, int idx) { return static_cast<int64_t*>(luaL_testudata(L, idx, kMeta)); }

void EnsureMetatable(lua_State* L);

// The operand as int64, or an error naming the operation.
int64_t Operand(lua_State* L, int idx, const char* op) {
  int64_t v = 0;
  // NotLong leaves its message on the stack, which keeps the text alive while luaL_error formats
  // it. luaL_error does not return, so v is valid below.
  if (!ToLong(L, idx, &v)) luaL_error(L, "liblualongnumber: bad operand to '%s' (%s)", op, NotLong(L, idx));
  return v;
}

bool IsFloat(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER && !lua_isinteger(L, idx); }

// Lies outside -1..1, so the tests in Eq, Lt and Le all come out false for NaN.
constexpr int kUnordered = 2;

// i against d exactly (no rounding of i to a double): -1, 0, 1, or kUnordered for NaN.
int CompareExact(int64_t i, double d) {
  if (d != d) return kUnordered;
  // 2^63 is exact as a double but one above the largest int64, hence >= here. -2^63 itself fits,
  // hence the strict < below. Both tests must precede the cast, which is undefined out of range.
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  const double t = std::trunc(d);  // in range now, so exact as an int64
  const auto ti = static_cast<int64_t>(t);
  if (i != ti) return i < ti ? -1 : 1;
  // The whole parts are equal, so the fraction decides: 3 against 3.5 gives -1, -3 against -3.5
  // gives 1.
  return d > t ? -1 : d < t ? 1 : 0;
}

// Callers compute in uint64_t because signed overflow is undefined; the conversion back is modulo
// 2^64, so the largest int64 plus 1 becomes the smallest.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

int Add(lua_State* L) {
  PushLong(L, Wrap(static_cast<uint64_t>(Operand(L, 1, "+")) + static_cast<uint64_t>(Operand(L, 2, "+"))));
  return 1;
}

int Sub(lua_State* L) {
  PushLong(L, Wrap(static_cast<uint64_t>(Operand(L, 1, "-")) - static_cast<uint64_t>(Operand(L, 2, "-"))));
  return 1;
}

int Mul(lua_State* L) {
  PushLong(L, Wrap(static_cast<uint64_t>(Operand(L, 1, "*")) * static_cast<uint64_t>(Operand(L, 2, "*"))));
  return 1;
}

int Div(lua_State* L) {
  int64_t a = Operand(L, 1, "/"), b = Operand(L, 2, "/");
  if (b == 0) return luaL_error(L, "liblualongnumber: division by zero");
  // The smallest int64 divided by -1 does not fit and can trap, so -1 is handled as a wrapping
  // negation that gives the same value back.
  PushLong(L, b == -1 ? Wrap(0 - static_cast<uint64_t>(a)) : a / b);
  return 1;
}

int IDiv(lua_State* L) {
  int64_t a = Operand(L, 1, "//"), b = Operand(L, 2, "//");
  if (b == 0) return luaL_error(L, "liblualongnumber: division by zero");
  if (b == -1) {
    PushLong(L, Wrap(0 - static_cast<uint64_t>(a)));
    return 1;
  }
  int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact quotient with differing signs is one too
  // high: -7 // 2 starts as -3 and becomes -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  PushLong(L, q);
  return 1;
}

int Mod(lua_State* L) {
  int64_t a = Operand(L, 1, "%"), b = Operand(L, 2, "%");
  if (b == 0) return luaL_error(L, "liblualongnumber: division by zero");
  // The remainder takes the sign of the dividend and so pairs with / rather than //: -7 % 2 is -1.
  // Dividing by -1 leaves 0 and is answered directly, as the smallest int64 would overflow.
  PushLong(L, b == -1 ? 0 : a % b);
  return 1;
}

int Unm(lua_State* L) {
  PushLong(L, Wrap(0 - static_cast<uint64_t>(Operand(L, 1, "unary -"))));
  return 1;
}

// -1, 0, 1, or kUnordered when a float operand is NaN. Float operands compare exactly, fractions
// and values beyond 2^53 included.
int Compare(lua_State* L, const char* op) {
  if (IsFloat(L, 1)) {
    const int c = CompareExact(Operand(L, 2, op), lua_tonumber(L, 1));
    // The operands went in swapped, so the sign is turned back: for 3.5 < 4, CompareExact(4, 3.5)
    // gives 1 and the result is -1.
    return c == kUnordered ? c : -c;
  }
  if (IsFloat(L, 2)) return CompareExact(Operand(L, 1, op), lua_tonumber(L, 2));
  int64_t a = Operand(L, 1, op), b = Operand(L, 2, op);
  return a < b ? -1 : a > b ? 1 : 0;
}

int Eq(lua_State* L) {
  lua_pushboolean(L, Compare(L, "==") == 0);
  return 1;
}

int Lt(lua_State* L) {
  lua_pushboolean(L, Compare(L, "<") == -1);
  return 1;
}

int Le(lua_State* L) {
  const int c = Compare(L, "<=");
  lua_pushboolean(L, c == -1 || c == 0);
  return 1;
}

int ToString(lua_State* L) {
  lua_pushfstring(L, "%I", static_cast<lua_Integer>(*static_cast<int64_t*>(luaL_checkudata(L, 1, kMeta))));
  return 1;
}

// new(x): x a number (floats truncate; out of range is an error), decimal text ("-12"), a
// longnumber, or nothing for 0.
int New(lua_State* L) {
  int64_t v = 0;
  switch (lua_type(L, 1)) {
    case LUA_TNONE:
    case LUA_TNIL:
      break;
    case LUA_TNUMBER:
      if (lua_isinteger(L, 1)) {
        v = lua_tointeger(L, 1);
      } else {
        if (!ToLong(L, 1, &v)) return luaL_error(L, "liblualongnumber.new: %s", NotLong(L, 1));
      }
      break;
    case LUA_TSTRING: {
      const char* s = lua_tostring(L, 1);
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
      // reject a good number.
      errno = 0;
      long long parsed = std::strtoll(s, &end, 10);
      while (end && (*end == ' ' || *end == '\t')) ++end;
      if (end == s || *end != '\0' || errno == ERANGE || std::strchr(s, '.'))
        return luaL_error(L, "liblualongnumber.new: invalid number '%s'", s);
      v = parsed;
      break;
    }
    default:
      if (int64_t* p = TestLong(L, 1)) {
        v = *p;
        break;
      }
      return luaL_error(L, "liblualongnumber.new: number or string expected, got %s", luaL_typename(L, 1));
  }
  PushLong(L, v);
  return 1;
}

const luaL_Reg kMethods[] = {{"__add", Add},   {"__sub", Sub}, {"__mul", Mul},           {"__div", Div},
                             {"__idiv", IDiv}, {"__mod", Mod}, {"__unm", Unm},           {"__eq", Eq},
                             {"__lt", Lt},     {"__le", Le},   {"__tostring", ToString}, {nullptr, nullptr}};

void EnsureMetatable(lua_State* L) {
  // The table is pushed whether or not it already existed, but filled only when new; PushLong
  // relies on finding it on top.
  if (luaL_newmetatable(L, kMeta)) luaL_setfuncs(L, kMethods, 0);
}

}  // namespace

// Strings are refused here, even numeric ones; only New parses text. On false, *out is left
// untouched.
bool ToLong(lua_State* L, int idx, int64_t* out) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    if (lua_isinteger(L, idx)) {
      *out = lua_tointeger(L, idx);
    } else {
      double d = std::trunc(lua_tonumber(L, idx));
      // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
      *out = static_cast<int64_t>(d);
    }
    return true;
  }
  if (int64_t* p = TestLong(L, idx)) {
    *out = *p;
    return true;
  }
  return false;
}

const char* NotLong(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    const double d = lua_tonumber(L, idx);
    if (d != d) return lua_pushliteral(L, "integer expected, got NaN");
    if (std::isinf(d))
      return lua_pushstring(L, d > 0 ? "integer expected, got inf" : "integer expected, got -inf");
    return lua_pushfstring(L, "integer expected, got %f (beyond 64 bits)", d);
  }
  return lua_pushfstring(L, "number expected, got %s", luaL_typename(L, idx));
}

int64_t CheckLong(lua_State* L, int idx) {
  int64_t v = 0;
  if (!ToLong(L, idx, &v)) luaL_argerror(L, idx, NotLong(L, idx));
  return v;
}

void PushLong(lua_State* L, int64_t v) {
  auto* p = static_cast<int64_t*>(lua_newuserdatauv(L, sizeof(int64_t), 0));
  *p = v;
  EnsureMetatable(L);
  lua_setmetatable(L, -2);
}

}  // namespace luabind

extern "C" int luaopen_liblualongnumber(lua_State* L) {
  static const luaL_Reg functions[] = {{"new", luabind::New}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  // lua_setglobal pops its value, so a copy is pushed to keep the table as the return value.
  lua_pushvalue(L, -1);
  lua_setglobal(L, "liblualongnumber");
  return 1;
}
