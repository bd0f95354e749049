-- Launch counter kept in the local store.
local M = {}

local KEY = "DemoLaunches"

function M.Count()
  local db = GameLocalDB.INSTANCE
  local n = (tonumber(db:GetValue(KEY, "0")) or 0) + 1
  db:SetValue(KEY, tostring(n))
  return n
end

return M
