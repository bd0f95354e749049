-- Scene jumps held and released by a script's config, action selections steered by the script.
progress = {}
frames = 0
local held

function setupJump()
  local config = SceneConfig()
  config.onPreSceneLeave = function(op, keepScene)
    assert(keepScene == true, "the scene left is kept")
    assert(op.from == "A" and op.to == "C", op.from .. ">" .. op.to)
    op:Wait()
    held = op
    heldAt = frames
  end
  SceneJumpManager.RegisterConfig("A", config)
  local target = SceneConfig()
  target.onProgressUpdate = function(op) progress[#progress + 1] = string.format("%.2f", op.progress) end
  target.onSceneJumped = function(op) jumped = op.to end
  SceneJumpManager.RegisterConfig("C", target)
  assert(SceneJumpManager.GetConfig("C") == target)

  local ok, err = pcall(SceneJumpManager.RegisterConfig, "A", SceneConfig())
  assert(not ok, "a second config is refused")
  assert(tostring(err) == "Already register a config for scene:A", tostring(err))
  assert(SceneJumpManager.UnRegisterConfig("Z") == false)

  SceneJumpManager.JumpTo({"A"}, "C", false, function(ok) done = ok end)
  assert(held ~= nil and held.keepWaiting, "held in the first phase")
end

-- Called after every frame; releases the hold two frames after it began.
function frame()
  frames = frames + 1
  if held and frames == heldAt + 2 then
    held:Pulse()
    held = nil
  end
  if SceneJumpManager.IsSceneLoading then loadingFrames = (loadingFrames or 0) + 1 end
end

function checkJump()
  assert(done == true, "onJumpDone(true)")
  assert(jumped == "C")
  assert(SceneJumpManager.current == "C", tostring(SceneJumpManager.current))
  assert(SceneJumpManager.GetPreScene(1) == "A")
  assert(SceneJumpManager.GetPreScene(2) == nil)
  return table.concat(progress, ",")
end

function connections(object)
  local sc = SceneConnection.INSTANCE
  local seen = {}
  sc.onSceneConnectActive = function(name, uiScene, active)
    seen[#seen + 1] = name .. (uiScene == nil and " none " or " ui ") .. tostring(active)
  end
  sc:RegisterConnection("S", object, nil)
  local conn = object:GetComponent(SceneConnectionObject)
  assert(conn ~= nil, "the object form adds the component")
  sc:SetSceneConnectionsActive("S", false)
  assert(not object.activeSelf)
  sc:RegisterConnection("S", conn, nil)
  sc:SetSceneConnectionsActive("S", true)
  assert(object.activeSelf)
  sc:UnRegisterConnection("S", conn)
  sc:SetSceneConnectionsActive("S", false)
  assert(object.activeSelf, "unregistered objects stay")
  sc:Clear()
  return table.concat(seen, ",")
end

function select(selector)
  local list = selector.wayList
  assert(list.Count == 2 and list:IndexOf("b") == 1 and list:GetWay(0).name == "a")
  assert(selector.defaultActionName == "a")
  selector.defaultActionName = "b"
  assert(selector.defaultActionIndex == 1)
  assert(selector:IsWayNeedWaitOrCancel(0))
  selector.onStartSelect = function(op)
    assert(op.selectName == "a")
    op.selectName = "b"
  end
  selector:Select("a")
end
