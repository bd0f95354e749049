#pragma once
// The script-facing operations on monsters, grids, player sides and towers by integer ids (the
// rules of lu_battle_unit.h). Objects made here come from the object pool.
#include <cstdint>
#include <string>

#include "engine/base/math.h"

class LUBattleMonster {
 public:
  // A pooled monster under the transform of the CacheObject objParentId, made a begun unit with
  // unitId. 0 when the parent or the monster is missing.
  static int32_t Create(int32_t unitId, int32_t templateNameId, int32_t templateFolderId,
                        int32_t objParentId);
  // SetPosition; then UpdateHP unless hpPercent is -1; then SetTimeScale unless timeScale is -1.
  static void UpdateMonster(int32_t unitId, float x, float y, float zFactor, int32_t direction,
                            float logicPosition, float hpPercent, float timeScale);
  static void SetPosition(int32_t unitId, float x, float y, float zFactor, int32_t direction,
                          float logicPosition);
  static void UpdateHP(int32_t unitId, float progress);
  static void UpdateExtraHP(int32_t unitId, int32_t index, float progress);
  static void SetTimeScale(int32_t unitId, float timeScale);
};

class LUBattleCollider {
 public:
  // A pooled collider made a unit with unitId (not begun), parented under the transform of the
  // CacheObject objParentId (local placement kept) and placed; it fires its missile from the
  // owner over pendingTime ms, or, when it fires none, begins at once. 0 when the parent, the
  // owner or the collider is missing.
  static int32_t Create(int32_t unitId, int32_t templateNameId, int32_t templateFolderId, int32_t objParentId,
                        float posX, float posY, float zFactor, int32_t direction, float logicPosition,
                        int32_t ownerUnitId, float pendingTime);
};

// Grids by the cache id of the grid object.
class LUBattleGrid {
 public:
  // Binds a tower by template without forcing (an occupied slot gives its tower) and fires the
  // two events; the tower takes the level star and, as its unit id, its component's instance id,
  // which is returned. 0 when no tower is bound.
  static int32_t BindTower(int32_t gridId, int32_t templateNameId, int32_t templateFolderId, int32_t star,
                           int32_t eventNameId1, int32_t eventNameId2);
  // Binds the tower registered under towerUnitId with force and fires the two events.
  static int32_t BindTower(int32_t gridId, int32_t towerUnitId, bool force, int32_t eventNameId1,
                           int32_t eventNameId2);
  static void UnBindTower(int32_t gridId, int32_t eventNameId);
  static void FireUnitEvent(int32_t gridId, int32_t eventNameId);
  static void ShowCover(int32_t gridId, bool isShow, int32_t eventNameId);
};

class LUBattlePlayer {
 public:
  static void SetBattleField(int32_t unitId, const std::string& templateName,
                             const std::string& templateFolder);
  // Nothing when the player side or the target unit is missing.
  static void ShowDamage(int32_t unitId, int32_t targetUnitId, int64_t damage, int32_t templateNameId,
                         int32_t templateFolderId, int32_t boneNameId);
  // The side's grid index (-1 when no grid holds the point); 0, a valid index, for a side that
  // does not resolve.
  static int32_t GetGridIndexByPosition(int32_t unitId, engine::Vector3 position);
};

class LUBattleTower {
 public:
  // Nothing when the tower or the target is missing.
  static void Fire(int32_t unitId, int32_t index, int32_t targetUnitId, int32_t eventNameId);
  static void SetTimeScale(int32_t unitId, float timeScale);
  static void FireTowerBaseEvent(int32_t unitId, const std::string& eventName);
};
