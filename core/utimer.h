#pragma once
// Timers: named tasks on a scene object, each firing a task event after a delay, repeat events at
// an interval and a complete event. Counts in the bound loop's seconds clock, or while unbound in
// real time from its own per-frame hook. At most one per object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/game_loop.h"
#include "engine/scene/designer_event.h"

class UTimer : public GameLoopChild {
 public:
  using Action = std::function<void()>;

  class UTimerTask {
   public:
    enum class State : uint8_t { Stopped, Armed, Started };

    // The schedule comes first, so that an update reads one cache line per task.
    float delayTime = 0;
    float repeatTime = 0;  // 0: every update
    int32_t repeatCount = 0;
    // -1 armed, 0 stopped, else the clock time of the start. The state is kept apart, so a start
    // at clock time 0 still runs.
    float beginTime = 0;
    int32_t allreadyRepeate = -1;  // -1 before the task event, then the repeats fired

   private:
    friend class UTimer;
    State _state = State::Stopped;

   public:
    std::string taskName;
    engine::DesignerEvent<> taskEvent;
    engine::DesignerEvent<> repeateEvent;
    engine::DesignerEvent<> completeEvent;
    Action taskEventCallBack;
    Action repeatEventCallBack;
    Action completeEventCallBack;

    State state() const { return _state; }
    void Arm() {
      beginTime = -1;
      allreadyRepeate = -1;
      _state = State::Armed;
    }
    void Stop() {
      beginTime = 0;
      allreadyRepeate = -1;
      _state = State::Stopped;
    }
    // Writing beginTime directly: -1 arms, 0 stops, any other value is a start at that time.
    void SetBeginTime(float t) {
      beginTime = t;
      _state = t == -1 ? State::Armed : t == 0 ? State::Stopped : State::Started;
    }
  };
  using TaskPtr = std::shared_ptr<UTimerTask>;
  // Stored as a list of task records.
  struct TaskList {
    std::vector<TaskPtr> items;
  };

  bool autoBegin = false;
  TaskList timerTasks;
  bool _timerRuning = false;

  const std::vector<TaskPtr>& tasks() const { return timerTasks.items; }
  void set_tasks(std::vector<TaskPtr> tasks);

  // Names the nameless tasks "Task_<position>" and arms every task.
  void Begin();
  // Re-arms the named task; nothing for a name no task has.
  void RunTask(const std::string& taskName);
  // Sets up the named task (made when missing; "" names it "Task_<count + 1>"): its times,
  // negative ones raised to 0, its count, its three events' run-time listeners replaced by the
  // given actions (persistent calls stay); then arms it.
  TaskPtr RunTask(const std::string& taskName, float delayTime, float repeatTime = 0, int32_t repeatCount = 0,
                  Action taskAction = nullptr, Action repeatAction = nullptr,
                  Action completeAction = nullptr);
  void StopTask(const std::string& taskName);
  void StopAllTask();
  void SetTaskEvent(const std::string& taskName, Action taskEventCallBack, Action repeatEventCallBack,
                    Action completeEventCallBack);
  // Plays a sound through the audio service; a target for designer events.
  void PlaySound(const std::string& soundName);
  // The task of that exact name, or none.
  UTimerTask* FindTask(const std::string& taskName) const;

  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;
  // One update with clock time t (seconds).
  void UpdateTimer(float t);

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override { timerTasks.items.clear(); }
};

using UTimerTask = UTimer::UTimerTask;

namespace engine {

// Template JSON of the task list: [{"taskName": "...", "delayTime": 1, "repeatTime": 0,
// "repeatCount": 0, "taskEvent": [<call>...], "repeateEvent": [...], "completeEvent": [...]}, ...];
// every key is optional.
template <>
struct FieldCodec<UTimer::TaskList> {
  static constexpr FieldKind kind = FieldKind::List;
  static void Read(UTimer::TaskList& value, const Json& j, FieldReader& reader);
  static void Copy(UTimer::TaskList& to, const UTimer::TaskList& from, const CloneMap& map);
};

}  // namespace engine
