/*
 * Queues the listed items as steps on a GameQueueTask of the same object, plus one last step that
 * announces completion; each item's result goes back to the queue as the step's value. A new run
 * cancels first and refills the queue from the cancel callback. Queued steps check their reference
 * to the component, which may be gone by then. The delay component does not use the queue: it
 * relies on a scheduled call and its object's active state.
 */
#include "core/utimer_queue.h"

#include <fmt/format.h>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {

const engine::Registrar kRegister([] {
  engine::RegisterRecord<UTimerQueue::TaskItem>("UTimerQueue.TaskItem")
      .Field("taskName", &UTimerQueue::TaskItem::taskName)
      .Field("duration", &UTimerQueue::TaskItem::duration)
      .Field("skipTask", &UTimerQueue::TaskItem::skipTask)
      .Field("_taskEvent", &UTimerQueue::TaskItem::_taskEvent);
  engine::Register<UTimerQueue>("UTimerQueue")
      .Field("_taskList", &UTimerQueue::_taskList)
      .Field("_allCompleteEvent", &UTimerQueue::_allCompleteEvent)
      .Method("Begin", &UTimerQueue::Begin)
      .Method("Wait", &UTimerQueue::Wait)
      .Method("Pulse", &UTimerQueue::Pulse)
      .Method("CancelAll", &UTimerQueue::CancelAll);
  engine::Register<Delay>("Delay")
      .Field("_delayEvent", &Delay::_delayEvent)
      .Field("delayTime", &Delay::delayTime)
      .Method("DelayFunc", &Delay::DelayFunc);
});

}  // namespace

float UTimerQueue::TaskItem::ExecTask() {
  if (skipTask) return 0;
  // Set before the event, so that Cancel, called from the event or callback, can replace it with
  // -1.
  _taskResult = duration;
  _taskEvent.Invoke();
  if (_taskCallBack) {
    const Action cb = _taskCallBack;
    cb();
  }
  engine::Console::Log(fmt::format("ExecTask done. Lasting[{0}]", _taskResult));
  return _taskResult;
}

GameQueueTask* UTimerQueue::taskQueue() {
  if (GameQueueTask* q = _taskQueue.get()) return q;
  engine::SceneObject* o = sceneObject();
  // A dying object gets no new queue, which is one reason why callers check for null.
  if (!o || o->dying()) return nullptr;
  GameQueueTask* q = o->GetComponent<GameQueueTask>();
  if (!q) q = o->AddComponent<GameQueueTask>();
  _taskQueue = q;
  return q;
}

void UTimerQueue::Begin() {
  GameQueueTask* q = taskQueue();
  if (!q) return;
  const engine::Ref<UTimerQueue> self(this);
  q->CancelAll([self] {
    if (UTimerQueue* t = self.get()) t->Restart();
  });
}

void UTimerQueue::Restart() {
  GameQueueTask* q = taskQueue();
  if (!q) return;
  q->Clear();
  const engine::Ref<UTimerQueue> self(this);
  for (size_t i = 0; i < _taskList.size(); ++i)
    q->ExecTask(
        [self, i]() -> float {
          UTimerQueue* t = self.get();
          // The index is looked up when the step runs, so edits to the list count until then; a
          // vanished timer or index gives -1, as a cancelled item does.
          return t && i < t->_taskList.size() ? t->_taskList[i].ExecTask() : -1;
        },
        0);
  q->ExecTask(
      [self]() -> float {
        if (UTimerQueue* t = self.get()) t->OnTaskQueueComplete();
        return 0;
      },
      0);
}

void UTimerQueue::Wait() {
  if (GameQueueTask* q = taskQueue()) q->Wait();
}
void UTimerQueue::Pulse() {
  if (GameQueueTask* q = taskQueue()) q->Pulse();
}
void UTimerQueue::CancelAll() {
  if (GameQueueTask* q = taskQueue()) q->CancelAll();
}

void UTimerQueue::OnTaskQueueComplete() {
  const engine::Ref<UTimerQueue> self(this);
  _allCompleteEvent.Invoke();
  // The event may have destroyed this component, so the callback is read only after the check.
  if (self && _completeCallBack) {
    const Action cb = _completeCallBack;
    cb();
  }
  engine::Console::Log("OnTaskQueueComplete");
}

void UTimerQueue::OnDestroy() {
  _allCompleteEvent.RemoveAllListeners();
  _completeCallBack = nullptr;
}

// ---- Delay ----

void Delay::OnEnable() {
  // Showing the object again in DelayFunc enables this component once more; the flag, still set
  // then, stops that from starting another delay.
  if (isDelayCallBack) return;
  isDelayCallBack = true;
  // Scheduled first: the delayed call by name runs while the object is inactive.
  Invoke("DelayFunc", delayTime, [this] { DelayFunc(); });
  sceneObject()->SetActive(false);
}

void Delay::DelayFunc() {
  const engine::Ref<Delay> self(this);
  sceneObject()->SetActive(true);
  if (!self) return;
  // Has to come after SetActive: cleared earlier, the object would hide itself again.
  isDelayCallBack = false;
  _delayEvent.Invoke();
}
