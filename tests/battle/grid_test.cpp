// Grids, tower slots, drag grids and towers on a battle template built here, with towers from a
// bundle packed by velqo-pack and served to the object pool: binding and unbinding, the moved
// tower, shading, levels and points, aiming, drags through the pointer system, grid ids and the
// grid hit test, and the preconditions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anim/palette.h"
#include "anim/renderer_helpers.h"
#include "anim/skeleton_helper.h"
#include "battle/lu_battle_unit.h"
#include "battle/ubattle.h"
#include "battle/ubattle_grid.h"
#include "battle/ubattle_unit.h"
#include "core/scene_object_pool.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/mesh.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/app.h"
#include "engine/platform/camera.h"
#include "engine/platform/input.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "luabind/error.h"
#include "support/engine_fixture.h"
#include "tests/battle/battle_fixture.h"
#include "tests/battle/grid_fixture.h"
#include "ui/sorting_layer.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_event.h"

using namespace velqo::test;
using namespace velqo::test::grid;
using engine::SceneObject;
using engine::Vector3;

namespace {

// A tower that counts the sorting-layer moves made on it.
class CountingTower : public UBattleTower {
 public:
  int tops = 0, restores = 0;
  void MoveSortingLayerToTop() override {
    ++tops;
    UBattleTower::MoveSortingLayerToTop();
  }
  void RestoreSortingLayer() override {
    ++restores;
    UBattleTower::RestoreSortingLayer();
  }
};
const engine::Registrar kRegister([] {
  engine::Register<CountingTower>("TestCountingTower").Base<UBattleTower>();
});

class GridTest : public BattleFixture {
 protected:
  void SetUp() override {
    engine::Application::Get().SetScreenSize(1080, 1920);
    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->set_tag("MainCamera");
    cam->AddComponent<engine::Camera>();
    cam->transform()->set_position({0, 0, -10});
    ASSERT_TRUE(ServeTowerBundle(rt(), tempDir() / "src"));
    battle = Make(BattleTemplate())->GetComponent<UBattle>();
    ASSERT_TRUE(battle);
    battle->Init([](int d, int) { return d; });
    player = battle->GetUBattlePlayer(0);
    ASSERT_TRUE(player);
    for (int i = 0; i < 2; ++i) {
      grids[i] = player->GetUBattleGrid(i);
      ASSERT_TRUE(grids[i]);
      slots[i] = grids[i]->towerContainer.get();
      ASSERT_TRUE(slots[i]);
      Listen(grids[i]->uiEvent(), "g" + std::to_string(i), {"e1", "e2", "off", "cover"});
    }
    Step();
  }
  SceneObject* Make(const json& t) {
    SceneObject* o = BattleFixture::Make(t);
    for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
    return o;
  }
  // Records "<who>:<name>" for each named event.
  void Listen(VelqoUI::UIEvent* e, const std::string& who, const std::vector<std::string>& names) {
    ASSERT_TRUE(e);
    for (const std::string& n : names)
      e->AddEventListener(
          n, [this, who, n] { fired.push_back(who + ":" + n); }, true);
  }
  SceneObjectPool::Pool* TowerPool() { return SceneObjectPool::INSTANCE()->GetPool("tower"); }
  static float Block(RendererMaterialItem* m, const char* name) {
    engine::MaterialPropertyBlock b;
    m->Renderer()->GetPropertyBlock(b);
    return b.GetFloat(name);
  }

