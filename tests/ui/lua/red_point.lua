-- A small badge tree as the game's scripts build it: a home badge summing mail, bag, shop and quest.
seen = {}
shopFails = false

function build()
  RedPointManager.BindKey("mail", function(data)
    seen.mail = data
    return data and data.unread or 0
  end, {"home"}, {"mail"})
  RedPointManager.BindKey("bag", function() return 2 end, {"home"})
  RedPointManager.BindKey("shop", function()
    if shopFails then error("shop broke") end
    return 1
  end, {"home"})
  RedPointManager.BindKey("quest", function() return "many" end, {"home"})

  badge = SceneObject.New("badge")
  local item = badge:AddComponent(RedPointItem)
  assert(item.maxCount == 99)
  item.txtCount = SceneObject.New("count", badge.transform):AddComponent("UIText")
  RedPointManager.BindPointItem(badge, "home")
  assert(item.isBindPendding and not item.isBind)
  return "built"
end

function check()
  local m = RedPointManager.INSTANCE
  RedPointManager.CheckAll()
  assert(m:GetPointCount("home") == 3, m:GetPointCount("home"))

  -- The data reaches the entry's function as the same table.
  shopFails = true
  local data = {unread = 5}
  RedPointManager.Check("mail", "", data, true)
  assert(seen.mail == data)
  -- mail 5, bag 2, shop keeps its 1, quest's text counts 0
  assert(m:GetPointCount("home") == 8, m:GetPointCount("home"))
  assert(m:GetPointResult("home"))
  assert(m:GetPointCount("quest") == 0 and not m:GetPointResult("quest"))

  local node = m:GetPointData("mail")
  assert(node.key == "mail" and node.count == 5 and node.result)
  assert(node.parentKeyList[1] == "home")
  assert(node.filterMap.mail ~= nil)
  assert(type(node.checkActiveFunc) == "function")
  local home = m:GetPointData("home")
  assert(#home.childKeyList == 4 and home.childKeyList[4] == "quest")
  assert(not pcall(function() node.count = 1 end), "nodes are read-only")
  assert(m:GetPointData("nope") == nil and m:GetPointCount("nope") == 0)

  -- A filter that mail's set lacks does nothing.
  seen.mail = nil
  RedPointManager.Check("mail", "shop", {unread = 1}, true)
  assert(seen.mail == nil and m:GetPointCount("mail") == 5)
  return "checked"
end
