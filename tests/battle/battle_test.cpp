// The battle root on its clock, the depth sort, the field switcher, battle units with their ids,
// events and bones, monster bars and damage numbers, on battle templates built here and damage
// templates packed by velqo-pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/effect_filter.h"
#include "battle/ubattle.h"
#include "battle/ubattle_unit.h"
#include "core/game_strings.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/folders.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "luabind/error.h"
#include "res/game_res_loader.h"
#include "support/engine_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/anim/skeleton_helper_fixture.h"
#include "tests/battle/battle_fixture.h"
#include "tests/engine/pack_helpers.h"
#include "ui/ui_event.h"

using namespace velqo::test;
namespace fs = std::filesystem;
using engine::SceneObject;
using engine::Vector3;
using nlohmann::json;

namespace {

// A loop child that records the steps it was given.
class Ticker : public GameLoopChild {
 public:
  // The first argument of each LoopUpdate call, in call order. A test can compare two tickers
  // entry by entry, or check that the count stops growing once a ticker is unbound.
  std::vector<int> steps;
  void LoopUpdate(int msDelta, int, float, float) override { steps.push_back(msDelta); }
};
// Registration lets a template create the component under the type name "TestTicker". Declaring
// GameLoopChild as its base is what lets it stand in a unit's loopChildList, and the isGameLoop
// field lets the template pick the clock.
const engine::Registrar kRegister([] {
  engine::Register<Ticker>("TestTicker").Base<GameLoopChild>().Field("isGameLoop", &Ticker::isGameLoop);
});

json Ref(const std::string& id) { return {{"ref", id}}; }

// A unit object: the component `type` with the fields, a UIEvent "ev" with OnStart, OnEnd,
// OnDestroy and the named entries, and a "bones" child with root, head and body bones.
json Unit(const std::string& name, const std::string& type, json fields, bool withEvent = true,
          bool withBones = true) {
  // The order matters to callers: with both flags set the UIEvent is component 0, UBones is 1 and
  // the unit itself is 2. BattleTemplate relies on that index.
  json comps = json::array();
  if (withEvent) {
    json list = json::array({{{"_eventType", 15}}, {{"_eventType", 16}}, {{"_eventType", 20}}});
    for (const char* n : {"hit", "die", "extra"}) list.push_back({{"_eventType", 19}, {"_eventName", n}});
    comps.push_back(
        {{"type", "UIEvent"}, {"id", name + "ev"}, {"fields", {{"_uiEvents", {{"_eventList", list}}}}}});
    // The event's id is built from the unit's name, so several units can share one template
    // without their references colliding.
    fields["uiEvent"] = Ref(name + "ev");
  }
  if (withBones) comps.push_back({{"type", "UBones"}});
  comps.push_back({{"type", type}, {"id", name}, {"fields", fields}});
  json o = {{"name", name}, {"components", comps}, {"transform", {{"position", {1, 2, 3}}}}};
  // The unit stands at (1, 2, 3) and "bones" is offset by (10, 0, 0), so in world space root is at
  // (11, 3, 3), head at (11, 7, 10) and body at (11, 5, 3). Later tests expect these numbers.
  if (withBones)
    o["children"] = json::array({{{"name", "bones"},
                                  {"transform", {{"position", {10, 0, 0}}}},
                                  {"children",
                                   {{{"name", "root"}, {"transform", {{"position", {0, 1, 0}}}}},
                                    {{"name", "head"}, {"transform", {{"position", {0, 5, 7}}}}},
                                    {{"name", "body"}, {"transform", {{"position", {0, 3, 0}}}}}}}}});
  return o;
}

// The battle: GameLoop, UBattle with two player sides; a unit with a game-clock and a real-clock
// ticker in its loop children.
json BattleTemplate() {
  json player0 =
      Unit("p0", "UBattlePlayer",
           {{"playerId", 11},
            {"damagePoolList",
             {{{"name", "dmg"}, {"pool", Ref("pool")}}, {{"name", "crit"}, {"pool", Ref("pool2")}}}}});
  // The player stands at z 3, so this pool is at world z 3 - 40 = -37, the z that the damage
  // numbers are expected to have.
  player0["children"].push_back({{"name", "pool"},
                                 {"transform", {{"position", {0, 0, -40}}}},
                                 {"components", {{{"type", "SceneObjectPool"}, {"id", "pool"}}}}});
  player0["children"].push_back({{"name", "pool2"},
                                 {"transform", {{"position", {0, 0, -50}}}},
                                 {"components", {{{"type", "SceneObjectPool"}, {"id", "pool2"}}}}});
  // This side has no event, no bones and no damage pools, which makes it the subject for the
  // fallback and error cases.
  json player1 = Unit("p1", "UBattlePlayer", {{"playerId", 22}}, false, false);
  // The game-clock ticker is listed first and the real-clock one second; ClockAndLoopChildren
  // picks them out by index.
  json unit = Unit("u", "UBattleUnit", {{"loopChildList", {Ref("tg"), Ref("tr")}}, {"isAutoSort", true}});
  unit["components"].push_back({{"type", "TestTicker"}, {"id", "tg"}, {"fields", {{"isGameLoop", true}}}});
  unit["components"].push_back({{"type", "TestTicker"}, {"id", "tr"}, {"fields", {{"isGameLoop", false}}}});
  unit["components"].push_back({{"type", "UBattleUnitEffectBox"}, {"id", "box"}});
  // Index 2 is the unit component, after its UIEvent and UBones. The tickers and the effect box
  // were appended behind it, so the index still holds.
  unit["components"][2]["fields"]["uEffectBox"] = Ref("box");
  return {{"name", "battle"},
          {"components",
           {{{"type", "GameLoop"}, {"id", "loop"}},
            {{"type", "UBattle"},
             {"fields", {{"looper", Ref("loop")}, {"playerList", {Ref("p0"), Ref("p1")}}}}}}},
          {"children", {player0, player1, unit}}};
}

class BattleTest : public BattleFixture {
 protected:
  // Each call places a new, independent copy and leaves it uninitialised, so the test decides when
  // a root becomes the current battle.
  UBattle* Battle() {
    SceneObject* o = Make(BattleTemplate());
    return o->GetComponent<UBattle>();
  }
  // The path is relative to the root's transform. A path that leads nowhere gives null, so callers
  // assert on the result where it matters.
  template <class T>
  static T* Find(SceneObject* root, const std::string& path) {
    engine::Transform* t = root->transform()->Find(path);
    return t ? t->sceneObject()->GetComponent<T>() : nullptr;
  }
};

TEST_F(BattleTest, ClockAndLoopChildren) {
  UBattle* battle = Battle();
  EXPECT_EQ(UBattle::INSTANCE(), nullptr);
  EXPECT_EQ(UBattle::LOOPER(), nullptr);
  // The callback turns a real step into a game step, here half of it: 20 ms gives 10. It is an
  // integer division, so the exact doubling checked below depends on even frame steps.
  battle->Init([](int msDelta, int) { return msDelta / 2; });
  ASSERT_EQ(UBattle::INSTANCE(), battle);
  GameLoop* loop = UBattle::LOOPER();
  ASSERT_EQ(loop, battle->looper.get());
  auto* unit = Find<UBattleUnit>(battle->sceneObject(), "u");
  ASSERT_TRUE(unit);
  // Binding the unit also binds the children in its list. Each then receives steps from the clock
  // its isGameLoop selects, which is why every game step recorded below is half of the real step
  // beside it.
  unit->BindGameLoop(UBattle::LOOPER());
  Frames(5);
  EXPECT_GT(loop->msTime, 0);
  EXPECT_EQ(loop->msGameTime * 2, loop->msTime);
  auto* tg = static_cast<Ticker*>(unit->loopChildList[0].get());
  auto* tr = static_cast<Ticker*>(unit->loopChildList[1].get());
  ASSERT_FALSE(tg->steps.empty());
  ASSERT_EQ(tg->steps.size(), tr->steps.size());
  for (size_t i = 0; i < tg->steps.size(); ++i) EXPECT_EQ(tg->steps[i] * 2, tr->steps[i]) << i;

  // A second root becomes current; the first loop keeps its callback and runs on.
  UBattle* second = Battle();
  second->Init([](int msDelta, int) { return msDelta; });
  EXPECT_EQ(UBattle::INSTANCE(), second);
  // Taken after the second Init, so the growth checked next shows the first loop still running
  // although its root is no longer current.
  const int before = loop->msGameTime;
  Frames(2);
  EXPECT_GT(loop->msGameTime, before);

  // Destroy on the first (not current) root still ends the battle and clears the throttles.
  UBattleEffectFilter::AllFilters[3].push_back({});
  battle->Destroy();
  EXPECT_EQ(UBattle::INSTANCE(), nullptr);
  EXPECT_EQ(UBattle::LOOPER(), nullptr);
  EXPECT_TRUE(UBattleEffectFilter::AllFilters.empty());
  EXPECT_FALSE(tg->IsGameLoopBinded());
  // The count is taken after the unbinding; three more frames must leave it unchanged. The loop's
  // own time is back at 0 as well.
  const size_t ticked = tg->steps.size();
  Frames(3);
  EXPECT_EQ(tg->steps.size(), ticked);
  EXPECT_EQ(loop->msTime, 0);

  // BindBattleLoop follows the current battle, and unbinds without one.
  second->Init([](int msDelta, int) { return msDelta; });
  tg->BindBattleLoop();
  Frames(2);
  EXPECT_EQ(tg->loop(), second->looper.get());
  EXPECT_GT(tg->steps.size(), ticked);
  second->Destroy();
  tg->BindBattleLoop();
  EXPECT_FALSE(tg->IsGameLoopBinded());
}

TEST_F(BattleTest, DestroyedRootAndMissingLooper) {
  UBattle* battle = Battle();
  battle->Init([](int d, int) { return d; });
  engine::Destroy(battle->sceneObject());
  // The frame lets the destruction take effect before the statics are read. Nobody called Battle's
  // Destroy here, so the component itself has to give up its place as current battle.
  Frames(1);
  EXPECT_EQ(UBattle::INSTANCE(), nullptr);
  EXPECT_EQ(UBattle::LOOPER(), nullptr);

  // Without a looper both Init and Destroy raise an error. The failed Init must not leave the root
  // current, because the fixture's teardown calls Destroy on whatever battle is current and would
  // hit the same error.
  UBattle* bare = SceneObject::Create("bare")->AddComponent<UBattle>();
  EXPECT_THROW(bare->Init([](int d, int) { return d; }), luabind::Error);
  EXPECT_EQ(UBattle::INSTANCE(), nullptr);
  EXPECT_THROW(bare->Destroy(), luabind::Error);
}

// Moves a unit forward in its per-frame hook.
class Mover : public engine::Component {
 public:
  UBattleUnit* unit = nullptr;

