#pragma once
// The script-facing battle operations by integer ids: units by their object-cache ids (plain ids,
// no sub-item decoding), texts by their string-table ids. An id that does not resolve is no
// error: the operation does nothing, or returns 0 or none. Init is also what the rest of the
// battle uses to make a pooled object a battle unit.
#include <cstdint>
#include <string>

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

  static void Destroy(int32_t unitId);
  static void End(int32_t unitId, int32_t eventNameId);
  // The unit's own SetUnitId (a grid passes it to its tower).
  static void SetUnitId(int32_t unitId, int32_t newUnitId);
  static void FireUnitEvent(int32_t unitId, int32_t eventNameId);
  static void FireUnitEvent(int32_t unitId, const std::string& eventName);
  static void OnUnitTeleport(int32_t unitId);

 private:
  static void InitUnit(UBattleUnit* unit, int32_t unitId, bool autoBegin);
};
