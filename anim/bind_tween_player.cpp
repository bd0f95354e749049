// Script bindings of the tween player and its entries.
#include "anim/tween_player.h"
#include "engine/base/math.h"
#include "engine/base/scene_object.h"
#include "luabind/refs.h"
#include "luabind/registry.h"
#include "luabind/stack.h"

namespace {

using engine::Boxed;

// A script value as the registry boxes it: numbers as float64 (integers as int64), booleans,
// texts, the engine's math values and engine objects; nil and anything else as an empty box,
// which no parameter takes.
Boxed BoxLuaValue(lua_State* L, int idx) {
  // Plain Lua types return from inside the switch, and only full userdata goes on to the type
  // tests below. A table such as {x=1, y=2} therefore gives an empty box and not a vector.
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
      return Boxed(static_cast<bool>(lua_toboolean(L, idx)));
    case LUA_TNUMBER:
      // The integer test must come first, because lua_tonumber would also accept an integer and
      // turn it into a double. So 3 is boxed as int64 and 3.0 as float64, and integers above 2^53
      // keep their exact value.
      if (lua_isinteger(L, idx)) return Boxed(static_cast<int64_t>(lua_tointeger(L, idx)));
      return Boxed(static_cast<double>(lua_tonumber(L, idx)));
    case LUA_TSTRING: {
      size_t n = 0;
      // Taking the length keeps zero bytes inside the text. The pointer belongs to Lua and is only
      // good while the string is referenced, so the text is copied before the caller pops the
      // value.
      const char* s = lua_tolstring(L, idx, &n);
      return Boxed(std::string(s, n));
    }
    case LUA_TUSERDATA:
      break;
    default:
      return Boxed();
  }
  // The math types need an exact match. A looser one falls through to the next test, so that a
  // value is not boxed as a neighbouring type.
  if (luabind::Stack<engine::Vector3>::Match(L, idx) == luabind::kExact)
    return Boxed(luabind::Stack<engine::Vector3>::Get(L, idx));
  if (luabind::Stack<engine::Vector2>::Match(L, idx) == luabind::kExact)
    return Boxed(luabind::Stack<engine::Vector2>::Get(L, idx));
  if (luabind::Stack<engine::Vector4>::Match(L, idx) == luabind::kExact)
    return Boxed(luabind::Stack<engine::Vector4>::Get(L, idx));
  if (luabind::Stack<engine::Color>::Match(L, idx) == luabind::kExact)
    return Boxed(luabind::Stack<engine::Color>::Get(L, idx));
  if (luabind::Stack<engine::Quaternion>::Match(L, idx) == luabind::kExact)
    return Boxed(luabind::Stack<engine::Quaternion>::Get(L, idx));
  // Engine objects come last and accept any degree of match, since the box holds the base Object
  // type whatever the script object's own class is. Code that unboxes it gets a reference to
  // Object and must narrow it itself.
  if (luabind::Stack<engine::Object*>::Match(L, idx) != luabind::kNoMatch)
    return Boxed(engine::Ref<engine::Object>(luabind::Stack<engine::Object*>::Get(L, idx)));
  // Userdata of any other type ends here as an empty box.
  return Boxed();
}

// Turns a Lua list into boxes in the same order, with Lua index i at position i - 1. For example,
// {5, true, "x"} gives an int64 5, a bool and a string at 0, 1 and 2. An element that cannot be
// boxed still takes its place as an empty box, so the parameters after it do not shift.
std::vector<Boxed> BoxTable(const luabind::LuaTableRef& values) {
  std::vector<Boxed> out;
  lua_State* L = values.state();
  // A reference without a Lua state gives an empty list, which means no parameters.
  if (!L) return out;
  // The height is saved before the table is pushed, so the stack can be put back exactly as the
  // caller left it.
  const int top = lua_gettop(L);
  values.Push(L);
  // The raw length ignores a __len metamethod. If the list has nil holes, Lua may report any
  // border, so later values can be left out; scripts should pass lists without gaps.
  const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  out.reserve(static_cast<size_t>(n));
  for (lua_Integer i = 1; i <= n; ++i) {
    // This puts the element on top and moves the table to -2. The pop at the end of each pass
    // brings the table back to -1, where the next read expects it.
    lua_rawgeti(L, -1, i);
    out.push_back(BoxLuaValue(L, -1));
    lua_pop(L, 1);
  }
  // Removes the table pushed above.
  lua_settop(L, top);
  return out;
}

