#pragma once
// Grids and their tower slots, the drag grids on the UI canvas, towers and their level badges.
// A slot holds at most one tower, taken from the object pool by template or moved from another
// slot; a drag grid lifts the dragged tower's renderers to their top sorting layers. Every
// reference between them is a weak handle: a tower destroyed from outside leaves its slot empty.
#include <cstdint>
#include <string>
#include <vector>

#include "battle/ubattle_unit.h"

class MultiColorItem;
class RendererLayoutGroup;
class RendererMaterialItem;
class UBattleTower;
class UBattleTowerContainer;
namespace VelqoUI {
class UIDragEvent;
}

class UBattleGrid : public UBattleUnit {
 public:
  // Stored fields.
  int32_t index = 0;
  engine::Ref<engine::SceneObject> objGrid;
  engine::Ref<UBattlePlayer> battlePlayer;
  engine::Ref<UBattleTowerContainer> towerContainer;

  // The slot binds by the string-table template ids without forcing; on a tower the grid fires
  // the two events (each skipped when empty) and the tower is returned.
  UBattleTower* BindTower(int32_t templateNameId, int32_t templateFolderId, const std::string& eventName1,
                          const std::string& eventName2);
  // The slot binds the tower with force; the grid fires both events whether it was bound or not.
  void BindTower(UBattleTower* tower, bool force, const std::string& eventName1,
                 const std::string& eventName2);
  // Fires the event on the grid, then the slot unbinds.
  void UnBindTower(const std::string& eventName);
  void ShowCover(bool isShow) { ShowCover(isShow, std::string()); }
  // The bound tower shows or hides its cover and fires the event; the grid fires it too.
  void ShowCover(bool isShow, const std::string& eventName);
  void SetGrey(float factor);
  // Those of the bound tower; the grid's own renderers stay.
  void MoveSortingLayerToTop() override;
  void RestoreSortingLayer() override;
  void FireTowerEvent(const std::string& eventName);
  void FireTowerEvent(const luabind::LuaTableRef* eventList);
  UBattleTower* GetUBattleTower() const;
  // The bound tower takes the id; the grid's own id stays.
  void SetUnitId(int32_t value) override;
  void FirePlayerEvent(const std::string& name);
  void Restore();

 protected:
  // The unit id becomes the object's instance id; nothing is registered under it.
  void OnCreate() override;
  void OnUnitIdChange(int32_t) override {}
};

// The tower slot of a grid.
class UBattleTowerContainer : public engine::Component {
 public:
  // Stored fields.
  engine::Ref<UBattleGrid> battleGrid;
  engine::Ref<UBattleTower> _tower;

  UBattleTower* tower() const { return _tower.get(); }
  void set_tower(UBattleTower* t) { _tower = t; }

  // Nothing for none, nor into an occupied slot without force. Otherwise the tower takes the
  // slot's grid and is parented under the slot keeping its local placement; a tower replaced
  // with force is not released.
  void BindTower(UBattleTower* uTower, bool force);
  // The object's UBattleTower; nothing for none.
  void BindTower(engine::SceneObject* towerObject, bool force);
  UBattleTower* BindTower(const std::string& templateName, const std::string& templateFolder) {
    return BindTower(templateName, templateFolder, false);
  }
  // An occupied slot gives its tower without forceBind, and is unbound first with it; then a
  // tower is taken from the object pool, made a begun battle unit with id 0 on the battle loop
  // and bound. None when the pool gives none.
  UBattleTower* BindTower(const std::string& templateName, const std::string& templateFolder, bool forceBind);
  // The same with the string-table texts of the ids.
  UBattleTower* BindTower(int32_t templateNameId, int32_t templateFolderId, bool forceBind);
  // The tower goes back to its pool and loses its grid, and the slot forgets it. A tower moved
  // on to another slot (its grid is no longer this slot's) is only forgotten: it is still in use.
  void UnBindTower();
  void Restore() { UnBindTower(); }

  void ShowCover(bool isShow);
  void SetGrey(float factor);
  void MoveSortingLayerToTop();
  void RestoreSortingLayer();
  void FireTowerEvent(const std::string& eventName);
};

