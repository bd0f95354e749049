/*
 * Runs the battle grids, the slots that hold their towers, and the towers with their level points.
 * A grid reaches its tower through its container, which takes towers from the object pool and
 * releases them back to it. The container's tower and the tower's battleGrid are set together on
 * binding, and unbinding compares them to tell whether the tower still belongs to this slot.
 * Firing an event can run handlers that destroy the sender, so weak references to it are checked
 * before work continues. A canvas grid raises and restores the dragged tower's sorting layer, and
 * a tower's Fire turns its skeletons to the target before its own event goes out.
 */
#include "battle/ubattle_grid.h"

#include <fmt/format.h>

#include "anim/palette.h"
#include "anim/renderer_helpers.h"
#include "battle/lu_battle_unit.h"
#include "core/game_strings.h"
#include "core/scene_object_pool.h"
#include "core/ugame_tools.h"
#include "engine/scene/registry.h"
#include "luabind/error.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_event.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UBattleGrid>("UBattleGrid")
      .Base<UBattleUnit>()
      .Field("index", &UBattleGrid::index)
      .Field("objGrid", &UBattleGrid::objGrid)
      .Field("battlePlayer", &UBattleGrid::battlePlayer)
      .Field("towerContainer", &UBattleGrid::towerContainer);
  engine::Register<UBattleTowerContainer>("UBattleTowerContainer")
      .Field("battleGrid", &UBattleTowerContainer::battleGrid)
      .Field("tower", &UBattleTowerContainer::_tower);
  engine::Register<UBattleCanvasGrid>("UBattleCanvasGrid")
      .Field("objGrid", &UBattleCanvasGrid::objGrid)
      .Field("objDrager", &UBattleCanvasGrid::objDrager)
      .Field("dragEvent", &UBattleCanvasGrid::dragEvent)
      .Field("objTower", &UBattleCanvasGrid::objTower);
  engine::Register<UBattleTowerBase>("UBattleTowerBase")
      .Field("pointList", &UBattleTowerBase::pointList)
      .Field("normalPointLayoutGroup", &UBattleTowerBase::normalPointLayoutGroup)
      .Field("maxLevel", &UBattleTowerBase::maxLevel)
      .Field("uiEvent", &UBattleTowerBase::_uiEvent);
  engine::Register<UBattleTower>("UBattleTower")
      .Base<UBattleUnit>()
      .Field("index", &UBattleTower::index)
      .Field("towerId", &UBattleTower::towerId)
      .Field("autoRotateSkeletonList", &UBattleTower::autoRotateSkeletonList)
      .Field("timeScaleSkeletonList", &UBattleTower::timeScaleSkeletonList)
      .Field("uTowerBase", &UBattleTower::uTowerBase)
      .Field("boneMissile", &UBattleTower::boneMissile)
      .Field("materialItems", &UBattleTower::materialItems)
      .Field("battleGrid", &UBattleTower::battleGrid)
      .Field("lineUnitId", &UBattleTower::lineUnitId)
      .Field("bulletSkeletonIndex", &UBattleTower::bulletSkeletonIndex);
});

}  // namespace

// ---- grids ----

void UBattleGrid::OnCreate() {
  // The base step stores the id; this grid's OnUnitIdChange registers nothing.
  UBattleUnit::SetUnitId(sceneObject()->GetInstanceID());
}

// The slot is asked without force, so a tower already bound is returned as it is and the template
// ids go unused. Both events fire in that case too; without a container or a tower none fires.
UBattleTower* UBattleGrid::BindTower(int32_t templateNameId, int32_t templateFolderId,
                                     const std::string& eventName1, const std::string& eventName2) {
  UBattleTowerContainer* slot = towerContainer.get();
  if (!slot) return nullptr;
  const engine::Ref<UBattleTower> tower(slot->BindTower(templateNameId, templateFolderId, false));
  if (!tower) return nullptr;
  // A handler of the first event may destroy this grid, so the second is fired only while the weak
  // reference still holds. The tower is held the same way and reads as none if a handler destroyed
  // it.
  const engine::Ref<UBattleGrid> self(this);
  FireUnitEvent(eventName1);
  if (self) FireUnitEvent(eventName2);
  return tower.get();
}