// Registers the event sender, the single tween entry and the player that owns the name-based and
// number-based calls. Both SetActionFuncParam bindings go through BoxTable, because the C++ side
// takes a vector of boxes and not a Lua table.
luabind::Registrar reg([](luabind::Binder& b) {
  using P = TweenPlayer;
  using E = TweenPlayerInternal;
  using UAnimation::TweenEventSender;

  // A script can move the event by writing time, but its name is fixed.
  b.Class<TweenEventSender>("UAnimation.TweenEventSender")
      .Property("eventName", [](const TweenEventSender& s) { return s.eventName(); })
      .Property("time", &TweenEventSender::time, &TweenEventSender::set_time);

  // Play and AddEvent are cast because they have overloads; only the forms named here reach
  // scripts. The prefer values and the two counts have no setter, so scripts can only read them.
  b.Class<E>("TweenPlayerInternal")
      .Method("Play", static_cast<void (E::*)()>(&E::Play))
      .Method("PlayInverse", &E::PlayInverse)
      .Method("Stop", &E::Stop)
      .Method("Destroy", &E::Destroy)
      .Method("SetTweenStartCallBack", &E::SetTweenStartCallBack)
      .Method("SetTweenCompleteCallBack", &E::SetTweenCompleteCallBack)
      .Method("AddEvent", static_cast<void (E::*)(float, E::Action)>(&E::AddEvent))
      .Method("AddEventListener", &E::AddEventListener)
      .Method("RemoveInheritedData", &E::RemoveInheritedData)
      .Method("PlaySound", &E::PlaySound)
      .Method("SetActionFuncParam",
              [](E& e, const std::string& actionType, const std::string& funcName,
                 const luabind::LuaTableRef& paramValues) {
                // The table is converted before the call, so later edits to it in script have no
                // effect on the stored parameters; the script must call again to change them.
                e.SetActionFuncParam(actionType, funcName, BoxTable(paramValues));
              })
      .Property("name", [](const E& e) { return e.name(); })
      .Property("duration", &E::duration, &E::set_duration)
      .Property("delay", &E::delay, &E::set_delay)
      .Property("looper", &E::looper, &E::set_looper)
      .Property("timeScale", &E::timeScale, &E::set_timeScale)
      .Property("autoPlay", &E::autoPlay)
      .Property("syncPlay", &E::syncPlay)
      .Property("destroyWhenDisable", &E::destroyWhenDisable)
      .Property("hasInheritedTweenData", &E::hasInheritedTweenData)
      .Property("tween", &E::tween, &E::set_tween)
      // Written to set the running tween's time; read, the running tween's (0 without one).
      .Property(
          "time", [](const E& e) { return e.tween() ? e.tween()->currentTime() : 0.0f; }, &E::set_time)
      .Property(
          "normalizedTime", [](const E& e) { return e.tween() ? e.tween()->normalizedTime() : 0.0f; },
          &E::set_normalizedTime)
      .Property("preferDuration", &E::preferDuration)
      .Property("preferDelay", &E::preferDelay)
      .Property("preferTimeScale", [](E& e) { return e.preferTimeScale(); })
      .Property("preferTweenMode", &E::preferTweenMode)
      .Property("actionCount", &E::actionCount)
      .Property("eventCount", &E::eventCount);

  // Play, PlayInverse and Stop each take nothing, an int32 or a name, and the type of the script
  // argument chooses: Play(2) uses the number, Play("2") looks for that name. The callback setters
  // accept either kind of key too, but SetActionFuncParam is bound by name only. The loop methods
  // are bound as well, so a script can attach or detach the player itself.
  b.Class<P, GameLoopChild>("TweenPlayer")
      .Method("GetTweenPlayerInternal", &P::GetTweenPlayerInternal)
      .Method("GetTweenPlayerInternalByName", &P::GetTweenPlayerInternalByName)
      .Method("Play", static_cast<void (P::*)()>(&P::Play))
      .Method("Play", static_cast<void (P::*)(int32_t)>(&P::Play))
      .Method("Play", static_cast<void (P::*)(const std::string&)>(&P::Play))
      .Method("PlayInverse", static_cast<void (P::*)()>(&P::PlayInverse))
      .Method("PlayInverse", static_cast<void (P::*)(int32_t)>(&P::PlayInverse))
      .Method("PlayInverse", static_cast<void (P::*)(const std::string&)>(&P::PlayInverse))
      .Method("PlayAll", &P::PlayAll)
      .Method("PlayInverseAll", &P::PlayInverseAll)
      .Method("Play_Duration", &P::Play_Duration)
      .Method("Stop", static_cast<void (P::*)()>(&P::Stop))
      .Method("Stop", static_cast<void (P::*)(int32_t)>(&P::Stop))
      .Method("Stop", static_cast<void (P::*)(const std::string&)>(&P::Stop))
      .Method("StopAll", &P::StopAll)
      .Method("SetTimeScale", &P::SetTimeScale)
      .Method("SetCompleteCallBack",
              static_cast<void (P::*)(const std::string&, P::Action)>(&P::SetCompleteCallBack))
      .Method("SetCompleteCallBack", static_cast<void (P::*)(int32_t, P::Action)>(&P::SetCompleteCallBack))
      .Method("SetStartCallBack",
              static_cast<void (P::*)(const std::string&, P::Action)>(&P::SetStartCallBack))
      .Method("SetStartCallBack", static_cast<void (P::*)(int32_t, P::Action)>(&P::SetStartCallBack))
      .Method("SetActionFuncParam",
              [](P& p, const std::string& name, const std::string& actionType, const std::string& funcName,
                 const luabind::LuaTableRef& paramValues) {
                // The leading name selects the entry; the other three arguments are the same as in
                // the entry's own SetActionFuncParam.
                p.SetActionFuncParam(name, actionType, funcName, BoxTable(paramValues));
              })
      .Method("BindGameLoop", &P::BindGameLoop)
      .Method("TryUnBindGameLoop", &P::TryUnBindGameLoop)
      .Method("LoopUpdate", &P::LoopUpdate);
});

}  // namespace
