-- The demo's boot plug-in: counts its launches, runs on the global loop's game clock and quits
-- after a few seconds of game time.
local p = NewPlugin("gamemain")
local launches = p.use("demo.launches")
local clock = p.use("demo.clock")

function main()
  LuaManager.GameRunning = true
  local n = launches.Count()
  print("gamemain: main ran, launch " .. n)
  log("gamemain", "launch", n)
  clock.Start(3000, function(ms)
    print("gamemain: quitting after " .. ms .. " ms of game time")
    log("gamemain", "quit", ms)
    LuaManager.GameRunning = false
  end)
end