  UBattle* battle = nullptr;
  UBattlePlayer* player = nullptr;
  UBattleGrid* grids[2] = {};
  UBattleTowerContainer* slots[2] = {};
  std::vector<std::string> fired;
};

// The binding table: each step on slot 0 with what the slot, the towers, the pool and the grid's
// events show afterwards.
TEST_F(GridTest, BindingAndUnbinding) {
  // By template into the empty slot: a begun tower with id 0 from the pool, under the slot.
  UBattleTower* first = grids[0]->BindTower(1, 2, "e1", "e2");
  ASSERT_TRUE(first);
  EXPECT_EQ(fired, (std::vector<std::string>{"g0:e1", "g0:e2"}));
  EXPECT_EQ(slots[0]->tower(), first);
  EXPECT_EQ(first->battleGrid.get(), grids[0]);
  EXPECT_EQ(first->transform()->parent(), slots[0]->transform());
  EXPECT_EQ(first->unitId(), 0);
  EXPECT_EQ(first->teleportFlag, -1);
  ASSERT_TRUE(TowerPool());
  EXPECT_EQ(TowerPool()->busyCount(), 1);

  struct Case {
    const char* what;
    std::function<UBattleTower*()> step;
    bool sameTower;  // the slot holds `first` afterwards
    int busy, free;  // the pool's counts afterwards
    std::vector<std::string> events;
  };
  UBattleTower* loose = nullptr;  // a second tower outside any slot
  std::vector<Case> cases = {
      {"by template, occupied, no force: the tower there, nothing from the pool",
       [&] { return slots[0]->BindTower("tower", "battle/", false); },
       true,
       1,
       0,
       {}},
      {"by template ids through the grid, occupied: the tower there and both events",
       [&] { return grids[0]->BindTower(1, 2, "e1", ""); },
       true,
       1,
       0,
       {"g0:e1"}},
      {"by object, occupied, no force: nothing bound, both events",
       [&] {
         loose =
             SceneObjectPool::INSTANCE()->RequestComponent<UBattleTower>("tower", "battle/", true, nullptr);
         grids[0]->BindTower(loose, false, "e1", "e2");
         return slots[0]->tower();
       },
       true,
       2,
       0,
       {"g0:e1", "g0:e2"}},
      {"by template with force: the old tower back in its pool first, then taken again and begun",
       [&] {
         first->teleportFlag = 5;
         first->set_unitId(44);
         UBattleTower* got = slots[0]->BindTower(1, 2, true);
         EXPECT_EQ(first->teleportFlag, -1);
         EXPECT_EQ(first->unitId(), 0);
         EXPECT_EQ(ObjectCache::GetComponent(44, false), nullptr);
         return got;
       },
       true,
       2,
       0,
       {}},
      {"unbinding: the tower back in its pool, its grid none",
       [&] {
         grids[0]->UnBindTower("off");
         return slots[0]->tower();
       },
       false,
       1,
       1,
       {"g0:off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fired.clear();
    UBattleTower* got = c.step();
    EXPECT_EQ(slots[0]->tower() == first, c.sameTower);
    if (c.sameTower) {
      EXPECT_EQ(got, first);
    }
    EXPECT_EQ(TowerPool()->busyCount(), c.busy);
    EXPECT_EQ(static_cast<int>(TowerPool()->freeCount()), c.free);
    EXPECT_EQ(fired, c.events);
  }
  EXPECT_EQ(slots[0]->tower(), nullptr);
  EXPECT_EQ(first->battleGrid.get(), nullptr);
  EXPECT_FALSE(first->sceneObject()->activeSelf()) << "put away by its pool";
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->battleGrid.get(), nullptr) << "never bound";

  // By object with force: the tower there is replaced and not released.
  slots[0]->BindTower(loose->sceneObject(), false);
  ASSERT_EQ(slots[0]->tower(), loose);
  UBattleTower* other = slots[1]->BindTower("tower", "battle/");
  ASSERT_TRUE(other);
  slots[0]->BindTower(other, true);
  EXPECT_EQ(slots[0]->tower(), other);
  EXPECT_TRUE(loose->sceneObject()->activeSelf());
  EXPECT_EQ(TowerPool()->busyCount(), 2);
  EXPECT_EQ(other->transform()->parent(), slots[0]->transform());
  EXPECT_EQ(other->battleGrid.get(), grids[0]);

  // None binds nothing.
  slots[1]->BindTower(static_cast<UBattleTower*>(nullptr), true);
  slots[1]->BindTower(static_cast<SceneObject*>(nullptr), true);
  EXPECT_EQ(slots[1]->tower(), other) << "slot 1 still points at the tower it lost";
}

// A tower moved to another slot by object stays pointed at by its old slot; unbinding that slot
// only forgets it, so the pool never gives it out twice.
TEST_F(GridTest, AMovedTowerStaysInUseWhenItsOldSlotUnbinds) {
  UBattleTower* t = slots[0]->BindTower(1, 2, false);
  ASSERT_TRUE(t);
  grids[1]->BindTower(t, false, "", "");
  EXPECT_EQ(slots[1]->tower(), t);
  EXPECT_EQ(slots[0]->tower(), t) << "the old slot still points at it";
  EXPECT_EQ(t->battleGrid.get(), grids[1]);
  EXPECT_EQ(t->transform()->parent(), slots[1]->transform());

  grids[0]->UnBindTower("off");
  EXPECT_EQ(slots[0]->tower(), nullptr);
  EXPECT_EQ(slots[1]->tower(), t);
  EXPECT_TRUE(t->sceneObject()->activeSelf());
  EXPECT_EQ(t->battleGrid.get(), grids[1]);
  EXPECT_EQ(TowerPool()->busyCount(), 1);
  UBattleTower* fresh = slots[0]->BindTower(1, 2, false);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, t) << "a second tower, not the one in use";
  EXPECT_EQ(TowerPool()->busyCount(), 2);

  // The slot that holds it releases it.
  slots[1]->UnBindTower();
  EXPECT_EQ(TowerPool()->busyCount(), 1);
  EXPECT_EQ(t->battleGrid.get(), nullptr);

  // Restoring the battle's grids releases every tower.
  battle->RestoreGrid();
  EXPECT_EQ(TowerPool()->busyCount(), 0);
  EXPECT_EQ(slots[0]->tower(), nullptr);
}

// A tower destroyed from outside leaves its slot empty; every forwarding then does nothing.
TEST_F(GridTest, ADestroyedTowerLeavesItsSlotEmpty) {
  UBattleTower* t = slots[0]->BindTower(1, 2, false);
  ASSERT_TRUE(t);
  engine::DestroyImmediate(t->sceneObject());
  EXPECT_EQ(slots[0]->tower(), nullptr);
  EXPECT_EQ(grids[0]->GetUBattleTower(), nullptr);
  grids[0]->ShowCover(true, "cover");
  grids[0]->SetGrey(1);
  grids[0]->MoveSortingLayerToTop();
  grids[0]->FireTowerEvent("x");
  grids[0]->SetUnitId(5);
  slots[0]->UnBindTower();
  EXPECT_EQ(fired, (std::vector<std::string>{"g0:cover"}));
  EXPECT_EQ(ObjectCache::GetComponent(5, false), nullptr);
  UBattleTower* next = grids[0]->BindTower(1, 2, "", "");
  ASSERT_TRUE(next);
  EXPECT_EQ(slots[0]->tower(), next);
}

TEST_F(GridTest, CoverGreyAndTowerEvents) {
  UBattleTower* t = grids[0]->BindTower(1, 2, "", "");
  ASSERT_TRUE(t);
  Listen(t->uiEvent(), "t", {"cover", "a", "b"});
  ASSERT_EQ(t->materialItems.size(), 2u);
  grids[0]->ShowCover(true, "cover");
  EXPECT_EQ(fired, (std::vector<std::string>{"t:cover", "g0:cover"}));
  for (const auto& m : t->materialItems) EXPECT_FLOAT_EQ(Block(m.get(), "_CoverAlpha"), 0.58f);
  fired.clear();
  slots[0]->ShowCover(false);
  grids[0]->ShowCover(false);
  EXPECT_TRUE(fired.empty());
  for (const auto& m : t->materialItems) {
    engine::MaterialPropertyBlock b;
    m->Renderer()->GetPropertyBlock(b);
    EXPECT_TRUE(b.HasFloat("_CoverAlpha"));
    EXPECT_EQ(b.GetFloat("_CoverAlpha"), 0);
  }
  grids[0]->SetGrey(0.25f);
  for (const auto& m : t->materialItems) EXPECT_FLOAT_EQ(Block(m.get(), "_Grey"), 0.25f);

  // Events on the tower, by name and as a list; the player side's through the tower's grid.
  Listen(player->uiEvent(), "p", {"won"});
  grids[0]->FireTowerEvent("a");
  slots[0]->FireTowerEvent("b");
  t->FirePlayerEvent("won");
  grids[0]->FirePlayerEvent("won");
  EXPECT_EQ(fired, (std::vector<std::string>{"t:a", "t:b", "p:won", "p:won"}));

  // Sorting layers through the grid move the tower's renderers, not the grid's.
  auto* skin = t->materialItems[0]->sceneObject()->GetComponent<SortingLayerItem>();
  grids[0]->MoveSortingLayerToTop();
  EXPECT_TRUE(t->isTopLayer());
  EXPECT_EQ(skin->renderer()->sortingLayerName(), "Top_Default");
  EXPECT_FALSE(grids[0]->isTopLayer());
  slots[0]->RestoreSortingLayer();
  EXPECT_FALSE(t->isTopLayer());
  EXPECT_EQ(skin->renderer()->sortingLayerName(), "Default");

  t->SetLineUnitId(33);
  EXPECT_EQ(t->GetLineUnitId(), 33);
  EXPECT_EQ(static_cast<UBattleUnit*>(t)->GetLineUnitId(), 33);
}

// Levels on the pooled tower's base: normal points in the level's colour, the maximum-level point
// at the maximum; Fire picks the point by index below the maximum and the maximum point at it.
TEST_F(GridTest, LevelsAndPoints) {
  UBattleTower* t = grids[0]->BindTower(1, 2, "", "");
  ASSERT_TRUE(t);
  UBattleTowerBase* base = t->uTowerBase.get();
  ASSERT_TRUE(base);
  ASSERT_EQ(base->pointList.size(), 7u);
  ASSERT_EQ(base->pointColorList.size(), 7u);
  EXPECT_EQ(base->pointColorList[6].get(), nullptr) << "the maximum-level point has no colour item";
  RendererLayoutGroup* row = base->normalPointLayoutGroup.get();
  SceneObject* maxPoint = base->pointList[6]->sceneObject();
  auto shown = [&] {
    int n = 0;
    for (size_t i = 0; i < 6; ++i) n += base->pointList[i]->sceneObject()->activeSelf() ? 1 : 0;
    return n;
  };
  auto color = [&](size_t i) {
    return base->pointList[i]->sceneObject()->GetComponent<engine::SpriteRenderer>()->color();
  };

  t->SetLevel(3);
  EXPECT_EQ(base->curLevel, 3);
  EXPECT_TRUE(row->sceneObject()->activeSelf());
  EXPECT_FALSE(maxPoint->activeSelf());
  EXPECT_EQ(shown(), 3);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(color(i), (engine::Color{0, 0, 1, 1})) << "option 2, point " << i;
  EXPECT_NE(color(3), (engine::Color{0, 0, 1, 1}));

  t->SetLevel(7);
  EXPECT_FALSE(row->sceneObject()->activeSelf());
  EXPECT_TRUE(maxPoint->activeSelf());
  row->sceneObject()->SetActive(true);
  t->SetLevel(7);
  EXPECT_TRUE(row->sceneObject()->activeSelf()) << "the same level again changes nothing";
  row->sceneObject()->SetActive(false);

  std::vector<std::string> points;
  for (size_t i = 0; i < 7; ++i)
    base->pointList[i]->AddEventListener(
        "Fire", [&points, i] { points.push_back("pt" + std::to_string(i + 1)); }, true);
  struct Case {
    int level, index;
    const char* point;  // "" for none
  } cases[] = {{4, 2, "pt2"}, {4, 6, "pt6"}, {4, 8, ""}, {7, 1, "pt7"}, {7, 0, "pt7"}, {7, -3, "pt7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.index));
    t->SetLevel(c.level);
    points.clear();
    t->Fire(c.index, nullptr, "");
    EXPECT_EQ(points, c.point[0] ? std::vector<std::string>{c.point} : std::vector<std::string>{});
  }

  // The base's own events.
  Listen(base->uiEvent(), "base", {"up"});
  t->FireTowerBaseEvent("up");
  EXPECT_EQ(fired, (std::vector<std::string>{"base:up"}));
}

// The preconditions raise typed errors with nothing changed.
TEST_F(GridTest, PreconditionBreachesThrow) {
  UBattleTower* t = grids[0]->BindTower(1, 2, "", "");
  ASSERT_TRUE(t);
  UBattleTowerBase* base = t->uTowerBase.get();
  t->SetLevel(4);
  for (int bad : {0, -1}) EXPECT_THROW(t->Fire(bad, nullptr, ""), luabind::Error) << bad;

  base->normalPointLayoutGroup = nullptr;
  EXPECT_THROW(base->SetLevel(3), luabind::Error);
  EXPECT_EQ(base->curLevel, 4) << "unchanged";
  EXPECT_NO_THROW(base->SetLevel(7));
  EXPECT_NO_THROW(base->SetLevel(8));

  SceneObject* o = SceneObject::Create("h");
  auto* h = o->AddComponent<Skeleton::SkeletonRenderHelper>();
  t->timeScaleSkeletonList = {h, nullptr};
  EXPECT_THROW(t->SetTimeScale(0.5f), luabind::Error);
  EXPECT_EQ(h->_timeScale, 1) << "nothing set before the check";
  t->timeScaleSkeletonList = {h};
  t->SetTimeScale(0.5f);
  EXPECT_EQ(h->_timeScale, 0.5f);
}

// Aiming: the angle from the tower's "center" bone to the target's "body" bone turns every
// helper in order; curDirectionAngle and the missile bone follow the helper at
// bulletSkeletonIndex.
TEST_F(GridTest, AimFollowsTheBulletHelper) {
  // Four quarters around 0, 90, 180, 270; two halves around 0 and 180 (both wrapping past 360).
  const json quarters = {{315, 45, 0}, {45, 135, 90}, {135, 225, 180}, {225, 315, 270}};
  const json halves = {{270, 90, 0}, {90, 270, 180}};
  auto helper = [](const std::string& id, const json& angles, Vector3 at) {
    return json{{"name", id},
                {"transform", {{"position", {at.x, at.y, at.z}}}},
                {"components",
                 {{{"type", "SkeletonRenderHelper"},
                   {"id", id},
                   {"fields",
                    {{"aniDiretionAngles", angles},
                     {"aniDirectionBulletPositions",
                      json::array({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}})}}}}}}};
  };
  json tower = {
      {"name", "aimer"},
      {"transform", {{"position", {10, 10, 0}}}},
      {"components",
       {{{"type", "UIEvent"}, {"id", "ev"}},
        {{"type", "UBones"}},
        {{"type", "UBattleTower"},
         {"id", "t"},
         {"fields",
          {{"uiEvent", Ref("ev")},
           {"autoRotateSkeletonList", {Ref("q"), nullptr, Ref("h")}},
           {"boneMissile", Ref("missile")},
           {"bulletSkeletonIndex", 2}}}}}},
      {"children",
       {{{"name", "bones"}, {"children", {{{"name", "center"}, {"transform", {{"position", {0, 2, 0}}}}}}}},
        {{"name", "missile"}, {"id", "missile"}},
        helper("q", quarters, {0, 5, 0}),
        helper("h", halves, {3, 0, 0})}}};
  auto* t = Make(tower)->GetComponent<UBattleTower>();
  ASSERT_TRUE(t);
  Listen(t->uiEvent(), "t", {"shot"});
  SceneObject* target = SceneObject::Create("target");
  auto* unit = target->AddComponent<UBattleUnit>();
  auto* q = static_cast<Skeleton::SkeletonHelper*>(t->autoRotateSkeletonList[0].get());
  auto* h = static_cast<Skeleton::SkeletonHelper*>(t->autoRotateSkeletonList[2].get());

  // The centre sits at (10, 12); the target has no bones, so its body is its own position.
  struct Case {
    Vector3 target;
    int bullet;
    int qDir, hDir;
    float angle;
    Vector3 missile;
  } cases[] = {
      {{9, 17, 0}, 2, 2, 2, 180, {13, 11, 0}},   // about 101 degrees: quarter 2, half 2
      {{11, 10, 0}, 2, 4, 1, 0, {14, 10, 0}},    // about 297 degrees: quarter 4, half 1
      {{11, 10, 0}, 0, 4, 1, 270, {10, 14, 0}},  // the same, following the quarter helper
      {{5, 12, 0}, 0, 3, 2, 180, {9, 15, 0}},    // 180 degrees
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target.x) + "," + std::to_string(c.target.y) + " bullet " +
                 std::to_string(c.bullet));
    target->transform()->set_position(c.target);
    t->SetBulletSkeletonIndex(c.bullet);
    fired.clear();
    t->Fire(1, unit, "shot");
    EXPECT_EQ(q->_curDirection, c.qDir);
    EXPECT_EQ(h->_curDirection, c.hDir);
    EXPECT_EQ(t->curDirectionAngle, c.angle);
    const Vector3 m = t->boneMissile->position();
    EXPECT_NEAR(m.x, c.missile.x, 1e-4);
    EXPECT_NEAR(m.y, c.missile.y, 1e-4);
    EXPECT_EQ(fired, (std::vector<std::string>{"t:shot"}));
  }

  // With an empty list, or no target, the tower fires its event without turning.
  UBattleTower* pooled = grids[1]->BindTower(1, 2, "", "");
  ASSERT_TRUE(pooled);
  Listen(pooled->uiEvent(), "pooled", {"shot"});
  pooled->SetLevel(2);
  const Vector3 before = pooled->boneMissile->position();
  for (UBattleUnit* aim : {static_cast<UBattleUnit*>(unit), static_cast<UBattleUnit*>(nullptr)}) {
    fired.clear();
    pooled->Fire(1, aim, "shot");
    EXPECT_EQ(fired, (std::vector<std::string>{"pooled:shot"}));
    EXPECT_EQ(pooled->curDirectionAngle, -1);
    EXPECT_EQ(pooled->boneMissile->position(), before);
  }
  const float kept = t->curDirectionAngle;
  t->Fire(1, nullptr, "");
  EXPECT_EQ(t->curDirectionAngle, kept);
}

