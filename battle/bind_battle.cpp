// Script bindings of the battle root, the field switcher, battle units, player sides, bones and
// damage numbers.
#include "anim/renderer_helpers.h"
#include "battle/ubattle.h"
#include "battle/ubattle_grid.h"
#include "battle/ubattle_unit.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "engine/canvas/image.h"
#include "lua/object_cache.h"
#include "luabind/registry.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_event.h"

namespace {

// A namespace-scope object whose constructor receives the lambda during static initialisation, so
// no other code names it. The strings are the names that scripts use: renaming a C++ member leaves
// scripts working as long as its string stays, while changing a string breaks the scripts that use
// it.
luabind::Registrar reg([](luabind::Binder& b) {
  // Makes the bone types available to scripts by name, for the overloads of GetBoneTransform and
  // GetBonePosition that take a BoneType. The other overloads of those methods take a bone's name
  // as a string.
  b.Enum<BoneType>("BoneType", {{"ROOT", BoneType::ROOT},
                                {"BODY", BoneType::BODY},
                                {"HEAD", BoneType::HEAD},
                                {"MISSILE", BoneType::MISSILE},
                                {"CENTER", BoneType::CENTER}});

  // INSTANCE and LOOPER are static members, so scripts reach them on the class without holding a
  // battle object. The lower-case looper is a separate member of each instance; the two names
  // differ only in case and must not be mixed up.
  b.Class<UBattle, engine::Component>("UBattle")
      .StaticProperty("INSTANCE", &UBattle::INSTANCE)
      .StaticProperty("LOOPER", &UBattle::LOOPER)
      .Field("playerList", &UBattle::playerList)
      .Field("looper", &UBattle::looper)
      .Method("GetUBattlePlayer", &UBattle::GetUBattlePlayer)
      .Method("Init", &UBattle::Init)
      .Method("Destroy", &UBattle::Destroy)
      .Method("AddSortUnit", &UBattle::AddSortUnit)
      .Method("RemoveSortUnit", &UBattle::RemoveSortUnit)
      .Method("RemoveAllSortUnit", &UBattle::RemoveAllSortUnit)
      .Method("RestoreCanvasGrid", &UBattle::RestoreCanvasGrid)
      .Method("RestoreGrid", &UBattle::RestoreGrid);

  // Writing fieldType from a script goes through set_fieldType, so whatever the setter does also
  // happens for scripts. By contrast uBattleList is bound as a plain field, and a write to it runs
  // no setter.
  b.Class<UBattleField, engine::Component>("UBattleField")
      .Property("fieldType", &UBattleField::fieldType, &UBattleField::set_fieldType)
      .Field("uBattleList", &UBattleField::uBattleList)
      .Method("SwitchBattle", &UBattleField::SwitchBattle)
      .Method("RestoreCanvasGrid", &UBattleField::RestoreCanvasGrid)
      .Method("RestoreGrid", &UBattleField::RestoreGrid);

  // Each lookup is registered twice under one name, once for a BoneType and once for a string, and
  // the argument's type tells them apart. The lambdas are needed because the address of an
  // overloaded method is ambiguous; each one fixes a single overload by its parameter type.
  b.Class<UBones, engine::Component>("UBones")
      .Field("bonesRoot", &UBones::bonesRoot)
      .Method("GetBoneTransform", [](UBones& u, BoneType t) { return u.GetBoneTransform(t); })
      .Method("GetBoneTransform", [](UBones& u, const std::string& n) { return u.GetBoneTransform(n); })
      .Method("GetBonePosition", [](UBones& u, BoneType t) { return u.GetBonePosition(t); })
      .Method("GetBonePosition", [](UBones& u, const std::string& n) { return u.GetBonePosition(n); });

  // Members bound with a getter alone, such as bones, objTop and transTop, have no setter here,
  // while those bound with Field name the data member directly. Two script names differ from the
  // C++ ones: objTop calls objTopObject and objBottom calls objBottomObject. FireUnitEvent takes
  // either one event name or a table. The table overload passes the address of the lambda's own
  // parameter, which exists only until the call returns, so the receiving method must not keep
  // that pointer for later use.
  b.Class<UBattleUnit, USortingLayer>("UBattleUnit")
      .StaticMethod("ComparePosition", &UBattleUnit::ComparePosition)
      .Property("unitId", &UBattleUnit::unitId, &UBattleUnit::set_unitId)
      .Field("loopChildList", &UBattleUnit::loopChildList)
      .Property("uiEvent", [](UBattleUnit& u) { return u.uiEvent(); })
      .Property("bones", [](UBattleUnit& u) { return u.bones(); })
      .Property("objTop", &UBattleUnit::objTopObject)
      .Property("objBottom", &UBattleUnit::objBottomObject)
      .Property("objTopId", &UBattleUnit::objTopId)
      .Property("objBottomId", &UBattleUnit::objBottomId)
      .Property("transTop", &UBattleUnit::transTop)
      .Property("transBottom", &UBattleUnit::transBottom)
      .Field("isAutoSort", &UBattleUnit::isAutoSort)
      .Field("isEndDestroy", &UBattleUnit::isEndDestroy)
      .Field("curDirectionAngle", &UBattleUnit::curDirectionAngle)
      .Field("logicPosition", &UBattleUnit::logicPosition)
      .Field("posZFactor", &UBattleUnit::posZFactor)
      .Field("teleportFlag", &UBattleUnit::teleportFlag)
      .Method("SetUnitId", &UBattleUnit::SetUnitId)
      .Method("SetLineUnitId", &UBattleUnit::SetLineUnitId)
      .Method("GetLineUnitId", &UBattleUnit::GetLineUnitId)
      .Method("BindGameLoop", &UBattleUnit::BindGameLoop)
      .Method("SetPosition", &UBattleUnit::SetPosition)
      .Method("Sort", &UBattleUnit::Sort)
      .Method("Begin", &UBattleUnit::Begin)
      .Method("End", &UBattleUnit::End)
      .Method("Destroy", &UBattleUnit::Destroy)
      .Method("OnTeleport", &UBattleUnit::OnTeleport)
      .Method("FireUnitEvent", [](UBattleUnit& u, const std::string& name) { u.FireUnitEvent(name); })
      .Method("FireUnitEvent", [](UBattleUnit& u, luabind::LuaTableRef list) { u.FireUnitEvent(&list); })
      .Method("GetBoneTransform", [](UBattleUnit& u, BoneType t) { return u.GetBoneTransform(t); })
      .Method("GetBoneTransform", [](UBattleUnit& u, const std::string& n) { return u.GetBoneTransform(n); })
      .Method("GetBonePosition", [](UBattleUnit& u, BoneType t) { return u.GetBonePosition(t); })
      .Method("GetBonePosition", [](UBattleUnit& u, const std::string& n) { return u.GetBonePosition(n); });

  // Names UBattleUnit as its base, so only what a player adds is listed. Assigning fieldContainer
  // runs its setter, while objMonsterRoad and objMonsterRoadId have getters alone.
  // RestoreCanvasGrid and RestoreGrid are also bound on UBattle and UBattleField; each binding
  // calls the method of its own class, so the object a script holds decides which one runs.
  b.Class<UBattlePlayer, UBattleUnit>("UBattlePlayer")
      .Field("isPlayerSelf", &UBattlePlayer::isPlayerSelf)
      .Field("playerId", &UBattlePlayer::playerId)
      .Property("fieldContainer", &UBattlePlayer::fieldContainer, &UBattlePlayer::set_fieldContainer)
      .Field("monsterPathPointList", &UBattlePlayer::monsterPathPointList)
      .Property("objMonsterRoad", &UBattlePlayer::objMonsterRoad)
      .Property("objMonsterRoadId", &UBattlePlayer::objMonsterRoadId)
      .Field("objTopCanvas", &UBattlePlayer::objTopCanvas)
      .Method("GetDamagePool", &UBattlePlayer::GetDamagePool)
      .Method("AutoCleanDamagePool", &UBattlePlayer::AutoCleanDamagePool)
      .Method("ShowDamage", &UBattlePlayer::ShowDamage)
      .Method("SetBattleField", &UBattlePlayer::SetBattleField)
      .Field("canvasGridList", &UBattlePlayer::canvasGridList)
      .Field("towerList", &UBattlePlayer::towerList)
      .Field("gridList", &UBattlePlayer::gridList)
      .Method("GetUBattleTower", &UBattlePlayer::GetUBattleTower)
      .Method("GetUBattleGrid", &UBattlePlayer::GetUBattleGrid)
      .Method("GetUBattleGridId", &UBattlePlayer::GetUBattleGridId)
      .Method("GetGridIndexByPosition", &UBattlePlayer::GetGridIndexByPosition)
      .Method("RestoreCanvasGrid", &UBattlePlayer::RestoreCanvasGrid)
      .Method("RestoreGrid", &UBattlePlayer::RestoreGrid);

  using Grid = UBattleGrid;
  using Str = const std::string&;
  // Both BindTower forms take four arguments, so only the types separate them: two integer ids
  // first, or a tower and a bool. The id form returns a result and the tower form returns nothing.
  // ShowCover is registered once for each argument count, because a script call cannot make use of
  // C++ default arguments. As in UBattleUnit, the table given to FireTowerEvent is passed by an
  // address that is valid only during the call.
  b.Class<Grid, UBattleUnit>("UBattleGrid")
      .Field("index", &Grid::index)
      .Field("objGrid", &Grid::objGrid)
      .Field("battlePlayer", &Grid::battlePlayer)
      .Field("towerContainer", &Grid::towerContainer)
      .Method("BindTower", [](Grid& g, int32_t nameId, int32_t folderId, Str e1,
                              Str e2) { return g.BindTower(nameId, folderId, e1, e2); })
      .Method("BindTower",
              [](Grid& g, UBattleTower* t, bool force, Str e1, Str e2) { g.BindTower(t, force, e1, e2); })
      .Method("UnBindTower", &Grid::UnBindTower)
      .Method("ShowCover", [](Grid& g, bool isShow) { g.ShowCover(isShow); })
      .Method("ShowCover", [](Grid& g, bool isShow, Str eventName) { g.ShowCover(isShow, eventName); })
      .Method("SetGrey", &Grid::SetGrey)
      .Method("MoveSortingLayerToTop", [](Grid& g) { g.MoveSortingLayerToTop(); })
      .Method("RestoreSortingLayer", [](Grid& g) { g.RestoreSortingLayer(); })
      .Method("FireTowerEvent", [](Grid& g, Str name) { g.FireTowerEvent(name); })
      .Method("FireTowerEvent", [](Grid& g, luabind::LuaTableRef list) { g.FireTowerEvent(&list); })
      .Method("GetUBattleTower", &Grid::GetUBattleTower)
      .Method("SetUnitId", [](Grid& g, int32_t id) { g.SetUnitId(id); })
      .Method("FirePlayerEvent", &Grid::FirePlayerEvent)
      .Method("Restore", &Grid::Restore);

  using Slot = UBattleTowerContainer;
  // BindTower has five forms. With two arguments the first may be a tower, a scene object or a
  // string; with three, the first two are both strings or both integer ids, followed by force. The
  // forms that take an existing tower or object return nothing, while those that take names or ids
  // hand back a result. A new form must differ from these in argument count or types, or script
  // calls become ambiguous.
  b.Class<Slot, engine::Component>("UBattleTowerContainer")
      .Field("battleGrid", &Slot::battleGrid)
      .Property("tower", &Slot::tower, &Slot::set_tower)
      .Method("BindTower", [](Slot& s, UBattleTower* t, bool force) { s.BindTower(t, force); })
      .Method("BindTower", [](Slot& s, engine::SceneObject* o, bool force) { s.BindTower(o, force); })
      .Method("BindTower", [](Slot& s, Str name, Str folder) { return s.BindTower(name, folder); })
      .Method("BindTower",
              [](Slot& s, Str name, Str folder, bool force) { return s.BindTower(name, folder, force); })
      .Method("BindTower", [](Slot& s, int32_t nameId, int32_t folderId,
                              bool force) { return s.BindTower(nameId, folderId, force); })
      .Method("UnBindTower", &Slot::UnBindTower)
      .Method("ShowCover", &Slot::ShowCover)
      .Method("SetGrey", &Slot::SetGrey)
      .Method("MoveSortingLayerToTop", &Slot::MoveSortingLayerToTop)
      .Method("RestoreSortingLayer", &Slot::RestoreSortingLayer)
      .Method("FireTowerEvent", &Slot::FireTowerEvent)
      .Method("Restore", &Slot::Restore);

  using CG = UBattleCanvasGrid;
  // The methods are bound by plain member pointers, which works as long as none of them is
  // overloaded. Adding an overload to one makes its address ambiguous, and the binding then needs
  // lambdas like those of UBattleTowerContainer.
  b.Class<CG, engine::Component>("UBattleCanvasGrid")
      .Field("objGrid", &CG::objGrid)
      .Field("objDrager", &CG::objDrager)
      .Field("dragEvent", &CG::dragEvent)
      .Field("objTower", &CG::objTower)
      .Method("BindDragTower", &CG::BindDragTower)
      .Method("InitDragTower", &CG::InitDragTower)
      .Method("Restore", &CG::Restore);

  using Tower = UBattleTower;
  // The getters of the two skeleton lists and of materialItems return by value, because a lambda
  // without a stated return type drops references. A script thus receives a copy of the member,
  // and there is no setter to write one back. SetLineUnitId and GetLineUnitId are bound again
  // although UBattleUnit has them: called through a Tower reference, the name lookup starts in
  // UBattleTower, so a version declared there is the one used. The lineUnitId field is also open
  // to direct writes, which bypass SetLineUnitId.
  b.Class<Tower, UBattleUnit>("UBattleTower")
      .Property("autoRotateSkeletonList", [](const Tower& t) { return t.autoRotateSkeletonList; })
      .Property("timeScaleSkeletonList", [](const Tower& t) { return t.timeScaleSkeletonList; })
      .Field("uTowerBase", &Tower::uTowerBase)
      .Field("boneMissile", &Tower::boneMissile)
      .Property("materialItems", [](const Tower& t) { return t.materialItems; })
      .Field("battleGrid", &Tower::battleGrid)
      .Field("lineUnitId", &Tower::lineUnitId)
      .Field("bulletSkeletonIndex", &Tower::bulletSkeletonIndex)
      .Method("ShowCover", &Tower::ShowCover)
      .Method("SetGrey", &Tower::SetGrey)
      .Method("SetLevel", &Tower::SetLevel)
      .Method("SetTimeScale", &Tower::SetTimeScale)
      .Method("SetBulletSkeletonIndex", &Tower::SetBulletSkeletonIndex)
      .Method("Fire", &Tower::Fire)
      .Method("FirePlayerEvent", &Tower::FirePlayerEvent)
      .Method("FireTowerBaseEvent", &Tower::FireTowerBaseEvent)
      .Method("SetLineUnitId", [](Tower& t, int32_t id) { t.SetLineUnitId(id); })
      .Method("GetLineUnitId", [](Tower& t) { return t.GetLineUnitId(); });

  using Base = UBattleTowerBase;
  // Derives from Component and not from UBattleUnit, so the unit's ids, bones and events are not
  // part of this binding. A tower refers to its base through uTowerBase, and SetLevel and Fire
  // exist on both classes as separate methods.
  b.Class<Base, engine::Component>("UBattleTowerBase")
      .Property("uiEvent", [](Base& t) { return t.uiEvent(); })
      .Method("SetLevel", &Base::SetLevel)
      .Method("Fire", &Base::Fire);

  // Exposes just the text member; the call that shows damage is ShowDamage, bound on
  // UBattlePlayer.
  b.Class<UBattleDamage, engine::Component>("UBattleDamage").Field("txtDamage", &UBattleDamage::txtDamage);
});

}  // namespace
