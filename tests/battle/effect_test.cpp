// Battle effects, missiles and lines on a battle loop stepped by the manual clock, and the
// collider's missile from a pool served by a bundle packed by velqo-pack.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "anim/ease.h"
#include "anim/tween_player.h"
#include "battle/lu_battle_effect.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "battle/ubattle_grid.h"
#include "battle/ubattle_unit.h"
#include "core/scene_object_pool_container.h"
#include "engine/media/clip_animation.h"
#include "engine/media/particles.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "luabind/error.h"
#include "res/game_res_loader.h"
#include "support/engine_fixture.h"
#include "support/packaged_bundles.h"
#include "tests/battle/battle_fixture.h"
#include "ui/sorting_layer.h"
#include "ui/ui_event.h"
#include "ui/ui_follower.h"

using namespace velqo::test;
using engine::SceneObject;
using engine::Vector3;
using nlohmann::json;
using UAnimation::EaseFunc;

namespace {

// A loop child that counts its ticks.
class CountTicker : public GameLoopChild {
 public:
  int ticks = 0;
  // Counts calls and ignores the clock values, so a test can tell whether the loop still drives
  // this child whatever the step length.
  void LoopUpdate(int, int, float, float) override { ++ticks; }
};
// Registers the type during static initialisation, before any test runs, because
// ComponentsPlacedFromTemplates creates this component by the name "TestCountTicker" from a
// template.
const engine::Registrar kRegister([] {
  engine::Register<CountTicker>("TestCountTicker").Base<GameLoopChild>();
});

json Ref(const std::string& id) { return {{"ref", id}}; }

// std::fmod keeps the sign of its input, so -10 becomes 350. A value a hair below 0 comes back as
// about 360 rather than 0, so a comparison around 0 has to allow for the seam, as Turning does.
float Angle(const engine::Transform* t) {
  float z = t->localEulerAngles().z;
  z = std::fmod(z, 360.0f);
  return z < 0 ? z + 360 : z;
}

// Fixture for effects stepped by hand. Each test gets a fresh battle at game time 0, builds units
// and effects with the helpers, advances time with Step and reads results from positions or from
// trace. Both the UIEvent listeners and the end callback append to trace, so it shows their order
// relative to each other.
class EffectTest : public EngineTest {
 protected:
  void SetUp() override { StartBattle(); }
  void TearDown() override {
    ResetBattleState();
    EngineTest::TearDown();
  }
  // A battle whose game clock runs with the real one; its first tick only records the start, so
  // the clock reads 0 afterwards.
  void StartBattle() {
    SceneObject* o = SceneObject::Create("battle");
    loop = o->AddComponent<GameLoop>();
    battle = o->AddComponent<UBattle>();
    battle->looper = loop;
    // The callback returns its first argument unchanged, so nothing scales or holds back the game
    // time and Step(300) moves a missile by 300 ms of its run.
    battle->Init([](int d, int) { return d; });
    Step();
    // Tests rely on this zero. PauseAndRestart, for one, calls Stay while the clock still reads 0
    // and expects that call to go unrecorded.
    ASSERT_EQ(loop->msGameTime, 0);
  }
  // A unit at the point whose "missile" and "body" bones sit on it.
  template <class T = UBattleUnit>
  T* MakeUnit(int32_t id, Vector3 at, bool withBones = true) {
    SceneObject* o = SceneObject::Create("unit" + std::to_string(id));
    o->transform()->set_position(at);
    // The bone objects exist before UBones is added. A test that creates another bone later has to
    // call Fill on the unit's bones, as FireFromUnitsAndObjects does for "hit".
    if (withBones) {
      SceneObject* bones = SceneObject::Create("bones", o->transform());
      SceneObject::Create("missile", bones->transform());
      SceneObject::Create("body", bones->transform());
      o->AddComponent<UBones>();
    }
    T* u = o->AddComponent<T>();
    u->set_unitId(id);
    return u;
  }
  // An effect on the game clock with a UIEvent whose end entries record into trace.
  template <class T = UBattleMissile>
  T* MakeEffect(const std::string& name = "fx") {
    SceneObject* o = SceneObject::Create(name);
    auto* ev = o->AddComponent<UIEvent>();
    T* e = o->AddComponent<T>();
    e->isGameLoop = true;
    e->uiEvent = ev;
    // One listener per event type, each holding the raw effect pointer and reading the effect's
    // state at the moment of the event. OnStart is recorded too, so tests interested in the end
    // clear trace after Fire.
    for (UIEventType type : {UIEventType::OnStart, UIEventType::OnEndSuccess, UIEventType::OnEndFailed,
                             UIEventType::OnEnd, UIEventType::OnDestroy})
      ev->AddEventListener(
          type, [this, e, type] { trace.push_back(Line(UIEventTypeName(type), e)); }, true);
    return e;
  }
  // "name leaving|bound id", the effect's state as a listener sees it.
  static std::string Line(const std::string& name, UBattleEffect* e) {
    // The text is built during the event, not afterwards. That is how EndTrace can see id 7 in
    // every end event although effectId() is 0 once the end is over.
    return name + (e->IsUnBinding(nullptr) ? " leaving " : " bound ") + std::to_string(e->effectId());
  }
  // The callback is static and holds this fixture by pointer, so it is valid only while the
  // running test lives. Without this call trace contains event lines alone.
  void RecordEnds() {
    LUBattleEffect::OnEffectEndCallBack = [this](int32_t id, bool isFinish) {
      trace.push_back("callback " + std::to_string(id) + (isFinish ? " finished" : " unfinished"));
    };
  }
  static Vector3 Pos(const UBattleEffect* e) { return e->transform()->position(); }
  SceneObject* Point(Vector3 at) {
    SceneObject* o = SceneObject::Create("point");
    o->transform()->set_position(at);
    return o;
  }

