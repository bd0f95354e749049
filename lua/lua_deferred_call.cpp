/*
 * Runs a Lua function later, by one of two paths. ExecuteWhen first tests for the late-pass marker
 * and queues such calls in _funcs and _params; for any other instruction it turns the Lua value
 * into a Wait and starts a coroutine that awaits it and then calls the function. OnLateUpdate
 * empties the queue. On both paths a script error ends only the call that raised it.
 */
#include "lua/lua_deferred_call.h"

#include <variant>

#include "engine/scene/registry.h"
#include "luabind/call.h"
#include "luabind/class_info.h"
#include "luabind/error.h"

namespace {

const engine::Registrar kRegister([] { engine::Register<LuaDeferredCall>("LuaDeferredCall"); });

using Wait = std::variant<engine::NextFrame, engine::EndOfFrame, engine::WaitSeconds, engine::WaitRealSeconds,
                          std::shared_ptr<engine::WaitObject>>;

Wait ReadWait(const luabind::LuaRef& instruction) {
  lua_State* L = instruction.state();
  if (!L) return engine::NextFrame{};
  instruction.Push(L);
  // The default stands when the value is no box or a box of none of the types below, so an unknown
  // instruction still leads to a call.
  Wait w = engine::NextFrame{};
  if (const luabind::Box* b = luabind::ToBox(L, -1)) {
    if (luabind::BoxAs<engine::EndOfFrame>(b))
      w = engine::EndOfFrame{};
    else if (auto* s = luabind::BoxAs<engine::WaitSeconds>(b))
      w = *s;
    else if (auto* r = luabind::BoxAs<engine::WaitRealSeconds>(b))
      w = *r;
    else if (auto o = luabind::Read<std::shared_ptr<engine::WaitObject>>(L, -1))
      w = std::move(o);
  }
  // Balances the Push above; w holds its own copy or shared ownership by now, so it does not
  // depend on the stack slot.
  lua_pop(L, 1);
  return w;
}

// Calls func(param); an error in it was reported through the script error path and goes no further.
void CallReported(const luabind::LuaFunctionRef& func, const luabind::LuaRef& param) {
  try {
    func.Call(param);
  } catch (const luabind::ScriptError&) {
  }
}

// The parameters are taken by value because the coroutine outlives ExecuteWhen; references to the
// caller's arguments would dangle after the first suspension.
engine::Routine CallAfter(Wait wait, luabind::LuaFunctionRef func, luabind::LuaRef param) {
  if (auto* s = std::get_if<engine::WaitSeconds>(&wait))
    co_await *s;
  else if (auto* r = std::get_if<engine::WaitRealSeconds>(&wait))
    co_await *r;
  else if (std::holds_alternative<engine::EndOfFrame>(wait))
    co_await engine::EndOfFrame{};
  else if (auto* o = std::get_if<std::shared_ptr<engine::WaitObject>>(&wait))
    co_await *o;
  else
    co_await engine::NextFrame{};
  CallReported(func, param);
}

bool IsLatePassMarker(const luabind::LuaRef& instruction) {
  lua_State* L = instruction.state();
  if (!L) return false;
  instruction.Push(L);
  const luabind::Box* b = luabind::ToBox(L, -1);
  const bool marker = b && luabind::BoxAs<WaitForLatePass>(b);
  lua_pop(L, 1);
  return marker;
}

}  // namespace

void LuaDeferredCall::ExecuteWhen(const luabind::LuaRef& instruction, const luabind::LuaFunctionRef& func,
                                  const luabind::LuaRef& param) {
  // Must come before ReadWait, which has no case for the marker and would turn it into a wait for
  // the next frame.
  if (IsLatePassMarker(instruction)) {
    AddForLatePass(func, param);
    return;
  }
  StartRoutine(CallAfter(ReadWait(instruction), func, param));
}

void LuaDeferredCall::AddForLatePass(const luabind::LuaFunctionRef& func, const luabind::LuaRef& param) {
  if (!_funcs) {
    _funcs = std::make_unique<std::vector<luabind::LuaFunctionRef>>();
    _params = std::make_unique<std::vector<luabind::LuaRef>>();
  }
  // The lists are paired by index: entry i of _params belongs to entry i of _funcs, so both must
  // grow and be cleared together.
  _funcs->push_back(func);
  _params->push_back(param);
}

void LuaDeferredCall::OnLateUpdate() {
  if (!_funcs) return;
  // The length is read before each call: calls queued meanwhile run in this pass. Copies are
  // called, since a call may grow the lists.
  for (size_t i = 0; i < _funcs->size(); ++i) {
    const luabind::LuaFunctionRef f = (*_funcs)[i];
    const luabind::LuaRef p = (*_params)[i];
    CallReported(f, p);  // an error in one call is reported and the pass goes on
  }
  // Cleared only after the loop, so indices stay valid during it; until then latePassCount()
  // includes calls already made.
  _funcs->clear();
  _params->clear();
}
