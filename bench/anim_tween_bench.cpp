// Easing look-ups by name beside a plain hash map find of the same texts; a frame of 1,000
// tweens beside the same mapping, ease and lerp over a flat array with one virtual call each;
// tweens moving, scaling and fading real objects beside the same writes from a flat loop; and
// tweens made and completed at a steady rate beside an empty component at the same rate; and a
// tween player playing every entry from stored calls beside the same tweens made by direct calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/ease.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "anim/tween_player.h"
#include "bench/alloc_counter.h"
#include "core/game_loop.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"

// Named namespace: in an anonymous one the compiler would know every override and inline the
// baseline's virtual calls away.
namespace anim_tween_bench {

constexpr int kLookups = 1000000;
constexpr int kTweens = 1000;
// 600 frames of 16 ms make 9.6 s per iteration, which must stay under the 20 s of the shortest
// Once tween in SecondsOf; past that, Once tweens would complete and later frames would have less
// to do.
constexpr int kFrames = 600;

// The 45 names and a tenth of misses, in a fixed shuffled order.
std::vector<std::string> LookupTexts() {
  size_t n = 0;
  const UAnimation::EaseEntry* e = UAnimation::EaseFuncEntries(n);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    // Indices ending in 9 give the misses: 9 takes the first text, 19 the second, 29 the first
    // again. The others step through the entries by 7, so indices 0, 1, 2 give entries 0, 7, 14;
    // with 45 entries, which share no factor with 7, the stride reaches all of them.
    if (i % 10 == 9)
      texts.push_back(i % 20 == 9 ? "easeinquad" : "EaseInSine");
    else
      texts.push_back(e[(i * 7) % n].name);
  }
  return texts;
}

class FloatAction {
 public:
  virtual ~FloatAction() = default;
  virtual void Update(float transTime, float realTime) = 0;
};
// Writes a linear blend of from and to through out, which must be set before Update and whose
// target must outlive it. t is not clamped, so an ease that overshoots passes the end: from 0, to
// 10 and t 1.1 write 11.
class WriteFloat : public FloatAction {
 public:
  float from = 0, to = 1;
  float* out = nullptr;
  void Update(float t, float) override { *out = from + (to - from) * t; }
};

// State of one tween in the flat loop. mode follows ModeOf: 1 loops, 2 goes back and forth, and 0
// holds at the end. action is borrowed from a separate vector, so that vector must not reallocate
// while these are in use.
struct FlatTween {
  int mode;
  float seconds, time;
  UAnimation::EaseFunction::Fn ease;
  FloatAction* action;
  float events[2];
  bool fired[2];
};

}  // namespace anim_tween_bench

