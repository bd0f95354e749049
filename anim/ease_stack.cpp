/*
 * Carries easing functions between C++ and Lua. A free function travels as a closure over CallFree
 * and is recognised by that address on return; bound callables and script functions take the
 * std::function route.
 */
#include "anim/ease_stack.h"

namespace luabind {

namespace {

using EaseFn = UAnimation::EaseFunction::Fn;

// A free easing function as a native closure; its one upvalue is the function pointer.
int CallFree(lua_State* L) {
  EaseFn fn = reinterpret_cast<EaseFn>(lua_touserdata(L, lua_upvalueindex(1)));
  const lua_Number t = luaL_checknumber(L, 1);
  lua_pushnumber(L, fn ? fn(static_cast<float>(t)) : static_cast<float>(t));
  return 1;
}

}  // namespace

void Stack<UAnimation::EaseFunction>::Push(lua_State* L, const UAnimation::EaseFunction& f) {
  if (EaseFn fn = f.target()) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_pushcclosure(L, &CallFree, 1);
  } else if (const auto* callable = f.callable()) {
    Stack<std::function<float(float)>>::Push(L, *callable);
  } else {
    // A none function becomes nil, and Get turns nil back into none.
    lua_pushnil(L);
  }
}

UAnimation::EaseFunction Stack<UAnimation::EaseFunction>::Get(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TFUNCTION) return {};
  // For a function written in Lua, lua_tocfunction gives null, so it cannot match here.
  if (lua_tocfunction(L, idx) == &CallFree) {
    lua_getupvalue(L, idx, 1);
    EaseFn fn = reinterpret_cast<EaseFn>(lua_touserdata(L, -1));
    // Removes the upvalue pushed above, leaving the stack as it was found.
    lua_pop(L, 1);
    return UAnimation::EaseFunction(fn);
  }
  return UAnimation::EaseFunction(Stack<std::function<float(float)>>::Get(L, idx));
}

}  // namespace luabind
