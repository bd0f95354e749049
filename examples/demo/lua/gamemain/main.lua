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
  -- A pooled template of the shared UI folder: taken, then given back for the next request.
  local badge = SceneObjectPool.INSTANCE:Request("badge", true)
  if badge then
    print("gamemain: pooled " .. badge.sceneObject.name)
    SceneObjectPool.ReleaseObject(badge.sceneObject)
  end
  clock.Start(3000, function(ms)
    print("gamemain: quitting after " .. ms .. " ms of game time")
    log("gamemain", "quit", ms)
    LuaManager.GameRunning = false
  end)
end
