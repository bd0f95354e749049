-- A grid found through its cache id: a tower bound by template ids, levelled, covered, its events
-- fired from a table, then unbound; a precondition breach caught by pcall.
function run()
  local battle = SceneObject.Find("battle(Clone)"):GetComponent(UBattle)
  local player = battle:GetUBattlePlayer(0)
  local id = player:GetUBattleGridId(1)
  assert(id ~= 0)
  local grid = ObjectCache.GetComponent(id, false)
  assert(grid == player:GetUBattleGrid(1) and grid.index == 1)
  assert(player:GetUBattleGridId(2) == 0 and player:GetUBattleGrid(-1) == nil)
  assert(ObjectCache.GetComponent(grid.unitId, false) == nil)

  local heard = {}
  grid.uiEvent:AddEventListener("placed", function() heard[#heard + 1] = "grid placed" end, true)
  local tower = grid:BindTower(1, 2, "placed", "")
  assert(tower ~= nil and grid:GetUBattleTower() == tower and tower.battleGrid == grid)
  assert(grid.towerContainer.tower == tower)
  assert(#heard == 1)
  assert(grid:BindTower(1, 2, "", "") == tower, "an occupied slot gives its tower")
  local slot = grid.towerContainer
  assert(slot:BindTower("tower", "battle/") == tower and slot:BindTower("tower", "battle/", false) == tower)
  assert(slot:BindTower(1, 2, false) == tower)
  slot:BindTower(tower.sceneObject, false)
  slot:BindTower(tower, false)
  assert(slot.tower == tower and tower.battleGrid == grid)

  tower:SetLevel(3)
  grid:ShowCover(true, "")
  assert(#tower.materialItems == 2)
  local ok = pcall(function() tower.materialItems = {} end)
  assert(not ok, "materialItems is read-only")

  tower.uiEvent:AddEventListener("a", function() heard[#heard + 1] = "a" end, true)
  tower.uiEvent:AddEventListener("b", function() heard[#heard + 1] = "b" end, true)
  grid:FireTowerEvent({ "a", "b" })
  assert(table.concat(heard, ",") == "grid placed,a,b", table.concat(heard, ","))

  grid:SetUnitId(4242)
  assert(tower.unitId == 4242 and ObjectCache.GetComponent(4242, false) == tower)

  local okFire, err = pcall(function() tower.uTowerBase:Fire(0) end)
  assert(not okFire and tostring(err):find("must be 1 or more below the maximum level"), tostring(err))

  grid:UnBindTower("")
  assert(grid:GetUBattleTower() == nil and tower.battleGrid == nil)
  return "done"
end
