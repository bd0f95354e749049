-- Test harness of the binding scripts: run() runs named cases in order, collects failures and
-- raises them together, so the C++ side reports every one.
local harness = {}

local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

function harness.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

function harness.near(actual, expected, what)
  if type(actual) ~= "number" or math.abs(actual - expected) > 1e-5 then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

-- fn must fail with exactly `message`.
function harness.raises(fn, message)
  local ok, err = pcall(fn)
  if ok then error("expected the error " .. show(message), 2) end
  if err ~= message then error(string.format("expected the error %s, got %s", show(message), show(err)), 2) end
end

-- fn must fail with a message matching the Lua pattern.
function harness.raisesMatch(fn, pattern)
  local ok, err = pcall(fn)
  if ok then error("expected an error matching " .. show(pattern), 2) end
  if type(err) ~= "string" or not err:match(pattern) then
    error(string.format("expected an error matching %s, got %s", show(pattern), show(err)), 2)
  end
end

function harness.run(cases)
  local failures = {}
  for _, case in ipairs(cases) do
    local ok, err = xpcall(case[2], debug.traceback)
    if not ok then failures[#failures + 1] = case[1] .. ": " .. tostring(err) end
  end
  harness_cases = (harness_cases or 0) + #cases
  if #failures > 0 then error(#failures .. " case(s) failed:\n" .. table.concat(failures, "\n"), 0) end
end

return harness
