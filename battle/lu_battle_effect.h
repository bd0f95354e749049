#pragma once
// The script-facing battle effect operations by integer ids (the rules of lu_battle_unit.h):
// effects by the scripts' own effect ids, taken from the object pool under a unit's anchor.
#include <cstdint>
#include <functional>

class UBattleEffect;

class LUBattleEffect {
 public:
  // Set by the scripts; called once when any effect ends, with its id and whether it finished.
  static inline std::function<void(int32_t effectId, bool isFinish)> OnEffectEndCallBack;

  static UBattleEffect* Get(int32_t effectId);
  // A pooled effect under the top (isTop) or bottom anchor of the unit objParentId, registered
  // under effectId. None when the unit or the effect is missing.
  static UBattleEffect* Create(int32_t effectId, int32_t templateNameId, int32_t templateFolderId,
                               int32_t objParentId, bool isTop);
  // Create, then Play on the unit. The units are resolved first: when one is missing nothing is
  // taken from the pool or registered, and the result is 0.
  static int32_t Play(int32_t effectId, int32_t templateNameId, int32_t templateFolderId, int32_t objParentId,
                      bool isTop, int32_t unitId);
  // Create, then Fire from the start unit to the end unit over duration ms with the ease named by
  // easeNameId; 0, with nothing taken or registered, when a unit is missing.
  static int32_t Fire(int32_t effectId, int32_t templateNameId, int32_t templateFolderId, int32_t objParentId,
                      bool isTop, int32_t startUnitId, int32_t endUnitId, float duration, int32_t easeNameId);
  static void Stop(int32_t effectId, bool isFinish);
  static void Restart(int32_t effectId);
  // The named event of the effect; an id outside the string table fires nothing.
  static void FireEvent(int32_t effectId, int32_t eventNameId);
};
