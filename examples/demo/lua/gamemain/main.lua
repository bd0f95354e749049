-- The demo's boot plug-in: counts its launches, shows a page with a list of rows and goes back
-- from it a second later, runs on the global loop's game clock and quits after a few seconds of
-- game time.
local p = NewPlugin("gamemain")
local launches = p.use("demo.launches")
local clock = p.use("demo.clock")
local pages = p.use("demo.pages")
local rows = p.use("demo.rows")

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
  local scene = pages.Start()
  rows.Start(scene:GetPage("DemoPage"))
  clock.Start(3000, function(ms)
    print("gamemain: quitting after " .. ms .. " ms of game time")
    log("gamemain", "quit", ms)
    LuaManager.GameRunning = false
  end, function(seconds)
    if seconds == 1 then pages.Back(scene) end
  end)
end
