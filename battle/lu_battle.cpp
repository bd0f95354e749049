/*
 * Turns script calls that carry integer ids into calls on live battle objects. Cache ids are
 * resolved to components and string-table ids to texts at each call, and nothing is remembered
 * here between calls. The Create calls draw an object from the scene pool and pass it through
 * LUBattleUnit::Init, which gives it the id that later calls look it up by. Where one step can
 * destroy an object that a later step needs, an engine::Ref is held and tested again, because a
 * raw pointer would not show the loss.
 */
#include "battle/lu_battle.h"

#include "battle/lu_battle_unit.h"
#include "battle/ubattle_grid.h"
#include "battle/ubattle_unit.h"
#include "core/game_strings.h"
#include "core/scene_object_pool.h"
#include "lua/object_cache.h"

namespace {
// The pointer holds good only for the moment of the call. A caller that goes on to run code able
// to destroy the object wraps it in an engine::Ref first.
template <class T>
T* Unit(int32_t unitId) {
  return ObjectCache::GetComponent<T>(unitId, false);
}
const std::string& Text(int32_t id) { return GameStrings::View(id); }
}  // namespace

// ---- LUBattleMonster ----

int32_t LUBattleMonster::Create(int32_t unitId, int32_t templateNameId, int32_t templateFolderId,
                                int32_t objParentId) {
  // Resolved before the pool is asked, so an unknown parent leaves no monster taken and unused.
  CacheObject* parent = Unit<CacheObject>(objParentId);
  if (!parent) return 0;
  auto* monster = SceneObjectPool::INSTANCE()->RequestComponent<UBattleMonster>(
      Text(templateNameId), Text(templateFolderId), true, parent->transform());
  if (!monster) return 0;
  // With autoBegin true the monster has its id, its loop and its Begin behind it before the script
  // gets the id back.
  LUBattleUnit::Init(monster, unitId, true);
  return unitId;
}

void LUBattleMonster::UpdateMonster(int32_t unitId, float x, float y, float zFactor, int32_t direction,
                                    float logicPosition, float hpPercent, float timeScale) {
  UBattleMonster* m = Unit<UBattleMonster>(unitId);
  if (!m) return;
  // Weak guard: each call below may lead to the monster's destruction, after which self reads as
  // none and the remaining steps are skipped.
  const engine::Ref<UBattleMonster> self(m);
  m->SetPosition(x, y, zFactor, direction, logicPosition);
  // Only exactly -1 means "leave as it is". 0 is a real value here and for timeScale below, so
  // hpPercent 0 reaches UpdateHP and timeScale 0 reaches SetTimeScale.
  if (hpPercent != -1 && self) m->UpdateHP(hpPercent);
  if (timeScale != -1 && self) m->SetTimeScale(timeScale);
}

void LUBattleMonster::SetPosition(int32_t unitId, float x, float y, float zFactor, int32_t direction,
                                  float logicPosition) {
  if (UBattleMonster* m = Unit<UBattleMonster>(unitId))
    m->SetPosition(x, y, zFactor, direction, logicPosition);
}

void LUBattleMonster::UpdateHP(int32_t unitId, float progress) {
  if (UBattleMonster* m = Unit<UBattleMonster>(unitId)) m->UpdateHP(progress);
}

void LUBattleMonster::UpdateExtraHP(int32_t unitId, int32_t index, float progress) {
  if (UBattleMonster* m = Unit<UBattleMonster>(unitId)) m->UpdateExtraHP(index, progress);
}

void LUBattleMonster::SetTimeScale(int32_t unitId, float timeScale) {
  if (UBattleMonster* m = Unit<UBattleMonster>(unitId)) m->SetTimeScale(timeScale);
}

// ---- LUBattleCollider ----

int32_t LUBattleCollider::Create(int32_t unitId, int32_t templateNameId, int32_t templateFolderId,
                                 int32_t objParentId, float posX, float posY, float zFactor,
                                 int32_t direction, float logicPosition, int32_t ownerUnitId,
                                 float pendingTime) {
  CacheObject* parent = Unit<CacheObject>(objParentId);
  // Held weakly because the owner is needed again at FireMissile, after the pool request, Init and
  // the placement have run.
  const engine::Ref<UBattleUnit> owner(Unit<UBattleUnit>(ownerUnitId));
  if (!parent || !owner) return 0;
  const engine::Ref<CacheObject> parentRef(parent);
  // Requested without a parent and initialised with autoBegin false: the collider must not begin
  // until it has been parented and placed, and until it is known whether a missile carries it.
  const engine::Ref<UBattleCollider> collider(
      LUBattleUnit::Init(SceneObjectPool::INSTANCE()->RequestComponent<UBattleCollider>(
                             Text(templateNameId), Text(templateFolderId), true, nullptr),
                         unitId, false));
  if (!collider) return 0;
  // The parent is read again through its Ref. If it went away during the request, the collider
  // stays unparented and is still placed and fired.
  if (CacheObject* p = parentRef.get()) collider->transform()->SetParent(p->transform(), false);
  collider->SetPosition(posX, posY, zFactor, direction, logicPosition);
  // FireMissile returning false means no missile will start the collider, so it begins here. The
  // second test of collider covers one destroyed inside FireMissile.
  if (!collider->FireMissile(owner.get(), pendingTime) && collider) collider->Begin();
  return unitId;
}

