#pragma once
// The script-facing battle unit operations by integer ids. Init is what the rest of the battle
// uses to make a pooled object a battle unit.
#include <cstdint>

class UBattleUnit;

class LUBattleUnit {
 public:
  // Sets the unit's id (registering it), binds its loop children to the current battle loop and
  // begins it when asked. None for none.
  template <class T>
  static T* Init(T* unit, int32_t unitId, bool autoBegin) {
    InitUnit(unit, unitId, autoBegin);
    return unit;
  }

 private:
  static void InitUnit(UBattleUnit* unit, int32_t unitId, bool autoBegin);
};
