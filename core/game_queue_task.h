#pragma once
// Step queues: sequences of steps run one after another as staged routines on the component's
// object. A step returns how the next one comes: > 0 after that many seconds of game time, 0 after
// one frame, < 0 ends the sequence. Each ExecTask queues one sequence (an entry); entries form a
// chain linked by their completion objects and run in the order queued.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async_action.h"
#include "engine/base/component.h"

class GameQueueTask : public engine::Component {
 public:
  using TaskAction = std::function<float()>;

  // An entry parked while the object was inactive.
  struct QueueTask {
    std::vector<TaskAction> taskActionList;
    int32_t bindID = 0;
  };

  // Limit of ended chains since the last Clear; 0 for none.
  int32_t maxQueueExecTimes = 0;

  // Queues one entry of the given steps (missing ones skipped). An entry with a non-zero bind id
  // first removes the entries with that id waiting behind the running one. Returns false when the
  // limit of ended chains is reached; true when started, queued or parked.
  bool ExecTask(TaskAction taskAction1, int32_t bindID = 0);
  bool ExecTask(TaskAction taskAction1, TaskAction taskAction2, int32_t bindID = 0);
  bool ExecTask(TaskAction taskAction1, TaskAction taskAction2, TaskAction taskAction3, int32_t bindID = 0);
  bool ExecTask(TaskAction taskAction1, TaskAction taskAction2, TaskAction taskAction3,
                TaskAction taskAction4, int32_t bindID = 0);
  bool ExecTask(std::vector<TaskAction> taskActionList, int32_t bindID = 0);

  // Removes every entry behind the running one with this bind id (none for 0 or when idle).
  void CheckSameBindID(int32_t bindID);
  // Holds the chain after the current step, until Pulse, Cancel or CancelAll.
  void Wait() { _isWaiting = true; }
  void Pulse() { _isWaiting = false; }
  // Ends the running entry before its next step; the chain goes on with its successor.
  void Cancel() {
    _isWaiting = false;
    _isCancel = true;
  }
  // Ends the chain before the running entry's next step; the entries behind it never run.
  void CancelAll() {
    _isCancelAll = true;
    _isWaiting = false;
  }
  // As CancelAll; onCancelDone runs once the chain has ended, or at once when no chain exists.
  void CancelAll(std::function<void()> onCancelDone);
  bool IsRunning() const { return _isRunning; }
  // Forgets the chain, the parked entries, the count of ended chains and the flags, and stops the
  // running entry's routine.
  void Clear();
  bool isQueueExecOverTimes() const {
    return maxQueueExecTimes != 0 && _taskQueueExecTimes >= maxQueueExecTimes;
  }

  // For inspection.
  int32_t taskQueueExecTimes() const { return _taskQueueExecTimes; }
  size_t parkedCount() const { return _inactiveTaskList.size(); }

 protected:
  void OnEnable() override;
  void OnDestroy() override { _onCancelAllDoneCallBack = nullptr; }

 private:
  using Steps = std::shared_ptr<const std::vector<TaskAction>>;

  void StartEntry(const std::shared_ptr<AsyncAction>& entry, const Steps& steps);
  engine::Routine RunEntry(Steps steps, std::shared_ptr<AsyncAction> entry, uint32_t chain);
  void EndEntry(const std::shared_ptr<AsyncAction>& entry);

  std::function<void()> _onCancelAllDoneCallBack;
  std::shared_ptr<AsyncAction> _lastAction;
  int32_t _taskQueueExecTimes = 0;
  bool _isWaiting = false;
  bool _isCancel = false;
  bool _isCancelAll = false;
  bool _isRunning = false;
  std::shared_ptr<AsyncAction> _curAsyncAction;
  engine::Routine _lastTaskEnumerator;
  std::vector<QueueTask> _inactiveTaskList;
  // Bumped by Clear: a routine of an earlier chain that is still inside a step leaves the queue alone.
  uint32_t _chainSerial = 0;
  // Starts handed to an outer StartEntry (see there).
  int _startDepth = 0;
  bool _handingOver = false;
  std::shared_ptr<AsyncAction> _deferredEntry;
  Steps _deferredSteps;
};