// Unlike the template overload, the events fire whether or not the slot took the tower, even when
// there is no container.
void UBattleGrid::BindTower(UBattleTower* tower, bool force, const std::string& eventName1,
                            const std::string& eventName2) {
  if (UBattleTowerContainer* slot = towerContainer.get()) slot->BindTower(tower, force);
  const engine::Ref<UBattleGrid> self(this);
  FireUnitEvent(eventName1);
  if (self) FireUnitEvent(eventName2);
}

// The event goes out before the slot is emptied, so its handlers can still reach the tower through
// the grid.
void UBattleGrid::UnBindTower(const std::string& eventName) {
  const engine::Ref<UBattleGrid> self(this);
  FireUnitEvent(eventName);
  if (!self) return;
  if (UBattleTowerContainer* slot = towerContainer.get()) slot->UnBindTower();
}

void UBattleGrid::ShowCover(bool isShow, const std::string& eventName) {
  // The tower's event runs before the grid's and may destroy the grid. With an empty slot the
  // grid's own event still fires.
  const engine::Ref<UBattleGrid> self(this);
  if (UBattleTower* t = GetUBattleTower()) {
    t->ShowCover(isShow);
    t->FireUnitEvent(eventName);
  }
  if (self) FireUnitEvent(eventName);
}

void UBattleGrid::SetGrey(float factor) {
  if (UBattleTower* t = GetUBattleTower()) t->SetGrey(factor);
}

void UBattleGrid::MoveSortingLayerToTop() {
  if (UBattleTower* t = GetUBattleTower()) t->MoveSortingLayerToTop();
}

void UBattleGrid::RestoreSortingLayer() {
  if (UBattleTower* t = GetUBattleTower()) t->RestoreSortingLayer();
}

void UBattleGrid::FireTowerEvent(const std::string& eventName) {
  if (UBattleTower* t = GetUBattleTower()) t->FireUnitEvent(eventName);
}

void UBattleGrid::FireTowerEvent(const luabind::LuaTableRef* eventList) {
  if (UBattleTower* t = GetUBattleTower()) t->FireUnitEvent(eventList);
}

// Shared lookup of the forwarding methods above and below. It gives null both without a container
// and with an empty slot, so callers need a single check.
UBattleTower* UBattleGrid::GetUBattleTower() const {
  UBattleTowerContainer* slot = towerContainer.get();
  return slot ? slot->tower() : nullptr;
}

// The id goes to the tower, not to the grid, and is dropped when the slot is empty. The grid keeps
// the instance id from OnCreate, which has to name the base class in its call because this
// override would pass the id on to the tower.
void UBattleGrid::SetUnitId(int32_t value) {
  if (UBattleTower* t = GetUBattleTower()) t->SetUnitId(value);
}

void UBattleGrid::FirePlayerEvent(const std::string& name) {
  if (UBattlePlayer* p = battlePlayer.get()) p->FireUnitEvent(name);
}

// Empties the slot without firing an event, unlike UnBindTower.
void UBattleGrid::Restore() {
  if (UBattleTowerContainer* slot = towerContainer.get()) slot->UnBindTower();
}

// ---- tower slots ----

void UBattleTowerContainer::BindTower(UBattleTower* uTower, bool force) {
  if (!uTower) return;
  // Without force an occupied slot keeps its tower and the new one is left untouched, neither
  // reparented nor given this grid.
  if (_tower && !force) return;
  _tower = uTower;
  // This marks the slot's grid as the tower's current place. When a tower from grid A is bound to
  // grid B, it now names B, so a later unbind on A sees the mismatch and leaves the tower alone.
  uTower->battleGrid = battleGrid;
  uTower->transform()->SetParent(transform(), false);
}

