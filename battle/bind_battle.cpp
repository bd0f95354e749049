// Script bindings of the battle root, the field switcher, battle units, player sides, bones and
// damage numbers.
#include "battle/ubattle.h"
#include "battle/ubattle_unit.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "engine/canvas/image.h"
#include "lua/object_cache.h"
#include "luabind/registry.h"
#include "ui/ui_event.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Enum<BoneType>("BoneType", {{"ROOT", BoneType::ROOT},
                                {"BODY", BoneType::BODY},
                                {"HEAD", BoneType::HEAD},
                                {"MISSILE", BoneType::MISSILE},
                                {"CENTER", BoneType::CENTER}});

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
      .Method("RemoveAllSortUnit", &UBattle::RemoveAllSortUnit);

  b.Class<UBattleField, engine::Component>("UBattleField")
      .Property("fieldType", &UBattleField::fieldType, &UBattleField::set_fieldType)
      .Field("uBattleList", &UBattleField::uBattleList)
      .Method("SwitchBattle", &UBattleField::SwitchBattle);

  b.Class<UBones, engine::Component>("UBones")
      .Field("bonesRoot", &UBones::bonesRoot)
      .Method("GetBoneTransform", [](UBones& u, BoneType t) { return u.GetBoneTransform(t); })
      .Method("GetBoneTransform", [](UBones& u, const std::string& n) { return u.GetBoneTransform(n); })
      .Method("GetBonePosition", [](UBones& u, BoneType t) { return u.GetBonePosition(t); })
      .Method("GetBonePosition", [](UBones& u, const std::string& n) { return u.GetBonePosition(n); });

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
      .Method("SetBattleField", &UBattlePlayer::SetBattleField);

  b.Class<UBattleDamage, engine::Component>("UBattleDamage").Field("txtDamage", &UBattleDamage::txtDamage);
});

}  // namespace
