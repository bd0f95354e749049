// Scripts drive a small battle through the static battle operations by integer ids: monsters,
// player sides, grids, towers, effects and colliders, and ids that do not resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "anim/skeleton_helper.h"
#include "battle/lu_battle_effect.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "battle/ubattle_grid.h"
#include "battle/ubattle_unit.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "support/lua_fixture.h"
#include "tests/battle/api_fixture.h"
#include "tests/battle/battle_fixture.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

class LUBattleLua : public LuaTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api::ServeBattleBundle(rt(), tempDir() / "src"));
    auto tpl = engine::Template::Parse(api::BattleTemplate().dump(), "battle");
    ASSERT_TRUE(tpl);
    templates.push_back(tpl);
    root = engine::Instantiate(*tpl);
    ASSERT_TRUE(root);
    battle = root->GetComponent<UBattle>();
    battle->Init([](int ms, int) { return ms; });
    Open();
    ASSERT_TRUE(lua.Start("lu_battle.lua")) << AllErrors();
  }
  void TearDown() override {
    ResetBattleState();
    LuaTest::TearDown();
  }
  std::vector<std::shared_ptr<engine::Template>> templates;
  SceneObject* root = nullptr;
  UBattle* battle = nullptr;
};

TEST_F(LUBattleLua, UnitsMonstersPlayersGridsAndTowers) {
  ASSERT_TRUE(RunText("units", "assert(units() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");

  // The monster moved with -1 for both: its bar stayed hidden, its skeleton kept its scale.
  engine::Transform* field = root->transform()->Find("field");
  ASSERT_TRUE(field);
  ASSERT_EQ(field->childCount(), 1u);
  auto* monster = field->GetChild(0)->sceneObject()->GetComponent<UBattleMonster>();
  ASSERT_TRUE(monster);
  EXPECT_FALSE(monster->uMonsterHP->sceneObject()->activeSelf());
  EXPECT_EQ(monster->uMonsterHP->vctHP.x, 0);
  auto* skin = static_cast<Skeleton::SkeletonHelper*>(monster->timeScaleSkeletonList[0].get());
  EXPECT_EQ(skin->_timeScale, 1);
  // Given values, the bar and the scale follow.
  monster->set_unitId(90);
  RunText("move", "LUBattleMonster.UpdateMonster(90, 1, 1, 1, 1, 1, 0.25, 2)");
  EXPECT_TRUE(monster->uMonsterHP->sceneObject()->activeSelf());
  EXPECT_FLOAT_EQ(monster->uMonsterHP->vctHP.x, 0.25f);
  EXPECT_FLOAT_EQ(skin->_timeScale, 2);

  // Two damage numbers at the monster's head, the largest and smallest 64-bit values.
  UBattlePlayer* player = battle->GetUBattlePlayer(0);
  std::vector<UBattleDamage*> numbers;
  player->damagePoolList[0].pool->sceneObject()->GetComponentsInChildren(numbers);
  std::multiset<std::string> shown;
  for (UBattleDamage* d : numbers) {
    shown.insert(engine::Utf16ToUtf8(d->txtDamage->text()));
    EXPECT_FLOAT_EQ(d->transform()->position().y, 4 + 5);  // the monster was moved to y 4
  }
  EXPECT_EQ(shown, (std::multiset<std::string>{std::to_string(std::numeric_limits<int64_t>::max()),
                                               std::to_string(std::numeric_limits<int64_t>::min())}));

  // The tower kept the last star it was given, then went back to its pool.
  UBattleGrid* g0 = player->GetUBattleGrid(0);
  ASSERT_TRUE(g0);
  UBattleTower* tower = g0->GetUBattleTower();  // the first slot still points at the moved tower
  ASSERT_TRUE(tower);
  EXPECT_EQ(tower->uTowerBase->curLevel, 5);
  EXPECT_FALSE(tower->sceneObject()->activeSelf());
}

TEST_F(LUBattleLua, EffectsAndColliders) {
  ASSERT_TRUE(RunText("effects", "assert(effects() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");

  // Busy: the effect made and never run; the calls that failed took nothing.
  SceneObjectPool::Pool* fx = SceneObjectPool::INSTANCE()->GetPool("fx");
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->busyCount(), 1);
  // The fired one took its ease by id.
  std::vector<UBattleEffect*> all;
  root->GetComponentsInChildren(all, true);
  const auto fired =
      std::find_if(all.begin(), all.end(), [](UBattleEffect* e) { return e->endUnitId == 79; });
  ASSERT_NE(fired, all.end());
  EXPECT_EQ((*fired)->easeName, "EaseOutCubic");

  // The collider with no missile began (it sorts); the one with a missile waits for it.
  auto* begun = ObjectCache::GetComponent<UBattleCollider>(301, false);
  auto* waiting = ObjectCache::GetComponent<UBattleCollider>(302, false);
  ASSERT_TRUE(begun && waiting);
  auto sorted = [&](UBattleUnit* u) {
    return std::any_of(battle->sortUnitList.begin(), battle->sortUnitList.end(),
                       [&](const engine::Ref<UBattleUnit>& r) { return r.get() == u; });
  };
  EXPECT_TRUE(sorted(begun));
  EXPECT_FALSE(sorted(waiting));
  EXPECT_TRUE(begun->effectContainer->poolObjectList.empty());
  ASSERT_EQ(waiting->effectContainer->poolObjectList.size(), 1u);
  auto* missile = waiting->effectContainer->poolObjectList[0]->sceneObject()->GetComponent<UBattleMissile>();
  ASSERT_TRUE(missile);
  const engine::Vector3 from = ObjectCache::GetComponent<UBattleUnit>(77, false)->GetBonePosition("missile");
  const engine::Vector3 to = waiting->effectContainer->transform()->position();
  EXPECT_EQ(missile->startPosition, from);
  EXPECT_EQ(missile->playDuration, 300);
  // It flies over 300 ms of the battle clock.
  GameLoop* loop = battle->looper.get();
  while (loop->msGameTime - missile->startTime() < 150) Step(16);
  const float t = (loop->msGameTime - missile->startTime()) / 300.0f;
  const engine::Vector3 p = missile->transform()->position();
  EXPECT_NEAR(p.x, from.x + (to.x - from.x) * t, 1e-3);
  EXPECT_NEAR(p.y, from.y + (to.y - from.y) * t, 1e-3);
  EXPECT_FALSE(missile->isEnded);
  while (loop->msGameTime - missile->startTime() < 300) Step(16);
  EXPECT_TRUE(missile->isEnded);
  EXPECT_EQ(missile->transform()->position().x, to.x);
  EXPECT_FALSE(sorted(waiting));
}

TEST_F(LUBattleLua, IdsThatDoNotResolveDoNothing) {
  ASSERT_TRUE(RunText("unresolved", "assert(unresolved() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(root->transform()->Find("field")->childCount(), 0u);
}

}  // namespace