void UBattleTowerContainer::BindTower(engine::SceneObject* towerObject, bool force) {
  if (!towerObject) return;
  BindTower(towerObject->GetComponent<UBattleTower>(), force);
}

UBattleTower* UBattleTowerContainer::BindTower(const std::string& templateName,
                                               const std::string& templateFolder, bool forceBind) {
  // A bound tower is returned unless force is set; with force it is released first, so the slot is
  // empty before a new one is requested.
  if (UBattleTower* bound = _tower.get()) {
    if (!forceBind) return bound;
    UnBindTower();
  }
  // Requesting and initialising a tower can run other code, so the container is checked again
  // after each step before its members are used.
  const engine::Ref<UBattleTowerContainer> self(this);
  UBattleTower* tower = SceneObjectPool::INSTANCE()->RequestComponent<UBattleTower>(
      templateName, templateFolder, true, nullptr);
  if (!tower || !self) return nullptr;
  const engine::Ref<UBattleTower> made(LUBattleUnit::Init(tower, 0, true));
  if (!made || !self) return nullptr;
  BindTower(made.get(), false);
  return made.get();
}

UBattleTower* UBattleTowerContainer::BindTower(int32_t templateNameId, int32_t templateFolderId,
                                               bool forceBind) {
  return BindTower(GameStrings::View(templateNameId), GameStrings::View(templateFolderId), forceBind);
}

void UBattleTowerContainer::UnBindTower() {
  UBattleTower* t = _tower.get();
  // Cleared before the release, so code that runs during it finds the slot empty, and a nested
  // unbind returns at the null check.
  _tower = nullptr;
  if (!t) return;
  // Moved on by object: the other slot holds it now, so it stays out of the pool.
  if (t->battleGrid.get() != battleGrid.get()) return;
  // The release may destroy the tower, so its grid is cleared only if the weak reference still
  // finds it. Until the release has returned, the tower can still reach its grid.
  const engine::Ref<UBattleTower> tower(t);
  SceneObjectPool::ReleaseObject(t->sceneObject());
  if (UBattleTower* still = tower.get()) still->battleGrid = nullptr;
}

void UBattleTowerContainer::ShowCover(bool isShow) {
  if (UBattleTower* t = tower()) t->ShowCover(isShow);
}

void UBattleTowerContainer::SetGrey(float factor) {
  if (UBattleTower* t = tower()) t->SetGrey(factor);
}

void UBattleTowerContainer::MoveSortingLayerToTop() {
  if (UBattleTower* t = tower()) t->MoveSortingLayerToTop();
}

void UBattleTowerContainer::RestoreSortingLayer() {
  if (UBattleTower* t = tower()) t->RestoreSortingLayer();
}

void UBattleTowerContainer::FireTowerEvent(const std::string& eventName) {
  if (UBattleTower* t = tower()) t->FireUnitEvent(eventName);
}

// ---- drag grids ----

void UBattleCanvasGrid::OnCreate() {
  if (engine::SceneObject* o = objTower.get()) BindDragTower(o);
}

// May be called again with another object: only the follower changes, since the drag listeners
// look up the tower at the moment of the drag.
void UBattleCanvasGrid::BindDragTower(engine::SceneObject* obj) {
  UIDragEvent* drag = dragEvent.get();
  if (!obj || !drag) return;
  objTower = obj;
  drag->set_followerTransform(obj->transform());
  InitDragTower();
}

void UBattleCanvasGrid::InitDragTower() {
  UIDragEvent* drag = dragEvent.get();
  // The flag keeps a second bind from adding the listeners twice, which would run the lift twice
  // per drag. It stays unset while there is no drag event, so a later call can still do the work.
  if (isDragTowerInit || !drag) return;
  isDragTowerInit = true;
  // The listeners hold the grid weakly; if they outlive it, a drag does nothing.
  const engine::Ref<UBattleCanvasGrid> self(this);
  drag->AddUIEventListener(
      UIEventType::OnDragBegin,
      [self] {
        if (UBattleCanvasGrid* g = self.get()) g->LiftFollowerTower(true);
      },
      true);
  drag->AddUIEventListener(
      UIEventType::OnDragEnd,
      [self] {
        if (UBattleCanvasGrid* g = self.get()) g->LiftFollowerTower(false);
      },
      true);
}

