#pragma once
// EaseFunction on the Lua stack: a script function passes as an easing function, and an easing
// function reaches scripts as a function. A free function goes out as a light native closure and
// comes back as that same free function, so a script handing EaseFunc.GetFunction(...) to a tween
// adds no script call to its steps.
#include <string>

#include "anim/ease.h"
#include "luabind/call.h"

namespace luabind {

template <>
struct PlainClass<UAnimation::EaseFunction> : std::true_type {};

template <>
struct Stack<UAnimation::EaseFunction> {
  using IsBuiltin = void;
  static std::string Name() { return "function"; }
  static void Push(lua_State* L, const UAnimation::EaseFunction& f);
  static int Match(lua_State* L, int idx) {
    const int t = lua_type(L, idx);
    return t == LUA_TFUNCTION ? kExact : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static UAnimation::EaseFunction Get(lua_State* L, int idx);
};

}  // namespace luabind
