-- A battle driven by its script: the clock at half speed, a unit found by its id, events fired
-- from a table that a listener extends.
local battle, unit
fired = {}

function start()
  battle = SceneObject.Find("battle(Clone)"):GetComponent(UBattle)
  assert(UBattle.INSTANCE == nil and UBattle.LOOPER == nil)
  battle:Init(function(msDelta, msTime) return msDelta // 2 end)
  assert(UBattle.INSTANCE == battle)
  assert(battle:GetUBattlePlayer(-1) == nil)
  assert(battle:GetUBattlePlayer(0).playerId == 11)
  unit = battle.transform:Find("u").sceneObject:GetComponent(UBattleUnit)
  unit.unitId = 42
  assert(ObjectCache.GetComponent(42, false) == unit)
  assert(UBattleUnit.ComparePosition(unit, unit) == 0)
  local head = unit:GetBonePosition(BoneType.HEAD)
  assert(head.x == 11 and head.y == 7, tostring(head))
  assert(unit:GetBonePosition("head").z == head.z)
end

function after()
  local loop = UBattle.LOOPER
  assert(loop.msTime > 0)
  assert(loop.msGameTime * 2 == loop.msTime, loop.msGameTime .. " " .. loop.msTime)
  local list = { "hit" }
  unit.uiEvent:AddEventListener("hit", function()
    fired[#fired + 1] = "hit"
    list[#list + 1] = "die"
  end, true)
  unit.uiEvent:AddEventListener("die", function() fired[#fired + 1] = "die" end, true)
  unit:FireUnitEvent(list)
  assert(#fired == 2 and fired[2] == "die", table.concat(fired, ","))
  unit:FireUnitEvent("")
  assert(#fired == 2)
  battle:Destroy()
  assert(UBattle.LOOPER == nil)
  local ok, err = pcall(function() SceneObject.New("bare"):AddComponent(UBattle):Init(function() return 0 end) end)
  assert(not ok and tostring(err):find("no looper"), tostring(err))
  return "done"
end