  GameLoop* loop = nullptr;
  UBattle* battle = nullptr;
  std::vector<std::string> trace;
};

// The tolerance is absolute and applies to each axis by itself. The checks don't stop at the first
// failure, so a wrong vector reports all its wrong axes.
void ExpectNear(Vector3 actual, Vector3 expected, float eps = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

// ---- fire ----

TEST_F(EffectTest, EaseAndDurationPrecedence) {
  struct Case {
    const char* templateEase;
    const char* argument;
    float (*ease)(float);
    const char* stored;
  };
  // A name passed to Fire wins over the template's and is written back into easeName. With both
  // empty the flight is linear and the stored name stays empty.
  const Case cases[] = {
      {"EaseInQuad", "", &EaseFunc::EaseInQuad, "EaseInQuad"},
      {"EaseInQuad", "EaseOutBack", &EaseFunc::EaseOutBack, "EaseOutBack"},
      {"", "", &EaseFunc::EaseLinear, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    auto* m = MakeEffect();
    m->easeName = c.templateEase;
    m->Fire(Point({0, 0, 0}), Vector3{100, 0, 0}, 1000, c.argument);
    EXPECT_EQ(m->easeName, c.stored);
    // 300 of 1000 ms is a progress of 0.3, so EaseInQuad, which squares it, puts the missile at x
    // = 100 * 0.09 = 9.
    Step(300);
    EXPECT_NEAR(Pos(m).x, 100 * c.ease(0.3f), 1e-3);
    m->Stop(true);
    // The stored name is the one a later fire without a name uses.
    m->Fire(Point({0, 0, 0}), Vector3{100, 0, 0}, 1000, "");
    Step(600);
    EXPECT_NEAR(Pos(m).x, 100 * c.ease(0.6f), 1e-3);
    m->Stop(true);
  }

  struct DurationCase {
    float templateDuration;
    float argument;
    float lasts;
  };
  // For durations the precedence is the reverse of the ease: the template's 500 beats the
  // argument's 2000, and only the template's -1 lets the argument through.
  for (const DurationCase& c : {DurationCase{500, 2000, 500}, DurationCase{-1, 2000, 2000}}) {
    SCOPED_TRACE(c.templateDuration);
    auto* m = MakeEffect();
    m->duration = c.templateDuration;
    m->Fire(Point({0, 0, 0}), Vector3{10, 0, 0}, c.argument, "");
    EXPECT_EQ(m->playDuration, c.lasts);
    // Pins the boundary. With a run of 500 the missile is still flying at 499 ms and has ended at
    // exactly 500 ms, so the end is reached at the duration and not one step after it.
    Step(c.lasts - 1);
    EXPECT_FALSE(m->isEnded);
    Step(1);
    EXPECT_TRUE(m->isEnded);
    ExpectNear(Pos(m), {10, 0, 0});
  }
}

// Walks through the ways Fire picks its two ends: a bone of each unit, a named target bone, the
// end unit's own transform, and the stored end point. One missile is reused, so fields set in an
// earlier part, such as targetBoneName, still hold in the later ones.
TEST_F(EffectTest, FireFromUnitsAndObjects) {
  auto* start = MakeUnit(1, {0, 0, 0});
  start->GetBoneTransform("missile")->set_localPosition({0, 2, 0});
  start->curDirectionAngle = 90;
  auto* target = MakeUnit(2, {50, 0, 0});
  target->GetBoneTransform("body")->set_localPosition({0, 4, 0});
  SceneObject* hit = SceneObject::Create("hit", target->GetBoneTransform("body")->parent());
  hit->transform()->set_localPosition({0, 6, 0});
  // "hit" was created after the unit's UBones component, so the bones are collected again before
  // the missile is aimed at it by name.
  target->bones()->Fill();

  auto* m = MakeEffect();
  m->Fire(start, target, 1000, "");
  EXPECT_EQ(m->transStart.get(), start->GetBoneTransform("missile"));
  EXPECT_EQ(m->GetStartUnitId(), 1);
  EXPECT_EQ(m->GetEndUnitId(), 2);
  EXPECT_EQ(m->startAngle, 90);
  ExpectNear(m->GetEndPosition(), {50, 4, 0});  // the "body" bone without a target bone name
  ExpectNear(Pos(m), {0, 2, 0});
  m->Stop(true);

  m->targetBoneName = "hit";
  m->Fire(start, target, 1000, "");
  ExpectNear(m->GetEndPosition(), {50, 6, 0});
  m->Stop(true);

  // From an object: no start unit, the end unit's own transform.
  m->Fire(Point({5, 5, 0}), target, 1000, "");
  // targetBoneName is still "hit" here, yet the end is the unit's origin (50, 0, 0) and not the
  // bone at (50, 6, 0): firing from an object ignores the bone name. A startAngle of -1 goes with
  // having no start unit to take a facing from.
  EXPECT_EQ(m->GetStartUnit(), nullptr);
  EXPECT_EQ(m->startAngle, -1);
  ExpectNear(m->GetEndPosition(), {50, 0, 0});
  m->Stop(true);

  // An end unit without bones gives no end transform: the stored end point is used.
  auto* bare = MakeUnit(3, {70, 0, 0}, false);
  // Chosen to differ from the bare unit's position (70, 0, 0), so the check below can tell the
  // stored point from the unit's own.
  m->endPosition = {1, 1, 1};
  m->Fire(start, bare, 1000, "");
  EXPECT_EQ(m->transEnd.get(), nullptr);
  ExpectNear(m->GetEndPosition(), {1, 1, 1});
  m->Stop(true);

  // The preconditions are errors to the caller, before anything changes.
  auto* boneless = MakeUnit(4, {0, 0, 0}, false);
  EXPECT_THROW(m->Fire(boneless, target, 1000, ""), luabind::Error);
  EXPECT_THROW(m->Fire(static_cast<UBattleUnit*>(nullptr), Vector3{}, 1000, ""), luabind::Error);
  EXPECT_THROW(m->Fire(start, static_cast<UBattleUnit*>(nullptr), 1000, ""), luabind::Error);
  EXPECT_THROW(m->Play(nullptr), luabind::Error);
  // The missile was already ended by the last Stop, and none of the rejected calls may have
  // started it again.
  EXPECT_TRUE(m->isEnded);
}

TEST_F(EffectTest, PlayOnUnit) {
  auto* unit = MakeUnit(1, {3, 4, 0});
  unit->GetBoneTransform("body")->set_localPosition({0, 1, 0});
  unit->transform()->set_localScale({2, 2, 1});
  // One teleport takes the unit's flag to 0, and Play copies that value into endTeleportFlag,
  // which is checked below.
  unit->OnTeleport();
  auto* e = MakeEffect<UBattleEffect>();
  // The depth of -5 must survive Play: x and y come from the bone while z stays the effect's own.
  // In y the bone lies at 4 + 2 * 1 = 6, the unit's position plus the bone's offset under the
  // scale of 2.
  e->transform()->set_position({0, 0, -5});
  e->targetBoneName = "body";
  e->followTargetScale = true;
  e->Play(unit);
  ExpectNear(Pos(e), {3, 6, -5});  // the bone under the unit's scale
  ExpectNear(e->transform()->localScale(), {2, 2, 1});
  EXPECT_EQ(e->GetEndUnit(), unit);
  EXPECT_EQ(e->endTeleportFlag, 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"OnStart bound 0"}));
  // Play keeps the loop it has: an unbound effect is not bound to the battle loop.
  EXPECT_FALSE(e->IsGameLoopBinded());
}

// ---- the end ----

TEST_F(EffectTest, EndTrace) {
  struct Case {
    const char* name;
    bool isEndDestroy;
    std::function<void(UBattleMissile*, UBattleUnit*)> end;
    std::vector<std::string> expected;
  };
  // The fixed order of an end: the callback, then the success or failure event, then OnEnd, then
  // OnDestroy if the effect is to be destroyed. The id is still 7 throughout, so a listener can
  // look at it before it is reset.
  const std::vector<std::string> finished = {"callback 7 finished", "OnEndSuccess leaving 7",
                                             "OnEnd leaving 7", "OnDestroy leaving 7"};
  const Case cases[] = {
      {"arrived", true, [this](UBattleMissile*, UBattleUnit*) { Step(1000); }, finished},
      {"stopped twice", true,
       [](UBattleMissile* m, UBattleUnit*) {
         // The second call must add nothing, which is why this case expects the same four lines as
         // a single end.
         m->Stop(true);
         m->Stop(true);
       },
       finished},
      {"target released",
       true,
       [this](UBattleMissile*, UBattleUnit* t) {
         // The missile remembers the id it was fired at. Once the unit carries another id, as a
         // unit reused for something else would, the next step ends the missile as unfinished.
         t->set_unitId(99);
         Step();
       },
       {"callback 7 unfinished", "OnEndFailed leaving 7", "OnEnd leaving 7", "OnDestroy leaving 7"}},
      {"stopped unfinished, kept",
       false,
       [](UBattleMissile* m, UBattleUnit*) { m->Stop(false); },
       {"callback 7 unfinished", "OnEndFailed leaving 7", "OnEnd leaving 7"}},
  };
  RecordEnds();
  auto* start = MakeUnit(1, {0, 0, 0});
  auto* target = MakeUnit(2, {100, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the id that the "target released" case leaves at 99; later cases would otherwise
    // fire at a unit with a different id.
    target->set_unitId(2);
    auto* m = MakeEffect();
    auto* child = m->sceneObject()->AddComponent<CountTicker>();
    m->loopChildList = {child};
    m->isEndDestroy = c.isEndDestroy;
    m->set_effectId(7);
    m->Fire(start, target, 1000, "");
    Step(100);
    // Proves that the child really was being ticked through its effect, since otherwise the
    // unchanged count at the end would show nothing.
    ASSERT_GT(child->ticks, 0);
    trace.clear();
    c.end(m, target);
    EXPECT_EQ(trace, c.expected);
    EXPECT_EQ(m->effectId(), 0);
    EXPECT_EQ(UBattleEffect::Get(7), nullptr);
    // Ending only marks the child as leaving the loop. It takes the following Step to finish the
    // unbinding for both the effect and its child, and only after that is the tick count compared.
    EXPECT_TRUE(child->IsUnBinding(loop));
    Step();
    EXPECT_FALSE(m->IsGameLoopBinded());
    EXPECT_FALSE(child->IsGameLoopBinded());
    const int ticks = child->ticks;
    Step();
    EXPECT_EQ(child->ticks, ticks);
  }
}

// An id belongs to at most one effect and an effect holds at most one id. Each row performs one
// change and then states which effect the map returns for 7, 9 and 11.
TEST_F(EffectTest, EffectIdsMoveAndStayWithTheirEffect) {
  auto* a = MakeEffect("a");
  auto* b = MakeEffect("b");
  auto* c = MakeEffect("c");
  struct Row {
    const char* step;
    std::function<void()> op;
    UBattleEffect* at7;
    UBattleEffect* at9;
    UBattleEffect* at11;
  };
  // The rows build on one another and can't be reordered. The delicate ones are those where the
  // former holder of 9 is reset or ends: "a resets to 0" must leave b's entry alone, and "b ends"
  // must leave a's.
  const Row rows[] = {
      {"a takes 7", [&] { a->set_effectId(7); }, a, nullptr, nullptr},
      {"a moves to 9", [&] { a->set_effectId(9); }, nullptr, a, nullptr},
      {"b takes 9 from a", [&] { b->set_effectId(9); }, nullptr, b, nullptr},
      {"a resets to 0", [&] { a->set_effectId(0); }, nullptr, b, nullptr},
      {"a takes 7 and ends", [&] { a->set_effectId(7), a->Stop(true); }, nullptr, b, nullptr},
      {"a takes 9 back", [&] { a->isEnded = false, a->set_effectId(9); }, nullptr, a, nullptr},
      {"b ends", [&] { b->Stop(true); }, nullptr, a, nullptr},
      {"c takes 11 and is destroyed", [&] { c->set_effectId(11), engine::Destroy(c->sceneObject()); },
       nullptr, a, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    r.op();
    EXPECT_EQ(UBattleEffect::Get(7), r.at7);
    EXPECT_EQ(UBattleEffect::Get(9), r.at9);
    EXPECT_EQ(UBattleEffect::Get(11), r.at11);
  }
  // b lost its id when a took 9 back, and its own end afterwards changed nothing for a.
  EXPECT_EQ(b->effectId(), 0);
  EXPECT_EQ(a->effectId(), 9);
}

// ---- missiles ----

TEST_F(EffectTest, DelayedMissile) {
  auto* m = MakeEffect();
  m->delayTime = 200;
  m->Fire(Point({0, 0, 0}), Vector3{60, 0, 0}, 600, "");
  EXPECT_TRUE(trace.empty());  // no start while the delay runs
  Step(100);
  ExpectNear(Pos(m), {0, 0, 0});
  Step(100);
  // The delay hides the first part of the run and does not lengthen it. At 200 ms the missile
  // appears 200 / 600 of the way along, at x = 20, and it still arrives 600 ms after Fire.
  ExpectNear(Pos(m), {20, 0, 0});
  EXPECT_EQ(trace, (std::vector<std::string>{"OnStart bound 0"}));
  Step(399);
  EXPECT_FALSE(m->isEnded);
  Step(1);
  EXPECT_TRUE(m->isEnded);
  ExpectNear(Pos(m), {60, 0, 0});

  // A delay of the whole run shows the missile at its end on its first step.
  m->delayTime = 1000;
  m->Fire(Point({0, 0, 0}), Vector3{60, 0, 0}, 600, "");
  Step(1000);
  ExpectNear(Pos(m), {60, 0, 0});
  EXPECT_TRUE(m->isEnded);
}

TEST_F(EffectTest, Bend) {
  struct Case {
    Vector3 end;
    float maxHeight;
    Vector3 offset;
  };
  // Each offset stands at right angles to the straight path: for the end {4, 8, 0}, -1 * 4 + 0.5 *
  // 8 = 0. In the second row the height of 5 is cut to 10 * 0.33 = 3.3.
  const Case cases[] = {
      {{10, 0, 0}, 3, {0, 3, 0}},
      {{10, 0, 0}, 5, {0, 3.3f, 0}},  // limited to the distance times the factor
      {{4, 8, 0}, 3, {-1, 0.5f, 0}},  // rising: half of L = 2.236
      {{-10, 0, 0}, 3, {0, 3, 0}},    // leftwards: still the upper side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxHeight);
    auto* m = MakeEffect();
    m->maxParabolaHeight = c.maxHeight;
    m->Fire(Point({0, 0, 0}), c.end, 1000, "");
    ExpectNear(m->parabolaOffset, c.offset);
    // The flight itself is linear here, so 500 of 1000 ms is the midpoint. For the third case that
    // is (2, 4) plus (-1, 0.5), giving (1, 4.5).
    Step(500);
    // At half time the bend is at its peak over the straight line's midpoint.
    ExpectNear(Pos(m), c.end * 0.5f + c.offset);
    m->Stop(true);
  }
  // Without the half-time ease the bend rises over the whole flight.
  auto* m = MakeEffect();
  m->maxParabolaHeight = 3;
  m->parbolaHalfTimeEase = false;
  m->Fire(Point({0, 0, 0}), Vector3{10, 0, 0}, 1000, "");
  Step(500);
  // EaseOutCubic(0.5) is 1 - 0.5 * 0.5 * 0.5 = 0.875, so at half time the height is 2.625 and
  // still below the full 3.
  ExpectNear(Pos(m), {5, 3 * EaseFunc::EaseOutCubic(0.5f), 0});
}

// The path goes only 2 to the left over a rise of 10, while the bend pushes to the right. Early in
// the flight the sum of the two could lie right of the start, so the missile has to be held at or
// left of x = 0.
TEST_F(EffectTest, LeftwardMissileNeverPassesItsStart) {
  auto* m = MakeEffect();
  m->maxParabolaHeight = 3;
  m->Fire(Point({0, 0, 0}), Vector3{-2, 10, 0}, 1000, "");
  ASSERT_GT(m->parabolaOffset.x, 0);  // the bend pulls right
  float maxX = -1;
  // The count keeps a missile that never ends from looping forever; the isEnded check after the
  // loop tells which of the two conditions stopped it.
  for (int i = 0; i < 70 && !m->isEnded; ++i) {
    Step();
    maxX = std::max(maxX, Pos(m).x);
  }
  EXPECT_LE(maxX, 0);
  EXPECT_TRUE(m->isEnded);
}

TEST_F(EffectTest, Turning) {
  // Start facing 350 toward an end at 10 degrees: the missile turns 20 degrees, not 340.
  auto* start = MakeUnit(1, {0, 0, 0});
  start->curDirectionAngle = 350;
  auto* m = MakeEffect();
  m->autoRotate = true;
  const float rad = 10 * 3.14159265f / 180;
  m->Fire(start, Vector3{100 * std::cos(rad), 100 * std::sin(rad), 0}, 1000, "");
  // The end angle of 10 is stored as 370 so that plain interpolation from 350 takes the short way
  // round. Interpolating towards 10 would sweep backwards through 340 degrees.
  EXPECT_NEAR(m->endAngle, 370, 1e-3);
  EXPECT_NEAR(Angle(m->transform()), 350, 1e-2);
  Step(500);
  // The expected facing sits on the seam, where 359.999 and 0.001 are equally right. Adding 180
  // before the remainder moves both to about 180, where an ordinary tolerance works.
  EXPECT_NEAR(std::fmod(Angle(m->transform()) + 180, 360), 180, 1e-2);  // 360, that is 0
  Step(250);
  // At 750 ms the angle is 350 + 0.75 * 20 = 365, which Angle brings down to 5.
  EXPECT_NEAR(Angle(m->transform()), 5, 1e-2);
  m->Stop(true);

  // Along the path: the bend's direction just after the start, then each step's own direction.
  auto* along = MakeEffect();
  along->maxParabolaHeight = 3;
  along->parabolaAutoRotate = true;
  along->Fire(Point({0, 0, 0}), Vector3{10, 0, 0}, 1000, "");
  EXPECT_GT(Angle(along->transform()), 45);
  EXPECT_LT(Angle(along->transform()), 90);
  // The facing comes from the movement since the previous step, so the missile is first brought to
  // its peak at half time. A single step of 750 ms would run from the start upwards and show a
  // rising angle instead.
  Step(500);
  Step(250);  // falling
  EXPECT_GT(Angle(along->transform()), 270);
}

TEST_F(EffectTest, TeleportedTargetIsAimedAgain) {
  auto* start = MakeUnit(1, {0, 0, 0});
  auto* target = MakeUnit(2, {100, 0, 0});
  // Raises the flag off -1 before the shot, so that the next teleport is a change the missile can
  // notice.
  target->OnTeleport();  // a flag of -1 is not followed
  auto* m = MakeEffect();
  m->autoRotate = true;
  m->Fire(start, target, 1000, "");
  EXPECT_NEAR(Angle(m->transform()), 0, 1e-3);
  Step(100);
  // Moved without a teleport: the facing stays.
  target->transform()->set_position({10, 100, 0});
  Step(16);
  EXPECT_NEAR(Angle(m->transform()), 0, 1e-3);
  target->OnTeleport();
  Step(16);
  // The facing is measured from where the missile is now and not from its starting point, so its
  // current position goes into the expected angle.
  const Vector3 at = Pos(m);
  EXPECT_NEAR(Angle(m->transform()), std::atan2(100 - at.y, 10 - at.x) * 180 / 3.14159265f, 1e-2);
}

TEST_F(EffectTest, PauseAndRestart) {
  auto* m = MakeEffect();
  m->Fire(Point({0, 0, 0}), Vector3{1000, 0, 0}, 1000, "");
  // 0 in stayStartTime means not paused, so a pause begun at clock 0 has no effect and the missile
  // flies on to x = 100.
  m->Stay();  // at clock 0: not recorded
  EXPECT_EQ(m->stayStartTime, 0);
  Step(100);
  ExpectNear(Pos(m), {100, 0, 0});
  m->Stay();
  Step(50);
  ExpectNear(Pos(m), {100, 0, 0});
  m->Stay();  // already paused
  m->Forward();
  // The pause began at 100 and the clock reads 150. The second Stay must not move the beginning to
  // 150, or the time counted would be 0.
  EXPECT_EQ(m->stayTime, 50);
  m->Stay();
  Step(30);
  m->Forward();
  m->Forward();  // not paused
  // 50 from the first pause plus 30 from the second. The extra Forward finds no pause and adds
  // nothing.
  EXPECT_EQ(m->stayTime, 80);
  Step(20);
  // The clock is at 100 + 50 + 30 + 20 = 200; without the 80 spent paused, 120 ms of flight
  // remain, which at 1000 units in 1000 ms is x = 120.
  ExpectNear(Pos(m), {120, 0, 0});

  // The delay left becomes a later start.
  auto* late = MakeEffect();
  late->delayTime = 300;
  late->Fire(Point({0, 0, 0}), Vector3{1000, 0, 0}, 1000, "");
  const float fired = late->startTime();
  late->RefreshStartTime();
  // The whole remaining delay moves into the start time and its counter drops to 0, so the delay
  // isn't waited for twice.
  EXPECT_EQ(late->startTime(), fired + 300);
  EXPECT_EQ(late->delayTimeCounter, 0);

  // startTime below -1 reads the clock.
  late->set_startTime(-5);
  EXPECT_EQ(late->startTime(), static_cast<float>(loop->msGameTime));
  late->set_startTime(-1);
  EXPECT_EQ(late->startTime(), -1);
  late->Stop(true);

  // Restart keeps an ended effect ended.
  RecordEnds();
  m->Stop(true);
  trace.clear();
  m->Restart();
  EXPECT_TRUE(m->isEnded);
  Step(2000);
  m->Stop(true);
  // Restart announces a start but does not revive the effect: neither the 2000 ms that outlast the
  // run nor another Stop yields a callback or an end event. "leaving" shows that it was not bound
  // again.
  EXPECT_EQ(trace, (std::vector<std::string>{"OnStart leaving 0"}));
}

TEST_F(EffectTest, Guards) {
  // Start and end at one point: no bend, shown at the start, ended on time.
  auto* m = MakeEffect();
  m->maxParabolaHeight = 3;
  m->parabolaAutoRotate = true;
  m->Fire(Point({5, 5, 0}), Vector3{5, 5, 0}, 400, "");
  ExpectNear(m->parabolaOffset, {0, 0, 0});
  Step(200);
  ExpectNear(Pos(m), {5, 5, 0});
  // Start and end coincide, so there is no direction to turn towards. The facing has to stay a
  // real number instead of coming from a zero-length vector.
  EXPECT_FALSE(std::isnan(Angle(m->transform())));
  Step(200);
  EXPECT_TRUE(m->isEnded);

  // A run of 0 ends at its first step.
  m->Fire(Point({0, 0, 0}), Vector3{9, 0, 0}, 0, "");
  // Fire never ends the missile itself, even with nothing to fly; the end comes from the loop's
  // next step, so callers can finish setting up after Fire.
  EXPECT_FALSE(m->isEnded);
  Step(1);
  EXPECT_TRUE(m->isEnded);
  ExpectNear(Pos(m), {9, 0, 0});

  // A line's run of 0 keeps the speeds; an originLength of 0 keeps the scale.
  auto* start = MakeUnit(1, {0, 0, 0});
  auto* end = MakeUnit(2, {30, 40, 0});
  auto* line = MakeEffect<UBattleLine>();
  auto* particle = line->sceneObject()->AddComponent<engine::ParticleSystem>();
  // An unusual speed that would show any overwrite. The speed is the particle's duration divided
  // by the run, and the run is 0 here, so it has to be left alone. The scale is likewise guarded
  // against dividing the length of 50 by an originLength of 0.
  particle->main().simulationSpeed = 0.7f;
  line->lineParticle = particle;
  line->originLength = 0;
  line->transform()->set_localScale({2, 3, 4});
  line->Fire(start, end, 0, "");
  EXPECT_EQ(particle->main().simulationSpeed, 0.7f);
  ExpectNear(line->transform()->localScale(), {2, 3, 4});
  Step(1);
  EXPECT_TRUE(line->isEnded);
}

// ---- lines ----

TEST_F(EffectTest, LineScaleSpeedsAndRefresh) {
  auto* start = MakeUnit(1, {0, 0, 0});
  auto* end = MakeUnit(2, {30, 40, 0});
  auto* line = MakeEffect<UBattleLine>();
  line->originLength = 10;
  line->originDuration = 1500;
  line->autoRotate = true;
  auto* particle = line->sceneObject()->AddComponent<engine::ParticleSystem>();
  particle->main().duration = 2;
  line->lineParticle = particle;
  auto* anim = line->sceneObject()->AddComponent<engine::ClipAnimation>();
  anim->AddClip(engine::AnimationClip::Create("grow", 1.5f), "grow");
  anim->AddClip(engine::AnimationClip::Create("fade", 0.5f), "fade");
  line->lineAnimation = anim;
  line->transform()->set_localScale({1, 3, 4});

  line->Fire(start, end, 500, "");
  // The units are 50 apart (a 30-40-50 triangle), and 50 / 10 gives the x scale of 5. Only x is
  // stretched; y and z keep the line's own 3 and 4.
  ExpectNear(line->transform()->localScale(), {5, 3, 4});
  EXPECT_FLOAT_EQ(particle->main().simulationSpeed, 4);  // 2 s over 500 ms
  // Each clip gets the same factor, originDuration over the run, 1500 / 500 = 3, although the
  // clips last 1.5 s and 0.5 s.
  for (size_t i = 0; i < anim->stateCount(); ++i) EXPECT_FLOAT_EQ(anim->stateAt(i)->speed, 3) << i;
  EXPECT_NEAR(Angle(line->transform()), std::atan2(40.0f, 30.0f) * 180 / 3.14159265f, 1e-2);
  Step(50);  // the first step records the end it sees

  // Nothing moved: nothing is recomputed.
  line->transform()->set_localScale({9, 9, 9});
  Step(50);
  EXPECT_FALSE(line->isDirty);
  // The 9s act as a marker: any recomputation in the step would have replaced them.
  ExpectNear(line->transform()->localScale(), {9, 9, 9});

  // The end moved: scale and facing follow; the start moved: the line moves with it.
  end->transform()->set_position({0, 50, 0});
  Step(100);
  EXPECT_TRUE(line->isDirty);
  // y and z return to 3 and 4 and not to the 9s set in between, so the line works from the scale
  // it had when it was fired. x is 5 again because (0, 50) is also 50 away.
  ExpectNear(line->transform()->localScale(), {5, 3, 4});
  EXPECT_NEAR(Angle(line->transform()), 90, 1e-2);
  start->transform()->set_position({0, 10, 0});
  Step(100);
  ExpectNear(Pos(line), {0, 10, 0});
  // The ends are now (0, 10) and (0, 50), so the length is 40 and the x scale 4.
  ExpectNear(line->transform()->localScale(), {4, 3, 4});
  // Brings the steps since Fire to 50 + 50 + 100 + 100 + 200 = 500, the full run.
  Step(200);
  EXPECT_TRUE(line->isEnded);
}

// The start unit holds the id of the unit its latest line goes to. A line with only1Line set
// compares that with its own end unit on each step and ends unfinished once they differ.
TEST_F(EffectTest, OneLinePerStartUnit) {
  RecordEnds();
  auto* tower = MakeUnit<UBattleTower>(1, {0, 0, 0});
  auto* a = MakeUnit(2, {10, 0, 0});
  auto* b = MakeUnit(3, {0, 10, 0});
  auto* first = MakeEffect<UBattleLine>("first");
  auto* second = MakeEffect<UBattleLine>("second");
  first->only1Line = second->only1Line = true;
  first->set_effectId(1);
  second->set_effectId(2);
  first->Fire(tower, a, 1000, "");
  EXPECT_EQ(tower->GetLineUnitId(), 2);
  // Steps the first line alone to show that it lives on while the tower still names its target;
  // only the second shot makes it end.
  Step(100);
  EXPECT_FALSE(first->isEnded);
  second->Fire(tower, b, 1000, "");
  EXPECT_EQ(tower->GetLineUnitId(), 3);
  // Drops the start events, so that the first entry left is the ending of the replaced line.
  trace.clear();
  Step(16);
  EXPECT_TRUE(first->isEnded);
  EXPECT_FALSE(second->isEnded);
  EXPECT_EQ(trace.front(), "callback 1 unfinished");

  // A unit that keeps no line id ends the line at its first step, unless the end id is 0.
  struct Case {
    int32_t endId;
    bool ends;
  };
  auto* plain = MakeUnit(4, {0, 0, 0});
  for (const Case& c : {Case{5, true}, Case{0, false}}) {
    SCOPED_TRACE(c.endId);
    auto* end = MakeUnit(c.endId, {10, 10, 0});
    auto* line = MakeEffect<UBattleLine>();
    line->only1Line = true;
    line->Fire(plain, end, 1000, "");
    Step(16);
    EXPECT_EQ(line->isEnded, c.ends);
  }
}

// ---- other operations ----

TEST_F(EffectTest, FollowAnchorsAndExtras) {
  // Hangs an object below the unit and stores its CacheObject in the given slot. The offset of 100
  // makes each anchor's position differ from the unit's, so a follow that kept the world position
  // would change the local one checked below.
  auto anchor = [](UBattleUnit* u, const char* name, engine::Ref<CacheObject>& slot) {
    SceneObject* o = SceneObject::Create(name, u->transform());
    o->transform()->set_localPosition({0, 100, 0});
    slot = o->AddComponent<CacheObject>();
  };
  auto* start = MakeUnit(1, {0, 0, 0});
  auto* end = MakeUnit(2, {50, 0, 0});
  end->GetBoneTransform("body")->set_localPosition({0, 7, 0});
  anchor(start, "top", start->objTop);
  anchor(start, "bottom", start->objBottom);
  anchor(end, "top", end->objTop);
  auto* m = MakeEffect();
  m->Fire(start, end, 1000, "");
  // This local position must survive every change of parent: following an anchor keeps the offset
  // and lets the world position change.
  m->transform()->set_localPosition({1, 2, 3});

  struct Case {
    std::function<void()> follow;
    engine::Transform* parent;
  };
  const Case cases[] = {
      {[&] { m->FollowStartUnit(true); }, start->transTop()},
      {[&] { m->FollowStartUnit(false); }, start->transBottom()},
      {[&] { m->FollowEndUnit(true); }, end->transTop()},
      {[&] { m->FollowEndUnit(false); }, end->transTop()},  // no bottom anchor: stays
  };
  for (const Case& c : cases) {
    c.follow();
    EXPECT_EQ(m->transform()->parent(), c.parent);
    ExpectNear(m->transform()->localPosition(), {1, 2, 3});
  }

  // Extras: placed at and aimed at an end-unit bone; failures logged with their texts.
  m->SetExtraPositionBone("body");
  m->SetExtraFollowerBoneName("body");
  auto* extra = Point({0, 0, 0});
  // The two calls above ran before there was an extra transform or follower, and they account for
  // the first two expected errors. From here on the same calls succeed and log nothing.
  m->SetExtraTransform(extra->transform());
  m->SetExtraPositionBone("body");
  ExpectNear(extra->transform()->position(), {50, 7, 0});
  SceneObject* followerObject = Point({0, 0, -3});
  auto* follower = followerObject->AddComponent<UIFollower>();
  m->SetExtraFollower(follower);
  m->SetExtraFollowerBoneName("body");
  EXPECT_EQ(follower->target(), end->GetBoneTransform("body"));
  // x and y are the bone's, while the follower keeps its own depth of -3.
  ExpectNear(followerObject->transform()->position(), {50, 7, -3});
  m->Stop(true);
  // FollowEndUnit left the missile parented under the end unit's anchor. It has to be detached
  // first, since destroying the unit would take its children along and the last call needs a
  // living missile.
  m->transform()->SetParent(nullptr, true);
  engine::Destroy(end->sceneObject());
  m->SetExtraPositionBone("body");

  std::vector<std::string> errors;
  for (const auto& e : log.OfType(engine::LogType::Error)) errors.push_back(e.message);
  // The comparison is exact, trailing spaces and order included, so an error from one of the
  // successful calls would fail the test as well.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "[VQDebug] SetExtraPositionBone Error fx there is no extra transform ",
                        "[VQDebug] SetExtraFollowerBoneName Error fx there is no extra follower ",
                        "[VQDebug] SetExtraPositionBone Error fx there is no end unit ",
                    }));
}

