-- A list of 200 rows on the demo page, kept by the recycling list view: only the rows near the
-- viewport have objects, and each time an object is given a row the row's line is printed.
local M = {}

M.count = 200

function M.Start(page)
  local list = page.sceneObject.transform:Find("list").sceneObject:GetComponent(UILoopListView)
  list:InitListView(0, nil, nil, function(item, index, async)
    print("gamemain: row " .. (index + 1) .. " of " .. M.count .. " refreshed")
  end, nil, nil, nil, nil)
  list:SetListItemCount(M.count, -1, false, false, 0)
  return list
end

return M
