// Per-frame cost of ticking 10,000 loop children and of dispatching 10,000 per-frame hooks, each
// beside a raw loop of virtual calls over the same objects.
#include <benchmark/benchmark.h>

#include "core/game_loop.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"

// Named namespace: in an anonymous one the compiler would know every override and inline the
// baselines' virtual calls away.
namespace loop_bench {

// Its update does nothing but count, so the timings show the cost of reaching a child, not of work
// done in it.
class EmptyChild : public GameLoopChild {
 public:
  int ticks = 0;
  void LoopUpdate(int, int, float, float) override { ++ticks; }
};

class Counter : public engine::Component {
 public:
  int frames = 0;
  // Public because OnUpdate is protected and the baseline could not call it from outside. Both
  // raise the same counter, so the two benchmarks do equal work per component.
  virtual void Touch() { ++frames; }  // the baseline's virtual call

 protected:
  void OnUpdate() override { ++frames; }
};

}  // namespace loop_bench

namespace {

using loop_bench::Counter;
using loop_bench::EmptyChild;
constexpr int kCount = 10000;

// `rt` is declared first so that it exists before the constructor creates scene objects. The
// pointers held here are plain and are not deleted by this struct.
struct LoopWorld {
  engine::Runtime rt;
  GameLoop* loop;
  std::vector<EmptyChild*> children;
  LoopWorld() {
    engine::Console::SetOutputLevel(0);
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->SetLoopCallBack([](int step, int) { return step; });
    for (int i = 0; i < kCount; ++i) {
      auto* c = engine::SceneObject::Create("child")->AddComponent<EmptyChild>();
      c->BindGameLoop(loop);
      children.push_back(c);
    }
    // Two frames run before timing, so first-frame work of the new objects stays out of the
    // measurement.
    rt.Step(16);
    rt.Step(16);
  }
};

void BM_LoopTick(benchmark::State& state) {
  LoopWorld w;
  // Each iteration is a whole runtime frame of 1 ms, so its other frame work is timed too. Items
  // are counted per child, 10,000 a frame.
  for (auto _ : state) w.rt.Step(1);
  benchmark::DoNotOptimize(w.children[0]->ticks);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoopTick);

void BM_LoopTick_Baseline(benchmark::State& state) {
  LoopWorld w;
  std::vector<GameLoopChild*> raw(w.children.begin(), w.children.end());
  int t = 0;
  for (auto _ : state) {
    ++t;
    // The runtime is not stepped here. `t` stands in for the clock: at t = 250 the last argument
    // is 0.25.
    for (GameLoopChild* c : raw) c->LoopUpdate(1, t, 0.001f, t * 0.001f);
    // Makes the counter writes count as observed, so the compiler cannot fold several passes into
    // one.
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(w.children[0]->ticks);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoopTick_Baseline);

struct HookWorld {
  engine::Runtime rt;
  std::vector<Counter*> components;
  HookWorld() {
    engine::Console::SetOutputLevel(0);
    for (int i = 0; i < kCount; ++i)
      components.push_back(engine::SceneObject::Create("c")->AddComponent<Counter>());
    rt.Step(16);
  }
};

void BM_HookDispatch(benchmark::State& state) {
  HookWorld w;
  for (auto _ : state) w.rt.Step(1);
  benchmark::DoNotOptimize(w.components[0]->frames);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_HookDispatch);

void BM_HookDispatch_Baseline(benchmark::State& state) {
  HookWorld w;
  for (auto _ : state) {
    // With no Step in this loop, OnUpdate stays out of the timing and only Touch raises the
    // counters.
    for (Counter* c : w.components) c->Touch();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(w.components[0]->frames);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_HookDispatch_Baseline);

}  // namespace
