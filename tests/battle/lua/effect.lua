-- A missile fired from one unit to another through the bound classes; the end reaches the
-- scripts' end callback once, with the effect id and true.
local battle, missile, line, a, b, c
ends = {}

function start()
  battle = SceneObject.Find("battle(Clone)"):GetComponent(UBattle)
  battle:Init(function(msDelta, msTime) return msDelta end)
  local root = battle.transform
  a = root:Find("a").sceneObject:GetComponent(UBattleUnit)
  b = root:Find("b").sceneObject:GetComponent(UBattleUnit)
  c = root:Find("c").sceneObject:GetComponent(UBattleUnit)
  a.unitId = 1
  b.unitId = 2
  missile = root:Find("fx").sceneObject:GetComponent(UBattleMissile)
  line = root:Find("line").sceneObject:GetComponent(UBattleLine)
  LUBattleEffect.OnEffectEndCallBack = function(id, isFinish) ends[#ends + 1] = { id, isFinish } end
  missile.effectId = 5
  missile:Fire(a, b, 100, "EaseOutCubic")
  assert(missile:GetStartUnit() == a and missile:GetEndUnit() == b)
  assert(missile:GetStartUnitId() == 1 and missile:GetEndUnitId() == 2)
  local e = missile:GetEndPosition()
  assert(e.x == 40 and e.y == 0, tostring(e))
  -- The line's particle system and animation are script objects too.
  line:Fire(a, Vector3(0, 30, 0), 500, "")
  assert(line.lineParticle.simulationSpeed == 4, line.lineParticle.simulationSpeed)
  assert(line.lineAnimation ~= nil and line.lineParticle.duration == 2)
end

function after()
  assert(#ends == 1, #ends)
  assert(ends[1][1] == 5 and ends[1][2] == true, tostring(ends[1][1]) .. " " .. tostring(ends[1][2]))
  assert(missile.effectId == 0)
  local p = missile.transform.position
  assert(p.x == 40 and p.y == 0, tostring(p))
  missile:Stop(true)
  assert(#ends == 1)

  -- A unit that cannot be fired from, and Play without a unit, raise.
  local ok, err = pcall(function() missile:Play(nil) end)
  assert(not ok and tostring(err):find("the unit is nil"), tostring(err))
  ok, err = pcall(function() missile:Fire(c, a, 100, "") end)
  assert(not ok and tostring(err):find("has no UBones"), tostring(err))

  -- A raising end callback is the caller's error.
  missile:Fire(a, Vector3(9, 9, 0), 100, "")
  LUBattleEffect.OnEffectEndCallBack = function() error("end callback failed") end
  ok, err = pcall(function() missile:Stop(true) end)
  assert(not ok and tostring(err):find("end callback failed"), tostring(err))
  LUBattleEffect.OnEffectEndCallBack = nil
  battle:Destroy()
  return "done"
end