 protected:
  // The last argument is the logic position. 100 is higher than that of any other unit in the
  // test, so the moved unit should take rank 0; the third argument is the z factor.
  void OnUpdate() override { unit->SetPosition(0, 0, 1, 0, 100); }
};

// Units on a root's sort list, by (logicPosition, unitId); z by rank.
struct SortFixture {
  UBattle* battle;
  std::vector<UBattleUnit*> units;
  // Adds a bare unit to the sort list without ranking it. Its place and its z are settled by the
  // sorting pass of the next Step, so tests step before they look.
  UBattleUnit* Add(float pos, int id, float zf = 1) {
    auto* u = SceneObject::Create("s", battle->transform())->AddComponent<UBattleUnit>();
    u->logicPosition = pos;
    u->SetUnitId(id);
    u->posZFactor = zf;
    battle->AddSortUnit(u);
    units.push_back(u);
    return u;
  }
  // Reads the list as the last pass left it. Units destroyed since then are dropped by the next
  // pass, so step first after destroying one.
  std::vector<std::pair<float, int>> Order() const {
    std::vector<std::pair<float, int>> out;
    for (auto& r : battle->sortUnitList) out.emplace_back(r->logicPosition, r->unitId());
    return out;
  }
};

// The pass puts higher logic positions first, breaks ties by the lower unit id, and sets local z
// to rank * 100 * posZFactor. Here (9, 2), (9, 8) and (5, 3) get z 0, 100 and 200.
TEST_F(BattleTest, DepthSort) {
  UBattle* battle = SceneObject::Create("b")->AddComponent<UBattle>();
  SortFixture f{battle, {}};
  UBattleUnit* a = f.Add(5, 3);
  UBattleUnit* b = f.Add(9, 8);
  UBattleUnit* c = f.Add(9, 2);
  Step();
  EXPECT_EQ(f.Order(), (std::vector<std::pair<float, int>>{{9, 2}, {9, 8}, {5, 3}}));
  EXPECT_EQ(c->transform()->localPosition().z, 0);
  EXPECT_EQ(b->transform()->localPosition().z, 100);
  EXPECT_EQ(a->transform()->localPosition().z, 200);
  // The comparison agrees with the list order: -1 when the first unit goes earlier (equal
  // positions, id 2 before 8), 1 when it goes later (5 against 9).
  EXPECT_EQ(UBattleUnit::ComparePosition(c, b), -1);
  EXPECT_EQ(UBattleUnit::ComparePosition(a, c), 1);

  // Rank 3 with factor 0.5 gives 150.
  UBattleUnit* half = f.Add(1, 50, 0.5f);
  Step();
  EXPECT_EQ(half->transform()->localPosition().z, 150);

  // A position set in a per-frame hook is ranked that frame (the pass runs after them).
  auto* mover = SceneObject::Create("mover")->AddComponent<Mover>();
  mover->unit = a;
  Step();
  EXPECT_EQ(a->logicPosition, 100);
  EXPECT_EQ(a->transform()->localPosition().z, 0);
  engine::Destroy(mover->sceneObject());

  // Removing by a shared id takes the first entry in the current order.
  UBattleUnit* twin = f.Add(-5, 2);
  Step();
  battle->RemoveSortUnit(twin);
  ASSERT_EQ(battle->sortUnitList.size(), 4u);
  EXPECT_TRUE(std::any_of(battle->sortUnitList.begin(), battle->sortUnitList.end(),
                          [&](auto& r) { return r.get() == twin; }));
  EXPECT_FALSE(std::any_of(battle->sortUnitList.begin(), battle->sortUnitList.end(),
                           [&](auto& r) { return r.get() == c; }));

  // A destroyed unit is dropped before ranking.
  engine::Destroy(b->sceneObject());
  Step();
  EXPECT_EQ(battle->sortUnitList.size(), 3u);
  EXPECT_EQ(twin->transform()->localPosition().z, 200);

  // Added twice: sorted twice, keeps the later rank's z.
  battle->RemoveAllSortUnit();
  SortFixture g{battle, {}};
  UBattleUnit* x = g.Add(3, 1);
  g.Add(2, 2);
  battle->AddSortUnit(x);
  Step();
  EXPECT_EQ(x->transform()->localPosition().z, 100);  // ranks 0 and 1 (equal keys), then (2, 2)
}

TEST_F(BattleTest, DepthSortNaNAndTies) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  UBattle* battle = SceneObject::Create("b")->AddComponent<UBattle>();
  SortFixture f{battle, {}};
  // The keys mix NaN, a full duplicate, equal positions with different ids and both zeros. Since
  // -0.0 equals 0, those two are ordered by id, 4 before 5. NaN positions go behind every number
  // and are ordered by id among themselves.
  const std::vector<std::pair<float, int>> keys = {{nan, 4}, {1, 1}, {nan, 2}, {7, 3},     {1, 0},   {-1, 9},
                                                   {nan, 1}, {7, 3}, {0, 5},   {-0.0f, 4}, {1e9f, 6}};
  // NaN compares false with everything, so a plain float comparison could give a result that
  // depends on the input order. Shuffling over many rounds checks that it does not, and the fixed
  // seed keeps a failure repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // Units from earlier rounds stay in the scene but leave the list, so they take no part in the
    // ranks.
    battle->RemoveAllSortUnit();
    auto shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (auto& k : shuffled) f.Add(k.first, k.second);
    Step();
    const auto got = f.Order();
    ASSERT_EQ(got.size(), keys.size());
    const std::vector<int> wantIds = {6, 3, 3, 0, 1, 4, 5, 9, 1, 2, 4};
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].second, wantIds[i]) << "round " << round << " rank " << i;
      EXPECT_EQ(battle->sortUnitList[i]->transform()->localPosition().z, 100.0f * i);
    }
    // Three of the eleven keys are NaN, so they fill ranks 8 to 10. Comparing ids alone would not
    // show this, as ids 1 and 4 also occur with ordinary positions.
    for (size_t i = 8; i < got.size(); ++i) EXPECT_TRUE(std::isnan(got[i].first));
  }
}