TEST_F(EffectTest, SortingLayerAndEvents) {
  auto* start = MakeUnit(1, {0, 0, 0});
  auto* end = MakeUnit(2, {10, 0, 0});
  std::vector<std::string> heard;
  for (auto [u, who] : {std::pair{start, "start"}, std::pair{end, "end"}}) {
    auto* ev = u->sceneObject()->AddComponent<UIEvent>();
    u->_uiEvent = ev;
    ev->AddEventListener(
        "hit", [&heard, w = std::string(who)] { heard.push_back(w); }, true);
  }
  SceneObject* o = SceneObject::Create("fx");
  auto* layer = o->AddComponent<USortingLayer>();
  auto* m = o->AddComponent<UBattleMissile>();
  // Nothing assigned this field: the missile finds the layer on its own object, where it was added
  // beforehand.
  EXPECT_EQ(m->sortingLayer.get(), layer);

  // The missile follows its start unit's layer at each start.
  start->MoveSortingLayerToTop();
  m->Fire(start, end, 1000, "");
  EXPECT_TRUE(layer->isTopLayer());
  start->RestoreSortingLayer();
  // Fired again without a Stop in between. The layer is taken over at the start of a run, so a
  // change on the unit shows up only after this new shot.
  m->Fire(start, end, 1000, "");
  EXPECT_FALSE(layer->isTopLayer());

  m->FireStartUnitEvent("hit");
  m->FireEndUnitEvent("hit");
  EXPECT_EQ(heard, (std::vector<std::string>{"start", "end"}));
}

