-- Loads UI through the assembly cache with a script loader and drives the show lifecycle.
events = {}
local function note(s) events[#events + 1] = s end

function setup()
  UIAssemblyCache.CustomLoader = function(path)
    return instantiate(path):GetComponent(UIAssembly)
  end
end

function show(path)
  local a = UIAssemblyCache.Load(path)
  assert(UIAssemblyCache.Get(path) == a)
  assert(a.uiName == "Shop", a.uiName)
  a.onPreShow = function(op)
    op:Wait()
    held = op
    note("preShow")
  end
  a.onShowEnd:AddListener(function() note("showEnd") end)
  a:Show(0, true, function() note("complete") end)
  return a
end

function release() held:Pulse() end

-- Custom events: answers[name] is what the script function returns for the name.
function custom(a)
  calls = 0
  answers = {}
  a.onCustomEvent = function(name)
    calls = calls + 1
    return answers[name]
  end
  answers.Done = {true}
  a:FireCustomEvent("Done")
  a:FireCustomEvent("Done")
  assert(calls == 1, "a name marked done is asked once")
  a:ResetCustomEvent("Done")
  a:FireCustomEvent("Done")
  assert(calls == 2, "reset by name asks again")
  a:ResetCustomEvent()
  a:FireCustomEvent("Done")
  assert(calls == 3, "reset of all asks again")
  -- {false, "X"} fires the entry X (which hides the assembly) and asks again next time.
  assert(a.isActive)
  answers.Ask = {false, "X"}
  a:FireCustomEvent("Ask")
  assert(not a.isActive, "entry X hid the assembly")
  a:FireCustomEvent("Ask")
  assert(calls == 5)
  local bad = {
    {"NotTable", 42, "must return a table"},
    {"BadFlag", {1}, "element 1 of the result for 'BadFlag' must be a boolean"},
    {"BadName", {true, 7}, "element 2 of the result for 'BadName' must be a text"},
  }
  for _, c in ipairs(bad) do
    answers[c[1]] = c[2]
    local ok, err = pcall(a.FireCustomEvent, a, c[1])
    assert(not ok, c[1])
    assert(string.find(tostring(err), c[3], 1, true), tostring(err))
  end
  local ok, err = pcall(function()
    a.onCustomEvent = function() error("boom") end
    a:FireCustomEvent("Raise")
  end)
  assert(not ok and string.find(tostring(err), "boom", 1, true), tostring(err))
  return "done"
end

-- The asynchronous loader completes its request two frames after it was asked.
function asyncSetup()
  UIAssemblyCache.AsyncLoader = function(path, request, parent)
    pendingPath, pendingRequest = path, request
  end
end

function asyncLoad(path)
  loadDone = nil
  local req = UIAssemblyCache.LoadAsync(path)
  req:OnCompleted(function() loadDone = req.value end)
  return req
end

function asyncRelease()
  pendingRequest:Complete(instantiate(pendingPath):GetComponent(UIAssembly))
end

function checks()
  assert(UIAssemblyCache.ActualLoadMode == UIAssemblyLoadMode.Custom)
  local mode = UIAssemblyCache.LoadMode
  UIAssemblyCache.LoadMode = UIAssemblyLoadMode.Custom
  assert(UIAssemblyCache.LoadMode == UIAssemblyLoadMode.Custom)
  UIAssemblyCache.LoadMode = mode
  assert(UIAssembly.UIEventType.OnEscape == 9 and UIAssembly.UIEventType.Custom == 8)
  local ok, err = pcall(UIAssemblyCache.Get, "")
  assert(not ok and string.find(tostring(err), "Page name can not be null!", 1, true), tostring(err))
  local op = UIActionOp.New()
  op:Wait()
  assert(op.keepWaiting)
  local r = AsyncAction.New()
  local n = 0
  local id = r:OnCompleted(function() n = n + 1 end)
  r:Complete(5)
  assert(n == 1 and r.completed and r.value == 5)
  return "done"
end
