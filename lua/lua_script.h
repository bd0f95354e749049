#pragma once
// A script component placed by designers: names a Lua file by GUID; its creation hook makes an
// instance of that file's class (`new()`), sets the instance's `sceneObject` and `transform` and
// binds it.
#include <string>

#include "lua/lua_behaviour.h"

class LuaScript : public LuaBehaviour {
 public:
  std::string guid;  // stored

 protected:
  // Takes the place of LuaBehaviour's creation hook, so the component never counts as created.
  void OnCreate() override;
};
