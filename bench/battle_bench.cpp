// The battle's depth sort pass over 1,000 registered units, as the late hook runs it after small
// position steps, against std::sort of the same keys in a flat vector with the same comparison and
// the depths written to a float array; damage numbers shown and released through the pool against
// the same pool request, formatting, text and placement by hand; a battle-loop tick of missiles and
// lines against the same arithmetic over plain structs; effect throttle checks against the same
// window walk by hand; a frame of script-facing battle calls from Lua against the same calls from
// C++.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "battle/effect_filter.h"
#include "battle/lu_battle.h"
#include "battle/lu_battle_effect.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "battle/ubattle_unit.h"
#include "bench/alloc_counter.h"
#include "bench/bench_folders.h"
#include "bench/bundle_writer.h"
#include "core/game_strings.h"
#include "core/scene_object_pool.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/platform/folders.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "luabind/runtime.h"
#include "res/game_res_loader.h"
#include "ui/ui_event.h"

namespace battle_bench {

constexpr int kUnits = 1000;
constexpr int kSteps = 64;

// Per step and unit, a small advance; a tenth of the units share their neighbour's position.
struct Steps {
  std::vector<float> start;
  std::vector<std::vector<float>> delta;
  Steps() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 0.5f);
    // Units 10, 20 and so on copy the position before them, so start[10] is 9 like start[9]; such
    // ties make the unit id decide the order.
    for (int i = 0; i < kUnits; ++i) start.push_back(i % 10 == 0 && i ? start.back() : float(i));
    delta.resize(kSteps);
    for (auto& s : delta) {
      s.resize(kUnits);
      // Every tenth unit stands still while the others advance by less than 0.5, so the order
      // shifts a little from step to step and ties break up.
      for (int i = 0; i < kUnits; ++i) s[i] = i % 10 == 0 ? 0.0f : d(rng);
    }
  }
};
const Steps& TheSteps() {
  static const Steps s;
  return s;
}

struct Key {
  float logicPosition;
  int32_t unitId;
};
// Orders floats with NaN below all numbers and equal to another NaN. A plain < would make NaN
// equal to everything, which is not a strict weak order, and std::sort has undefined behaviour
// without one.
bool NanLess(float x, float y) {
  if (std::isnan(x)) return !std::isnan(y);
  if (std::isnan(y)) return false;
  return x < y;
}
// Sorts by falling position, then by rising id: (5, id 2) comes before (3, id 1), and (5, id 1)
// before (5, id 2). A NaN position lands last. Distinct ids leave no two keys equal, so the result
// does not depend on the sort algorithm.
bool Before(const Key& a, const Key& b) {
  if (NanLess(b.logicPosition, a.logicPosition)) return true;
  if (NanLess(a.logicPosition, b.logicPosition)) return false;
  return a.unitId < b.unitId;
}

void BM_BattleDepthSort(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt{engine::Runtime::Options{false}};
  const Steps& steps = TheSteps();
  UBattle* battle = engine::SceneObject::Create("battle")->AddComponent<UBattle>();
  std::vector<UBattleUnit*> units;
  for (int i = 0; i < kUnits; ++i) {
    engine::SceneObject* o = engine::SceneObject::Create("u", battle->transform());
    engine::SceneObject* b = engine::SceneObject::Create("bones", o->transform());
    for (const char* n : {"root", "head", "body"}) engine::SceneObject::Create(n, b->transform());
    o->AddComponent<UBones>();
    UBattleUnit* u = o->AddComponent<UBattleUnit>();
    u->SetUnitId(i + 1);
    u->logicPosition = steps.start[i];
    battle->AddSortUnit(u);
    units.push_back(u);
  }
  battle->SortUnits();
  uint64_t allocations = 0;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto& d = steps.delta[step++ % kSteps];
    for (int i = 0; i < kUnits; ++i) units[i]->logicPosition += d[i];
    state.ResumeTiming();
    const uint64_t before = bench_alloc::ThreadCount();
    battle->SortUnits();
    allocations += bench_alloc::ThreadCount() - before;
  }
  state.counters["allocs_per_pass"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_BattleDepthSort);

void BM_BattleDepthSort_Baseline(benchmark::State& state) {
  const Steps& steps = TheSteps();
  std::vector<Key> keys;
  std::vector<float> positions(steps.start);
  std::vector<float> z(kUnits);
  for (int i = 0; i < kUnits; ++i) keys.push_back({positions[i], i + 1});
  std::vector<int> slot(kUnits);  // key index -> unit
  uint64_t allocations = 0;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto& d = steps.delta[step++ % kSteps];
    // Sorting has moved the keys, so a key finds its advance by id and not by its index: id 5
    // takes d[4].
    for (auto& k : keys) k.logicPosition += d[k.unitId - 1];
    state.ResumeTiming();
    const uint64_t before = bench_alloc::ThreadCount();
    std::sort(keys.begin(), keys.end(), Before);
    // The depth is 100 per rank, stored at the unit's own slot: the third key, i = 2, gives its
    // unit 200.
    for (int i = 0; i < kUnits; ++i) z[keys[i].unitId - 1] = (1.0f * 100.0f) * static_cast<float>(i);
    allocations += bench_alloc::ThreadCount() - before;
    benchmark::DoNotOptimize(z.data());
  }
  state.counters["allocs_per_pass"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_BattleDepthSort_Baseline);

