/*
 * Runs a list of named tasks against a clock in seconds. Starting a task only arms it; the next
 * update stamps its begin time, and later updates compare the clock with that stamp to fire the
 * task event, the repeats and the completion, which stops the task. The running flag lets updates
 * return at once when no task is active, so code that arms a task must set it too. Each firing
 * reaches both the designer event and the script callback.
 */
#include "core/utimer.h"

#include <algorithm>
#include <stdexcept>

#include "anim/audio_manager.h"
#include "engine/base/runtime.h"
#include "engine/scene/registry.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UTimer>("UTimer")
      .Base<GameLoopChild>()
      .OnePerObject()
      .Field("autoBegin", &UTimer::autoBegin)
      .Field("timerTasks", &UTimer::timerTasks)
      .Method("Begin", &UTimer::Begin)
      .Method("RunTask", static_cast<void (UTimer::*)(const std::string&)>(&UTimer::RunTask))
      .Method("StopTask", &UTimer::StopTask)
      .Method("StopAllTask", &UTimer::StopAllTask)
      .Method("PlaySound", &UTimer::PlaySound);
});

std::string TaskName(size_t position) { return "Task_" + std::to_string(position); }

// Run-time listeners go, persistent calls stay; then the action, when given.
void ReplaceListeners(engine::DesignerEvent<>& e, UTimer::Action action) {
  e.RemoveAllListeners();
  if (action) e.AddListener(std::move(action));
}

// The designer event, then the script callback (a copy: it may replace itself).
void Fire(engine::DesignerEvent<>& e, const UTimer::Action& callback) {
  e.Invoke();
  if (callback) {
    const UTimer::Action cb = callback;
    cb();
  }
}

}  // namespace

void UTimer::set_tasks(std::vector<TaskPtr> tasks) {
  // FindTask and the update walk dereference every entry without a check, so null ones must not
  // get in.
  std::erase(tasks, nullptr);
  timerTasks.items = std::move(tasks);
}

// When names repeat, the first in list order wins. The caller gets no ownership of the task.
UTimer::UTimerTask* UTimer::FindTask(const std::string& taskName) const {
  for (const TaskPtr& t : timerTasks.items)
    if (t->taskName == taskName) return t.get();
  return nullptr;
}

void UTimer::Begin() {
  for (size_t i = 0; i < timerTasks.items.size(); ++i) {
    UTimerTask& t = *timerTasks.items[i];
    if (t.taskName.empty()) t.taskName = TaskName(i + 1);
    t.Arm();
  }
  _timerRuning = true;
}

void UTimer::RunTask(const std::string& taskName) {
  if (UTimerTask* t = FindTask(taskName)) {
    t->Arm();
    _timerRuning = true;
  }
}

UTimer::TaskPtr UTimer::RunTask(const std::string& taskName, float delayTime, float repeatTime,
                                int32_t repeatCount, Action taskAction, Action repeatAction,
                                Action completeAction) {
  // With three tasks in the list an empty name becomes "Task_4"; if a task already has that name,
  // it is reused and set up anew.
  const std::string name = taskName.empty() ? TaskName(timerTasks.items.size() + 1) : taskName;
  TaskPtr task;
  for (const TaskPtr& t : timerTasks.items)
    if (t->taskName == name) {
      task = t;
      break;
    }
  if (!task) {
    task = std::make_shared<UTimerTask>();
    task->taskName = name;
    timerTasks.items.push_back(task);
  }
  task->delayTime = std::max(delayTime, 0.0f);
  task->repeatTime = std::max(repeatTime, 0.0f);
  task->repeatCount = repeatCount;
  // Callbacks given through SetTaskEvent are kept apart from these listeners and survive this
  // call, so they still fire.
  ReplaceListeners(task->taskEvent, std::move(taskAction));
  ReplaceListeners(task->repeateEvent, std::move(repeatAction));
  ReplaceListeners(task->completeEvent, std::move(completeAction));
  task->Arm();
  _timerRuning = true;
  return task;
}

void UTimer::StopTask(const std::string& taskName) {
  if (UTimerTask* t = FindTask(taskName)) t->Stop();
}

void UTimer::StopAllTask() {
  for (const TaskPtr& t : timerTasks.items) t->Stop();
  _timerRuning = false;
}

// Sets the second channel, which Fire runs after the designer event. An unknown name changes
// nothing; an empty action clears that callback.
void UTimer::SetTaskEvent(const std::string& taskName, Action taskEventCallBack, Action repeatEventCallBack,
                          Action completeEventCallBack) {
  if (UTimerTask* t = FindTask(taskName)) {
    t->taskEventCallBack = std::move(taskEventCallBack);
    t->repeatEventCallBack = std::move(repeatEventCallBack);
    t->completeEventCallBack = std::move(completeEventCallBack);
  }
}

void UTimer::PlaySound(const std::string& soundName) {
  if (AudioManager* audio = AudioManager::INSTANCE()) audio->PlaySound(soundName, false, -1);
}

void UTimer::LoopUpdate(int, int, float, float sTime) { UpdateTimer(sTime); }

void UTimer::OnStart() {
  if (autoBegin) Begin();
}

void UTimer::OnUpdate() {
  // A bound timer is driven through LoopUpdate; the check keeps it from being updated a second
  // time with a different clock.
  if (!IsGameLoopBinded()) UpdateTimer(static_cast<float>(engine::Runtime::Get().realtimeSinceStartup()));
}

