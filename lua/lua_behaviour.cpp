/*
 * Forwards a component's engine notices to functions of the Lua table bound to it. Every override
 * hands a fixed key to CallLuaFunction, which looks the function up in _luaTable at that moment,
 * so a function replaced in the table takes effect at the next notice. A notice that finds no
 * table does nothing, and __BindLuaTable makes up for a creation that passed unbound.
 */
#include "lua/lua_behaviour.h"

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "lua/lua_manager.h"
#include "luabind/error.h"

namespace {
const engine::Registrar kRegister([] { engine::Register<LuaBehaviour>("LuaBehaviour"); });
}  // namespace

template <class... A>
void LuaBehaviour::CallLuaFunction(std::string_view key, const A&... args) {
  // Once reset here, the component stays silent until a new table is bound, even if a host becomes
  // ready again.
  if (!LuaManager::IsLuaReady()) {
    _luaTable.Reset();
    return;
  }
  if (!_luaTable.valid()) return;
  // The call may rebind or drop the table; the copy keeps this one alive for the call.
  const luabind::LuaTableRef table = _luaTable;
  auto fn = table.Get<luabind::LuaRef>(key).As<luabind::LuaFunctionRef>();
  if (!fn.valid()) return;
  try {
    fn.Call(table, args...);
  } catch (const luabind::ScriptError&) {
    // Reported through the script error path; it does not reach the hook.
  }
}

void LuaBehaviour::__BindLuaTable(const luabind::LuaTableRef& table) {
  // Thrown before the assignment, so a failed bind leaves the earlier table in place.
  if (!table.valid()) throw luabind::Error("LuaObject is null");
  _luaTable = table;
  // _isCreated covers a component that was created but is inactive now.
  if (isActiveAndEnabled() || _isCreated) {
    CallLuaFunction("OnCreate");
    CallLuaFunction("OnActivate");
  }
  engine::SceneObject* o = sceneObject();
  if (o && !o->activeSelf()) {
    o->SetActive(true);
    o->SetActive(false);
  }
}

void LuaBehaviour::OnCreate() {
  CallLuaFunction("OnCreate");
  // Set even if no table was bound, so that a later bind knows this notice has passed.
  _isCreated = true;
}
void LuaBehaviour::OnEnable() { CallLuaFunction("OnActivate"); }
void LuaBehaviour::OnDisable() { CallLuaFunction("OnDeactivate"); }
void LuaBehaviour::OnDestroy() {
  // The table must still be held here, since OnDispose is looked up in it.
  CallLuaFunction("OnDispose");
  _luaTable.Reset();
}
void LuaBehaviour::OnVisible() { CallLuaFunction("OnShown"); }
void LuaBehaviour::OnInvisible() { CallLuaFunction("OnHidden"); }
void LuaBehaviour::OnContactBegin(engine::SceneObject* other) { CallLuaFunction("OnContactBegin", other); }
void LuaBehaviour::OnContactEnd(engine::SceneObject* other) { CallLuaFunction("OnContactEnd", other); }
void LuaBehaviour::OnContactBegin2D(engine::SceneObject* other) {
  CallLuaFunction("OnContactBegin2D", other);
}
void LuaBehaviour::OnContactEnd2D(engine::SceneObject* other) { CallLuaFunction("OnContactEnd2D", other); }
void LuaBehaviour::OnOverlapBegin(engine::SceneObject* other) { CallLuaFunction("OnOverlapBegin", other); }
void LuaBehaviour::OnOverlapEnd(engine::SceneObject* other) { CallLuaFunction("OnOverlapEnd", other); }
void LuaBehaviour::OnOverlapBegin2D(engine::SceneObject* other) {
  CallLuaFunction("OnOverlapBegin2D", other);
}
void LuaBehaviour::OnOverlapEnd2D(engine::SceneObject* other) { CallLuaFunction("OnOverlapEnd2D", other); }
void LuaBehaviour::OnAppPause(bool paused) { CallLuaFunction("OnAppPause", paused); }