namespace fs = std::filesystem;
constexpr int kHits = 10;

// A bundle file holding the damage template at "Assets/Game/ui/other/dmg.template".
std::vector<uint8_t> BuildBundle() {
  // The ids tie the parts together: UBattleDamage refers to the text as txt, and the pool object
  // refers to the damage component as d. Renaming one needs both ends changed.
  const std::string body = R"({"name": "dmg", "components": [
    {"type": "UIText", "id": "txt"},
    {"type": "UBattleDamage", "id": "d", "fields": {"txtDamage": {"ref": "txt"}}},
    {"type": "PoolSceneObject", "fields": {"_freeMode": 1, "_component": {"ref": "d"}}}]})";
  return bench_bundle::Write("damage", {{3, "Assets/Game/ui/other/dmg.template", body}});
}

// A player side with a damage pool, and a unit with bones.
struct World {
  fs::path dir;
  engine::Runtime rt{engine::Runtime::Options{false}};
  UBattlePlayer* player = nullptr;
  UBattleUnit* unit = nullptr;
  SceneObjectPool* pool = nullptr;
  World() {
    engine::Console::SetOutputLevel(0);
    dir = bench_folders::Use("battle_bench");
    const auto bytes = BuildBundle();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load below needs it.
    std::ofstream(dir / "package" / "damage", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bool done = false;
    // The load reports through its callback, so the runtime is stepped until that has run. done is
    // a local captured by reference; the constructor must not go on before the callback has set
    // it.
    GameResLoader::INSTANCE()->LoadAssetBundle("damage", "Bench", "00112233445566778899aabbccddeeff", {},
                                               true, [&](bool) { done = true; });
    while (!done) rt.Step(1);
    LuaManager::GameRunning = true;
    // Ids count from 1 in list order: 1 is the damage template, 2 the folder and 3 the bone.
    GameStrings::Initialize(std::vector<std::string>{"dmg", "", "head"});
    engine::SceneObject* p = engine::SceneObject::Create("player");
    player = p->AddComponent<UBattlePlayer>();
    pool = engine::SceneObject::Create("pool", p->transform())->AddComponent<SceneObjectPool>();
    pool->transform()->set_position({0, 0, -40});
    player->damagePoolList.push_back({"dmg", pool});
    engine::SceneObject* u = engine::SceneObject::Create("unit");
    engine::SceneObject* b = engine::SceneObject::Create("bones", u->transform());
    engine::SceneObject::Create("head", b->transform())->transform()->set_localPosition({0, 5, 0});
    u->AddComponent<UBones>();
    unit = u->AddComponent<UBattleUnit>();
  }
  ~World() {
    // GameRunning is static and outlives this object, so it is put back for benchmarks that run
    // later.
    LuaManager::GameRunning = false;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

template <class Show>
void RunHits(benchmark::State& state, World& w, Show show) {
  for (int i = 0; i < kHits; ++i) show(int64_t{123456789} * i);
  w.rt.Step(1);
  w.pool->ReleasePoolAll("dmg");
  for (int r = 0; r < 10; ++r) {  // warm up
    // The 64-bit factor matters: 987654321 times 9 is 8,888,888,889, beyond a 32-bit int. With its
    // sign it is 11 characters long, so the warm-up also covers longer texts than the first timed
    // hits.
    for (int i = 0; i < kHits; ++i) show(int64_t{-987654321} * i);
    w.pool->ReleasePoolAll("dmg");
  }
  uint64_t allocations = 0;
  int64_t damage = 1;
  for (auto _ : state) {
    const uint64_t before = bench_alloc::ThreadCount();
    for (int i = 0; i < kHits; ++i) show(damage += 7919);
    // Release is part of the timed work and returns the ten instances for the next iteration;
    // without it the pool would have to make new ones.
    w.pool->ReleasePoolAll("dmg");
    allocations += bench_alloc::ThreadCount() - before;
  }
  state.counters["allocs_per_hit"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / kHits;
  state.SetItemsProcessed(state.iterations() * kHits);
}

void BM_ShowDamage(benchmark::State& state) {
  World w;
  RunHits(state, w, [&](int64_t damage) { w.player->ShowDamage(w.unit, damage, 1, 2, 3); });
}
BENCHMARK(BM_ShowDamage);

// Does by hand what a hit needs: request from the pool, format, set the text, read the bone and
// place the number. Names and the bones component are looked up once before the loop, not for each
// hit.
void BM_ShowDamage_Baseline(benchmark::State& state) {
  World w;
  const std::string& name = GameStrings::View(1);
  const std::string& folder = GameStrings::View(2);
  UBones* bones = w.unit->sceneObject()->GetComponent<UBones>();
  std::u16string text;
  RunHits(state, w, [&](int64_t damage) {
    UBattleDamage* d = w.pool->RequestComponent<UBattleDamage>(name, folder, true, w.pool->transform());
    // An int64_t needs at most 20 characters with its sign. format_to_n adds no terminator, so the
    // length comes from the returned end: 7920 gives 4.
    char digits[24];
    const char* end = fmt::format_to_n(digits, sizeof digits, "{}", damage).out;
    text.resize(static_cast<size_t>(end - digits));
    // Digits and the minus sign are ASCII, so each char widens to one UTF-16 unit.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(digits[i]);
    d->txtDamage->AssignText(text);
    const engine::Vector3 bone = bones->GetBonePosition("head");
    // x and y come from the bone, depth from the pool: the head at (0, 5, 0) and the pool at -40
    // place the number at (0, 5, -40).
    d->transform()->set_position({bone.x, bone.y, w.pool->transform()->position().z});
  });
}
BENCHMARK(BM_ShowDamage_Baseline);

}  // namespace battle_bench

// ---- battle effects ----
// One 16 ms battle-loop tick of 2,000 missiles (every other one bent and turning along its path,
// EaseOutCubic, toward targets that move every tick) and 100 lines whose ends move, against the
// same arithmetic over plain structs writing the same transforms through the same ease function.
// The targets move, and every 150 ticks each run starts again, outside the timed region.

namespace battle_bench {

constexpr int kMissiles = 2000;
constexpr int kLines = 100;
// Must stay above the time between restarts. 150 ticks of 16 ms are 2,400 ms, so a run gets
// through about 0.8 of its duration before it starts again; the baseline does not clamp progress
// and relies on this.
constexpr float kRun = 3000;        // ms
constexpr int kRestartEvery = 150;  // ticks, 2.4 s

struct EffectWorld {
  engine::Runtime rt{engine::Runtime::Options{true}};
  GameLoop* loop = nullptr;
  std::vector<engine::Transform*> targets;   // one per missile
  std::vector<engine::Transform*> lineEnds;  // one per line
  std::vector<engine::Transform*> starts;    // one per missile
  std::vector<UBattleUnit*> lineStarts;
  std::vector<UBattleUnit*> lineTargets;
  EffectWorld() {
    engine::Console::SetOutputLevel(0);
    engine::SceneObject* b = engine::SceneObject::Create("battle");
    loop = b->AddComponent<GameLoop>();
    UBattle* battle = b->AddComponent<UBattle>();
    battle->looper = loop;
    battle->Init([](int d, int) { return d; });
    rt.Step(16);
    for (int i = 0; i < kMissiles; ++i) {
      engine::SceneObject* s = engine::SceneObject::Create("start");
      s->transform()->set_position({float(i % 40), float(i / 40), 0});
      starts.push_back(s->transform());
      targets.push_back(engine::SceneObject::Create("target")->transform());
    }
    for (int i = 0; i < kLines; ++i) {
      lineStarts.push_back(Unit(i + 1, {float(i), 0, 0}));
      lineTargets.push_back(Unit(1000 + i, {float(i), 50, 0}));
      // The end unit's own transform is moved, and its bones follow as children, body included.
      lineEnds.push_back(lineTargets.back()->transform());
    }
    MoveTargets(0);
  }
  // Makes a unit with the two bones a line uses here: missile at its start and body at its end.
  // They exist before UBones is added.
  static UBattleUnit* Unit(int id, engine::Vector3 at) {
    engine::SceneObject* o = engine::SceneObject::Create("unit");
    o->transform()->set_position(at);
    engine::SceneObject* bones = engine::SceneObject::Create("bones", o->transform());
    engine::SceneObject::Create("missile", bones->transform());
    engine::SceneObject::Create("body", bones->transform());
    o->AddComponent<UBones>();
    UBattleUnit* u = o->AddComponent<UBattleUnit>();
    u->SetUnitId(id);
    return u;
  }
  // Targets circle slowly to the right of their starts; line ends sway.
  void MoveTargets(int tick) {
    const float a = 0.01f * static_cast<float>(tick);
    for (int i = 0; i < kMissiles; ++i) {
      const engine::Vector3 s = starts[i]->position();
      // x stays 55 to 65 to the right of the start, so no path has zero length or turns back, and
      // y swings by up to 20 either way. Adding i shifts the phase, so the targets do not move
      // together.
      targets[i]->set_position({s.x + 60 + 5 * std::cos(a + i), s.y + 20 * std::sin(a + i), 0});
    }
    for (int i = 0; i < kLines; ++i) lineEnds[i]->set_position({float(i) + 3 * std::sin(a + i), 50, 0});
  }
};

void BM_BattleEffectTick(benchmark::State& state) {
  EffectWorld w;
  std::vector<UBattleEffect*> effects;
  // The missiles' end units sit on the target transforms.
  std::vector<UBattleUnit*> targetUnits;
  for (int i = 0; i < kMissiles; ++i) {
    UBattleUnit* u = w.targets[i]->sceneObject()->AddComponent<UBattleUnit>();
    u->SetUnitId(5000 + i);
    targetUnits.push_back(u);
  }
  for (int i = 0; i < kMissiles; ++i) {
    UBattleMissile* m = engine::SceneObject::Create("missile")->AddComponent<UBattleMissile>();
    m->isGameLoop = true;
    if (i % 2 == 0) {
      m->maxParabolaHeight = 3;
      m->parabolaAutoRotate = true;
    }
    m->Fire(w.starts[i]->sceneObject(), targetUnits[i], kRun, "EaseOutCubic");
    effects.push_back(m);
  }
  for (int i = 0; i < kLines; ++i) {
    UBattleLine* l = engine::SceneObject::Create("line")->AddComponent<UBattleLine>();
    l->isGameLoop = true;
    l->autoRotate = true;
    l->originLength = 10;
    l->Fire(w.lineStarts[i], w.lineTargets[i], kRun, "");
    effects.push_back(l);
  }
  int tick = 0;
  for (int i = 0; i < 4; ++i) w.rt.Step(16);  // joined and warm
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.MoveTargets(++tick);
    if (tick % kRestartEvery == 0)
      for (UBattleEffect* e : effects) e->set_startTime(-2);
    state.ResumeTiming();
    const uint64_t before = bench_alloc::ThreadCount();
    w.rt.Step(16);
    allocations += bench_alloc::ThreadCount() - before;
  }
  // An ended effect would leave later ticks with less work and make them look cheap, so a single
  // one turns the whole result into an error.
  for (UBattleEffect* e : effects)
    if (e->isEnded) state.SkipWithError("an effect ended during the run");
  state.counters["allocs_per_tick"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * (kMissiles + kLines));
}
BENCHMARK(BM_BattleEffectTick)->Unit(benchmark::kMicrosecond);

// The same runs as plain structs.
struct PlainMissile {
  engine::Transform* self;
  engine::Transform* target;
  engine::Vector3 start;
  // Sideways shift at the middle of the path, scaled by bendEase on the way; zero for missiles
  // that fly straight.
  engine::Vector3 offset;
  float startTime;
  bool bend;
  int32_t teleportFlag;
};
struct PlainLine {
  engine::Transform* self;
  engine::Transform* startBone;
  engine::Transform* endBone;
  // Last seen bone positions, compared each tick so that an unmoved line is skipped.
  engine::Vector3 start, end, scale;
  float startTime;
};

// atan2 gives -180 to 180 once 57.29578 has turned radians into degrees; negative angles are
// raised by 360, so straight down comes out as 270 and not -90.
float Degrees(engine::Vector3 from, engine::Vector3 to) {
  float a = std::atan2(to.y - from.y, to.x - from.x) * 57.29578f;
  return a < 0 ? a + 360 : a;
}

void BM_BattleEffectTick_Baseline(benchmark::State& state) {
  EffectWorld w;
  const UAnimation::EaseFunction ease = UAnimation::EaseFunc::GetFunction("EaseOutCubic");
  const UAnimation::EaseFunction bendEase = UAnimation::EaseFunc::GetFunction("EaseOutCubic");
  std::vector<PlainMissile> missiles;
  for (int i = 0; i < kMissiles; ++i) {
    engine::Transform* self = engine::SceneObject::Create("missile")->transform();
    const engine::Vector3 s = w.starts[i]->position();
    engine::Vector3 offset{};
    if (i % 2 == 0) {  // the bend toward the upper side, as high as the limit allows
      const engine::Vector3 e = w.targets[i]->position();
      const float dx = e.x - s.x, dy = e.y - s.y, d = std::sqrt(dx * dx + dy * dy);
      float h = 3;
      // The limit of 3 is lowered only for a steep climb: d * dx / (2 * dy) has to be 3 or less.
      // Here dx is at least 55 and dy at most 20, which gives over 75, so the bend stays 3.
      if (e.y > s.y && std::fabs(d * dx * 0.5f / dy) <= 3) h = std::fabs(d * dx * 0.5f / dy) * 0.5f;
      h = std::min(h, d * 0.33f);
      // Perpendicular to the path with length h, its sign chosen by dx so that y is not negative:
      // dx = 60, dy = 0 and h = 3 give (0, 3, 0).
      offset =
          dx > 0 ? engine::Vector3{-dy * h / d, dx * h / d, 0} : engine::Vector3{dy * h / d, -dx * h / d, 0};
    }
    self->set_position(s);
    missiles.push_back({self, w.targets[i], s, offset, 0, i % 2 == 0, -1});
  }
  std::vector<PlainLine> lines;
  for (int i = 0; i < kLines; ++i) {
    engine::Transform* self = engine::SceneObject::Create("line")->transform();
    lines.push_back({self,
                     w.lineStarts[i]->GetBoneTransform("missile"),
                     w.lineTargets[i]->GetBoneTransform("body"),
                     {},
                     {},
                     {1, 1, 1},
                     0});
  }
  int clock = 0;
  auto tickOnce = [&] {
    w.rt.Step(16);
    clock += 16;
    const float now = static_cast<float>(clock);
    for (PlainMissile& m : missiles) {
      const float t = now - m.startTime;
      // A run moves only once time has passed its start. After a restart startTime equals clock,
      // and the clock moves first, so the next tick has t = 16.
      if (!(t > 0)) continue;
      const engine::Vector3 e = m.target->position();
      const float p = t / kRun;
      const float q = ease(p);
      const engine::Vector3 previous = m.self->position();
      // Blends from the stored start, not from the present position, toward where the target is
      // now, so the whole remaining path follows a moving target.
      engine::Vector3 b = m.start + (e - m.start) * q;
      if (m.bend) {
        // Rises in the first half and falls in the second: p = 0.25 gives u = 0.5, p = 0.75 gives
        // u = 1.5 and 2 - u = 0.5, so both have the same bend, and at p = 1 it is back to none.
        const float u = 2 * p;
        b = b + m.offset * (u < 1 ? bendEase(u) : bendEase(2 - u));
        // The sideways shift can carry x behind the start early in the run; it is then held at the
        // start's x.
        if (e.x - m.start.x > 0 ? b.x < m.start.x : b.x > m.start.x) b.x = m.start.x;
      }
      m.self->set_position(b);
      // Faces along the step just made, which is why previous was read before the new position was
      // set.
      if (m.bend)
        m.self->set_localRotation(engine::Quaternion::FromEuler(0, 0, Degrees(previous, b)));
      else
        benchmark::DoNotOptimize(m.teleportFlag);
    }
    for (PlainLine& l : lines) {
      const float t = now - l.startTime;
      if (!(t > 0)) continue;
      bool dirty = false;
      const engine::Vector3 s = l.startBone->position();
      if (s != l.start) {
        l.start = s;
        l.self->set_position(s);
        dirty = true;
      }
      const engine::Vector3 e = l.endBone->position();
      if (e != l.end) {
        l.end = e;
        dirty = true;
      }
      if (!dirty) continue;
      l.self->set_localRotation(engine::Quaternion::FromEuler(0, 0, Degrees(l.start, l.end)));
      const float dx = l.end.x - l.start.x, dy = l.end.y - l.start.y;
      l.scale.x = std::sqrt(dx * dx + dy * dy) / 10;
      l.self->set_localScale(l.scale);
    }
  };
  int tick = 0;
  for (int i = 0; i < 4; ++i) tickOnce();
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.MoveTargets(++tick);
    if (tick % kRestartEvery == 0) {
      for (PlainMissile& m : missiles) m.startTime = static_cast<float>(clock);
      for (PlainLine& l : lines) l.startTime = static_cast<float>(clock);
    }
    state.ResumeTiming();
    const uint64_t before = bench_alloc::ThreadCount();
    tickOnce();
    allocations += bench_alloc::ThreadCount() - before;
  }
  state.counters["allocs_per_tick"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * (kMissiles + kLines));
}
BENCHMARK(BM_BattleEffectTick_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace battle_bench

// ---- effect throttles ----
// 500 checks per 16 ms frame over 10 keys with a 1 s window: 16 places per key, at most 4 effects
// per place (0.5 apart) within the window, so each key's queue holds about 64 entries that every
// check walks. Against the same expiry, walk and append written by hand over plain rings, with the
// time passed in.

namespace effect_filter_bench {

constexpr int kKeys = 10;
constexpr int kPlaces = 16;
constexpr int kChecks = 500;
constexpr int kMaxCount = 4;
// Places are 1 apart in x, so with a space of 0.5 a check counts only entries of its own place.
constexpr float kSpace = 0.5f;
constexpr int kPatterns = 8;

// Per frame pattern, the (key, place) of each check.
struct Pattern {
  std::vector<std::vector<int>> order;  // index key * kPlaces + place
  Pattern() {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, kKeys * kPlaces - 1);
    order.resize(kPatterns);
    for (auto& o : order)
      for (int i = 0; i < kChecks; ++i) o.push_back(pick(rng));
  }
};
const Pattern& ThePattern() {
  static const Pattern p;
  return p;
}

template <class CheckFn, class Advance>
void RunFrames(benchmark::State& state, CheckFn check, Advance advance) {
  const Pattern& p = ThePattern();
  int frame = 0;
  auto runFrame = [&] {
    advance();
    for (int i : p.order[frame++ % kPatterns]) check(i);
  };
  // 200 frames of 16 ms are 3.2 s, over three windows of 1 s, so the queues are at their steady
  // length before timing.
  for (int i = 0; i < 200; ++i) runFrame();  // the windows fill
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = bench_alloc::ThreadCount();
    runFrame();
    allocations += bench_alloc::ThreadCount() - before;
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void BM_EffectFilterCheck(benchmark::State& state) {
  engine::Console::SetOutputLevel(0);
  engine::Runtime rt{engine::Runtime::Options{true}};
  // The queues belong to the class and not to one filter, so what an earlier run left would count
  // here; they are cleared again at the end.
  UBattleEffectFilter::ClearAll();
  std::vector<UBattleEffectFilter*> filters;
  for (int k = 0; k < kKeys; ++k)
    for (int p = 0; p < kPlaces; ++p) {
      engine::SceneObject* o = engine::SceneObject::Create("fx");
      o->transform()->set_position({static_cast<float>(p), 0, 0});
      auto* ev = o->AddComponent<UIEvent>();
      ev->_uiEvents.EnsureEntry(UIEventType::OnSuccess);
      ev->_uiEvents.EnsureEntry(UIEventType::OnFailed);
      auto* f = o->AddComponent<UBattleEffectFilter>();
      // The 16 filters of a key share its queue. They are stored key by key, so index 37 is key
      // index 2, place 5, as Pattern numbers them.
      f->key = k + 1;
      f->checkMaxCount = kMaxCount;
      f->checkPositionSpace = kSpace;
      f->uiEvent = ev;
      filters.push_back(f);
    }
  RunFrames(
      state, [&](int i) { filters[i]->Check(); }, [&] { rt.AdvanceClock(16); });
  UBattleEffectFilter::ClearAll();
}
BENCHMARK(BM_EffectFilterCheck);

void BM_EffectFilterCheck_Baseline(benchmark::State& state) {
  struct Item {
    int32_t unitId;
    float x, y, z;
    float time;
  };
  struct Ring {
    // Room for 256 entries, far above the 64 that a window can hold. The size must be a power of
    // two, as & 255 does the wrapping: head 250 plus 10 gives slot 4.
    std::vector<Item> items = std::vector<Item>(256);
    size_t head = 0, count = 0;
    Item& at(size_t i) { return items[(head + i) & 255]; }
  };
  std::vector<Ring> rings(kKeys);
  double now = 0;
  int64_t accepted = 0;
  RunFrames(
      state,
      [&](int i) {
        Ring& q = rings[i / kPlaces];
        const float t = static_cast<float>(now);
        const float x = static_cast<float>(i % kPlaces), y = 0;
        // Entries are appended in time order, so expiry takes them from the head and stops at the
        // first one younger than 1 s.
        while (q.count && t - q.items[q.head].time >= 1.0f) {
          q.head = (q.head + 1) & 255;
          --q.count;
        }
        bool ok = true;
        // With fewer than four entries the limit cannot be reached, so the walk is skipped.
        if (q.count >= static_cast<size_t>(kMaxCount)) {
          int n = 0;
          for (size_t j = 0; j < q.count && ok; ++j) {
            const Item& e = q.at(j);
            if (std::fabs(e.x - x) > kSpace || std::fabs(e.y - y) > kSpace) continue;
            // The fourth entry nearby makes ok false and ends the walk.
            ok = ++n < kMaxCount;
          }
        }
        // A refused check leaves no entry, so refusals do not lengthen the wait.
        if (ok) {
          q.at(q.count++) = {0, x, y, 0, t};
          ++accepted;
        }
        benchmark::DoNotOptimize(ok);
      },
      [&] { now += 0.016; });
  benchmark::DoNotOptimize(accepted);
}
BENCHMARK(BM_EffectFilterCheck_Baseline);

}  // namespace effect_filter_bench

// ---- the script-facing battle operations ----
// One battle frame of script calls by integer ids: 300 monster updates, 100 damage numbers and 50
// effects fired and stopped (their template's end releases them), from a Lua loop through the
// bindings, against the same calls made directly from C++.

namespace script_api_bench {

namespace fs = std::filesystem;

constexpr int kMonsters = 300;
constexpr int kDamages = 100;
constexpr int kEffects = 50;
constexpr int kField = 500;
constexpr int kPlayer = 1;
constexpr int kFirstMonster = 1000;

// String table ids.
enum : int32_t { kDmg = 1, kFolder = 2, kHead = 3, kFx = 4, kEase = 5, kMonster = 6 };

const char kMonsterTemplate[] = R"({"name": "monster", "components": [
    {"type": "UBones"},
    {"type": "UBattleMonster", "id": "m", "fields": {"uMonsterHP": {"ref": "hp"},
      "objTop": {"ref": "top"}, "objBottom": {"ref": "bottom"}}},
    {"type": "PoolSceneObject", "fields": {"_freeMode": 1, "_component": {"ref": "m"}}}],
  "children": [
    {"name": "bones", "children": [{"name": "head", "transform": {"position": [0, 5, 0]}},
      {"name": "body", "transform": {"position": [0, 3, 0]}}, {"name": "missile"}]},
    {"name": "hp", "components": [{"type": "SpriteRenderer", "id": "bar"},
      {"type": "UBattleMonsterHP", "id": "hp", "fields": {"sptHP": {"ref": "bar"}}}]},
    {"name": "top", "components": [{"type": "CacheObject", "id": "top", "fields": {"_cacheMode": 0}}]},
    {"name": "bottom", "components": [{"type": "CacheObject", "id": "bottom", "fields": {"_cacheMode": 0}}]}]})";

const char kDamageTemplate[] = R"({"name": "dmg", "components": [
    {"type": "UIText", "id": "txt"},
    {"type": "UBattleDamage", "id": "d", "fields": {"txtDamage": {"ref": "txt"}}},
    {"type": "PoolSceneObject", "fields": {"_freeMode": 1, "_component": {"ref": "d"}}}]})";