TEST_F(BattleTest, SwitchBattle) {
  auto* field = SceneObject::Create("field")->AddComponent<UBattleField>();
  std::vector<UBattle*> roots;
  for (int i = 0; i < 3; ++i) {
    roots.push_back(
        SceneObject::Create("r" + std::to_string(i), field->transform())->AddComponent<UBattle>());
    field->uBattleList.emplace_back(roots.back());
  }
  // One index below the range and one equal to the count. Both give null and leave all roots
  // active and the field type at 0.
  for (int bad : {-1, 3}) {
    EXPECT_EQ(field->SwitchBattle(bad), nullptr);
    for (UBattle* r : roots) EXPECT_TRUE(r->sceneObject()->activeSelf());
    EXPECT_EQ(field->fieldType(), 0);
  }
  // The index into uBattleList is the field type. A valid switch activates that root, deactivates
  // the others and stores the type.
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(field->SwitchBattle(t), roots[t]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(roots[i]->sceneObject()->activeSelf(), i == t);
    EXPECT_EQ(field->fieldType(), t);
  }
  field->set_fieldType(7);  // stored although nothing switches
  EXPECT_EQ(field->fieldType(), 7);
  EXPECT_TRUE(roots[2]->sceneObject()->activeSelf());
  field->set_fieldType(1);
  EXPECT_TRUE(roots[1]->sceneObject()->activeSelf());
  EXPECT_FALSE(roots[2]->sceneObject()->activeSelf());
}

