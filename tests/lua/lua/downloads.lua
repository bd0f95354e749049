-- A script fetches an on-demand bundle through the facade and hears its states.
heard = {}

function start(list)
  -- No on-demand bundle yet: failed at once.
  local early = {}
  local holder = SceneObject.New("holder")
  assert(GOUtils.StartDownloadAsyncRes(holder, "OnDemand/a.txt", function(s) early[#early + 1] = s end) == false)
  assert(#early == 1 and early[1] == 3, "failed at once")
  assert(GOUtils.StartMultiDownloadAsyncRes(holder, function() error("no call") end, false) == false)

  GameAsyncRes.Init(list)
  GameAsyncRes.InitBundleConfig({["Assets/Game/OnDemand/a.txt"] = "ondemand"})
  assert(GameSingleAsyncRes.SINGLE_ASYNC_DOWNLOADER == "SingleAsync")
  assert(GameSingleAsyncRes.TASK_TRY_TIMES == 3 and GameSingleAsyncRes.TASK_IMMEDIATELY_START == true)
  local ok = pcall(function() GameSingleAsyncRes.SINGLE_ASYNC_DOWNLOADER = "x" end)
  assert(not ok, "the downloader name is read-only")
  GameSingleAsyncRes.TASK_TRY_TIMES = 2
  assert(GameSingleAsyncRes.TASK_TRY_TIMES == 2)
  GameSingleAsyncRes.TASK_TRY_TIMES = 3
  assert(GameMultiAsyncRes.MULTI_ASYNC_DOWNLOADER == "MultiAsync")

  local started = GOUtils.StartDownloadAsyncRes(holder, "OnDemand/a.txt", function(state, progress, size)
    heard[#heard + 1] = state
    if state >= 2 then
      finished = true
      final = { progress, size }
    end
  end)
  assert(started == true)
  assert(holder:GetComponent(GameSingleAsyncRes) ~= nil, "added when missing")
end

function check()
  assert(heard[1] == 1, "downloading first")
  for i = 2, #heard - 1 do
    assert(heard[i] == 1)
  end
  assert(heard[#heard] == 2, "then success: " .. tostring(heard[#heard]))
  assert(final[1] == 1 and final[2] > 0)
  assert(not GameAsyncRes.IsAsyncEnable(), "no longer on demand")
  return "ok"
end
