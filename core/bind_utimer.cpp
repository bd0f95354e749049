// Script bindings of the timer and its tasks.
#include "core/utimer.h"
#include "luabind/registry.h"

namespace {

using T = UTimer;
using K = UTimer::UTimerTask;
using A = UTimer::Action;

// Exposes the timer and its tasks. A script can construct a UTimerTask, fill in its fields and
// assign a list of them to timerTasks, or call the long form of RunTask, which returns a task.
luabind::Registrar reg([](luabind::Binder& b) {
  // Assigning beginTime goes through SetBeginTime, not straight to the field.
  b.Class<K>("UTimer.UTimerTask")
      .Constructor<>()
      .Field("taskName", &K::taskName)
      .Field("delayTime", &K::delayTime)
      .Field("repeatTime", &K::repeatTime)
      .Field("repeatCount", &K::repeatCount)
      .Field("taskEventCallBack", &K::taskEventCallBack)
      .Field("repeatEventCallBack", &K::repeatEventCallBack)
      .Field("completeEventCallBack", &K::completeEventCallBack)
      .Property(
          "beginTime", [](const K& k) { return k.beginTime; }, [](K& k, float t) { k.SetBeginTime(t); })
      .Field("allreadyRepeate", &K::allreadyRepeate);

  // Reading timerTasks yields a copy of the list, so an added task counts only once the list is
  // assigned back. The defaults fill the last five parameters of RunTask: RunTask("x", 2) passes
  // 0, 0 and three empty actions, while RunTask("x") takes the short form.
  b.Class<T, GameLoopChild>("UTimer")
      .Field("autoBegin", &T::autoBegin)
      .Property(
          "timerTasks", [](const T& t) { return t.tasks(); },
          [](T& t, std::vector<T::TaskPtr> tasks) { t.set_tasks(std::move(tasks)); })
      .Field("_timerRuning", &T::_timerRuning)
      .Method("Begin", &T::Begin)
      .Method("RunTask", static_cast<void (T::*)(const std::string&)>(&T::RunTask))
      .Method("RunTask",
              static_cast<T::TaskPtr (T::*)(const std::string&, float, float, int32_t, A, A, A)>(&T::RunTask),
              luabind::Defaults(0.0f, 0, A(), A(), A()))
      .Method("StopTask", &T::StopTask)
      .Method("StopAllTask", &T::StopAllTask)
      .Method("SetTaskEvent", &T::SetTaskEvent)
      .Method("PlaySound", &T::PlaySound)
      .Method("LoopUpdate", &T::LoopUpdate);
});

}  // namespace