namespace {

using namespace anim_tween_bench;

void BM_EaseLookup(benchmark::State& state) {
  const std::vector<std::string> texts = LookupTexts();
  // One call ahead of the timed loop keeps any first-use cost of the look-up out of the
  // measurement.
  UAnimation::EaseFunc::GetFunction("");
  float sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      const UAnimation::EaseFunction& f = UAnimation::EaseFunc::GetFunction(texts[i % texts.size()]);
      // Keeps the compiler from dropping a look-up whose result nothing else reads.
      benchmark::DoNotOptimize(f);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_EaseLookup)->Unit(benchmark::kMillisecond);

void BM_EaseLookup_Baseline(benchmark::State& state) {
  const std::vector<std::string> texts = LookupTexts();
  std::unordered_map<std::string, UAnimation::EaseFunction::Fn> table;
  size_t n = 0;
  const UAnimation::EaseEntry* e = UAnimation::EaseFuncEntries(n);
  for (size_t i = 0; i < n; ++i) table.emplace(e[i].name, e[i].fn);
  const UAnimation::EaseFunction::Fn linear = &UAnimation::EaseFunc::EaseLinear;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      auto it = table.find(texts[i % texts.size()]);
      UAnimation::EaseFunction::Fn f = it == table.end() ? linear : it->second;
      benchmark::DoNotOptimize(f);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_EaseLookup_Baseline)->Unit(benchmark::kMillisecond);

// Mode, duration and ease of tween i: a third each Once (long enough not to complete), Loop and
// PingPong.
int ModeOf(int i) { return i % 3; }
// Once tweens last 20 to 26 s, the others 0.5 to 0.9 s: i = 3 is Once with 23 s, i = 1 loops with
// 0.6 s, so Loop and PingPong tweens wrap many times in the 9.6 s of an iteration.
float SecondsOf(int i) {
  return ModeOf(i) == 0 ? 20.0f + static_cast<float>(i % 7) : 0.5f + 0.1f * static_cast<float>(i % 5);
}
// Four eases against three modes repeat only every 12 tweens, so each mode is paired with each
// ease.
UAnimation::EaseFunction::Fn EaseOf(int i) {
  switch (i % 4) {
    case 0:
      return &UAnimation::EaseFunc::EaseOutQuad;
    case 1:
      return &UAnimation::EaseFunc::EaseInOutCubic;
    case 2:
      return &UAnimation::EaseFunc::EaseOutBack;
    default:
      return &UAnimation::EaseFunc::EaseInSin;
  }
}

// Times whole runtime steps over 1,000 tweens that each write one float and carry two events.
// Creation and Go stay outside the timed part; the step itself, with whatever else the runtime
// does in it, is inside.
void BM_TweenStep(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt;
  // Sized once, because every tween's setter keeps a pointer to its element; growing the vector
  // later would leave those pointers dangling.
  std::vector<float> out(kTweens);
  std::vector<UAnimation::Tween*> tweens;
  int fired = 0;
  for (int i = 0; i < kTweens; ++i) {
    auto* t = UAnimation::Tween::Make(engine::SceneObject::Create("t"));
    UAnimation::TweenExt::ValueTo(t, 0, 10, [p = &out[i]](float v) { *p = v; });
    t->Mode(static_cast<UAnimation::TweenMode>(ModeOf(i)))->Duration(SecondsOf(i))->Ease(EaseOf(i));
    t->AddEvent(0.2f, [&fired] { ++fired; })->AddEvent(3.5f, [&fired] { ++fired; });
    tweens.push_back(t);
  }
  // A first step before timing takes the start-up work of the newly made objects out of the
  // measured frames.
  rt.Step(16);
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto* t : tweens) t->Go();
    state.ResumeTiming();
    const uint64_t before = bench_alloc::ThreadCount();
    for (int f = 0; f < kFrames; ++f) rt.Step(16);
    allocations += bench_alloc::ThreadCount() - before;
    frames += kFrames;
  }
  benchmark::DoNotOptimize(out.data());
  benchmark::DoNotOptimize(fired);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.SetItemsProcessed(state.iterations() * kFrames * kTweens);
}
BENCHMARK(BM_TweenStep)->Unit(benchmark::kMillisecond);