// The entry of type 20 calls Release on the template's own PoolSceneObject, so an effect goes back
// to its pool by itself; the other two entries hold no calls.
const char kEffectTemplate[] = R"({"name": "fx", "components": [
    {"type": "UIEvent", "id": "ev", "fields": {"_uiEvents": {"_eventList": [{"_eventType": 15}, {"_eventType": 16},
      {"_eventType": 20, "_evt": [{"target": {"ref": "pso"}, "type": "PoolSceneObject", "method": "Release"}]}]}}},
    {"type": "UBattleEffect", "id": "fx", "fields": {"uiEvent": {"ref": "ev"}}},
    {"type": "PoolSceneObject", "id": "pso", "fields": {"_freeMode": 1, "_component": {"ref": "fx"}}}]})";

// The chunk returns the frame function, with the three tables held as locals so that globals are
// not looked up for each call. The frame number varies the monster and damage values, so those
// calls do not repeat the arguments of the frame before.
const char kFrame[] = R"(
local M, P, E = LUBattleMonster, LUBattlePlayer, LUBattleEffect
return function(frame)
  for i = 1, 300 do
    M.UpdateMonster(1000 + i, i * 0.5, frame % 7, 1, i % 8, i + frame, (i % 10) * 0.1, -1)
  end
  for i = 1, 100 do
    P.ShowDamage(1, 1000 + i, 12345 * i + frame, 1, 2, 3)
  end
  for i = 1, 50 do
    E.Fire(i, 4, 2, 1000 + i, true, 1000 + i, 1100 + i, 500, 5)
    E.Stop(i, true)
  end
