-- A list authored to set its items up over frames: the script sees the queued set-ups first, then
-- the direct ones once the queue has run dry. `frame` is advanced by the test.
frame = 0
seen = {}

local function note(what, index, async)
  seen[#seen + 1] = frame .. " " .. what .. " " .. index .. " " .. tostring(async)
end

function setup(list)
  list:InitListView(0, nil, function(item, name, index, async) note("init", index, async) end,
    function(item, index, async) note("refresh", index, async) end, nil, nil, nil, nil)
  list:SetListItemCount(2, -1, false, false, 0)
end

function more(list)
  list:AsyncShow() -- the template leaves the staggered show off: nothing happens
  list:SetListItemCount(3, -1, false, false, 0)
end

-- The item's own operations on a line of two cells: set-up once, refresh up to the cell total.
function cells(line)
  local out = {}
  line.itemIndex = 1
  line:InitGrids(2)
  local init = function(cell, name, k, async) out[#out + 1] = "init " .. cell.sceneObject.name .. " " .. k end
  line:OnGridInit(init, "Line", 1, false)
  line:OnGridInit(init, "Line", 1, false)
  line:OnGridRefresh(function(cell, k, async) out[#out + 1] = "fill " .. k .. " " .. tostring(async) end, 1, 3,
    true)
  out[#out + 1] = "last async " .. tostring(line.isLastAsyncShow)
  line:OnItemRefresh(nil, 1, false)
  out[#out + 1] = "last async " .. tostring(line.isLastAsyncShow)
  line:AsyncShow()
  line:NormalShow()
  return table.concat(out, ", ")
end