TEST_F(BattleTest, UnitIds) {
  UBattle* battle = Battle();
  auto* unit = Find<UBattleUnit>(battle->sceneObject(), "u");
  auto* other = Find<UBattleUnit>(battle->sceneObject(), "p1");
  // The other unit claims id 5 first, which sets up the last case below, where the id is already
  // taken.
  other->SetUnitId(5);
  UBattleUnitEffectBox* box = unit->uEffectBox.get();
  ASSERT_TRUE(box);
  // The cases run in order on the same unit, so each starts from the id left by the one before. A
  // changed id empties the effect box, and setting 9 or 0 again does not. Id 0 means unregistered,
  // and with the taken id 5 the unit stores the number without getting the cache entry.
  struct Case {
    int id;
    bool cleared;
    std::vector<int> registered;  // ids held by the unit
  } cases[] = {{7, true, {7}}, {9, true, {9}}, {9, false, {9}}, {0, true, {}}, {0, false, {}}, {5, true, {}}};
  for (const Case& c : cases) {
    // Puts an entry into the box before each change, so that an emptied box can be told from one
    // that was never filled.
    box->Check("k", 5);
    unit->set_unitId(c.id);
    EXPECT_EQ(unit->unitId(), c.id);
    EXPECT_EQ(box->effectBox.empty(), c.cleared) << c.id;
    // The whole cache is searched for the unit rather than just its new id, which also catches an
    // entry left behind under the previous id.
    std::vector<int> held;
    for (auto& [id, ref] : ObjectCache::AllCachedObjects)
      if (ref.get() == unit) held.push_back(id);
    EXPECT_EQ(held, c.registered) << c.id;
    EXPECT_EQ(ObjectCache::GetComponent(5, false), other);  // held by another live component
  }
  // The destruction hook unregisters.
  unit->set_unitId(8);
  engine::Destroy(unit->sceneObject());
  Step();
  EXPECT_EQ(ObjectCache::AllCachedObjects.count(8), 0u);
}

