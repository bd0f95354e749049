/*
 * Builds the error messages for failed calls, merges functions bound under one name, and picks
 * among them at call time. AddOverload gathers the candidate userdata of the old and new closures
 * as upvalues of one Dispatch closure, which scores them against the arguments and invokes the
 * best. Failures travel as exceptions or stored messages until RaiseError turns them into Lua
 * errors.
 */
#include "luabind/call.h"

#include "engine/base/console.h"

namespace luabind {

// The bare throw rethrows the exception in flight, so this must run inside a catch handler; with
// none active the program terminates. ArgError has to come before its base std::exception, or its
// message would be stored without the true flag.
void StoreError(lua_State* L) noexcept {
  try {
    throw;
  } catch (const ArgError& e) {
    SetError(L, e.what(), true);
  } catch (const ScriptError& e) {
    SetReportedError(L, e.what());
  } catch (const std::exception& e) {
    SetError(L, e.what());
  } catch (...) {
    SetError(L, "unknown C++ exception");
  }
}

namespace detail {

std::string ExpectedGot(lua_State* L, int idx, std::string_view expected) {
  std::string s(expected);
  s += " expected, got ";
  s += TypeNameAt(L, idx);
  return s;
}

void ThrowArgError(lua_State* L, int idx, int argNo, const std::string& fn, const std::string& expected,
                   bool missing) {
  std::string msg = "bad argument #" + std::to_string(argNo) + " to '" + fn + "' (";
  msg += missing ? expected + " expected, got no value" : ExpectedGot(L, idx, expected);
  msg += ')';
  throw ArgError(msg);
}

void ThrowConvertError(int argNo, const std::string& fn, const char* detail) {
  throw ArgError("bad argument #" + std::to_string(argNo) + " to '" + fn + "' (" + detail + ")");
}

void ThrowSelfError(lua_State* L, const std::string& fn, const std::string& expected) {
  throw ArgError("calling '" + fn + "' on bad self (" + ExpectedGot(L, 1, expected) + ")");
}

void ThrowTooMany(const std::string& fn, int max, int got) {
  throw ArgError("too many arguments to '" + fn + "' (expected at most " + std::to_string(max) + ", got " +
                 std::to_string(got) + ")");
}

namespace {

// Pushes the candidates of a bound function at idx; their count (0 for anything else).
int PushCandidates(lua_State* L, int idx) {
  if (!lua_iscfunction(L, idx)) return 0;
  if (lua_tocfunction(L, idx) == &Dispatch) {
    // Each successful lua_getupvalue leaves its value on the stack, so the candidates end up there
    // in binding order.
    int n = 0;
    while (lua_getupvalue(L, idx, n + 1)) ++n;
    return n;
  }
  if (!lua_getupvalue(L, idx, 1)) return 0;
  if (IsCandidate(L, -1)) return 1;
  lua_pop(L, 1);
  return 0;
}

// The message when no candidate fits, from inside Dispatch.
void NoOverload(lua_State* L, const Candidate* any) noexcept {
  try {
    std::string msg = "no overload of '" + any->name + "' matches the arguments (";
    // Self at index 1 is left out of the listed types.
    int first = any->method ? 2 : 1;
    for (int i = first; i <= lua_gettop(L); ++i) {
      if (i > first) msg += ", ";
      msg += TypeNameAt(L, i);
    }
    msg += ')';
    SetError(L, msg, true);
  } catch (...) {
    // Building the message can run out of memory, and an exception leaving this noexcept function
    // would end the program.
    SetError(L, "no overload matches the arguments", true);
  }
}

}  // namespace

// The stack holds the new closure at fn, the name at fn + 1, the old value at fn + 2 and its
// candidates above. The table index is made absolute first because these pushes would shift a
// relative one.
void AddOverload(lua_State* L, int t, std::string_view name) {
  t = lua_absindex(L, t);
  int fn = lua_gettop(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -1);
  lua_rawget(L, t);
  int n = PushCandidates(L, fn + 2);
  if (n == 0) {
    lua_settop(L, fn + 1);
    lua_pushvalue(L, fn);
  } else if (n >= 254) {
    engine::Console::Error("luabind: too many overloads of " + std::string(name));
    lua_settop(L, fn - 1);
    return;
  } else {
    // The new candidate goes last: with two already bound, Dispatch gets three upvalues. It then
    // replaces the old value, leaving name and function ready for lua_rawset.
    lua_getupvalue(L, fn, 1);
    lua_pushcclosure(L, &Dispatch, n + 1);
    lua_replace(L, fn + 2);
    lua_settop(L, fn + 2);
  }
  lua_rawset(L, t);
  lua_settop(L, fn - 1);
}

}  // namespace detail

int Dispatch(lua_State* L) {
  const Candidate* best = nullptr;
  const Candidate* any = nullptr;
  int bestScore = -1;
  int top = lua_gettop(L);
  for (int i = 1; lua_type(L, lua_upvalueindex(i)) != LUA_TNONE; ++i) {
    auto* c = static_cast<const Candidate*>(lua_touserdata(L, lua_upvalueindex(i)));
    any = c;
    int nargs = top - (c->method ? 1 : 0);
    // A method called without even a self cannot fit.
    if (nargs < 0) continue;
    int score = c->match(L, c, nargs);
    // The strict comparison lets the earlier binding win a tie, and starting from -1 keeps out
    // candidates that do not match.
    if (score > bestScore) {
      best = c;
      bestScore = score;
    }
  }
  if (!best) {
    detail::NoOverload(L, any);
    return RaiseError(L);
  }
  // Counted again because best may differ from the last candidate tried in whether it takes a
  // self.
  int nargs = top - (best->method ? 1 : 0);
  int n = best->invoke(L, best, nargs);
  if (n < 0) return RaiseError(L);
  return n;
}

}  // namespace luabind
