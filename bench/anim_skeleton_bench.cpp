// One 16 ms loop tick of 300 world skeleton animations bound to one GameLoop, playing looping
// animations with events, beside the same 300 animation states updated and applied from a flat
// loop. The tick allocates nothing once warm (allocs_per_tick). Then a frame of 300 world skeleton
// helpers on one loop with 30 plays, 10 direction changes and 300 current-track queries, beside
// the same state calls with the direction names built beforehand (allocs_per_play).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "anim/skeleton_components.h"
#include "anim/skeleton_helper.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/content/bundle_asset.h"
#include "engine/media/skeleton.h"

// Counts per thread, so allocations on other threads do not show up in the figures. It is not
// reset; the benchmarks take the difference around the work they measure.
thread_local uint64_t g_allocations = 0;

void* operator new(std::size_t n) {
  ++g_allocations;
  // malloc may return null for a size of zero, so at least one byte is requested; a null then
  // means that memory ran out.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The array form counts and allocates by itself and does not forward to the form above, so one
// request adds one to the count.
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
// All the replaced forms of new take memory from malloc, so all the forms of delete must give it
// back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Divisible by three, so each of the three animations in kNames plays on 100 skeletons.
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
// These must match the animation names in kData.
const char* const kNames[] = {"idle", "walk", "hit"};

// Each listener holds the address of its World, so a World must stay where it was built and
// outlive its animations' notices.
struct World {
  engine::Runtime rt;
  GameLoop* loop = nullptr;
  std::vector<Skeleton::SkeletonAnimation*> anims;
  int heard = 0;
  World() {
    engine::Console::SetOutputLevel(0);
    std::string error;
    auto assets = engine::LoadSkeletonAssets(kData, &error);
    // front() needs a non-empty result, so kData has to remain valid for the loader; error is
    // filled but not read.
    auto* asset = static_cast<engine::SkeletonDataAsset*>(assets.front());
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->isLoopEnable = true;
    for (int i = 0; i < kCount; ++i) {
      auto* obj = engine::SceneObject::Create("skeleton");
      // The object is inactive while the component is added and given its asset, so the asset is
      // in place when it is activated. The name, listener and loop are set after that, as the
      // listener needs a->state.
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
    // 200 steps of 16 ms are 3.2 s, which is two full rounds of the longest animation (1.5 s) and
    // six of the shortest (0.5 s), so events and loop ends have occurred before counting starts.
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
  // The average over the timed steps; max keeps the divisor at 1 or more.
  state.counters["allocs_per_tick"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SkeletonTick);

// Does not step the runtime inside the loop, so the bound GameLoop does not move the states as
// well; time advances just by the direct calls.
void BM_SkeletonTick_Baseline(benchmark::State& state) {
  World w;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations;
    for (auto* a : w.anims) {
      // 0.016 s is the same 16 ms tick. Update moves the state's time first, and Apply then poses
      // the skeleton from it.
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

// Four directions, a looping run per direction and a short shot, so queued shots drain.
constexpr const char* kHelperData = R"({"bones": [{"name": "root"}],
  "animations": [
    {"name": "Run", "duration": 1.0}, {"name": "Run_1", "duration": 1.0}, {"name": "Run_2", "duration": 1.0},
    {"name": "Run_3", "duration": 1.0}, {"name": "Run_4", "duration": 1.0}, {"name": "Shoot", "duration": 0.1},
    {"name": "Shoot_1", "duration": 0.1}, {"name": "Shoot_2", "duration": 0.1}]})";
constexpr int kPlays = 30, kTurns = 10;
// One angle inside each range given to the helpers: 10 lies in 315 to 45, which wraps past zero,
// 100 in 45 to 135, 190 in 135 to 225 and 280 in 225 to 315. They stand for directions 1 to 4 in
// that order.
const float kAngles[] = {10, 100, 190, 280};

struct HelperWorld {
  engine::Runtime rt;
  GameLoop* loop = nullptr;
  std::vector<Skeleton::SkeletonRenderHelper*> helpers;
  // Names the baseline plays, made beforehand: [direction - 1].
  std::string shoot[4], run[4];
  int next = 0, turn = 0;
  HelperWorld() {
    engine::Console::SetOutputLevel(0);
    std::string error;
    auto* asset =
        static_cast<engine::SkeletonDataAsset*>(engine::LoadSkeletonAssets(kHelperData, &error).front());
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->isLoopEnable = true;
    for (int i = 0; i < kCount; ++i) {
      auto* obj = engine::SceneObject::Create("unit");
      obj->SetActive(false);
      auto* a = obj->AddComponent<Skeleton::SkeletonAnimation>();
      a->skeletonDataAsset = asset;
      auto* h = obj->AddComponent<Skeleton::SkeletonRenderHelper>();
      h->aniDiretionAngles = {{315, 45, 0}, {45, 135, 90}, {135, 225, 180}, {225, 315, 270}};
      obj->SetActive(true);
      a->BindGameLoop(loop);
      h->PlayLoop("Run");
      helpers.push_back(h);
    }
    for (int d = 1; d <= 4; ++d) {
      run[d - 1] = "Run_" + std::to_string(d);
      // The data has numbered shots for directions 1 and 2 only, so 3 and 4 fall back to the plain
      // "Shoot"; the run exists for all four.
      shoot[d - 1] = d <= 2 ? "Shoot_" + std::to_string(d) : "Shoot";
    }
  }
  // 30 plays a frame over 300 helpers bring the same helper round every 10 frames, or 160 ms. That
  // is longer than the 0.1 s shot, so shots do not pile up in the queue.
  Skeleton::SkeletonRenderHelper* NextPlay() { return helpers[static_cast<size_t>(next++ % kCount)]; }
  // 7 and 300 share no factor, so 300 turns in a row pick each helper once. turn is advanced by
  // the caller and not here, because the same value also selects the angle.
  Skeleton::SkeletonRenderHelper* NextTurn() { return helpers[static_cast<size_t>((turn * 7) % kCount)]; }
};

template <class Frame>
void RunHelperFrames(benchmark::State& state, [[maybe_unused]] HelperWorld& w, Frame frame) {
  for (int i = 0; i < 200; ++i) frame();  // every pool, queue and name at its size
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations;
    frame();
    allocations += g_allocations - before;
  }
  // Divides by frames times plays, but the count covers the whole frame, including turns, queries
  // and the step.
  state.counters["allocs_per_play"] =
      benchmark::Counter(static_cast<double>(allocations) /
                         static_cast<double>(std::max<int64_t>(1, state.iterations()) * kPlays));
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SkeletonHelperPlay(benchmark::State& state) {
  HelperWorld w;
  int found = 0;
  RunHelperFrames(state, w, [&] {
    for (int i = 0; i < kPlays; ++i) w.NextPlay()->Play("Shoot");
    // turn goes up after both uses, so the helper and its angle come from the same turn.
    for (int i = 0; i < kTurns; ++i, ++w.turn) w.NextTurn()->UpdateDirectionByAngle(kAngles[w.turn % 4]);
    for (auto* h : w.helpers) found += h->GetCurrentTrackEntry() != nullptr;
    w.rt.Step(16);
  });
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SkeletonHelperPlay);

void BM_SkeletonHelperPlay_Baseline(benchmark::State& state) {
  HelperWorld w;
  int found = 0;
  RunHelperFrames(state, w, [&] {
    for (int i = 0; i < kPlays; ++i) {
      auto* h = w.NextPlay();
      auto* s = h->Animation()->state.get();
      // Clears the run from track 0, then queues the shot on track 1 without looping. Setting the
      // type to NONE tells the turn code below that this helper has no run to restart.
      s->ClearTrack(0);
      // Directions count from 1 and the names from 0, so _curDirection must be 1 to 4 here.
      s->AddAnimation(1, w.shoot[static_cast<size_t>(h->_curDirection - 1)], false, 0, false, false);
      h->_curAniType = Skeleton::SkeletonHelper::AnimationType::NONE;
    }
    for (int i = 0; i < kTurns; ++i, ++w.turn) {
      auto* h = w.NextTurn();
      // Gives the direction that kAngles holds for the same turn: turn 5 gives 5 % 4 + 1 = 2, and
      // kAngles[1] is 100, inside the second range.
      const int d = w.turn % 4 + 1;
      if (d == h->_curDirection) continue;
      h->_curDirection = d;
      // The new direction is stored before this test, so a helper without a running loop still
      // uses it for the name of its next shot.
      if (h->_curAniType != Skeleton::SkeletonHelper::AnimationType::LOOP) continue;
      h->Animation()->state->SetAnimation(0, w.run[static_cast<size_t>(d - 1)], true, false);
    }
    for (auto* h : w.helpers) found += h->Animation()->state->GetCurrentTrack() != nullptr;
    w.rt.Step(16);
  });
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SkeletonHelperPlay_Baseline);

}  // namespace