// Grid ids: the unit id is the object's instance id with nothing registered under it, the
// scripts' id is the grid object's cache id; a grid's SetUnitId goes to its tower.
TEST_F(GridTest, GridIdsAndLookups) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(grids[i]->unitId(), grids[i]->sceneObject()->GetInstanceID());
    EXPECT_EQ(ObjectCache::GetComponent(grids[i]->unitId(), false), nullptr);
    const int32_t id = player->GetUBattleGridId(i);
    EXPECT_NE(id, 0);
    EXPECT_EQ(ObjectCache::GetComponent(id, false), grids[i]);
  }
  for (int bad : {-1, 2}) {
    EXPECT_EQ(player->GetUBattleGrid(bad), nullptr);
    EXPECT_EQ(player->GetUBattleGridId(bad), 0);
    EXPECT_EQ(player->GetUBattleTower(bad), nullptr);
  }

  // SetUnitId on an empty grid changes nothing; with a tower the tower takes the id.
  const int32_t own = grids[0]->unitId();
  grids[0]->SetUnitId(77);
  EXPECT_EQ(grids[0]->unitId(), own);
  EXPECT_EQ(ObjectCache::GetComponent(77, false), nullptr);
  UBattleTower* t = grids[0]->BindTower(1, 2, "", "");
  ASSERT_TRUE(t);
  grids[0]->SetUnitId(77);
  EXPECT_EQ(t->unitId(), 77);
  EXPECT_EQ(ObjectCache::GetComponent(77, false), t);
  EXPECT_EQ(grids[0]->unitId(), own);

  player->towerList = {t, nullptr};
  EXPECT_EQ(player->GetUBattleTower(0), t);
  EXPECT_EQ(player->GetUBattleTower(1), nullptr);

  // The entry point that binding by template uses, on a unit of its own.
  auto* unit = SceneObject::Create("u")->AddComponent<UBattleMonster>();
  EXPECT_EQ(LUBattleUnit::Init(unit, 91, false), unit);
  EXPECT_EQ(ObjectCache::GetComponent(91, false), unit);
  EXPECT_EQ(LUBattleUnit::Init(static_cast<UBattleMonster*>(nullptr), 92, true), nullptr);
}

