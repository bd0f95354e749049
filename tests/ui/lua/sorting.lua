-- A unit raised above the others by its sorting layer and put back, as the battle scripts do.
function run()
  local unit = SceneObject.New("unit")
  local layer = unit:AddComponent(USortingLayer)
  local body = SceneObject.New("body", unit.transform)
  local renderer = body:AddComponent("SpriteRenderer")
  renderer.sortingLayerName = "UI"
  body:AddComponent("SortingLayerItem")
  assert(not layer.isTopLayer)

  layer:MoveSortingLayerToTop()
  assert(layer.isTopLayer)
  assert(renderer.sortingLayerName == "Top_UI", renderer.sortingLayerName)
  -- A second move does nothing: a layer set meanwhile stays.
  renderer.sortingLayerName = "Kept"
  layer:MoveSortingLayerToTop()
  assert(layer.isTopLayer)
  assert(renderer.sortingLayerName == "Kept", renderer.sortingLayerName)

  layer:RestoreSortingLayer()
  assert(not layer.isTopLayer)
  assert(renderer.sortingLayerName == "UI", renderer.sortingLayerName)
  local ok, err = pcall(function() layer.isTopLayer = true end)
  assert(not ok, "isTopLayer is read-only")
  return "done"
end
