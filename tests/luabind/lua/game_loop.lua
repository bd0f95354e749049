-- GameLoop and GameLoopChild driven from a script; C++ steps frames between setup() and after().
local t = require("harness")

function main()
  t.run({
    {"a callback arms the loop, children bind by property and by call", function()
      loop = GameLoop.INSTANCE
      t.eq(GameLoop.INSTANCE, loop)
      t.eq(loop.isLoopEnable, false)
      steps = {}
      loop:SetLoopCallBack(function(step, time)
        steps[#steps + 1] = step .. "@" .. time
        return step * 2
      end)
      t.eq(loop.isLoopEnable, true)
      real = SceneObject("real"):AddComponent(Test.LoopCounter)
      real.loop = loop
      game = SceneObject("game"):AddComponent(Test.LoopCounter)
      game.isGameLoop = true
      game:BindGameLoop(loop)
      t.eq(real.loop, loop)
      t.eq(real:IsGameLoopBinded(), true)
      t.eq(loop.pendingCount, 2)
      t.eq(loop.childCount, 0)
      t.raisesMatch(function() GameLoop.INSTANCE = nil end, "'GameLoop.INSTANCE' is read%-only")
      GameLoop.SWStart(); GameLoop.SWRestart(); GameLoop.SWStop()
    end},
  })
end

-- After four frames of 16 ms: the first only recorded the start time.
function after()
  t.run({
    {"the clocks and the children advanced", function()
      t.eq(table.concat(steps, ","), "16@16,16@32,16@48")
      t.eq(loop.msTime, 48)
      t.eq(loop.msGameTime, 96)
      t.near(loop.sGameTime, 0.096)
      t.eq(loop:GetMSTime(true), 96)
      t.eq(loop:GetMSTime(false), 48)
      t.eq(loop.childCount, 2)
      t.eq(real.ticks, 3)
      t.eq(real.last, "16@48")
      t.eq(game.last, "32@96")
      t.eq(real:GetMSTime(), 48)
      t.eq(game:GetMSTime(), 96)
      t.near(game:GetSTime(), 0.096)
    end},
    {"unbinding through a list empties the list", function()
      local list = {real}
      loop:UnBindChildList(list)
      t.eq(#list, 0)
      t.eq(real:IsGameLoopBinded(), false)
      game:TryUnBindGameLoop()
      t.eq(game:IsUnBinding(loop), true)
      t.eq(game:UnBindGameLoop(false), true)
      t.eq(game.loop, nil)
      loop:Reset()
      t.eq(loop.msTime, 0)
      t.eq(loop.msGameTime, 0)
      loop.timeScale = 0
      loop:SetLoopCallBack(nil)
      t.eq(loop.isLoopEnable, false)
    end},
  })
end