// Does the arithmetic of a tween step by hand: advance time, map it by mode, ease it, write
// through one virtual call and test two events. No runtime is stepped, so the gap to BM_TweenStep
// includes what the engine adds as well as the tween component.
void BM_TweenStep_Baseline(benchmark::State& state) {
  std::vector<float> out(kTweens);
  std::vector<WriteFloat> actions(kTweens);
  std::vector<FlatTween> tweens(kTweens);
  int fired = 0;
  for (int i = 0; i < kTweens; ++i) {
    actions[i].to = 10;
    actions[i].out = &out[i];
    tweens[i] = {ModeOf(i), SecondsOf(i), 0, EaseOf(i), &actions[i], {0.2f, 3.5f}, {false, false}};
  }
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    for (FlatTween& t : tweens) t.time = 0;
    const uint64_t before = bench_alloc::ThreadCount();
    for (int f = 0; f < kFrames; ++f) {
      // A frame delta under a cap of 0.03 s; 16 ms is below it, so each frame adds 0.016.
      const float delta = std::min(0.016f, 0.03f);
      for (FlatTween& t : tweens) {
        const float from = t.time;
        t.time = from + delta;
        const float n = t.time / t.seconds;
        float m;
        if (t.mode == 1) {
          // Loop keeps the fraction of the elapsed runs: n = 2.25 gives 0.25.
          m = n - std::floor(n);
        } else if (t.mode == 2) {
          // PingPong folds a period of two runs into up and down: n = 1.25 leaves r = 1.25 and m =
          // 0.75, on the way back; n = 2.5 leaves r = 0.5 and m = 0.5, going up again.
          const float r = n - 2 * std::floor(n / 2);
          m = 1 - std::fabs(r - 1);
        } else {
          m = std::clamp(n, 0.0f, 1.0f);
        }
        t.action->Update(t.ease(m), n);
        // The window includes both ends, and this frame's end is the next frame's start, so an
        // event exactly on the boundary matches twice; the fired flag lets it count once.
        for (int e = 0; e < 2; ++e)
          if (!t.fired[e] && t.events[e] >= from && t.events[e] <= t.time) {
            t.fired[e] = true;
            ++fired;
          }
      }
    }
    allocations += bench_alloc::ThreadCount() - before;
    frames += kFrames;
  }
  benchmark::DoNotOptimize(out.data());
  benchmark::DoNotOptimize(fired);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.SetItemsProcessed(state.iterations() * kFrames * kTweens);
}
BENCHMARK(BM_TweenStep_Baseline)->Unit(benchmark::kMillisecond);

// The allocations made on this thread so far.
uint64_t Allocations() { return bench_alloc::ThreadCount(); }

// One mode per tween of the flat loops: Once (long, never completes), Loop, PingPong.
float Mapped(int mode, float n) {
  if (mode == 1) return n - std::floor(n);
  if (mode == 2) {
    const float r = n - 2 * std::floor(n / 2);
    return 1 - std::fabs(r - 1);
  }
  // Once holds at 1 after its duration, so n = 1.4 still gives 1.
  return std::clamp(n, 0.0f, 1.0f);
}

struct Target {
  engine::SceneObject* obj;
  engine::UIImage* image;
};

std::vector<Target> MakeTargets() {
  std::vector<Target> targets;
  for (int i = 0; i < kTweens; ++i) {
    engine::SceneObject* o = engine::SceneObject::Create("t");
    targets.push_back({o, o->AddComponent<engine::UIImage>()});
  }
  return targets;
}