// PlayTween normally stretches a tween to the length of the effect's run. A template duration of
// -1 leaves the tween its own second, 500 gives 0.5 s, and 0 falls back to the 800 ms passed to
// Fire, which is 0.8 s.
TEST_F(EffectTest, PlayTweenLastsTheRunUnlessTheTemplateKeepsItsOwn) {
  struct Case {
    float templateDuration;
    float lasts;  // seconds
  };
  for (const Case& c : {Case{-1, 1}, Case{500, 0.5f}, Case{0, 0.8f}}) {
    SCOPED_TRACE(c.templateDuration);
    auto* m = MakeEffect();
    m->duration = c.templateDuration;
    auto* player = m->sceneObject()->AddComponent<TweenPlayer>();
    auto entry = std::make_shared<TweenPlayerInternal>();
    entry->_name = "grow";
    entry->_duration = 1;
    entry->_target = engine::Ref<SceneObject>(m->sceneObject());
    player->_tweenPlayerList = {entry};
    m->Fire(Point({0, 0, 0}), Vector3{1, 0, 0}, 800, "");
    m->PlayTween("grow");
    // The tween is created by playing the entry, so its absence would mean that PlayTween found
    // nothing under this name.
    ASSERT_NE(entry->tween(), nullptr);
    EXPECT_FLOAT_EQ(entry->duration(), c.lasts);
  }
}