TEST_F(BattleTest, BeginEndDestroy) {
  // Begin fires OnStart. End fires the named entry if there is one, then OnEnd, and with
  // isEndDestroy goes on to OnDestroy. Destroying takes the unit off the sort list and resets its
  // id to 0, while ending without it keeps both.
  struct Case {
    const char* name;
    bool held, endDestroy, autoSort;
    std::string endEvent;  // "-" for Destroy
    std::vector<std::string> fired;
    bool inSort;
    int idAfter;
  } cases[] = {
      {"end with event", true, false, true, "die", {"OnStart", "die", "OnEnd"}, true, 4},
      {"end, destroy", true, true, true, "die", {"OnStart", "die", "OnEnd", "OnDestroy"}, false, 0},
      {"end no name", true, true, false, "", {"OnStart", "OnEnd", "OnDestroy"}, false, 0},
      {"no event, destroy", false, true, true, "die", {}, false, 0},
      {"no event, keep", false, false, true, "die", {}, true, 4},
      {"destroy", true, false, true, "-", {"OnStart", "OnDestroy"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UBattle* battle = Battle();
    battle->Init([](int d, int) { return d; });
    auto* unit = Find<UBattleUnit>(battle->sceneObject(), "u");
    std::vector<std::string> fired;
    UIEvent* ev = unit->sceneObject()->GetComponent<UIEvent>();
    for (auto t : {UIEventType::OnStart, UIEventType::OnEnd, UIEventType::OnDestroy})
      ev->AddEventListener(
          t, [&fired, t] { fired.push_back(UIEventTypeName(t)); }, false);
    ev->AddEventListener(
        "die", [&fired] { fired.push_back("die"); }, false);
    // The UIEvent stays on the object with its listeners attached, and just the unit's link to it
    // is cut. Nothing may fire then, but the sort list and id must still be handled.
    if (!c.held) unit->_uiEvent = nullptr;
    unit->isEndDestroy = c.endDestroy;
    unit->isAutoSort = c.autoSort;
    unit->set_unitId(4);
    // Any value other than -1 will do, so that the reset done by Begin is visible.
    unit->teleportFlag = 6;
    unit->Begin();
    EXPECT_EQ(unit->teleportFlag, -1);
    EXPECT_EQ(battle->sortUnitList.size(), c.autoSort ? 1u : 0u);
    if (c.endEvent == "-")
      unit->Destroy();
    else
      unit->End(c.endEvent);
    EXPECT_EQ(fired, c.fired);
    EXPECT_EQ(battle->sortUnitList.size(), c.inSort ? 1u : 0u);
    EXPECT_EQ(unit->unitId(), c.idAfter);
    // The next case builds another battle and uses id 4 again. Ending this one and destroying its
    // object frees the current battle and the id, and the Step finishes that while the listeners'
    // reference to the local list is still valid.
    battle->Destroy();
    engine::Destroy(battle->sceneObject());
    Step();
  }
}

TEST_F(BattleTest, BonesAndBars) {
  UBattle* battle = Battle();
  auto* unit = Find<UBattleUnit>(battle->sceneObject(), "u");
  const Vector3 head = unit->GetBonePosition("head");
  // The sums are 1 + 10 + 0, 2 + 0 + 5 and 3 + 0 + 7.
  EXPECT_EQ(head, (Vector3{11, 7, 10}));
  EXPECT_EQ(unit->GetBonePosition(BoneType::BODY), (Vector3{11, 5, 3}));
  EXPECT_EQ(unit->GetBonePosition("nose"), unit->transform()->position());  // the bones' own object
  // Without UBones a bone position falls back to the unit's own position, while asking for the
  // bone's transform gives null. Callers of the latter have to check.
  auto* bare = Find<UBattleUnit>(battle->sceneObject(), "p1");
  bare->transform()->set_position({4, 4, 4});
  EXPECT_EQ(bare->GetBonePosition("head"), (Vector3{4, 4, 4}));
  EXPECT_EQ(bare->GetBoneTransform(BoneType::HEAD), nullptr);

  // bonesRoot, and a repeated name stopping the filling.
  SceneObject* o = SceneObject::Create("o");
  SceneObject* r = SceneObject::Create("rig", o->transform());
  for (const char* n : {"a", "b", "a", "c"}) SceneObject::Create(n, r->transform());
  // The object is inactive while the component is added, so bonesRoot can be set before activation
  // fills the map. The filling stops at the second "a", which is why "c" is missing although its
  // name is new.
  o->SetActive(false);
  auto* bones = o->AddComponent<UBones>();
  bones->bonesRoot = r->transform();
  o->SetActive(true);
  std::vector<std::string> names;
  for (auto& [n, t] : bones->bonesMap) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  // SetPosition keeps world z.
  unit->SetPosition(20, 30, 0.5f, 1, 12);
  EXPECT_EQ(unit->transform()->position(), (Vector3{20, 30, 3}));
  EXPECT_EQ(unit->logicPosition, 12);
  EXPECT_EQ(unit->posZFactor, 0.5f);

  // Monster bars.
  SceneObject* m = SceneObject::Create("monster");
  SceneObject* bar = SceneObject::Create("bar", m->transform());
  auto* hp = bar->AddComponent<UBattleMonsterHP>();
  hp->sptHP = bar->AddComponent<engine::SpriteRenderer>();
  hp->sptExtraHPs.emplace_back(
      SceneObject::Create("x", bar->transform())->AddComponent<engine::SpriteRenderer>());
  // The bar starts hidden to show that UpdateHP makes it visible. The ratio becomes the sprite's
  // width and the height is 1.
  bar->SetActive(false);
  auto* monster = m->AddComponent<UBattleMonster>();
  monster->uMonsterHP = hp;
  monster->UpdateHP(0.25f);
  EXPECT_TRUE(bar->activeSelf());
  EXPECT_EQ(hp->sptHP->size(), (engine::Vector2{0.25f, 1}));
  monster->UpdateExtraHP(0, 0.5f);
  EXPECT_EQ(hp->sptExtraHPs[0]->size(), (engine::Vector2{0.5f, 1}));
  // There is one extra bar, so 0 is the sole valid index; -1 and 1 lie just outside the range on
  // either side.
  for (int bad : {-1, 1}) EXPECT_THROW(monster->UpdateExtraHP(bad, 1), luabind::Error);
}

// Damage templates packed into a bundle that the resource loader serves.
class DamageTest : public BattleTest {
 protected:
  void SetUp() override {
    // PoolSceneObject points at the UBattleDamage component through the id "d", and that one at
    // its text through "txt".
    json dmg = {{"name", "dmg"},
                {"components",
                 {{{"type", "UIText"}, {"id", "txt"}},
                  {{"type", "UBattleDamage"}, {"id", "d"}, {"fields", {{"txtDamage", Ref("txt")}}}},
                  {{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}, {"_component", Ref("d")}}}}}}};
    json assets =
        json::array({{{"path", "Assets/Game/battle/dmg.template"}, {"type", "template"}, {"json", dmg}}});
    const fs::path src = tempDir() / "src";
    // One bundle holding the template, and a manifest "Content" that lists it. The manifest name
    // must match the one passed to LoadManifestBundles below.
    WriteText(src / "content.json", json{{"bundles", {{{"name", "battle"}, {"assets", assets}}}},
                                         {"manifests", {{{"name", "Content"}, {"bundles", {"battle"}}}}}}
                                        .dump());
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    auto records = InstallPackagedBundleSetting();
    // The result arrives through a callback. The optional keeps "not answered yet" apart from
    // "failed", so the pump stops on either answer and the assertion then tells them apart.
    std::optional<bool> done;
    GameResLoader::INSTANCE()->LoadManifestBundles("Content", "", {}, {}, {}, [&](bool ok) { done = ok; });
    PumpUntil(rt(), [&] { return done.has_value(); });
    ASSERT_TRUE(done.value_or(false));
    LuaManager::GameRunning = true;
    // Scripts pass texts by id, counted from 1, so 1 is "dmg", 2 is "battle/" and 4 is "body".
    GameStrings::Initialize(std::vector<std::string>{"dmg", "battle/", "", "body", "nope"});
  }
  // The running flag and the downloads are dealt with before the base teardown destroys the battle
  // and its pools.
  void TearDown() override {
    LuaManager::GameRunning = false;
    GameWebRequest::Destroy();
    BattleTest::TearDown();
  }
};

