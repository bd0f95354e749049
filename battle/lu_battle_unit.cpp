/*
 * Applies script operations to battle units found by id, and holds the common step that turns a
 * pooled object into a battle unit. Each operation looks the unit up afresh and does nothing when
 * there is none.
 */
#include "battle/lu_battle_unit.h"

#include "battle/ubattle.h"
#include "battle/ubattle_unit.h"
#include "core/game_strings.h"
#include "lua/object_cache.h"

namespace {
UBattleUnit* Unit(int32_t unitId) { return ObjectCache::GetComponent<UBattleUnit>(unitId, false); }
}  // namespace

// The untyped half of Init. The order matters: Begin runs last, so it finds the unit with its id
// set and its loop bound. The loop is the current battle's at this moment, and is null when no
// battle root is current.
void LUBattleUnit::InitUnit(UBattleUnit* unit, int32_t unitId, bool autoBegin) {
  if (!unit) return;
  unit->set_unitId(unitId);
  unit->BindGameLoop(UBattle::LOOPER());
  if (autoBegin) unit->Begin();
}

void LUBattleUnit::Destroy(int32_t unitId) {
  if (UBattleUnit* u = Unit(unitId)) u->Destroy();
}

void LUBattleUnit::End(int32_t unitId, int32_t eventNameId) {
  if (UBattleUnit* u = Unit(unitId)) u->End(GameStrings::View(eventNameId));
}

void LUBattleUnit::SetUnitId(int32_t unitId, int32_t newUnitId) {
  if (UBattleUnit* u = Unit(unitId)) u->SetUnitId(newUnitId);
}

void LUBattleUnit::FireUnitEvent(int32_t unitId, int32_t eventNameId) {
  if (UBattleUnit* u = Unit(unitId)) u->FireUnitEvent(GameStrings::View(eventNameId));
}

void LUBattleUnit::FireUnitEvent(int32_t unitId, const std::string& eventName) {
  if (UBattleUnit* u = Unit(unitId)) u->FireUnitEvent(eventName);
}

void LUBattleUnit::OnUnitTeleport(int32_t unitId) {
  if (UBattleUnit* u = Unit(unitId)) u->OnTeleport();
}
