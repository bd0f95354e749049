-- Shows pages of a packed page collection through both loaders, with each show type, and goes
-- back when Escape reaches the top page.
notes = {}
local function note(s) notes[#notes + 1] = s end

function setup(scene)
  UIAssemblyCache.CustomLoader = function(path)
    note("load " .. path)
    return instantiate(path):GetComponent(UIPage)
  end
  UIAssemblyCache.AsyncLoader = function(path, request, parent)
    note("async " .. path)
    request:Complete(instantiate(path):GetComponent(UIPage))
  end
  UIPage.OnPageEscape = function(name)
    note("escape " .. name)
    assert(scene:BackPage())
  end
end

function showAll(scene)
  scene:ShowPage("Home")
  assert(scene:GetCurPageUrl() == "Home" and scene.topPageUrl == "Home")
  scene:ShowPage("Shop", UIPageShowType.Additive)
  assert(scene:GetPage("Home").isActive, "Additive keeps Home shown")
  scene:ShowPage("Bag", UIPageShowType.Replace)
  assert(scene:GetPage("Shop") == nil, "Shop unloads when popped")
  assert(scene:GetCurPageUrl(0) == "Bag")
  local bag = scene:GetPage("Bag")
  assert(bag.uiScene == scene and bag.backType == 0 and bag.unLoadType == 1)
  request = scene:ShowPageAsync("Tip", UIPageShowType.Single)
  request:OnCompleted(function() note("shown " .. request.value.uiName) end)
  local ok, err = pcall(scene.ShowPage, scene, "Nope")
  assert(not ok)
  unknown = tostring(err)
end

function afterAsync(scene)
  assert(request.completed)
  assert(scene:GetCurPageUrl() == "Tip" and scene:IsTopUrl("Tip"))
  assert(not scene:GetPage("Bag").isActive, "Single hid Bag")
  assert(scene:GetTopPageLevel() == 0)
end

function afterEscape(scene)
  assert(scene:GetCurPageUrl() == "Bag", tostring(scene:GetCurPageUrl()))
  assert(scene:GetPage("Bag").isActive and not scene:GetPage("Tip").isActive)
  assert(UISceneManager.Current == scene)
  assert(UISceneManager.HidePage("Bag", true))
  assert(scene:GetCurPageUrl() == "Home")
  return table.concat(notes, ";")
end