// The hit test over the drag grids' areas: min <= p < max on each axis, so a point on the edge
// two grids share belongs to the later one.
TEST_F(GridTest, GridIndexByPosition) {
  engine::Transform* area[2];
  for (int i = 0; i < 2; ++i) {
    area[i] = player->canvasGridList[static_cast<size_t>(i)]->objGrid->transform();
    ASSERT_TRUE(area[i]);
  }
  struct Case {
    int grid;
    float x, y;
    int expected;
    const char* what;
  } cases[] = {{0, 0, 0, 0, "inside the first"},
               {1, 10, -20, 1, "inside the later one"},
               {0, -50, 0, 0, "min x edge"},
               {0, 0, -50, 0, "min y edge"},
               {0, 50, 0, 1, "the shared edge: max of the first, min of the later"},
               {1, 50, 0, -1, "max x edge"},
               {0, 0, 50, -1, "max y edge"},
               {0, -50, -50, 0, "min corner"},
               {1, 49.9f, 49.9f, 1, "just inside the max corner"},
               {0, -51, 0, -1, "outside"},
               {1, 0, 300, -1, "far outside"}};
  for (const Case& c : cases) {
    const Vector3 world = area[c.grid]->TransformPoint({c.x, c.y, 0});
    EXPECT_EQ(player->GetGridIndexByPosition(world), c.expected) << c.what;
  }
  player->canvasGridList.insert(player->canvasGridList.begin(), nullptr);
  EXPECT_EQ(player->GetGridIndexByPosition(area[0]->TransformPoint({0, 0, 0})), 1)
      << "an empty entry is passed";
}