// ---- the collider's missile, from a pool ----

// A pooled missile with its stored fields, and a pooled object without an effect.
json MissileTemplate() {
  // FireMissile reads many of these values back after the object has come out of the pool, so
  // change both together. The duration of -1 matters most: it lets the collider's pendingTime
  // decide the length of the run.
  return {{"name", "missile"},
          {"components",
           {{{"type", "UIEvent"}, {"id", "ev"}},
            {{"type", "UBattleMissile"},
             {"id", "m"},
             {"fields",
              {{"uiEvent", Ref("ev")},
               {"isGameLoop", true},
               {"duration", -1},
               {"easeName", "EaseOutCubic"},
               {"startBoneName", "missile"},
               {"targetBoneName", "head"},
               {"autoRotate", true},
               {"isEndDestroy", false},
               {"delayTime", 0},
               {"maxParabolaHeight", 3},
               {"parabolaLimitFactor", 0.5},
               {"parabolaAutoRotate", true},
               {"parbolaHalfTimeEase", false},
               {"parabolaEase",
                {{"codeImplements", true}, {"funcLongName", "VelqoGame/UAnimation.EaseFunc/EaseInQuad"}}}}}},
            {{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}, {"_component", Ref("m")}}}}}}};
}

// Replaces the base SetUp and therefore calls StartBattle itself, after the templates have been
// packed into a bundle and the manifest loaded. The pool can then load the missile by name, as it
// would from packaged content.
class ColliderTest : public EffectTest {
 protected:
  void SetUp() override {
    json assets = json::array(
        {{{"path", "Assets/Game/battle/missile.template"}, {"type", "template"}, {"json", MissileTemplate()}},
         {{"path", "Assets/Game/battle/bare.template"},
          {"type", "template"},
          {"json", {{"name", "bare"}, {"components", {{{"type", "PoolSceneObject"}}}}}}}});
    std::string out;
    ASSERT_TRUE(PackContentBundle(tempDir() / "src", "missiles", assets, &out)) << out;
    ASSERT_TRUE(LoadContentManifest(rt()));
    LuaManager::GameRunning = true;
    StartBattle();
  }
  // Builds a collider without bones whose container sits on a child at (40, 30, 0), the point its
  // missiles fly to. The folder and templateName together name the packed template, so "missile"
  // leads to battle/missile.template.
  UBattleCollider* MakeCollider(const std::string& templateName) {
    auto* collider = MakeUnit<UBattleCollider>(50, {0, 0, 0}, false);
    SceneObject* box = SceneObject::Create("box", collider->transform());
    box->transform()->set_position({40, 30, 0});
    auto* c = box->AddComponent<SceneObjectPoolContainer>();
    c->templateName = templateName;
    c->templateFolder = "battle/";
    collider->effectContainer = c;
    return collider;
  }
};

