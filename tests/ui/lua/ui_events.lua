-- Scripts listen to, fire and reset UI events and hold a show's wait handle.
-- C++ sets the globals `ev` (a UIEvent) and `rnd` (a UIRandomEvents); `check` reports what went
-- wrong, or "".
local failures = {}

local function eq(actual, expected, what)
  if actual ~= expected then
    failures[#failures + 1] = string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual))
  end
end

calls = 0
local function onShake() calls = calls + 1 end
afterError = 0

function main()
  -- by name with forceAdd, fired by name and by its type (Custom, 19)
  ev:AddEventListener("Shake", onShake, false)
  ev:FireUIEvent("Shake")
  eq(calls, 0, "no entry without forceAdd")
  ev:AddEventListener("Shake", onShake, true)
  ev:FireUIEvent("Shake")
  ev:FireUIEvent(19)
  eq(calls, 2, "fired by name and by type")
  ev:RemoveEventListener("Shake", function() end)
  ev:FireUIEvent("Shake")
  eq(calls, 3, "another function removes nothing")
  ev:RemoveEventListener("Shake", onShake)
  ev:FireUIEvent("Shake")
  eq(calls, 3, "removed by the same function")

  -- typed entries; a listener that raises an error does not stop the next one
  ev:AddEventListener(2, function() error("listener failed") end, true)
  ev:AddEventListener(2, function() afterError = afterError + 1 end, false)
  ev:FireUIEvent("OnClick")
  eq(afterError, 1, "the listener after a failing one")
  ev:RemoveEventListener(2, onShake)

  -- custom events: called until the function reports the name handled
  asked = 0
  ev:SetCustomEvent(function(name)
    asked = asked + 1
    return name == "intro"
  end)
  ev:FireCustomEvent("intro")
  ev:FireCustomEvent("intro")
  eq(asked, 1, "handled once")
  ev:FireCustomEvent("other")
  ev:FireCustomEvent("other")
  eq(asked, 3, "not handled: asked again")
  ev:ResetCustomEvent("intro")
  ev:FireCustomEvent("intro")
  eq(asked, 4, "reset by name")
  ev:ResetCustomEvent()
  ev.customEvent = function(name) asked = asked + 10 return true end
  ev:FireCustomEvent("intro")
  ev:FireCustomEvent("intro")
  eq(asked, 14, "the field is the same function")
  eq(ev.customEvent ~= nil, true, "the field reads back")
  ev:SetCustomEvent(nil)
  ev:ResetCustomEvent("")
  ev:FireCustomEvent("intro")
  eq(asked, 14, "cleared")

  rnd:FireEvent("missing")

  -- a wait handle that a routine waits on
  op = UIActionOp()
  eq(op.keepWaiting, false, "a new handle does not hold")
  op:Wait()
  eq(op.keepWaiting, true, "held")
  eq(op.isCanceled, false, "not cancelled")
end

function release()
  op:Pulse()
  return op.keepWaiting
end

function cancel()
  local o = UIActionOp.New()
  o:Wait()
  o:Cancel()
  return o.keepWaiting, o.isCanceled
end

function check() return table.concat(failures, "; ") end