// range(0): unbound; range(1): bound to one game loop.
void BM_TweenActions(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt;
  GameLoop* loop = nullptr;
  // The argument registered with Arg selects the case: 0 leaves loop null and the tweens unbound,
  // 1 makes a loop and binds all of them to it.
  if (state.range(0)) {
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->SetLoopCallBack([](int d, int) { return d; });
  }
  std::vector<Target> targets = MakeTargets();
  std::vector<UAnimation::Tween*> tweens;
  int fired = 0;
  for (int i = 0; i < kTweens; ++i) {
    auto* t = UAnimation::Tween::Make(targets[i].obj);
    UAnimation::TweenExt::MoveTo(t, {0, 0, 0}, {10, 5, 0});
    UAnimation::TweenExt::ScaleTo(t, {1, 1, 1}, {2, 2, 2});
    UAnimation::TweenExt::AlphaTo(t, 0, 1);
    t->Mode(static_cast<UAnimation::TweenMode>(ModeOf(i)))->Duration(SecondsOf(i))->Ease(EaseOf(i));
    t->AddEvent(0.2f, [&fired] { ++fired; })->AddEvent(3.5f, [&fired] { ++fired; });
    if (loop) t->set_loop(loop);
    tweens.push_back(t);
  }
  rt.Step(16);
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto* t : tweens) t->Go();
    state.ResumeTiming();
    const uint64_t before = Allocations();
    for (int f = 0; f < kFrames; ++f) rt.Step(16);
    allocations += Allocations() - before;
    frames += kFrames;
  }
  benchmark::DoNotOptimize(fired);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.SetItemsProcessed(state.iterations() * kFrames * kTweens);
}
BENCHMARK(BM_TweenActions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Runs the same runtime with the same targets, and the same loop when the argument is 1, so engine
// overhead is in both timings and the difference is the tween component against a flat loop.
void BM_TweenActions_Baseline(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt;
  if (state.range(0)) {
    auto* loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->SetLoopCallBack([](int d, int) { return d; });
  }
  std::vector<Target> targets = MakeTargets();
  struct Flat {
    int mode;
    float seconds, time;
    UAnimation::EaseFunction::Fn ease;
    float events[2];
    bool fired[2];
  };
  std::vector<Flat> tweens(kTweens);
  for (int i = 0; i < kTweens; ++i)
    tweens[i] = {ModeOf(i), SecondsOf(i), 0, EaseOf(i), {0.2f, 3.5f}, {false, false}};
  int fired = 0;
  rt.Step(16);
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    for (Flat& t : tweens) t.time = 0;
    const uint64_t before = Allocations();
    for (int f = 0; f < kFrames; ++f) {
      rt.Step(16);
      for (int i = 0; i < kTweens; ++i) {
        Flat& t = tweens[i];
        const float from = t.time;
        // Must equal the 16 ms given to Step, or the flat tweens would run at another speed than
        // the measured ones.
        t.time = from + 0.016f;
        const float n = t.time / t.seconds;
        const float e = t.ease(Mapped(t.mode, n));
        engine::Transform* tr = targets[i].obj->transform();
        // MoveTo from zero to (10, 5, 0) reduces to a product, and ScaleTo from 1 to 2 becomes 1 +
        // e: e = 0.5 gives position (5, 2.5, 0) and scale 1.5.
        tr->set_localPosition({10 * e, 5 * e, 0});
        tr->set_localScale({1 + e, 1 + e, 1 + e});
        // The colour is read, changed and written back so that only alpha moves and the other
        // channels keep their values.
        engine::Color c = targets[i].image->color();
        c.a = e;
        targets[i].image->set_color(c);
        for (int k = 0; k < 2; ++k)
          if (!t.fired[k] && t.events[k] >= from && t.events[k] <= t.time) {
            t.fired[k] = true;
            ++fired;
          }
      }
    }
    allocations += Allocations() - before;
    frames += kFrames;
  }
  benchmark::DoNotOptimize(fired);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.SetItemsProcessed(state.iterations() * kFrames * kTweens);
}
BENCHMARK(BM_TweenActions_Baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kChurnPerFrame = 50;
constexpr int kChurnFrames = 1200;

// 50 new 0.8 s Once tweens a frame, each moving its object; about 2,400 live at once.
void BM_TweenChurn(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  for (auto _ : state) {
    state.PauseTiming();
    {
      engine::Runtime rt;
      std::vector<engine::SceneObject*> objs;
      // 3,000 objects serve 50 per frame, so one comes round again after 60 frames or 0.96 s, when
      // its 0.8 s tween has run its time; a much smaller set would put two live tweens on one
      // object.
      for (int i = 0; i < kChurnPerFrame * 60; ++i) objs.push_back(engine::SceneObject::Create("c"));
      rt.Step(16);
      state.ResumeTiming();
      size_t next = 0;
      for (int f = 0; f < kChurnFrames; ++f) {
        for (int k = 0; k < kChurnPerFrame; ++k) {
          auto* t = UAnimation::Tween::Make(objs[next++ % objs.size()]);
          UAnimation::TweenExt::MoveTo(t, {0, 0, 0}, {10, 0, 0})->Duration(0.8f)->Go();
        }
        rt.Step(16);
      }
      // Timing stops before the closing brace, so the runtime's destruction is not measured; the
      // resume after it leaves the timer running, as the pause at the top of the next iteration
      // expects.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChurnFrames * kChurnPerFrame);
}
BENCHMARK(BM_TweenChurn)->Unit(benchmark::kMillisecond);

// An empty component per tween, added and destroyed at the same rate, with the same writes.
class ChurnProbe : public engine::Component {
 public:
  float time = 0;

 protected:
  void OnUpdate() override;
};
void ChurnProbe::OnUpdate() {
  time += 0.016f;
  // Capped at 1, so the last update writes the end position exactly even when time steps past 0.8
  // s.
  const float n = std::min(time / 0.8f, 1.0f);
  transform()->set_localPosition({10 * n, 0, 0});
  // Destroys the component and not its object, which AddComponent uses again later.
  if (time >= 0.8f) engine::Destroy(this);
}

void BM_TweenChurn_Baseline(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  for (auto _ : state) {
    state.PauseTiming();
    {
      engine::Runtime rt;
      std::vector<engine::SceneObject*> objs;
      for (int i = 0; i < kChurnPerFrame * 60; ++i) objs.push_back(engine::SceneObject::Create("c"));
      rt.Step(16);
      state.ResumeTiming();
      size_t next = 0;
      for (int f = 0; f < kChurnFrames; ++f) {
        for (int k = 0; k < kChurnPerFrame; ++k) objs[next++ % objs.size()]->AddComponent<ChurnProbe>();
        rt.Step(16);
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChurnFrames * kChurnPerFrame);
}
BENCHMARK(BM_TweenChurn_Baseline)->Unit(benchmark::kMillisecond);

constexpr int kPlayerEntries = 200;

// A stored call of one Vector3 or float parameter.
TweenPlayerInternal::TweenFunc StoredCall(const char* name, const char* type, std::string json) {
  TweenPlayerInternal::FuncParam p;
  p._typename = type;
  p._json = std::move(json);
  // The parameter is built in code and not loaded, so the hook that follows deserialization is
  // called by hand, after both fields it may read are set.
  p.OnAfterDeserialize();
  TweenPlayerInternal::TweenFunc f;
  f._funcName = name;
  f._params.push_back(std::move(p));
  return f;
}
std::shared_ptr<TweenPlayerInternal::TweenActionSerialized> StoredRecord(
    const char* type, std::vector<TweenPlayerInternal::TweenFunc> calls) {
  auto r = std::make_shared<TweenPlayerInternal::TweenActionSerialized>();
  r->_typename = type;
  r->_funcs = std::move(calls);
  return r;
}

constexpr const char* kV3 = "engine.Vector3, VelqoEngine";
constexpr const char* kF = "float32, VelqoCore";

// 200 entries, each with a preset of three action records of two calls and two records of its own;
// every play resolves the types and methods by name.
void BM_TweenPlayerPlayAll(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt;
  UAnimation::TweenSerialized data;
  data._duration = 1;
  data._actions = {
      StoredRecord("UAnimation.MoveTo, VelqoGame", {StoredCall("From", kV3, R"({"x": 0, "y": 0, "z": 0})"),
                                                    StoredCall("To", kV3, R"({"x": 0, "y": 100, "z": 0})")}),
      StoredRecord("UAnimation.ScaleTo, VelqoGame", {StoredCall("From", kV3, R"({"x": 1, "y": 1, "z": 1})"),
                                                     StoredCall("To", kV3, R"({"x": 2, "y": 2, "z": 2})")}),
      StoredRecord("UAnimation.RotateTo, VelqoGame",
                   {StoredCall("From", kV3, R"({"x": 0, "y": 0, "z": 0})"),
                    StoredCall("To", kV3, R"({"x": 0, "y": 0, "z": 90})")})};
  // One preset object is shared by all 200 entries, each of which adds its own two records.
  UAnimation::TweenDataObject* preset = UAnimation::TweenDataObject::Create(std::move(data));
  TweenPlayer* player = engine::SceneObject::Create("player")->AddComponent<TweenPlayer>();
  for (int i = 0; i < kPlayerEntries; ++i) {
    auto e = std::make_shared<TweenPlayerInternal>();
    e->_target = engine::Ref<engine::SceneObject>(engine::SceneObject::Create("t"));
    e->_tweenInheritedData = engine::Ref<UAnimation::TweenDataObject>(preset);
    // With the preset's six calls, these four make ten stored calls per entry, or 2,000 for one
    // PlayAll.
    e->AddAction(StoredRecord("UAnimation.MoveTo, VelqoGame",
                              {StoredCall("ToX", kF, "5"), StoredCall("EaseOnly", kF, "0")}));
    e->AddAction(StoredRecord("UAnimation.ScaleTo, VelqoGame",
                              {StoredCall("From", kV3, R"({"x": 1, "y": 1, "z": 1})"),
                               StoredCall("To", kV3, R"({"x": 3, "y": 3, "z": 3})")}));
    player->_tweenPlayerList.push_back(e);
  }
  rt.Step(16);
  for (auto _ : state) {
    player->PlayAll();
    rt.Step(16);
  }
  state.SetItemsProcessed(state.iterations() * kPlayerEntries);
}
BENCHMARK(BM_TweenPlayerPlayAll)->Unit(benchmark::kMicrosecond);

// The same 200 tweens with the same setters and operations called directly.
void BM_TweenPlayerPlayAll_Baseline(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt;
  using engine::Vector3;
  std::vector<engine::SceneObject*> targets;
  std::vector<engine::Ref<UAnimation::Tween>> tweens(kPlayerEntries);
  for (int i = 0; i < kPlayerEntries; ++i) targets.push_back(engine::SceneObject::Create("t"));
  const UAnimation::EaseFunction linear = UAnimation::EaseFunc::Linear();
  rt.Step(16);
  for (auto _ : state) {
    for (int i = 0; i < kPlayerEntries; ++i) {
      // The former tween goes before its successor is made, so a target does not gather one more
      // tween each iteration. On the first iteration the reference is empty and nothing is
      // destroyed.
      if (UAnimation::Tween* old = tweens[i].get()) old->Destroy();
      UAnimation::Tween* t = UAnimation::Tween::Make(targets[i]);
      t->PlaySync(false)->Duration(1)->Ease(linear)->Delay(0)->Mode(UAnimation::TweenMode::Once);
      t->IgnoreSystemTimeScale(false)->TimeScale(1)->SetMatrixLocal();
      // The cast is unchecked, so the type id asked for and the type cast to must be the same
      // class.
      auto* move = static_cast<UAnimation::MoveTo*>(t->GetAction(typeid(UAnimation::MoveTo)));
      move->From(Vector3{0, 0, 0})->To(Vector3{0, 100, 0});
      auto* scale = static_cast<UAnimation::ScaleTo*>(t->GetAction(typeid(UAnimation::ScaleTo)));
      scale->From(Vector3{1, 1, 1})->To(Vector3{2, 2, 2});
      auto* rotate = static_cast<UAnimation::RotateTo*>(t->GetAction(typeid(UAnimation::RotateTo)));
      rotate->From(Vector3{0, 0, 0})->To(Vector3{0, 0, 90});
      // The entry's own records come after the preset's, on the same action objects taken above,
      // so To(3, 3, 3) follows the preset's To(2, 2, 2).
      move->ToX(5)->EaseOnly(0);
      scale->From(Vector3{1, 1, 1})->To(Vector3{3, 3, 3});
      engine::Ref<UAnimation::Tween> made(t);
      // Captures the reference and tests it on the call, since a raw pointer would dangle if the
      // tween were gone by then.
      t->Go([made] {
        if (UAnimation::Tween* m = made.get()) m->TryUnBindGameLoop();
      });
      tweens[i] = made;
    }
    rt.Step(16);
  }
  state.SetItemsProcessed(state.iterations() * kPlayerEntries);
}
BENCHMARK(BM_TweenPlayerPlayAll_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