TEST_F(ColliderTest, FireMissile) {
  auto* owner = MakeUnit(1, {0, 0, 0});
  struct Case {
    const char* name;
    const char* templateName;
    bool withContainer;
    float pendingTime;
    bool withOwner;
    bool fired;
  };
  // Each row but the last lacks exactly one thing that the shot needs, so a failing row points to
  // the check that is missing.
  const Case cases[] = {
      {"no container", "missile", false, 500, true, false},
      {"pendingTime 0", "missile", true, 0, true, false},
      {"pendingTime below 0", "missile", true, -1, true, false},
      {"no owner", "missile", true, 500, false, false},
      {"no instance", "", true, 500, true, false},
      {"no effect", "bare", true, 500, true, false},
      {"fired", "missile", true, 500, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UBattleCollider* collider = MakeCollider(c.templateName);
    if (!c.withContainer) collider->effectContainer = nullptr;
    EXPECT_EQ(collider->FireMissile(c.withOwner ? owner : nullptr, c.pendingTime), c.fired);
    // Looked up through the children because the first case clears effectContainer, yet its pool
    // still has to be inspected.
    auto* container = collider->sceneObject()->GetComponentInChildren<SceneObjectPoolContainer>();
    // The collider checks container, owner and time before it asks the pool. An object without an
    // effect is found out only afterwards, so the "bare" case returns false and still leaves an
    // instance in the pool.
    const bool requested = c.withContainer && c.withOwner && c.pendingTime > 0;
    EXPECT_EQ(!container->poolObjectList.empty(), requested && *c.templateName);
    if (!c.fired) continue;
    auto* m = container->poolObjectList.front()->GetComponent<UBattleMissile>();
    ASSERT_TRUE(m);
    // The stored fields arrived from the template.
    EXPECT_EQ(m->easeName, "EaseOutCubic");
    EXPECT_EQ(m->targetBoneName, "head");
    EXPECT_FALSE(m->isEndDestroy);
    EXPECT_TRUE(m->autoRotate);
    EXPECT_FALSE(m->parbolaHalfTimeEase);
    EXPECT_EQ(m->parabolaLimitFactor, 0.5f);
    EXPECT_TRUE(m->parabolaEase.hasFunc());
    EXPECT_EQ(m->parabolaEaseFunc(0.5f), EaseFunc::EaseInQuad(0.5f));
    // Fired from the owner to the container's position over pendingTime.
    EXPECT_EQ(m->GetStartUnit(), owner);
    // The shot goes to a fixed point, so there is no end unit and the template's "head" bone name
    // plays no part.
    EXPECT_EQ(m->GetEndUnit(), nullptr);
    ExpectNear(m->GetEndPosition(), {40, 30, 0});
    EXPECT_EQ(m->playDuration, 500);
    Step(500);
    EXPECT_TRUE(m->isEnded);
    ExpectNear(Pos(m), {40, 30, 0});
  }
}

TEST_F(EffectTest, ComponentsPlacedFromTemplates) {
  json t = {{"name", "fx"},
            {"components",
             {{{"type", "ParticleSystem"}, {"id", "ps"}, {"fields", {{"duration", 3}}}},
              {{"type", "ClipAnimation"}, {"id", "ca"}},
              {{"type", "USortingLayer"}, {"id", "sl"}},
              {{"type", "UBattleLine"},
               {"fields",
                {{"only1Line", true},
                 {"originLength", 4},
                 {"originDuration", 250},
                 {"lineParticle", Ref("ps")},
                 {"lineAnimation", Ref("ca")},
                 {"sortingLayer", Ref("sl")},
                 {"loopChildList", {Ref("tick")}}}}},
              {{"type", "TestCountTicker"}, {"id", "tick"}},
              {{"type", "UIFollower"},
               {"fields", {{"_followMode", 2}, {"_followScale", true}, {"_ignorePosZ", false}}}}}},
            {"children",
             {{{"name", "collider"},
               {"components",
                {{{"type", "SceneObjectPoolContainer"}, {"id", "box"}},
                 {{"type", "UBattleCollider"}, {"fields", {{"effectContainer", Ref("box")}}}}}}}}}};
  // loopChildList names "tick" ahead of the component with that id, so references can be resolved
  // only once all components of the template exist.
  auto tpl = engine::Template::Parse(t.dump(), "fx");
  ASSERT_TRUE(tpl);
  SceneObject* o = engine::Instantiate(*tpl);
  auto* line = o->GetComponent<UBattleLine>();
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->only1Line);
  EXPECT_EQ(line->originLength, 4);
  EXPECT_EQ(line->originDuration, 250);
  EXPECT_EQ(line->lineParticle.get(), o->GetComponent<engine::ParticleSystem>());
  EXPECT_EQ(line->lineParticle->main().duration, 3);
  EXPECT_EQ(line->lineAnimation.get(), o->GetComponent<engine::ClipAnimation>());
  EXPECT_EQ(line->sortingLayer.get(), o->GetComponent<USortingLayer>());
  ASSERT_EQ(line->loopChildList.size(), 1u);
  EXPECT_EQ(line->loopChildList[0].get(), o->GetComponent<CountTicker>());
  auto* follower = o->GetComponent<UIFollower>();
  // The template stores the mode as the number 2, so this also pins the enumerator's value;
  // renumbering the enum would change what stored templates mean.
  EXPECT_EQ(follower->_followMode, UIFollower::FollowMode::EveryFrame);
  EXPECT_TRUE(follower->_followScale);
  EXPECT_FALSE(follower->_ignorePosZ);
  auto* collider = o->GetComponentInChildren<UBattleCollider>();
  ASSERT_TRUE(collider);
  EXPECT_EQ(collider->effectContainer.get(), o->GetComponentInChildren<SceneObjectPoolContainer>());

  // BindGameLoop takes the loop children along to the battle loop; disabling the effect lets both
  // go.
  line->playDuration = 1e6f;
  // Bound without Fire, so no run length was set by a shot. The very long one given above keeps
  // the line from ending during the steps, which leaves set_enabled as the cause of the unbinding.
  line->BindGameLoop();
  Step();
  EXPECT_EQ(line->loop(), loop);
  EXPECT_EQ(line->loopChildList[0]->loop(), loop);
  line->set_enabled(false);
  Step();
  EXPECT_FALSE(line->IsGameLoopBinded());
  EXPECT_FALSE(line->loopChildList[0]->IsGameLoopBinded());
}

}  // namespace
