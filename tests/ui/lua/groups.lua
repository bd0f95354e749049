-- A page's asynchronous group loader driven through the facade.
attachedPaths = {}
loaded = {}

function setup()
  UIGroupLoader.OnUIGroupAttached = function(path, group)
    attachedPaths[#attachedPaths + 1] = path
    attachedGroup = group
  end
end

function open(path, parent)
  local page = GOUtils.InitializeTemplate(path, parent):GetComponent(UIPage)
  page:Show(true)
  return page
end

function start(page)
  local slot = GOUtils.GetChild(page.sceneObject, "Top/Slot")
  local loader = slot:GetComponent(UIGroupLoader)
  assert(loader.isAsyncLoad and loader.uiGroup == nil)
  assert(loader.groupWholePath == "ShopPage/Top/Slot/Tabs", loader.groupWholePath)
  assert(loader.pageName == "ShopPage" and loader.loaderName == "Top/Slot")
  assert(loader.uiPage == page)
  GOUtils.LoadUIGroup(slot, function(g) loaded[#loaded + 1] = g end)
  -- nothing for a missing object or loader
  GOUtils.LoadUIGroup(nil, function() error("called without a loader") end)
  GOUtils.LoadUIGroup(page.sceneObject, function() error("called without a loader") end)
  GOUtils.SetUIGroupActive(nil, true)
  GOUtils.SetUIGroupActive(page.sceneObject, true)
  assert(#loaded == 0)
  return loader
end

function check(loader)
  local g = loader.uiGroup
  assert(#loaded == 1 and loaded[1] == g)
  assert(#attachedPaths == 1 and attachedPaths[1] == "ShopPage/Top/Slot/Tabs", attachedPaths[1])
  assert(attachedGroup == g and g.isGroupAttached and g.isActive)
  assert(g.groupLoader == loader and g.uiPage == loader.uiPage and g.groupAction ~= nil)
  assert(g.isSupportEscape and g.uiName == "Tabs")
  GOUtils.SetUIGroupActive(loader.sceneObject, false)
  assert(not g.isActive)
  GOUtils.SetUIGroupActive(loader.sceneObject, true)
  assert(g.isActive and loader.uiGroup == g)
  -- a load with a group present reports it at once
  local again
  GOUtils.LoadUIGroup(loader.sceneObject, function(x) again = x end)
  assert(again == g)
  return "done"
end

-- A raising attach callback fails the load that called it.
function raising(loader)
  UIGroupLoader.OnUIGroupAttached = function() error("attach refused") end
  loader.isAsyncLoad = false
  local ok, err = pcall(loader.LoadUIGroupSync, loader)
  assert(not ok and tostring(err):find("attach refused"), tostring(err))
  assert(loader.uiGroup ~= nil and not loader.uiGroup.isGroupAttached)
  return "done"
end

-- The page's own group loads reach the loader at a child path.
function assemblyLoads(page)
  local loader = GOUtils.GetChild(page.sceneObject, "Top/Slot"):GetComponent(UIGroupLoader)
  page:LoadUIGroup("Top/Missing", "X", function() error("called for a missing path") end)
  page:LoadUIGroup("Top/Slot", "Renamed", function(g) byPath = g end)
  assert(loader.groupName == "Renamed" and byPath == nil)
  return loader
end

function assemblyCheck(loader)
  assert(byPath ~= nil and byPath == loader.uiGroup and byPath.sceneObject.name == "Renamed")
  loader:SelectGroupAction("flash")
  byPath:SelectLoaderAction("none")
  return "done"
end
