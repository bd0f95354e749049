#include "battle/lu_battle_unit.h"

#include "battle/ubattle.h"
#include "battle/ubattle_unit.h"

void LUBattleUnit::InitUnit(UBattleUnit* unit, int32_t unitId, bool autoBegin) {
  if (!unit) return;
  unit->set_unitId(unitId);
  unit->BindGameLoop(UBattle::LOOPER());
  if (autoBegin) unit->Begin();
}
