-- The demo's UI: a UI scene from the boot content whose page collection names the demo page. The
-- assembly cache's loaders take page templates from the content through the object pool.
local M = {}

-- "Assets/Game/<folder>/<name>.template" as the pool's folder and name.
local function instantiate(path)
  local folder, name = path:match("^Assets/Game/(.*/)([^/]+)%.template$")
  assert(folder, "not a template of the content: " .. path)
  return SceneObjectPool.INSTANCE:Request(name, folder, true, nil).sceneObject
end

function M.Start()
  UIAssemblyCache.CustomLoader = function(path)
    print("gamemain: loading page " .. path)
    return instantiate(path):GetComponent(UIPage)
  end
  UIAssemblyCache.AsyncLoader = function(path, request, parent)
    request:Complete(instantiate(path):GetComponent(UIPage))
  end
  local scene = instantiate("Assets/Game/ui/demo/UIRoot.template"):GetComponent(UIScene)
  scene:ShowPage("DemoPage")
  local page = scene:GetPage("DemoPage")
  print("gamemain: page " .. page.uiName .. " shown on level " .. scene:GetPageRunningLevel("DemoPage")
        .. ", top " .. tostring(scene.topPageUrl))
  return scene
end

function M.Back(scene)
  local back = scene:BackPage()
  print("gamemain: back from DemoPage: " .. tostring(back) .. ", shown " .. tostring(scene:GetPage("DemoPage").isActive)
        .. ", top " .. tostring(scene.topPageUrl))
end

return M
