#pragma once
// The scene-object facade: static operations that let scripts drive an object's components with
// plain arguments. A missing object makes an operation do nothing.
#include <functional>
#include <string>

#include "engine/base/scene_object.h"

class GOUtils {
 public:
  using Action = std::function<void()>;

  // UTimer.RunTask with these arguments on the object's timer, added when missing.
  static void TimerRunTask(engine::SceneObject* object, const std::string& taskName, float delayTime,
                           float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                           Action completeAction);
  // "" stops every task of the object's timer, another name that task; nothing without a timer.
  static void TimerStopTask(engine::SceneObject* object, const std::string& taskName);
};
