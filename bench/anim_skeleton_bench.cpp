// One 16 ms loop tick of 300 world skeleton animations bound to one GameLoop, playing looping
// animations with events, beside the same 300 animation states updated and applied from a flat
// loop. The tick allocates nothing once warm (allocs_per_tick).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "anim/skeleton_components.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/content/bundle_asset.h"
#include "engine/media/skeleton.h"

thread_local uint64_t g_allocations = 0;

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kCount = 300;

// Three looping animations of 0.5 to 1.5 s with four events each.
constexpr const char* kData = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "animations": [
    {"name": "idle", "duration": 1.5, "events": [{"name": "a", "time": 0.1}, {"name": "b", "time": 0.5},
                                                 {"name": "c", "time": 0.9}, {"name": "d", "time": 1.3}]},
    {"name": "walk", "duration": 0.5, "events": [{"name": "a", "time": 0.1}, {"name": "b", "time": 0.2},
                                                 {"name": "c", "time": 0.3}, {"name": "d", "time": 0.4}]},
    {"name": "hit", "duration": 1.0, "events": [{"name": "a", "time": 0.2}, {"name": "b", "time": 0.4},
                                                {"name": "c", "time": 0.6}, {"name": "d", "time": 0.8}]}]})";
const char* const kNames[] = {"idle", "walk", "hit"};

struct World {
  engine::Runtime rt;
  GameLoop* loop = nullptr;
  std::vector<Skeleton::SkeletonAnimation*> anims;
  int heard = 0;
  World() {
    engine::Console::SetOutputLevel(0);
    std::string error;
    auto assets = engine::LoadSkeletonAssets(kData, &error);
    auto* asset = static_cast<engine::SkeletonDataAsset*>(assets.front());
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->isLoopEnable = true;
    for (int i = 0; i < kCount; ++i) {
      auto* obj = engine::SceneObject::Create("skeleton");
      obj->SetActive(false);
      auto* a = obj->AddComponent<Skeleton::SkeletonAnimation>();
      a->skeletonDataAsset = asset;
      obj->SetActive(true);
      a->isLoop = true;
      a->set_AnimationName(kNames[i % 3]);
      a->state->listener = [this](engine::TrackEntry&, engine::AnimationState::Notice,
                                  const engine::SkeletonEvent*) { ++heard; };
      a->BindGameLoop(loop);
      anims.push_back(a);
    }
    for (int i = 0; i < 200; ++i) rt.Step(16);  // every pool and queue at its size
  }
};

void BM_SkeletonTick(benchmark::State& state) {
  World w;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations;
    w.rt.Step(16);
    allocations += g_allocations - before;
  }
  benchmark::DoNotOptimize(w.heard);
  state.counters["allocs_per_tick"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SkeletonTick);

void BM_SkeletonTick_Baseline(benchmark::State& state) {
  World w;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations;
    for (auto* a : w.anims) {
      a->state->Update(0.016f);
      a->state->Apply(*a->skeleton);
    }
    benchmark::ClobberMemory();
    allocations += g_allocations - before;
  }
  benchmark::DoNotOptimize(w.heard);
  state.counters["allocs_per_tick"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SkeletonTick_Baseline);

}  // namespace