// A drag through the pointer system lifts the slot's tower at its begin and restores it at its
// end; the listeners are added once; Restore ends a drag in progress.
TEST_F(GridTest, DraggingLiftsTheTower) {
  UBattleCanvasGrid* cg = player->canvasGridList[0].get();
  UIDragEvent* drag = cg->dragEvent.get();
  ASSERT_TRUE(drag);
  EXPECT_EQ(cg->objTower.get(), slots[0]->sceneObject()) << "bound by the player side at creation";
  EXPECT_EQ(drag->followerTransform(), slots[0]->transform());
  EXPECT_TRUE(cg->isDragTowerInit);
  cg->InitDragTower();
  cg->BindDragTower(slots[0]->sceneObject());

  SceneObject* o = SceneObject::Create("counting");
  auto* t = o->AddComponent<CountingTower>();
  SceneObject* skin = SceneObject::Create("skin", o->transform());
  skin->AddComponent<engine::MeshRenderer>();
  auto* item = skin->AddComponent<SortingLayerItem>();
  slots[0]->BindTower(t, false);
  ASSERT_EQ(slots[0]->tower(), t);

  auto& input = engine::Input::Get();
  const engine::Vector2 centre{540, 960};
  auto press = [&](engine::Vector2 at) {
    input.MovePointer(at);
    input.PressButton(engine::PointerButton::Primary);
    Step(50);
  };
  auto move = [&](engine::Vector2 at) {
    input.MovePointer(at);
    Step(50);
  };
  auto release = [&](engine::Vector2 at) {
    input.MovePointer(at);
    input.ReleaseButton(engine::PointerButton::Primary);
    Step(50);
  };
  const Vector3 slotAt = slots[0]->transform()->position();
  press(centre);
  move({centre.x + 200, centre.y});
  ASSERT_EQ(UIDragEvent::Current.get(), drag);
  EXPECT_EQ(t->tops, 1);
  EXPECT_TRUE(t->isTopLayer());
  EXPECT_EQ(item->renderer()->sortingLayerName(), "Top_Default");
  EXPECT_NE(slots[0]->transform()->position(), slotAt) << "the slot follows the pointer";
  release({centre.x + 200, centre.y});
  EXPECT_EQ(t->tops, 1);
  EXPECT_EQ(t->restores, 1);
  EXPECT_FALSE(t->isTopLayer());
  EXPECT_EQ(item->renderer()->sortingLayerName(), "Default");
  EXPECT_EQ(slots[0]->transform()->position(), slotAt) << "and is put back";

  // Restore through the battle ends the drag in progress.
  press(centre);
  move({centre.x + 200, centre.y});
  ASSERT_EQ(UIDragEvent::Current.get(), drag);
  EXPECT_EQ(t->tops, 2);
  battle->RestoreCanvasGrid();
  EXPECT_EQ(t->restores, 2);
  EXPECT_EQ(drag->pointerEvent(), nullptr);
  EXPECT_EQ(UIDragEvent::Current.get(), nullptr);
  release({centre.x + 200, centre.y});
  EXPECT_EQ(t->restores, 2);

  // An empty slot drags without lifting anything.
  slots[0]->UnBindTower();
  press(centre);
  move({centre.x + 200, centre.y});
  release({centre.x + 200, centre.y});
  EXPECT_EQ(t->tops, 2);
}