// A grid's drag area on the UI canvas: its drag gesture moves the grid's tower slot with the
// pointer and lifts the slot's tower to its top sorting layers while it lasts.
class UBattleCanvasGrid : public engine::Component {
 public:
  // Stored fields.
  engine::Ref<engine::SceneObject> objGrid;  // its rectangle is the grid's hit area
  engine::Ref<engine::SceneObject> objDrager;
  engine::Ref<VelqoUI::UIDragEvent> dragEvent;
  engine::Ref<engine::SceneObject> objTower;
  bool isDragTowerInit = false;  // run-time state, not stored

  // Nothing for none or without a drag event; else the drag's follower becomes the object's
  // transform and the listeners are added.
  void BindDragTower(engine::SceneObject* obj);
  // Once per component and only with a drag event: listeners at drag begin and end.
  void InitDragTower();
  // Ends a drag in progress.
  void Restore();

 protected:
  void OnCreate() override;

 private:
  void LiftFollowerTower(bool top);
};

// A tower's level badge: a row of normal points and a maximum-level point.
class UBattleTowerBase : public engine::Component {
 public:
  // Stored fields.
  std::vector<engine::Ref<VelqoUI::UIEvent>> pointList;
  engine::Ref<RendererLayoutGroup> normalPointLayoutGroup;
  int32_t maxLevel = 7;
  engine::Ref<VelqoUI::UIEvent> _uiEvent;

  int32_t curLevel = 0;
  std::vector<engine::Ref<MultiColorItem>> pointColorList;  // per point, filled at creation

  // The held UIEvent, else the object's (then held).
  VelqoUI::UIEvent* uiEvent();
  // Levels below maxLevel show that many normal points in the level's colour option; maxLevel
  // shows the maximum-level point instead. Throws luabind::Error for a level below maxLevel
  // without a layout group.
  void SetLevel(int32_t level);
  // Fires "Fire" on point index (from 1), or on the maximum-level point at the maximum level.
  // Throws luabind::Error for an index of 0 or less below the maximum level.
  void Fire(int32_t index);

 protected:
  void OnCreate() override;
};

class UBattleTower : public UBattleUnit {
 public:
  // Stored fields.
  int32_t index = 0;
  int32_t towerId = 0;
  std::vector<engine::Ref<Skeleton::SkeletonHelper>> autoRotateSkeletonList;
  std::vector<engine::Ref<Skeleton::SkeletonHelper>> timeScaleSkeletonList;
  engine::Ref<UBattleTowerBase> uTowerBase;
  engine::Ref<engine::Transform> boneMissile;
  std::vector<engine::Ref<RendererMaterialItem>> materialItems;
  engine::Ref<UBattleGrid> battleGrid;
  int32_t lineUnitId = 0;
  int32_t bulletSkeletonIndex = 0;

  static constexpr float kCoverAlpha = 0.58f;

  // "_CoverAlpha" 0.58 or 0 on every material item.
  void ShowCover(bool isShow);
  // "_Grey" on every material item.
  void SetGrey(float factor);
  void SetLevel(int32_t level);
  // Every entry of timeScaleSkeletonList; throws luabind::Error (before any is set) when one is
  // empty.
  void SetTimeScale(float timeScale);
  void SetBulletSkeletonIndex(int32_t i) { bulletSkeletonIndex = i; }
  // The base fires its point, the listed helpers turn from the "center" bone to the target's
  // "body" bone (the one at bulletSkeletonIndex also sets curDirectionAngle and moves the missile
  // bone to its muzzle), then the tower fires the event. No target: no turning.
  void Fire(int32_t index, UBattleUnit* uUnit, const std::string& eventName);
  // On the player side of the tower's grid.
  void FirePlayerEvent(const std::string& eventName);
  void FireTowerBaseEvent(const std::string& eventName);
  void SetLineUnitId(int32_t unitId) override { lineUnitId = unitId; }
  int32_t GetLineUnitId() override { return lineUnitId; }
};
