#pragma once
// The battle root: owns the battle's GameLoop and makes it the current battle clock, keeps the
// player sides and orders the registered units by depth once per frame; and the field switcher
// that keeps one battle root active.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/game_loop.h"
#include "engine/base/component.h"

class UBattlePlayer;
class UBattleUnit;

class UBattle : public engine::Component {
 public:
  // The current battle root, or none (also once its object was destroyed without Destroy).
  static UBattle* INSTANCE();
  // The current battle's loop, or none.
  static GameLoop* LOOPER();

  std::vector<engine::Ref<UBattlePlayer>> playerList;  // placed by the battle template
  engine::Ref<GameLoop> looper;                        // placed by the battle template
  // Units registered for depth sorting; weak, so a destroyed unit is dropped by the next pass.
  std::vector<engine::Ref<UBattleUnit>> sortUnitList;

  // Makes this root current, resets its loop and sets the loop callback (which starts the loop).
  // Throws luabind::Error when no loop is assigned.
  void Init(GameLoop::LoopCallBack loopCallBack);
  // Resets the loop, removes its callback, empties the sort list and ends the current battle
  // (whichever root is current), then clears every effect throttle queue. Throws luabind::Error
  // when no loop is assigned.
  void Destroy();

  // The player at index, or none.
  UBattlePlayer* GetUBattlePlayer(int32_t index) const;

  void AddSortUnit(UBattleUnit* unit);
  // Removes the first entry whose unit id equals the unit's (it may be another unit with that id).
  void RemoveSortUnit(UBattleUnit* unit);
  void RemoveAllSortUnit() { sortUnitList.clear(); }
  // The depth sort pass: drops destroyed units, orders the rest by UBattleUnit::PositionComparer
  // and gives each its rank's depth. In place; allocates nothing.
  void SortUnits();

  // Every player's canvas grids end their drags in progress, in list order.
  void RestoreCanvasGrid();
  // Every player's grids unbind and release their towers, in list order.
  void RestoreGrid();

 protected:
  void OnLateUpdate() override { SortUnits(); }
};

class UBattleField : public engine::Component {
 public:
  std::vector<engine::Ref<UBattle>> uBattleList;  // one root per field type

  int32_t fieldType() const { return _fieldType; }
  // A different value is stored first, then switched to (an out-of-range one stays stored).
  void set_fieldType(int32_t value);
  // Activates the root of that type and deactivates the others; none and no change when the type
  // does not index uBattleList.
  UBattle* SwitchBattle(int32_t fieldType);
  // Those of the root at fieldType (nothing for an empty entry); throws luabind::Error when
  // fieldType does not index uBattleList.
  void RestoreCanvasGrid();
  void RestoreGrid();

  int32_t _fieldType = 0;  // stored
};