// ---- LUBattleGrid ----

int32_t LUBattleGrid::BindTower(int32_t gridId, int32_t templateNameId, int32_t templateFolderId,
                                int32_t star, int32_t eventNameId1, int32_t eventNameId2) {
  UBattleGrid* grid = Unit<UBattleGrid>(gridId);
  if (!grid) return 0;
  // The template ids go to the grid as ids, while the event names are turned into text here. The
  // Ref lets each later step notice a tower destroyed by the one before.
  const engine::Ref<UBattleTower> tower(
      grid->BindTower(templateNameId, templateFolderId, Text(eventNameId1), Text(eventNameId2)));
  if (!tower) return 0;
  tower->SetLevel(star);
  if (!tower) return 0;
  // The script supplies no unit id on this path, so the component's instance id serves as one. It
  // is set after the level and read back from the tower for the return value, giving 0 if the
  // tower has gone by then.
  tower->SetUnitId(tower->GetInstanceID());
  return tower ? tower->unitId() : 0;
}

int32_t LUBattleGrid::BindTower(int32_t gridId, int32_t towerUnitId, bool force, int32_t eventNameId1,
                                int32_t eventNameId2) {
  // Both ids must resolve before the grid is touched. The returned towerUnitId therefore says that
  // grid and tower were found, not how the grid dealt with the binding.
  UBattleGrid* grid = Unit<UBattleGrid>(gridId);
  UBattleTower* tower = Unit<UBattleTower>(towerUnitId);
  if (!grid || !tower) return 0;
  grid->BindTower(tower, force, Text(eventNameId1), Text(eventNameId2));
  return towerUnitId;
}

void LUBattleGrid::UnBindTower(int32_t gridId, int32_t eventNameId) {
  if (UBattleGrid* grid = Unit<UBattleGrid>(gridId)) grid->UnBindTower(Text(eventNameId));
}

void LUBattleGrid::FireUnitEvent(int32_t gridId, int32_t eventNameId) {
  if (UBattleGrid* grid = Unit<UBattleGrid>(gridId)) grid->FireUnitEvent(Text(eventNameId));
}

void LUBattleGrid::ShowCover(int32_t gridId, bool isShow, int32_t eventNameId) {
  if (UBattleGrid* grid = Unit<UBattleGrid>(gridId)) grid->ShowCover(isShow, Text(eventNameId));
}

// ---- LUBattlePlayer ----

void LUBattlePlayer::SetBattleField(int32_t unitId, const std::string& templateName,
                                    const std::string& templateFolder) {
  if (UBattlePlayer* p = Unit<UBattlePlayer>(unitId)) p->SetBattleField(templateName, templateFolder);
}

void LUBattlePlayer::ShowDamage(int32_t unitId, int32_t targetUnitId, int64_t damage, int32_t templateNameId,
                                int32_t templateFolderId, int32_t boneNameId) {
  UBattlePlayer* p = Unit<UBattlePlayer>(unitId);
  UBattleUnit* target = Unit<UBattleUnit>(targetUnitId);
  // The template and bone ids pass through as ids; the player side gets no text from here.
  if (p && target) p->ShowDamage(target, damage, templateNameId, templateFolderId, boneNameId);
}

int32_t LUBattlePlayer::GetGridIndexByPosition(int32_t unitId, engine::Vector3 position) {
  UBattlePlayer* p = Unit<UBattlePlayer>(unitId);
  return p ? p->GetGridIndexByPosition(position) : 0;
}

// ---- LUBattleTower ----

void LUBattleTower::Fire(int32_t unitId, int32_t index, int32_t targetUnitId, int32_t eventNameId) {
  UBattleTower* t = Unit<UBattleTower>(unitId);
  UBattleUnit* target = Unit<UBattleUnit>(targetUnitId);
  // The event text is looked up only once both tower and target are known to exist.
  if (t && target) t->Fire(index, target, Text(eventNameId));
}

void LUBattleTower::SetTimeScale(int32_t unitId, float timeScale) {
  if (UBattleTower* t = Unit<UBattleTower>(unitId)) t->SetTimeScale(timeScale);
}

void LUBattleTower::FireTowerBaseEvent(int32_t unitId, const std::string& eventName) {
  // An empty name returns before the cache lookup, so it has no effect even for a valid tower.
  if (eventName.empty()) return;
  if (UBattleTower* t = Unit<UBattleTower>(unitId)) t->FireTowerBaseEvent(eventName);
}
