-- A script plays a tween player's entries by name and index, hears their completion, overwrites a
-- stored call's value and handles a preset's named event.
completions = 0
heard = {}

function start(player)
  local move = player:GetTweenPlayerInternalByName("move")
  assert(move ~= nil and move.name == "move" and move.actionCount == 1)
  assert(player:GetTweenPlayerInternal(7) == nil and player:GetTweenPlayerInternalByName("none") == nil)
  move:SetActionFuncParam("MoveTo", "To", {Vector3(0, 50, 0)})
  player:SetCompleteCallBack("move", function() completions = completions + 1 end)
  local timed = player:GetTweenPlayerInternal(1)
  assert(timed.hasInheritedTweenData and timed.preferDuration == 2)
  timed:AddEventListener("half", function(sender)
    heard[#heard + 1] = sender.eventName .. "@" .. tostring(sender.time)
  end)
  player:Play("move")
  player:Play(1)
  assert(move.tween ~= nil and move.tween.isRunning)
end

function check(target)
  assert(completions == 1, completions)
  local y = target.transform.localPosition.y
  assert(math.abs(y - 50) < 1e-4, tostring(y))
  assert(#heard == 1 and heard[1] == "half@1.0", tostring(heard[1]))
end