TEST_F(DamageTest, ShowDamage) {
  UBattle* battle = Battle();
  UBattlePlayer* player = battle->GetUBattlePlayer(0);
  ASSERT_TRUE(player);
  EXPECT_EQ(battle->GetUBattlePlayer(2), nullptr);
  EXPECT_EQ(battle->GetUBattlePlayer(-1), nullptr);
  auto* unit = Find<UBattleUnit>(battle->sceneObject(), "u");
  SceneObjectPool* pool = player->GetDamagePool("dmg");
  ASSERT_TRUE(pool);
  // A number appears at the bone's x and y but at the pool's z of -37. Bone id 4 gives the body,
  // and ids 3 and 0 both land on the head. The 64-bit extremes must print in full; the smallest
  // has no positive counterpart, so it cannot be formatted by negating it.
  struct Case {
    int64_t damage;
    int bone;
    const char* text;
    Vector3 at;
  } cases[] = {{0, 3, "0", {11, 7, -37}},
               {INT64_MIN, 4, "-9223372036854775808", {11, 5, -37}},
               {INT64_MAX, 3, "9223372036854775807", {11, 7, -37}},
               {-17, 0, "-17", {11, 7, -37}}};
  for (const Case& c : cases) {
    // Ids 1 and 2 name the template and its folder, and the number is taken from the pool under
    // the same name.
    player->ShowDamage(unit, c.damage, 1, 2, c.bone);
    ASSERT_TRUE(pool->GetPool("dmg"));
    std::vector<UBattleDamage*> active;
    pool->sceneObject()->GetComponentsInChildren(active);
    ASSERT_EQ(active.size(), 1u);  // the one shown before was released and is taken again
    UBattleDamage* shown = active[0];
    EXPECT_EQ(shown->transform()->parent(), pool->transform());
    EXPECT_EQ(engine::Utf16ToUtf8(shown->txtDamage->text()), c.text);
    EXPECT_EQ(shown->transform()->position(), c.at) << c.text;
    // Returning the object to its pool makes it inactive, so the next round again finds exactly
    // one active number.
    shown->sceneObject()->GetComponent<PoolSceneObject>()->Release();
  }
  // Unknown name: the first entry's pool; a repeated name: the later entry.
  EXPECT_EQ(player->GetDamagePool("missing"), pool);
  // The second side has no pool list, so there is no first entry to fall back on and the lookup
  // raises an error.
  UBattlePlayer* bare = battle->GetUBattlePlayer(1);
  EXPECT_THROW(bare->GetDamagePool("dmg"), luabind::Error);
}