void UTimer::UpdateTimer(float t) {
  if (!_timerRuning) return;
  bool anyActive = false;
  // Events may add tasks, empty the list or destroy this timer: walk by index, and hold a task
  // while it fires.
  const engine::Ref<UTimer> self(this);
  std::vector<TaskPtr>& items = timerTasks.items;
  // Each task is an allocation of its own: ask for all of them at once rather than one by one.
  for (const TaskPtr& p : items) __builtin_prefetch(p.get());
  for (size_t i = 0; i < items.size(); ++i) {
    UTimerTask* k = items[i].get();
    if (k->_state == UTimerTask::State::Stopped) continue;
    anyActive = true;
    if (k->_state == UTimerTask::State::Armed) {
      // The delay counts from this first update, not from the call that armed the task. As the
      // comparison below is strict, even a zero delay fires on a later update than this one.
      k->beginTime = t;
      k->_state = UTimerTask::State::Started;
    }
    const float b = k->beginTime;
    if (k->allreadyRepeate == -1) {
      if (t > b + k->delayTime) {
        k->allreadyRepeate = 0;
        const TaskPtr hold = items[i];
        Fire(k->taskEvent, k->taskEventCallBack);
        if (!self) return;
        continue;
      }
    } else if (t > b + k->delayTime + k->repeatTime * static_cast<float>(k->allreadyRepeate + 1)) {
      // Due times are computed from the start, so late updates do not add up. With start 10, delay
      // 1 and interval 0.5 the repeats fall due after 11.5 and 12. One update fires at most one
      // repeat per task, so a long gap is caught up over several updates.
      ++k->allreadyRepeate;
      const TaskPtr hold = items[i];
      Fire(k->repeateEvent, k->repeatEventCallBack);
      if (!self) return;
      if (k->_state != UTimerTask::State::Started) continue;  // stopped or re-armed meanwhile
    }
    // A count of 2 completes in the same update as the second repeat. With a positive interval and
    // a count of 0 or less the first half fails, and the task repeats until stopped.
    if ((k->repeatTime == 0 || k->repeatCount > 0) && k->allreadyRepeate >= k->repeatCount) {
      k->beginTime = 0;
      // Stopped before the event fires, so a completion handler can arm the task again without
      // having that overwritten.
      k->_state = UTimerTask::State::Stopped;
      const TaskPtr hold = items[i];
      Fire(k->completeEvent, k->completeEventCallBack);
      if (!self) return;
    }
  }
  // A handler can only run after anyActive was set, so a task it arms keeps the updates going.
  _timerRuning = anyActive;
}

// ---- stored task list ----

namespace engine {

void FieldCodec<UTimer::TaskList>::Read(UTimer::TaskList& value, const Json& j, FieldReader& reader) {
  if (!j.is_array()) throw std::invalid_argument("expected an array of timer tasks");
  // Filled aside and moved in at the end, so an exception leaves the old list as it was.
  std::vector<UTimer::TaskPtr> list;
  for (const Json& e : j) {
    if (!e.is_object()) throw std::invalid_argument("a timer task must be an object");
    auto task = std::make_shared<UTimer::UTimerTask>();
    for (const auto& [key, v] : e.items()) {
      if (key == "taskName")
        task->taskName = v.is_null() ? std::string() : v.get<std::string>();
      else if (key == "delayTime")
        task->delayTime = v.get<float>();
      else if (key == "repeatTime")
        task->repeatTime = v.get<float>();
      else if (key == "repeatCount")
        task->repeatCount = v.get<int32_t>();
      else if (key == "taskEvent")
        task->taskEvent.SetPersistentCalls(detail::ReadPersistentCalls(v, reader));
      else if (key == "repeateEvent")
        task->repeateEvent.SetPersistentCalls(detail::ReadPersistentCalls(v, reader));
      else if (key == "completeEvent")
        task->completeEvent.SetPersistentCalls(detail::ReadPersistentCalls(v, reader));
      else
        reader.Error("unknown key \"" + key + "\" in a timer task");
    }
    list.push_back(std::move(task));
  }
  value.items = std::move(list);
}

// The copies start out stopped. Names, schedule and persistent calls, the latter passed through
// the map, carry over; script callbacks and progress do not.
void FieldCodec<UTimer::TaskList>::Copy(UTimer::TaskList& to, const UTimer::TaskList& from,
                                        const CloneMap& map) {
  std::vector<UTimer::TaskPtr> list;
  list.reserve(from.items.size());
  for (const auto& f : from.items) {
    auto task = std::make_shared<UTimer::UTimerTask>();
    task->taskName = f->taskName;
    task->delayTime = f->delayTime;
    task->repeatTime = f->repeatTime;
    task->repeatCount = f->repeatCount;
    task->taskEvent.SetPersistentCalls(detail::CopyPersistentCalls(f->taskEvent, map));
    task->repeateEvent.SetPersistentCalls(detail::CopyPersistentCalls(f->repeateEvent, map));
    task->completeEvent.SetPersistentCalls(detail::CopyPersistentCalls(f->completeEvent, map));
    list.push_back(std::move(task));
  }
  to.items = std::move(list);
}

}  // namespace engine
