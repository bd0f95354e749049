#include "core/game_queue_task.h"

#include <utility>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<GameQueueTask>("GameQueueTask")
      .Field("maxQueueExecTimes", &GameQueueTask::maxQueueExecTimes);
});

}  // namespace

bool GameQueueTask::ExecTask(TaskAction taskAction1, int32_t bindID) {
  std::vector<TaskAction> list;
  if (taskAction1) list.push_back(std::move(taskAction1));
  return ExecTask(std::move(list), bindID);
}

bool GameQueueTask::ExecTask(TaskAction taskAction1, TaskAction taskAction2, int32_t bindID) {
  std::vector<TaskAction> list;
  for (TaskAction* a : {&taskAction1, &taskAction2})
    if (*a) list.push_back(std::move(*a));
  return ExecTask(std::move(list), bindID);
}

bool GameQueueTask::ExecTask(TaskAction taskAction1, TaskAction taskAction2, TaskAction taskAction3,
                             int32_t bindID) {
  std::vector<TaskAction> list;
  for (TaskAction* a : {&taskAction1, &taskAction2, &taskAction3})
    if (*a) list.push_back(std::move(*a));
  return ExecTask(std::move(list), bindID);
}

bool GameQueueTask::ExecTask(TaskAction taskAction1, TaskAction taskAction2, TaskAction taskAction3,
                             TaskAction taskAction4, int32_t bindID) {
  std::vector<TaskAction> list;
  for (TaskAction* a : {&taskAction1, &taskAction2, &taskAction3, &taskAction4})
    if (*a) list.push_back(std::move(*a));
  return ExecTask(std::move(list), bindID);
}

bool GameQueueTask::ExecTask(std::vector<TaskAction> taskActionList, int32_t bindID) {
  if (isQueueExecOverTimes()) return false;
  if (!sceneObject()->activeInHierarchy()) {
    // Parked entries skip the bind-id replacement; they are replayed on enable.
    _inactiveTaskList.push_back({std::move(taskActionList), bindID});
    return true;
  }
  CheckSameBindID(bindID);

  auto entry = std::make_shared<AsyncAction>();
  entry->set_bindID(bindID);
  Steps steps = std::make_shared<const std::vector<TaskAction>>(std::move(taskActionList));
  entry->set_action(
      [self = engine::Ref<GameQueueTask>(this), weak = std::weak_ptr<AsyncAction>(entry), steps] {
        GameQueueTask* q = self.get();
        std::shared_ptr<AsyncAction> e = weak.lock();
        if (q && e) q->StartEntry(e, steps);
      });
  // Completing an entry starts the entry that is then its successor.
  entry->OnCompleted([](AsyncAction& done) { done.NextAction(); });

  if (_lastAction) {
    _lastAction->set_nextAction(entry);
    _lastAction = std::move(entry);
  } else {
    _isRunning = true;
    _lastAction = entry;
    entry->Action();
  }
  return true;
}

void GameQueueTask::CheckSameBindID(int32_t bindID) {
  if (bindID == 0 || !_curAsyncAction) return;
  std::shared_ptr<AsyncAction> prev = _curAsyncAction;
  while (std::shared_ptr<AsyncAction> node = prev->nextAction()) {
    if (node->bindID() == bindID) {
      prev->set_nextAction(node->nextAction());
      if (node == _lastAction) _lastAction = prev;
    } else {
      prev = std::move(node);
    }
  }
}

void GameQueueTask::CancelAll(std::function<void()> onCancelDone) {
  if (_lastAction) {
    _onCancelAllDoneCallBack = std::move(onCancelDone);
    _isCancelAll = true;
    _isWaiting = false;
  } else if (onCancelDone) {
    onCancelDone();
  }
}