TEST_F(DamageTest, PoolMapAndField) {
  UBattle* battle = Battle();
  UBattlePlayer* player = battle->GetUBattlePlayer(0);
  SceneObjectPool* first = player->damagePoolList[0].pool.get();
  SceneObjectPool* second = player->damagePoolList[1].pool.get();
  // The name "dmg" is now listed twice. The later entry wins for that name, while an unknown name
  // still gets the pool of entry 0, even though that entry's own name now leads elsewhere.
  player->damagePoolList.push_back({"dmg", second});
  EXPECT_EQ(player->GetDamagePool("dmg"), second);
  EXPECT_EQ(player->GetDamagePool("crit"), second);
  EXPECT_EQ(player->GetDamagePool("x"), first);

  // The field container holds one instance of the field template.
  auto* container =
      SceneObject::Create("field", player->transform())->AddComponent<SceneObjectPoolContainer>();
  player->set_fieldContainer(container);
  // Setting the same field a second time must not add another instance; the container still holds
  // one afterwards.
  player->SetBattleField("dmg", "battle/");
  player->SetBattleField("dmg", "battle/");
  ASSERT_EQ(container->poolObjectList.size(), 1u);
  EXPECT_EQ(container->poolObjectList[0]->templateName, "dmg");
}

}  // namespace