// The follower's object must carry a tower container with a tower in it; otherwise the drag goes
// on with no change of sorting layer.
void UBattleCanvasGrid::LiftFollowerTower(bool top) {
  UIDragEvent* drag = dragEvent.get();
  engine::Transform* follower = drag ? drag->followerTransform() : nullptr;
  if (!follower) return;
  auto* slot = follower->sceneObject()->GetComponent<UBattleTowerContainer>();
  UBattleTower* t = slot ? slot->tower() : nullptr;
  if (!t) return;
  top ? t->MoveSortingLayerToTop() : t->RestoreSortingLayer();
}

void UBattleCanvasGrid::Restore() {
  if (UIDragEvent* drag = dragEvent.get()) drag->Restore();
}

// ---- tower bases ----

void UBattleTowerBase::OnCreate() {
  curLevel = 0;
  pointColorList.clear();
  for (const auto& p : pointList) {
    VelqoUI::UIEvent* e = p.get();
    // An entry is added even for a missing point or one without a colour item, so an index means
    // the same point in both lists.
    pointColorList.emplace_back(e ? e->GetComponent<MultiColorItem>() : nullptr);
  }
}

// The first successful search is kept. A failed one stores none, so the next call searches again.
VelqoUI::UIEvent* UBattleTowerBase::uiEvent() {
  if (VelqoUI::UIEvent* e = _uiEvent.get()) return e;
  VelqoUI::UIEvent* found = GetComponent<VelqoUI::UIEvent>();
  _uiEvent = found;
  return found;
}

// Below the maximum the row shows one point per level; at the maximum the row is hidden and the
// last point alone stands for the level. With maxLevel 5 and five points, level 3 shows the row,
// hides point 5, lays out 3 and switches points 1 to 3 to colour 2. Level 5 hides the row and
// shows point 5. Setting the current level again does nothing.
void UBattleTowerBase::SetLevel(int32_t level) {
  if (level == curLevel) return;
  RendererLayoutGroup* row = normalPointLayoutGroup.get();
  // Checked before curLevel changes, so a call that throws leaves the level and the points as they
  // were.
  if (level < maxLevel && !row)
    throw luabind::Error(fmt::format(
        "UBattleTowerBase.SetLevel: level {} is below the maximum level {} and there is no normal point "
        "layout group",
        level, maxLevel));
  curLevel = level;
  if (row) row->sceneObject()->SetActive(curLevel < maxLevel);
  // The last point is toggled only when the list has exactly maxLevel entries; with any other size
  // it is not known to be the maximum's point.
  if (maxLevel >= 1 && pointList.size() == static_cast<size_t>(maxLevel))
    if (VelqoUI::UIEvent* last = pointList.back().get()) last->sceneObject()->SetActive(curLevel == maxLevel);
  if (curLevel < maxLevel) {
    if (RendererLayoutGroup* r = normalPointLayoutGroup.get()) r->Layout(curLevel);
    // The list is built in OnCreate and may be shorter than the level, so both bounds apply. The
    // comparison is signed, so a negative level colours nothing.
    for (size_t i = 0; i < pointColorList.size() && static_cast<int64_t>(i) < curLevel; ++i)
      if (MultiColorItem* c = pointColorList[i].get()) c->SwitchColor(level - 1);
  }
}

