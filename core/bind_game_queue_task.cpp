// Script bindings of the step queue.
#include "core/game_queue_task.h"
#include "luabind/registry.h"

namespace {

using Q = GameQueueTask;
using A = Q::TaskAction;

// Exposes the step queue, with ExecTask taking one to four actions or a list under one script
// name; the casts pick the C++ overload for each. The trailing int32_t may be left out and is then
// 0, so ExecTask(a, b) on a queue runs the two-action form with 0.
luabind::Registrar reg([](luabind::Binder& b) {
  // CancelAll is registered with and without a callback. isQueueExecOverTimes has a getter only.
  b.Class<Q, engine::Component>("GameQueueTask")
      .Method("ExecTask", static_cast<bool (Q::*)(A, int32_t)>(&Q::ExecTask), luabind::Defaults(0))
      .Method("ExecTask", static_cast<bool (Q::*)(A, A, int32_t)>(&Q::ExecTask), luabind::Defaults(0))
      .Method("ExecTask", static_cast<bool (Q::*)(A, A, A, int32_t)>(&Q::ExecTask), luabind::Defaults(0))
      .Method("ExecTask", static_cast<bool (Q::*)(A, A, A, A, int32_t)>(&Q::ExecTask), luabind::Defaults(0))
      .Method("ExecTask", static_cast<bool (Q::*)(std::vector<A>, int32_t)>(&Q::ExecTask),
              luabind::Defaults(0))
      .Method("CheckSameBindID", &Q::CheckSameBindID)
      .Method("Wait", &Q::Wait)
      .Method("Pulse", &Q::Pulse)
      .Method("Cancel", &Q::Cancel)
      .Method("CancelAll", static_cast<void (Q::*)()>(&Q::CancelAll))
      .Method("CancelAll", static_cast<void (Q::*)(std::function<void()>)>(&Q::CancelAll))
      .Method("IsRunning", &Q::IsRunning)
      .Method("Clear", &Q::Clear)
      .Property("isQueueExecOverTimes", &Q::isQueueExecOverTimes)
      .Field("maxQueueExecTimes", &Q::maxQueueExecTimes);
});

}  // namespace
