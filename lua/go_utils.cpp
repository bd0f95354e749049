#include "lua/go_utils.h"

#include "core/utimer.h"

void GOUtils::TimerRunTask(engine::SceneObject* object, const std::string& taskName, float delayTime,
                           float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                           Action completeAction) {
  if (!object || object->dying()) return;
  UTimer* timer = object->GetComponent<UTimer>();
  if (!timer) timer = object->AddComponent<UTimer>();
  if (!timer) return;
  timer->RunTask(taskName, delayTime, repeatTime, repeatCount, std::move(taskAction), std::move(repeatAction),
                 std::move(completeAction));
}

void GOUtils::TimerStopTask(engine::SceneObject* object, const std::string& taskName) {
  if (!object || object->dying()) return;
  UTimer* timer = object->GetComponent<UTimer>();
  if (!timer) return;
  if (taskName.empty())
    timer->StopAllTask();
  else
    timer->StopTask(taskName);
}
