// Per-frame cost of 300 timers with three endless tasks each (repeat every 0.1 s) on one loop,
// beside plain objects behind a virtual call doing the same schedule arithmetic and actions.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "core/utimer.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"

// Named namespace: in an anonymous one the compiler would know every override and inline the
// baseline's virtual calls away.
namespace timer_bench {

// Compares one 16 ms frame of running timers with the same schedule worked out by PlainTimer. Each
// Task carries its own state: Update() stamps the start, runs taskAction once the delay is over,
// then repeatAction at each due time, and completeAction when a limit is reached. The repeat
// actions only raise a captured counter, so the schedule checks dominate the work.
struct Task {
  float delayTime = 0, repeatTime = 0.1f;
  // 0 together with a non-zero repeatTime means no end.
  int32_t repeatCount = 0;
  // -1 is not started and 0 is finished, so the clock must not be 0 when a task starts.
  float beginTime = -1;
  int32_t allreadyRepeate = -1;
  std::function<void()> taskAction, repeatAction, completeAction;
};

class PlainTimer {
 public:
  virtual ~PlainTimer() = default;
  std::vector<Task> tasks;
  virtual void Update(float t) {
    for (Task& k : tasks) {
      if (k.beginTime == 0) continue;
      if (k.beginTime == -1) k.beginTime = t;
      const float b = k.beginTime;
      if (k.allreadyRepeate == -1) {
        if (t > b + k.delayTime) {
          k.allreadyRepeate = 0;
          if (k.taskAction) k.taskAction();
          continue;
        }
      } else if (t > b + k.delayTime + k.repeatTime * static_cast<float>(k.allreadyRepeate + 1)) {
        // Due times count from the start, not from the last repeat, so late frames do not add up;
        // at most one repeat runs per call. A task started at 0.016 is due at 0.116 and 0.216, so
        // 16 ms frames fire it at about 0.128 and 0.224.
        ++k.allreadyRepeate;
        if (k.repeatAction) k.repeatAction();
      }
      if ((k.repeatTime == 0 || k.repeatCount > 0) && k.allreadyRepeate >= k.repeatCount) {
        // Marked finished before the callback, so the next Update skips the task.
        k.beginTime = 0;
        if (k.completeAction) k.completeAction();
      }
    }
  }
};

}  // namespace timer_bench

namespace {

constexpr int kTimers = 300;
constexpr int kTasks = 3;

void BM_TimerUpdate(benchmark::State& state) {
  engine::Runtime rt;
  engine::Console::SetOutputLevel(0);
  GameLoop* loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
  loop->SetLoopCallBack([](int step, int) { return step; });
  int64_t repeats = 0;
  for (int i = 0; i < kTimers; ++i) {
    auto* t = engine::SceneObject::Create("timer")->AddComponent<UTimer>();
    t->BindGameLoop(loop);
    for (int k = 0; k < kTasks; ++k)
      t->RunTask("task" + std::to_string(k), 0, 0.1f, 0, nullptr, [&repeats] { ++repeats; });
  }
  // Two frames pass untimed, so the timers' first frames stay out of the measurement.
  rt.Step(16);
  rt.Step(16);
  for (auto _ : state) rt.Step(16);
  benchmark::DoNotOptimize(repeats);
  state.SetItemsProcessed(state.iterations() * kTimers * kTasks);
}
BENCHMARK(BM_TimerUpdate);

void BM_TimerUpdate_Baseline(benchmark::State& state) {
  std::vector<std::unique_ptr<timer_bench::PlainTimer>> timers;
  int64_t repeats = 0;
  for (int i = 0; i < kTimers; ++i) {
    auto t = std::make_unique<timer_bench::PlainTimer>();
    for (int k = 0; k < kTasks; ++k) {
      timer_bench::Task task;
      task.repeatAction = [&repeats] { ++repeats; };
      t->tasks.push_back(std::move(task));
    }
    timers.push_back(std::move(t));
  }
  std::vector<timer_bench::PlainTimer*> raw;
  for (auto& t : timers) raw.push_back(t.get());
  float clock = 0;
  for (auto _ : state) {
    // Advanced before Update, so the first start time is 0.016 and not 0, the finished mark.
    clock += 0.016f;
    for (timer_bench::PlainTimer* t : raw) t->Update(clock);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(repeats);
  state.SetItemsProcessed(state.iterations() * kTimers * kTasks);
}
BENCHMARK(BM_TimerUpdate_Baseline);

}  // namespace
