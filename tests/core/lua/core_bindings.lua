-- Scripts reach the step queue, the server clock, pool items and the deterministic generator.
-- C++ sets the globals `queue` (a GameQueueTask) and `item` (a VQPoolItem) and steps the frames;
-- `check` reports what went wrong, or "".
local failures = {}
trace = {}

local function eq(actual, expected, what)
  if actual ~= expected then
    failures[#failures + 1] = string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual))
  end
end

local function step(name, result)
  return function()
    trace[#trace + 1] = name
    return result
  end
end

function main()
  -- the generator: the sequence, ranges, sync and compare
  local r = VQRandom.Create(6365)
  eq(r:NextInt(), 106976555, "first draw")
  eq(r:NextInt(5, 1), 1 + 511147346 % 4, "range in either order")
  eq(r:GetCount(), 2, "count")
  local plain = VQRandom()
  eq(plain:NextInt(), 6365, "plain constructor")
  local other = VQRandom.Create(0)
  eq(other:Compare(r), 2, "compare")
  other:Sync(r:GetPoolNum(), r:GetCount())
  eq(other:NextInt(), r:NextInt(), "in step after Sync")
  eq(VQRandom.DEFAULT_RANDOM_SEED, 6365, "constant")
  local drawn = r:MultiNextUniqueInt(3, 4, 0, 4)
  table.sort(drawn)
  eq(table.concat(drawn, ","), "0,1,2,3", "unique draws")
  local ok, err = pcall(function() return r:NextUniqueInt(3, 0, 4) end)
  eq(ok, false, "a used-up range fails")
  eq(type(err) == "string" and err:find("every value from 0 to 3", 1, true) ~= nil, true, "its message")

  -- the server clock
  UGameTime.INSTANCE:InitServerTime(1700000000)
  eq(UGameTime.INSTANCE:GetNowTime(), 1700000000, "server time")
  eq(UGameTime.GetNowClientTime(), 1600000000, "client time")
  eq(UGameTime.GetNowClientMSTime(), 1600000000000, "client ms")

  -- pool item fields
  item.poolItemId = 12
  item.autoClean = true

  -- the queue: fixed-arity and array forms, bind ids
  queue.maxQueueExecTimes = 0
  eq(queue:ExecTask(step("a", 0.5), step("a2", -1)), true, "queued")
  queue:ExecTask(step("b", -1), 7)
  queue:ExecTask({step("c", 0), step("c2", -1)}, 7)
  eq(queue:IsRunning(), true, "running")
  eq(queue.isQueueExecOverTimes, false, "not over")
end

function check()
  return table.concat(failures, "\n")
end