end)";

// Must match kFrame call for call and argument for argument, or the two timings compare different
// work. i * 0.5 is computed in double and then narrowed, since Lua numbers are doubles by default:
// i = 3 gives 1.5.
void CppFrame(int64_t frame) {
  for (int i = 1; i <= kMonsters; ++i)
    LUBattleMonster::UpdateMonster(kFirstMonster + i, static_cast<float>(i * 0.5),
                                   static_cast<float>(frame % 7), 1, i % 8, static_cast<float>(i + frame),
                                   static_cast<float>((i % 10) * 0.1), -1);
  for (int i = 1; i <= kDamages; ++i)
    LUBattlePlayer::ShowDamage(kPlayer, kFirstMonster + i, 12345 * i + frame, kDmg, kFolder, kHead);
  for (int i = 1; i <= kEffects; ++i) {
    LUBattleEffect::Fire(i, kFx, kFolder, kFirstMonster + i, true, kFirstMonster + i, kFirstMonster + 100 + i,
                         500, kEase);
    LUBattleEffect::Stop(i, true);
  }
}

// A battle with its loop, a player side with a damage pool, and 300 monsters under the field.
struct World {
  fs::path dir;
  // Declared before lua, so that members are destroyed in reverse and the Lua state goes while the
  // runtime still exists.
  engine::Runtime rt{engine::Runtime::Options{true}};
  luabind::Runtime lua;
  SceneObjectPool* damagePool = nullptr;
  World() {
    engine::Console::SetOutputLevel(0);
    dir = bench_folders::Use("battle_api_bench");
    const auto bytes =
        bench_bundle::Write("battle", {{3, "Assets/Game/ui/other/monster.template", kMonsterTemplate},
                                       {3, "Assets/Game/ui/other/dmg.template", kDamageTemplate},
                                       {3, "Assets/Game/ui/other/fx.template", kEffectTemplate}});
    std::ofstream(dir / "package" / "battle", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bool done = false;
    GameResLoader::INSTANCE()->LoadAssetBundle("battle", "Bench", "00112233445566778899aabbccddeeff", {},
                                               true, [&](bool) { done = true; });
    while (!done) rt.Step(1);
    LuaManager::GameRunning = true;
    // The order here must follow the enum above, whose values are places in this list counted from
    // 1: kFx = 4 is fx.
    GameStrings::Initialize(std::vector<std::string>{"dmg", "", "head", "fx", "EaseOutCubic", "monster"});
    ObjectCache::ResetForTest();

    engine::SceneObject* b = engine::SceneObject::Create("battle");
    auto* loop = b->AddComponent<GameLoop>();
    auto* battle = b->AddComponent<UBattle>();
    battle->looper = loop;
    battle->Init([](int d, int) { return d; });
    auto* field = engine::SceneObject::Create("field", b->transform())->AddComponent<CacheObject>();
    // The field is registered before the monsters are made, since Create is given its id and not a
    // pointer.
    ObjectCache::Regist(kField, field, true);
    auto* player = engine::SceneObject::Create("player", b->transform())->AddComponent<UBattlePlayer>();
    player->set_unitId(kPlayer);
    damagePool = engine::SceneObject::Create("pool", player->transform())->AddComponent<SceneObjectPool>();
    player->damagePoolList.push_back({"dmg", damagePool});
    // Ids 1001 to 1300 cover those the frame uses: damage goes up to 1100 and effect targets up to
    // 1150.
    for (int i = 1; i <= kMonsters; ++i)
      LUBattleMonster::Create(kFirstMonster + i, kMonster, kFolder, kField);

    lua.Init(nullptr, nullptr);
    lua.FinishBinding();
  }
  ~World() {
    // The battle is destroyed here if one still exists, then the static maps are emptied, all
    // before the runtime member goes.
    if (UBattle* b = UBattle::INSTANCE()) b->Destroy();
    UBattleEffect::BattleEffectMap.clear();
    ObjectCache::ResetForTest();
    LuaManager::GameRunning = false;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

template <class Frame>
void RunFrames(benchmark::State& state, World& w, Frame frame) {
  int64_t n = 0;
  auto one = [&] {
    frame(++n);
    w.damagePool->ReleasePoolAll("dmg");
  };
  for (int i = 0; i < 20; ++i) {  // pools and windows fill
    one();
    w.rt.Step(16);
  }
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = bench_alloc::ThreadCount();
    one();
    allocations += bench_alloc::ThreadCount() - before;
    // The runtime step is left out: only the calls themselves are measured here, unlike in the
    // tick benchmarks.
    state.PauseTiming();
    w.rt.Step(16);
    state.ResumeTiming();
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  // Fire and Stop count apart, so a frame is 300 + 100 + 2 * 50 = 500 calls.
  state.SetItemsProcessed(state.iterations() * (kMonsters + kDamages + 2 * kEffects));
}

void BM_BattleScriptApi(benchmark::State& state) {
  World w;
  lua_State* L = w.lua.L();
  // Running the chunk leaves its one result, the frame function, on top of the stack; on failure
  // the message is there and the benchmark ends.
  if (luaL_loadstring(L, kFrame) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  const int frameFn = lua_gettop(L);
  bool failed = false;
  RunFrames(state, w, [&](int64_t frame) {
    // lua_pcall consumes the function it runs, so a copy is pushed and the original stays at its
    // index.
    lua_pushvalue(L, frameFn);
    lua_pushinteger(L, frame);
    if (!failed && lua_pcall(L, 1, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      failed = true;
    }
  });
}
BENCHMARK(BM_BattleScriptApi);

void BM_BattleScriptApi_Baseline(benchmark::State& state) {
  World w;
  RunFrames(state, w, CppFrame);
}
BENCHMARK(BM_BattleScriptApi_Baseline);

}  // namespace script_api_bench
