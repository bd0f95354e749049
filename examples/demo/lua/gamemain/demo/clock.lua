-- Drives the global loop: its game clock follows real time, one line per second of game time, and
-- onEnd runs once when limitMs of game time have passed; onSecond, when given, after each line.
local M = {}

function M.Start(limitMs, onEnd, onSecond)
  local gameMs, nextSecond, ended = 0, 1000, false
  GameLoop.INSTANCE:SetLoopCallBack(function(msDelta, msTime)
    if ended then return 0 end
    gameMs = gameMs + msDelta
    if gameMs >= nextSecond and gameMs < limitMs then
      print("gamemain: " .. (nextSecond // 1000) .. " s of game time")
      if onSecond then onSecond(nextSecond // 1000) end
      nextSecond = nextSecond + 1000
    end
    if gameMs >= limitMs then
      ended = true
      onEnd(gameMs)
    end
    return msDelta
  end)
end

return M