// A field switcher forwards the restores to its active root and raises an index error otherwise.
TEST_F(GridTest, FieldRestores) {
  UBattleTower* t = slots[1]->BindTower(1, 2, false);
  ASSERT_TRUE(t);
  auto* field = SceneObject::Create("field")->AddComponent<UBattleField>();
  field->uBattleList = {battle};
  field->RestoreCanvasGrid();
  field->RestoreGrid();
  EXPECT_EQ(slots[1]->tower(), nullptr);
  EXPECT_EQ(TowerPool()->busyCount(), 0);
  field->uBattleList = {nullptr};
  EXPECT_NO_THROW(field->RestoreGrid());
  field->set_fieldType(1);
  EXPECT_THROW(field->RestoreGrid(), luabind::Error);
  EXPECT_THROW(field->RestoreCanvasGrid(), luabind::Error);
}

// A local side with fewer grids than drag grids is refused at creation; another side binds no
// drag grid.
TEST_F(GridTest, PlayerSideCreation) {
  json bad = BattleTemplate();
  bad["children"][0]["components"][1]["fields"]["gridList"] = json::array({Ref("co0")});
  log.Clear();
  SceneObject* o = Make(bad);
  ASSERT_TRUE(o);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "has 2 drag grids but only 1 grids") ||
              log.Contains(engine::LogType::Error, "has 2 drag grids but only 1 grids"));

  // The other side binds nothing itself; a drag grid given its tower object in the template
  // binds it at its own creation.
  json other = BattleTemplate(false);
  other["children"][0]["children"][1]["children"][0]["id"] = "slotObject1";
  other["children"][1]["children"][1]["components"][1]["fields"]["objTower"] = Ref("slotObject1");
  SceneObject* remote = Make(other);
  auto* cg0 = remote->transform()->Find("Canvas/cg0")->sceneObject()->GetComponent<UBattleCanvasGrid>();
  EXPECT_EQ(cg0->objTower.get(), nullptr);
  EXPECT_FALSE(cg0->isDragTowerInit);
  EXPECT_EQ(cg0->dragEvent->followerTransform(), nullptr);
  auto* cg1 = remote->transform()->Find("Canvas/cg1")->sceneObject()->GetComponent<UBattleCanvasGrid>();
  EXPECT_TRUE(cg1->isDragTowerInit);
  EXPECT_EQ(cg1->dragEvent->followerTransform(), remote->transform()->Find("p0/grid1/slot"));

  // Without a drag event nothing is bound.
  auto* bare = SceneObject::Create("bare")->AddComponent<UBattleCanvasGrid>();
  bare->BindDragTower(remote);
  bare->InitDragTower();
  bare->Restore();
  EXPECT_EQ(bare->objTower.get(), nullptr);
  EXPECT_FALSE(bare->isDragTowerInit);
}

}  // namespace
