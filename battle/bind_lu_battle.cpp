// Script bindings of the static battle operations by integer ids.
#include "battle/lu_battle.h"
#include "battle/lu_battle_unit.h"
#include "battle/ubattle_unit.h"
#include "luabind/registry.h"

namespace {

using Str = const std::string&;

// Everything here is static: scripts call these operations on a named table and mostly pass
// integer ids, so they need not hold engine objects.
luabind::Registrar reg([](luabind::Binder& b) {
  // Init takes the unit object itself together with its id, whereas FireUnitEvent needs only the
  // id. Its two forms both take two arguments, and the type of the second, integer or string,
  // selects one.
  b.Static("LUBattleUnit")
      .StaticMethod("Init", [](UBattleUnit* unit, int32_t unitId,
                               bool autoBegin) { return LUBattleUnit::Init(unit, unitId, autoBegin); })
      .StaticMethod("Destroy", &LUBattleUnit::Destroy)
      .StaticMethod("End", &LUBattleUnit::End)
      .StaticMethod("SetUnitId", &LUBattleUnit::SetUnitId)
      .StaticMethod("FireUnitEvent",
                    [](int32_t id, int32_t nameId) { LUBattleUnit::FireUnitEvent(id, nameId); })
      .StaticMethod("FireUnitEvent", [](int32_t id, Str name) { LUBattleUnit::FireUnitEvent(id, name); })
      .StaticMethod("OnUnitTeleport", &LUBattleUnit::OnUnitTeleport);

  b.Static("LUBattleMonster")
      .StaticMethod("Create", &LUBattleMonster::Create)
      .StaticMethod("UpdateMonster", &LUBattleMonster::UpdateMonster)
      .StaticMethod("SetPosition", &LUBattleMonster::SetPosition)
      .StaticMethod("UpdateHP", &LUBattleMonster::UpdateHP)
      .StaticMethod("UpdateExtraHP", &LUBattleMonster::UpdateExtraHP)
      .StaticMethod("SetTimeScale", &LUBattleMonster::SetTimeScale);

  b.Static("LUBattleCollider").StaticMethod("Create", &LUBattleCollider::Create);

  // The two BindTower forms differ in argument count, six against five.
  b.Static("LUBattleGrid")
      .StaticMethod(
          "BindTower",
          [](int32_t gridId, int32_t nameId, int32_t folderId, int32_t star, int32_t e1, int32_t e2) {
            // All six arguments are int32_t, so the compiler cannot notice two of them swapped;
            // the order must match LUBattleGrid::BindTower exactly.
            return LUBattleGrid::BindTower(gridId, nameId, folderId, star, e1, e2);
          })
      .StaticMethod("BindTower",
                    [](int32_t gridId, int32_t towerUnitId, bool force, int32_t e1, int32_t e2) {
                      // Binds a tower that already has a unit id, with force in third place.
                      return LUBattleGrid::BindTower(gridId, towerUnitId, force, e1, e2);
                    })
      .StaticMethod("UnBindTower", &LUBattleGrid::UnBindTower)
      .StaticMethod("FireUnitEvent", &LUBattleGrid::FireUnitEvent)
      .StaticMethod("ShowCover", &LUBattleGrid::ShowCover);

  b.Static("LUBattlePlayer")
      .StaticMethod("SetBattleField", &LUBattlePlayer::SetBattleField)
      .StaticMethod("ShowDamage", &LUBattlePlayer::ShowDamage)
      .StaticMethod("GetGridIndexByPosition", &LUBattlePlayer::GetGridIndexByPosition);

  // None of these three is wrapped in a lambda, so their C++ signatures are directly what scripts
  // must pass.
  b.Static("LUBattleTower")
      .StaticMethod("Fire", &LUBattleTower::Fire)
      .StaticMethod("SetTimeScale", &LUBattleTower::SetTimeScale)
      .StaticMethod("FireTowerBaseEvent", &LUBattleTower::FireTowerBaseEvent);
});

}  // namespace