void GameQueueTask::Clear() {
  ++_chainSerial;
  engine::Routine running = std::exchange(_lastTaskEnumerator, engine::Routine());
  _taskQueueExecTimes = 0;
  _lastAction.reset();
  _curAsyncAction.reset();
  _inactiveTaskList.clear();
  _isWaiting = _isCancel = _isCancelAll = _isRunning = false;
  _deferredEntry.reset();
  _deferredSteps.reset();
  // A routine left running would hand over to entries forgotten here and reset the state of a
  // chain queued after this call.
  if (running) StopRoutine(running);
}

void GameQueueTask::StartEntry(const std::shared_ptr<AsyncAction>& entry, const Steps& steps) {
  // An entry that ends in its first segment starts its successor from inside that segment. Past a
  // few levels such a hand-over is left to the outer start, which runs it as soon as the inner ones
  // have returned (no other code runs in between), so a long chain of such entries cannot exhaust
  // the stack.
  constexpr int kMaxNestedStarts = 16;
  const bool handover = std::exchange(_handingOver, false);
  if (handover && _startDepth >= kMaxNestedStarts) {
    _deferredEntry = entry;
    _deferredSteps = steps;
    return;
  }
  ++_startDepth;
  std::shared_ptr<AsyncAction> e = entry;
  Steps s = steps;
  while (e) {
    _curAsyncAction = e;
    _lastTaskEnumerator = RunEntry(std::move(s), std::move(e), _chainSerial);
    // On an inactive object (a step deactivated it) the enable hook starts it.
    if (sceneObject()->activeInHierarchy()) StartRoutine(_lastTaskEnumerator);
    e = std::exchange(_deferredEntry, nullptr);
    s = std::exchange(_deferredSteps, nullptr);
  }
  --_startDepth;
}

engine::Routine GameQueueTask::RunEntry(Steps steps, std::shared_ptr<AsyncAction> entry, uint32_t chain) {
  for (size_t i = 0;; ++i) {
    _isWaiting = false;
    if (_isCancel || _isCancelAll || i >= steps->size()) break;
    float result = -1;
    bool threw = false;
    try {
      result = (*steps)[i]();
    } catch (...) {
      // A throwing step ends its entry as a negative result would, so the chain goes on.
      engine::Console::CurrentException(this);
      threw = true;
    }
    if (chain != _chainSerial || !alive()) co_return;  // cleared or destroyed inside the step
    if (threw) break;
    const bool held = _isWaiting;
    while (_isWaiting) co_await engine::NextFrame{};
    if (_isCancel || _isCancelAll) break;
    if (held) continue;  // released: the next step comes at once, whatever this one returned
    if (result < 0) break;
    if (result == 0)
      co_await engine::NextFrame{};
    else
      co_await engine::WaitSeconds{result};
  }
  EndEntry(entry);
}

void GameQueueTask::EndEntry(const std::shared_ptr<AsyncAction>& entry) {
  if (entry->nextAction() && !_isCancelAll) {
    _isCancel = false;
    _handingOver = true;
    entry->Complete();  // starts the successor from within this call
    _handingOver = false;
    return;
  }
  const bool wasCancelAll = _isCancelAll;
  ++_taskQueueExecTimes;
  _lastTaskEnumerator = engine::Routine();
  _lastAction.reset();
  _inactiveTaskList.clear();
  _isWaiting = _isCancel = _isCancelAll = _isRunning = false;
  _curAsyncAction.reset();
  if (wasCancelAll && _onCancelAllDoneCallBack) {
    // Taken before the call, so a callback stored by a chain that this one queues survives.
    std::function<void()> done = std::move(_onCancelAllDoneCallBack);
    _onCancelAllDoneCallBack = nullptr;
    done();
  }
}

void GameQueueTask::OnEnable() {
  if (_lastTaskEnumerator) StartRoutine(_lastTaskEnumerator);  // no-op while it still runs
  // Replay from a copy: an entry that ends its chain at once empties the parked list.
  std::vector<QueueTask> parked = std::move(_inactiveTaskList);
  _inactiveTaskList.clear();
  for (QueueTask& t : parked) ExecTask(std::move(t.taskActionList), t.bindID);
}
