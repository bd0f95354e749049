-- Components added by class from a script, and the logging front end used as a component.
local failures = {}
local function expect(name, got, want)
  if got ~= want then
    failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want)
  end
end

local probe = SceneObject("Probe")
debugger = probe:AddComponent(VQDebug)
expect("VQDebug added", debugger ~= nil, true)
expect("its object", debugger.sceneObject, probe)
probeId = debugger.sceneObjectInstanceId
debugger:Info("ready")
debugger:Warning("careful")
debugger:Error("broken")

-- Other component classes scripts add by class.
for name, class in pairs({ GameLoop = GameLoop, GamePerfSwitcher = GamePerfSwitcher,
                          GameLogger = GameLogger, GameQueueTask = GameQueueTask }) do
  local holder = SceneObject("Holder")
  local c = holder:AddComponent(class)
  expect("added " .. name, c ~= nil, true)
  expect("found " .. name, holder:GetComponent(class), c)
end
local loop = SceneObject("Loop"):AddComponent(GameLoop)
expect("loop default time scale", loop.timeScale, 1.0)

function check()
  return table.concat(failures, "\n")
end
