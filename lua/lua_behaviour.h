#pragma once
// Script components: a Lua table bound to a component receives its scene object's lifecycle,
// visibility, contact, overlap and pause notices under fixed keys ("OnCreate", "OnActivate",
// "OnDeactivate", "OnDispose", "OnShown", "OnHidden", "OnContactBegin"..., "OnAppPause"), each
// called with the table first. Main thread only.
#include <string_view>

#include "engine/base/component.h"
#include "luabind/refs.h"

class LuaBehaviour : public engine::Component {
 public:
  // Binds a table, replacing an earlier one; a created or active component calls OnCreate and
  // OnActivate at once, and a component on an inactive object is activated and deactivated again.
  // Throws luabind::Error "LuaObject is null" for no table.
  void __BindLuaTable(const luabind::LuaTableRef& table);
  const luabind::LuaTableRef& luaObject() const { return _luaTable; }

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnVisible() override;
  void OnInvisible() override;
  void OnContactBegin(engine::SceneObject* other) override;
  void OnContactEnd(engine::SceneObject* other) override;
  void OnContactBegin2D(engine::SceneObject* other) override;
  void OnContactEnd2D(engine::SceneObject* other) override;
  void OnOverlapBegin(engine::SceneObject* other) override;
  void OnOverlapEnd(engine::SceneObject* other) override;
  void OnOverlapBegin2D(engine::SceneObject* other) override;
  void OnOverlapEnd2D(engine::SceneObject* other) override;
  void OnAppPause(bool paused) override;

  // Calls table[key](table, args...) when the host is ready and the entry is a function; forgets
  // the table when the host is gone.
  template <class... A>
  void CallLuaFunction(std::string_view key, const A&... args);

  luabind::LuaTableRef _luaTable;
  bool _isCreated = false;
};
