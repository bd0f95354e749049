-- Scripts take pooled instances, refresh a pool container and keep an object across loads.
-- C++ sets `box` (a SceneObjectPoolContainer) and `keep` (a scene object); `check` reports what
-- went wrong, or "".
local failures = {}

local function eq(actual, expected, what)
  if actual ~= expected then
    failures[#failures + 1] = string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual))
  end
end

ids = {}

function main()
  local pool = SceneObjectPool.INSTANCE
  eq(pool:Request("item"), nil, "no pool without force-add")
  local one = pool:Request("item", true)
  eq(one ~= nil, true, "made with force-add")
  eq(one.templateName, "item", "template name")
  eq(one.sceneObject.name, "item(Clone)", "instance name")

  local calls = {}
  box.onPoolRefresh = function(templateName, templateFolder, index, id)
    calls[#calls + 1] = templateName .. "|" .. templateFolder .. "|" .. index
    ids[index + 1] = id
  end
  local first = box:RefreshPoolContainer("item", "", 3, "0")
  eq(#calls, 3, "three refresh calls")
  eq(calls[3], "item||2", "third call")
  eq(first, ids[1], "the first id")
  eq(box:GetPoolObjectInstanceID(1), ids[2], "id by index")
  eq(box.count, 3, "count")

  SceneObjectPool.ReleaseObject(one.sceneObject)

  eq(PersistObjects.AddPersist("kept", keep, false), keep, "kept")
  eq(keep.name, "kept", "renamed")
  eq(PersistObjects.IsPersistKeyExist("kept"), true, "key present")
  eq(PersistObjects.persistMap["kept"], keep, "in the map")
end

function check() return table.concat(failures, "; ") end
