/*
 * Lets scripts start and steer battle effects by ids of their own choosing. Starting one resolves
 * the units first, then takes an effect from the scene pool, registers it under the script's id
 * and runs it. Stop, Restart and FireEvent later find it through UBattleEffect::Get and do nothing
 * once the id is no longer registered.
 */
#include "battle/lu_battle_effect.h"

#include "battle/ubattle_effect.h"
#include "battle/ubattle_unit.h"
#include "core/game_strings.h"
#include "core/scene_object_pool.h"
#include "lua/object_cache.h"

namespace {

UBattleUnit* Unit(int32_t unitId) { return ObjectCache::GetComponent<UBattleUnit>(unitId, false); }

// Takes and registers in one step, so Get finds the effect as soon as this returns. The parent is
// dereferenced without a test: callers must have checked it.
UBattleEffect* Take(int32_t effectId, int32_t templateNameId, int32_t templateFolderId, UBattleUnit* parent,
                    bool isTop) {
  auto* effect = SceneObjectPool::INSTANCE()->RequestComponent<UBattleEffect>(
      GameStrings::View(templateNameId), GameStrings::View(templateFolderId), true,
      isTop ? parent->transTop() : parent->transBottom());
  if (effect) effect->set_effectId(effectId);
  return effect;
}

}  // namespace

UBattleEffect* LUBattleEffect::Get(int32_t effectId) { return UBattleEffect::Get(effectId); }

UBattleEffect* LUBattleEffect::Create(int32_t effectId, int32_t templateNameId, int32_t templateFolderId,
                                      int32_t objParentId, bool isTop) {
  UBattleUnit* parent = Unit(objParentId);
  return parent ? Take(effectId, templateNameId, templateFolderId, parent, isTop) : nullptr;
}

int32_t LUBattleEffect::Play(int32_t effectId, int32_t templateNameId, int32_t templateFolderId,
                             int32_t objParentId, bool isTop, int32_t unitId) {
  UBattleUnit* parent = Unit(objParentId);
  UBattleUnit* unit = Unit(unitId);
  // Checked before Take, so a missing unit leaves the pool and the id map as they were.
  if (!parent || !unit) return 0;
  // Taking the effect may run code that destroys the unit; the Ref then yields null instead of a
  // dangling pointer.
  const engine::Ref<UBattleUnit> target(unit);
  UBattleEffect* effect = Take(effectId, templateNameId, templateFolderId, parent, isTop);
  if (!effect) return 0;
  effect->Play(target.get());  // raises for a unit gone while the effect was taken
  return effectId;
}

int32_t LUBattleEffect::Fire(int32_t effectId, int32_t templateNameId, int32_t templateFolderId,
                             int32_t objParentId, bool isTop, int32_t startUnitId, int32_t endUnitId,
                             float duration, int32_t easeNameId) {
  UBattleUnit* parent = Unit(objParentId);
  UBattleUnit* startUnit = Unit(startUnitId);
  UBattleUnit* endUnit = Unit(endUnitId);
  if (!parent || !startUnit || !endUnit) return 0;
  // Both ends are held weakly across Take. If either is destroyed meanwhile, Fire receives null
  // and throws luabind::Error before changing the effect's run state.
  const engine::Ref<UBattleUnit> start(startUnit), end(endUnit);
  UBattleEffect* effect = Take(effectId, templateNameId, templateFolderId, parent, isTop);
  if (!effect) return 0;
  effect->Fire(start.get(), end.get(), duration, GameStrings::View(easeNameId));
  return effectId;
}

void LUBattleEffect::Stop(int32_t effectId, bool isFinish) {
  if (UBattleEffect* e = UBattleEffect::Get(effectId)) e->Stop(isFinish);
}

void LUBattleEffect::Restart(int32_t effectId) {
  if (UBattleEffect* e = UBattleEffect::Get(effectId)) e->Restart();
}

void LUBattleEffect::FireEvent(int32_t effectId, int32_t eventNameId) {
  // The name is resolved and tested first, so an id without text never reaches the effect.
  const std::string& name = GameStrings::View(eventNameId);
  if (name.empty()) return;
  if (UBattleEffect* e = UBattleEffect::Get(effectId)) e->FireEvent(name);
}
