-- The battle driven by integer ids only: a monster made under the field object and moved, a
-- player side showing damage and answering grid indices, a tower bound to a grid by template,
-- levelled and fired; effects made, played, fired and stopped by effect id; colliders that begin
-- at once or wait for their missile; event names passed by string-table id, unknown ids doing
-- nothing.
local S = { tower = 1, folder = 2, monster = 3, dmg = 4, hit = 5, placed = 6, head = 7, cover = 8, fx = 9,
  collider = 10, ease = 11, boom = 12, missile = 13 }
local FIELD = 500
local NOBODY = 424242

local function listen(ev, heard, names)
  for _, n in ipairs(names) do
    if type(n) == "number" then
      ev:AddEventListener(n, function() heard[#heard + 1] = tostring(n) end, true)
    else
      ev:AddEventListener(n, function() heard[#heard + 1] = n end, true)
    end
  end
end

local function clear(t)
  for i = #t, 1, -1 do t[i] = nil end
end

function units()
  local battle = SceneObject.Find("battle(Clone)"):GetComponent(UBattle)
  local player = battle:GetUBattlePlayer(0)
  assert(LUBattleUnit.Init(player, 11, false) == player and player.unitId == 11)
  assert(ObjectCache.GetComponent(11, false) == player)
  assert(LUBattleUnit.Init(nil, 12, true) == nil)

  -- A monster under the field object, begun with its id.
  local field = ObjectCache.GetComponent(FIELD, false)
  assert(LUBattleMonster.Create(77, S.monster, S.folder, FIELD) == 77)
  local m = ObjectCache.GetComponent(77, false)
  assert(m ~= nil and m.unitId == 77 and m.teleportFlag == -1)
  assert(m.transform.parent == field.transform)

  -- Events by id and by text; an id outside the table fires nothing.
  local heard = {}
  listen(m.uiEvent, heard, { "hit", 16, 20 })
  LUBattleUnit.FireUnitEvent(77, S.hit)
  LUBattleUnit.FireUnitEvent(77, "hit")
  LUBattleUnit.FireUnitEvent(77, 999)
  LUBattleUnit.FireUnitEvent(77, 0)
  LUBattleUnit.FireUnitEvent(77, "")
  assert(table.concat(heard, ",") == "hit,hit", table.concat(heard, ","))
  LUBattleUnit.OnUnitTeleport(77)
  assert(m.teleportFlag == 0)
  clear(heard)
  LUBattleUnit.End(77, 999)
  LUBattleUnit.End(77, S.hit)
  assert(table.concat(heard, ",") == "16,hit,16", table.concat(heard, ","))

  -- A new id moves the registration.
  LUBattleUnit.SetUnitId(77, 78)
  assert(ObjectCache.GetComponent(77, false) == nil and ObjectCache.GetComponent(78, false) == m)

  -- Moving with -1 for both leaves the bar and the time scale alone (checked by the test).
  LUBattleMonster.UpdateMonster(78, 3, 4, 0.5, 2, 9, -1, -1)
  assert(m.transform.position.x == 3 and m.transform.position.y == 4 and m.logicPosition == 9)
  assert(m.posZFactor == 0.5)

  -- Damage at the monster's head, at both ends of the 64-bit range.
  LUBattlePlayer.ShowDamage(11, 78, math.maxinteger, S.dmg, S.folder, S.head)
  LUBattlePlayer.ShowDamage(11, 78, math.mininteger, S.dmg, S.folder, S.head)
  LUBattlePlayer.ShowDamage(11, NOBODY, 5, S.dmg, S.folder, S.head)
  LUBattlePlayer.ShowDamage(NOBODY, 78, 5, S.dmg, S.folder, S.head)

  -- Grid indices: none holds the point; an unknown side answers 0.
  assert(LUBattlePlayer.GetGridIndexByPosition(11, Vector3(-5000, -5000, 0)) == -1)
  assert(LUBattlePlayer.GetGridIndexByPosition(NOBODY, Vector3(-5000, -5000, 0)) == 0)

  -- A tower bound by template: its id is its component's instance id, its level the star.
  local gridId = player:GetUBattleGridId(0)
  local grid = ObjectCache.GetComponent(gridId, false)
  clear(heard)
  listen(grid.uiEvent, heard, { "placed", "cover" })
  local towerId = LUBattleGrid.BindTower(gridId, S.tower, S.folder, 3, S.placed, 999)
  local tower = grid:GetUBattleTower()
  assert(towerId ~= 0 and tower ~= nil and tower.unitId == towerId, tostring(towerId))
  assert(tower:GetInstanceID() == towerId and ObjectCache.GetComponent(towerId, false) == tower)
  assert(table.concat(heard, ",") == "placed", table.concat(heard, ","))
  -- An occupied slot gives its tower, levelled again.
  assert(LUBattleGrid.BindTower(gridId, S.tower, S.folder, 5, 0, 0) == towerId)
  assert(grid:GetUBattleTower() == tower)
  -- The other form binds a registered tower into the other grid with force.
  local otherId = player:GetUBattleGridId(1)
  local other = ObjectCache.GetComponent(otherId, false)
  assert(LUBattleGrid.BindTower(otherId, towerId, true, 0, 0) == towerId)
  assert(other:GetUBattleTower() == tower and tower.battleGrid == other)
  assert(LUBattleGrid.BindTower(otherId, NOBODY, true, 0, 0) == 0)
  assert(LUBattleGrid.BindTower(NOBODY, towerId, true, 0, 0) == 0)
  assert(LUBattleGrid.BindTower(NOBODY, S.tower, S.folder, 1, 0, 0) == 0)

  -- The tower fires at the monster, its base hears its own event.
  local towerHeard = {}
  listen(tower.uiEvent, towerHeard, { "hit" })
  listen(tower.uTowerBase.uiEvent, towerHeard, { "cover" })
  LUBattleTower.Fire(towerId, 1, 78, S.hit)
  LUBattleTower.Fire(towerId, 1, NOBODY, S.hit)
  LUBattleTower.FireTowerBaseEvent(towerId, "cover")
  LUBattleTower.FireTowerBaseEvent(towerId, "")
  LUBattleTower.SetTimeScale(towerId, 2)
  assert(table.concat(towerHeard, ",") == "hit,cover", table.concat(towerHeard, ","))

  -- Grid events and the cover, then the unbinding.
  clear(heard)
  listen(other.uiEvent, heard, { "placed", "cover" })
  LUBattleGrid.FireUnitEvent(otherId, S.placed)
  LUBattleGrid.ShowCover(otherId, true, S.cover)
  LUBattleGrid.UnBindTower(otherId, S.placed)
  assert(table.concat(heard, ",") == "placed,cover,placed", table.concat(heard, ","))
  assert(other:GetUBattleTower() == nil)

  -- A grid passes a new id to its tower (none now: nothing happens).
  LUBattleUnit.SetUnitId(otherId, 4321)
  assert(ObjectCache.GetComponent(4321, false) == nil)

  -- The monster goes; its id no longer resolves.
  clear(heard)
  LUBattleUnit.Destroy(78)
  assert(table.concat(heard, ",") == "20", table.concat(heard, ","))
  assert(ObjectCache.GetComponent(78, false) == nil)
  return "done"
end

ends = {}

function effects()
  LUBattleEffect.OnEffectEndCallBack = function(id, isFinish) ends[#ends + 1] = id .. (isFinish and "+" or "-") end
  assert(LUBattleMonster.Create(77, S.monster, S.folder, FIELD) == 77)
  assert(LUBattleMonster.Create(79, S.monster, S.folder, FIELD) == 79)
  LUBattleMonster.SetPosition(79, 30, 0, 1, 1, 0)
  local m = ObjectCache.GetComponent(77, false)

  -- Made under the top anchor and registered; under the bottom anchor and played on a unit.
  local e1 = LUBattleEffect.Create(1, S.fx, S.folder, 77, true)
  assert(e1 ~= nil and e1.effectId == 1 and LUBattleEffect.Get(1) == e1)
  assert(e1.transform.parent == m.transTop)
  assert(LUBattleEffect.Play(2, S.fx, S.folder, 77, false, 77) == 2)
  local e2 = LUBattleEffect.Get(2)
  assert(e2 ~= e1 and e2.transform.parent == m.transBottom and e2:GetStartUnit() == m)
  -- Fired from one monster to the other.
  assert(LUBattleEffect.Fire(3, S.fx, S.folder, 77, true, 77, 79, 500, S.ease) == 3)
  local e3 = LUBattleEffect.Get(3)
  assert(e3:GetStartUnitId() == 77 and e3:GetEndUnitId() == 79 and e3:GetEndUnit() ~= m)

  -- A unit that does not resolve: 0, nothing registered, nothing taken from the pool (the test
  -- counts the busy effects), and an effect already under the id keeps it.
  local failed = {
    { LUBattleEffect.Fire, 4, S.fx, S.folder, 77, true, 77, NOBODY, 500, 0 },
    { LUBattleEffect.Fire, 4, S.fx, S.folder, 77, true, NOBODY, 79, 500, 0 },
    { LUBattleEffect.Fire, 4, S.fx, S.folder, NOBODY, true, 77, 79, 500, 0 },
    { LUBattleEffect.Play, 4, S.fx, S.folder, 77, true, NOBODY },
    { LUBattleEffect.Play, 4, S.fx, S.folder, NOBODY, true, 77 },
    { LUBattleEffect.Fire, 3, S.fx, S.folder, 77, true, 77, NOBODY, 500, 0 },
  }
  for i, c in ipairs(failed) do
    assert(c[1](table.unpack(c, 2, #c)) == 0, "call " .. i)
  end
  assert(LUBattleEffect.Get(4) == nil and LUBattleEffect.Get(3) == e3)
  assert(LUBattleEffect.Create(4, S.fx, S.folder, NOBODY, true) == nil and LUBattleEffect.Get(4) == nil)

  -- Named events by id; an id outside the table fires nothing.
  local heard = {}
  e2.sceneObject:GetComponent(UIEvent):AddEventListener("boom", function() heard[#heard + 1] = "boom" end, true)
  LUBattleEffect.FireEvent(2, S.boom)
  LUBattleEffect.FireEvent(2, 999)
  LUBattleEffect.FireEvent(NOBODY, S.boom)
  assert(#heard == 1)
  LUBattleEffect.Restart(2)
  LUBattleEffect.Restart(NOBODY)

  -- Each end once; the template's OnDestroy gives the effect back to its pool.
  LUBattleEffect.Stop(3, true)
  LUBattleEffect.Stop(3, true)
  LUBattleEffect.Stop(2, false)
  LUBattleEffect.Stop(NOBODY, true)
  assert(table.concat(ends, ",") == "3+,2-", table.concat(ends, ","))
  assert(LUBattleEffect.Get(3) == nil and LUBattleEffect.Get(2) == nil and LUBattleEffect.Get(1) == e1)

  -- A collider with nothing to fly begins at once, placed under the field object.
  assert(LUBattleCollider.Create(301, S.collider, S.folder, FIELD, 1, 2, 1, 1, 0, 77, 0) == 301)
  local c1 = ObjectCache.GetComponent(301, false)
  assert(c1 ~= nil and c1.transform.parent == ObjectCache.GetComponent(FIELD, false).transform)
  local p = c1.transform.position
  assert(p.x == 1 and p.y == 2, tostring(p))
  -- With an owner and 300 ms it flies its missile from the owner and waits (the test follows it).
  assert(LUBattleCollider.Create(302, S.collider, S.folder, FIELD, 5, 6, 1, 1, 0, 77, 300) == 302)
  assert(LUBattleCollider.Create(303, S.collider, S.folder, NOBODY, 5, 6, 1, 1, 0, 77, 300) == 0)
  assert(LUBattleCollider.Create(303, S.collider, S.folder, FIELD, 5, 6, 1, 1, 0, NOBODY, 300) == 0)
  assert(ObjectCache.GetComponent(303, false) == nil)
  return "done"
end

-- Every operation given ids that do not resolve does nothing and returns 0 or nil.
function unresolved()
  -- { result ("nil" for none), operation, arguments... }
  local calls = {
    { 0, LUBattleMonster.Create, 1, S.monster, S.folder, NOBODY },
    { "nil", LUBattleMonster.UpdateMonster, NOBODY, 1, 1, 1, 1, 1, 0.5, 1 },
    { "nil", LUBattleMonster.SetPosition, NOBODY, 1, 1, 1, 1, 1 },
    { "nil", LUBattleMonster.UpdateHP, NOBODY, 0.5 },
    { "nil", LUBattleMonster.UpdateExtraHP, NOBODY, 5, 0.5 },
    { "nil", LUBattleMonster.SetTimeScale, NOBODY, 2 },
    { "nil", LUBattleUnit.Destroy, NOBODY },
    { "nil", LUBattleUnit.End, NOBODY, S.hit },
    { "nil", LUBattleUnit.SetUnitId, NOBODY, 5 },
    { "nil", LUBattleUnit.FireUnitEvent, NOBODY, S.hit },
    { "nil", LUBattleUnit.FireUnitEvent, NOBODY, "hit" },
    { "nil", LUBattleUnit.OnUnitTeleport, NOBODY },
    { 0, LUBattleGrid.BindTower, NOBODY, S.tower, S.folder, 1, 0, 0 },
    { 0, LUBattleGrid.BindTower, NOBODY, NOBODY, false, 0, 0 },
    { "nil", LUBattleGrid.UnBindTower, NOBODY, S.placed },
    { "nil", LUBattleGrid.FireUnitEvent, NOBODY, S.placed },
    { "nil", LUBattleGrid.ShowCover, NOBODY, true, S.cover },
    { "nil", LUBattlePlayer.SetBattleField, NOBODY, "tower", "battle/" },
    { "nil", LUBattlePlayer.ShowDamage, NOBODY, NOBODY, 1, S.dmg, S.folder, S.head },
    { 0, LUBattlePlayer.GetGridIndexByPosition, NOBODY, Vector3(0, 0, 0) },
    { "nil", LUBattleTower.Fire, NOBODY, 1, NOBODY, S.hit },
    { "nil", LUBattleTower.SetTimeScale, NOBODY, 2 },
    { "nil", LUBattleTower.FireTowerBaseEvent, NOBODY, "cover" },
    { "nil", LUBattleEffect.Get, NOBODY },
    { "nil", LUBattleEffect.Create, 1, S.fx, S.folder, NOBODY, true },
    { 0, LUBattleEffect.Play, 1, S.fx, S.folder, NOBODY, true, NOBODY },
    { 0, LUBattleEffect.Fire, 1, S.fx, S.folder, NOBODY, true, NOBODY, NOBODY, 100, 0 },
    { "nil", LUBattleEffect.Stop, NOBODY, true },
    { "nil", LUBattleEffect.Restart, NOBODY },
    { "nil", LUBattleEffect.FireEvent, NOBODY, S.boom },
    { 0, LUBattleCollider.Create, 1, S.collider, S.folder, NOBODY, 0, 0, 1, 1, 0, NOBODY, 0 },
  }
  for i, c in ipairs(calls) do
    local result = c[2](table.unpack(c, 3, #c))
    assert(result == (c[1] ~= "nil" and c[1] or nil), "call " .. i .. " gave " .. tostring(result))
  end
  return "done"
end