// At the maximum level the index is ignored and the last level's point fires: level 5 of 5 gives
// entry 4. Below it the index counts from 1, so 2 gives entry 1; an index of 0 or less throws, and
// one past the end of the list does nothing.
void UBattleTowerBase::Fire(int32_t index) {
  VelqoUI::UIEvent* point = nullptr;
  // Requiring a level of at least 1 keeps a base with maxLevel 0 from reading entry -1.
  if (curLevel == maxLevel && curLevel >= 1 && pointList.size() >= static_cast<size_t>(curLevel)) {
    point = pointList[static_cast<size_t>(curLevel - 1)].get();
  } else {
    if (index <= 0)
      throw luabind::Error(fmt::format(
          "UBattleTowerBase.Fire: point index {} must be 1 or more below the maximum level", index));
    if (pointList.size() < static_cast<size_t>(index)) return;
    point = pointList[static_cast<size_t>(index - 1)].get();
  }
  if (point) point->FireUIEvent(std::string("Fire"));
}

// ---- towers ----

void UBattleTower::ShowCover(bool isShow) {
  for (const auto& m : materialItems)
    if (RendererMaterialItem* item = m.get()) item->SetFloat("_CoverAlpha", isShow ? kCoverAlpha : 0.0f);
}

void UBattleTower::SetGrey(float factor) {
  for (const auto& m : materialItems)
    if (RendererMaterialItem* item = m.get()) item->SetFloat("_Grey", factor);
}

void UBattleTower::SetLevel(int32_t level) {
  if (UBattleTowerBase* b = uTowerBase.get()) b->SetLevel(level);
}

void UBattleTower::SetTimeScale(float timeScale) {
  // The whole list is checked before any skeleton is changed, so an empty entry throws with every
  // time scale still as it was.
  for (size_t i = 0; i < timeScaleSkeletonList.size(); ++i)
    if (!timeScaleSkeletonList[i])
      throw luabind::Error(
          fmt::format("UBattleTower.SetTimeScale: entry {} of timeScaleSkeletonList is empty", i));
  for (const auto& h : timeScaleSkeletonList)
    if (Skeleton::SkeletonHelper* helper = h.get()) helper->SetTimeScale(timeScale);
}

// The order matters: the base's point fires first, then the skeletons turn and the missile bone
// moves, and the tower's event comes last so its handlers see the new direction and bone position.
// Without a target the turning is skipped but the event still fires.
void UBattleTower::Fire(int32_t index, UBattleUnit* uUnit, const std::string& eventName) {
  const engine::Ref<UBattleTower> self(this);
  if (UBattleTowerBase* b = uTowerBase.get()) b->Fire(index);
  // The base's event may have destroyed this tower, and everything below reads its members.
  if (!self) return;
  if (!autoRotateSkeletonList.empty() && uUnit) {
    const float angle =
        UGameTools::GetPosAngle(GetBonePosition(BoneType::CENTER), uUnit->GetBonePosition(BoneType::BODY));
    for (size_t i = 0; i < autoRotateSkeletonList.size(); ++i) {
      Skeleton::SkeletonHelper* helper = autoRotateSkeletonList[i].get();
      if (!helper) continue;
      helper->UpdateDirectionByAngle(angle);
      // One skeleton, the one at bulletSkeletonIndex, supplies the stored angle and the missile
      // bone's position. Both are read after it has turned, so they match the new direction. An
      // index outside the list matches none and leaves both unchanged.
      if (static_cast<int64_t>(i) != bulletSkeletonIndex) continue;
      curDirectionAngle = helper->GetCurDirectionAngle();
      if (engine::Transform* missile = boneMissile.get())
        missile->set_position(helper->GetBulletWorldPosition(0));
    }
  }
  FireUnitEvent(eventName);
}

// Reaches the player through the grid set on binding; a tower in no slot has no grid, and the
// event is dropped.
void UBattleTower::FirePlayerEvent(const std::string& eventName) {
  UBattleGrid* g = battleGrid.get();
  UBattlePlayer* p = g ? g->battlePlayer.get() : nullptr;
  if (p) p->FireUnitEvent(eventName);
}

void UBattleTower::FireTowerBaseEvent(const std::string& eventName) {
  UBattleTowerBase* b = uTowerBase.get();
  VelqoUI::UIEvent* e = b ? b->uiEvent() : nullptr;
  if (e) e->FireUIEvent(eventName);
}