namespace {

// A monster turns its listed skeleton helpers as it moves and passes its time scale to its list.
class MonsterSkeletons : public EngineTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadHelperSkeletons(tempDir() / "src", rt())); }
  Skeleton::SkeletonRenderHelper* Helper(SceneObject* parent) {
    SceneObject* o = SceneObject::Create("body", parent->transform());
    o->AddComponent<Skeleton::SkeletonAnimation>();
    auto* h = o->AddComponent<Skeleton::SkeletonRenderHelper>();
    EXPECT_TRUE(h->SetSkeletonAsset("Spine/runner", nullptr, false));
    // "Run" is the name without a direction. The helper plays "Run" itself for direction 1 and
    // "Run_2" for direction 2.
    h->PlayLoop("Run");
    return h;
  }
};

TEST_F(MonsterSkeletons, TurningAndTimeScale) {
  SceneObject* m = SceneObject::Create("monster");
  auto* monster = m->AddComponent<UBattleMonster>();
  auto* turned = Helper(m);
  auto* fixed = Helper(m);
  // Each helper is in one list only, so every call below has one skeleton that must change and one
  // that must not.
  monster->autoRotateSkeletonList = {turned, nullptr};  // an empty entry is passed over
  monster->timeScaleSkeletonList = {fixed, nullptr};

  // The fourth argument is the direction, which reaches just the helpers in
  // autoRotateSkeletonList. The other one stays at direction 1 and keeps its animation.
  monster->SetPosition(4, 5, 0.5f, 2, 7);
  EXPECT_EQ(m->transform()->position().x, 4);
  EXPECT_EQ(turned->_curDirection, 2);
  EXPECT_EQ(turned->GetCurrentTrackEntry()->animation->name, "Run_2");  // the loop restarted
  EXPECT_EQ(fixed->_curDirection, 1);
  EXPECT_EQ(fixed->GetCurrentTrackEntry()->animation->name, "Run");

  // The scale goes to timeScaleSkeletonList alone, so the turned skeleton keeps playing at 1.
  monster->SetTimeScale(0.5f);
  EXPECT_FLOAT_EQ(fixed->Animation()->timeScale, 0.5f);
  EXPECT_FLOAT_EQ(turned->Animation()->timeScale, 1);
}

}  // namespace
