#pragma once
// Calls a Lua function once a wait is over, or in the component's late per-frame pass when the wait
// is a WaitForLatePass. Main thread only.
#include <memory>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "luabind/refs.h"

// Marks a deferred call for the late per-frame pass.
class WaitForLatePass {};

class LuaDeferredCall : public engine::Component {
 public:
  // instruction: a WaitForLatePass, or any wait the routines take (NextFrame, EndOfFrame,
  // WaitSeconds, WaitRealSeconds, a WaitObject); none or another value waits for the next frame.
  void ExecuteWhen(const luabind::LuaRef& instruction, const luabind::LuaFunctionRef& func,
                   const luabind::LuaRef& param);
  void AddForLatePass(const luabind::LuaFunctionRef& func, const luabind::LuaRef& param);
  // Calls waiting for the late pass.
  size_t latePassCount() const { return _funcs ? _funcs->size() : 0; }

 protected:
  void OnLateUpdate() override;

 private:
  std::unique_ptr<std::vector<luabind::LuaFunctionRef>> _funcs;
  std::unique_ptr<std::vector<luabind::LuaRef>> _params;
};
