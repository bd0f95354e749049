#pragma once
// Timed steps: UTimerQueue runs a designer-built list of timed items one after another on the
// object's step queue, then fires a completion event; Delay hides its object for a moment each
// time it is shown, then shows it again and fires an event.
#include <functional>
#include <string>
#include <vector>

#include "core/game_queue_task.h"
#include "engine/base/component.h"
#include "engine/base/object.h"
#include "engine/scene/designer_event.h"

class UTimerQueue : public engine::Component {
 public:
  using Action = std::function<void()>;

  struct TaskItem {
    std::string taskName;
    float duration = 0;
    bool skipTask = false;
    engine::DesignerEvent<> _taskEvent;
    Action _taskCallBack;
    float _taskResult = 0;

    // The step result: 0 for a skipped item; otherwise the duration, unless the item's event or
    // callback cancels it.
    float ExecTask();
    // Makes the item end at once when called from its event or callback.
    void Cancel() { _taskResult = -1; }
    void SetTaskCallBack(Action callBack) { _taskCallBack = std::move(callBack); }
  };

  std::vector<TaskItem> _taskList;
  engine::DesignerEvent<> _allCompleteEvent;
  Action _completeCallBack;

  // The step queue on the same object, found or added on first use.
  GameQueueTask* taskQueue();
  // Cancels the running chain; the new run starts once it has ended (at once when none runs).
  void Begin();
  void Wait();
  void Pulse();
  void CancelAll();
  void SetCompleteCallBack(Action callBack) { _completeCallBack = std::move(callBack); }
  void OnTaskQueueComplete();

 protected:
  void OnDestroy() override;

 private:
  void Restart();
  engine::Ref<GameQueueTask> _taskQueue;
};

class Delay : public engine::Component {
 public:
  engine::DesignerEvent<> _delayEvent;
  float delayTime = 1;
  bool isDelayCallBack = false;

  // Ends the delay: shows the object again, then fires the event.
  void DelayFunc();

 protected:
  void OnEnable() override;
};
