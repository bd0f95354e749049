-- On-demand bundles as scripts use them: the registry from JSON, asset paths mapped by a table,
-- a download heard through a Lua listener.
heard = {}

function start(list)
  GameAsyncRes.Init(list)
  GameAsyncRes.InitBundleConfig({["Assets/Game/OnDemand/a.txt"] = "ondemand"})
  local info = GameAsyncRes.Get("OnDemand/a.txt")
  assert(info and info.bundleName == "ondemand" and info.manifestName == "Extra", "record by relative path")
  assert(GameAsyncRes.GetAsyncBundleName("Assets/Game/OnDemand/a.txt") == "ondemand")
  assert(GameAsyncRes.GetAsyncBundleName("UI/u.txt") == nil)
  assert(GameAsyncRes.IsAsyncEnable())
  assert(not GameAsyncRes.IsAssetLoaded("OnDemand/a.txt"))
  assert(GameAsyncRes.IsAssetLoaded("UI/u.txt"))
  assert(#GameAsyncRes.GetAll() == 1)

  local d = GameResDownloader.GetOrCreateDownloader("lua")
  taskId = d:Start(info.bundleName, info.urls, info.hash, info.size, function(state, progress, size, left)
    heard[#heard + 1] = state
    if state ~= 1 then
      finished = true
      final = { progress, size, left }
    end
  end, 10, false)
  local t = d:GetTask(taskId)
  assert(t.state == 1 and t.bundleName == "ondemand" and t.timeOut == 10, "the running task")
  assert(d:GetTask(taskId + 1) == nil)
  assert(d:CancelTask(taskId + 1) == false)
end

function check()
  local d = GameResDownloader.GetOrCreateDownloader("lua")
  assert(heard[1] == 1, "downloading first")
  assert(heard[#heard] == 2, "then success")
  assert(final[1] == 1 and final[2] == GameAsyncRes.Get("OnDemand/a.txt").size and final[3] == 1)
  assert(d:GetTask(taskId) == nil, "finished tasks leave the queue")

  GameAsyncRes.OnAsyncResDownloadSuccess("ondemand")
  assert(GameAsyncRes.IsAssetLoaded("OnDemand/a.txt"))
  assert(GameAsyncRes.Get("OnDemand/a.txt") == nil)

  local ok, err = pcall(GameAsyncRes.Init, '[{"bundleName": "a"}, {"bundleName": "a"}]')
  assert(not ok and tostring(err):find("same key", 1, true), "duplicate raises: " .. tostring(err))
  assert(#GameAsyncRes.GetAll() == 1 and GameAsyncRes.GetAll()[1].bundleName == "a")
  GameResDownloader.Destroy("lua")
  return "ok"
end
