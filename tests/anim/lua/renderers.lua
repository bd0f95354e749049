-- A script lays out a row through itemCount, sets material group values and registers a material
-- modifier whose material the canvas then holds.
function layout()
  local row = SceneObject.Find("row"):GetComponent(RendererLayoutGroup)
  assert(row.itemCount == 5)
  row.itemSize = 100
  row.alignment = RendererLayoutGroup.AlignType.Middle
  row.itemCount = 3
  assert(row.itemCount == 3)
  row:Layout(7)
  assert(row.itemCount == 5, "clamped to the children")
  row.itemCount = 2
  row:OnCreate()
  assert(row.itemCount == 5)
  row.itemCount = 3
  assert(row.alignment == RendererLayoutGroup.AlignType.Middle)
  assert(row.groupSize == 0 and row.itemSize == 100)

  local group = SceneObject.Find("group"):GetComponent(RendererMaterialGroup)
  group:SetName("_Glow")
  group:SetFloat(0.25)
  group:SetFloat("_Fill", 0.5)
  group:SetColor(Color(1, 0, 0, 1))
  group:SetColor("_Tint", Color(0, 0, 1, 1))
  return "laid out"
end

local swapped
local seen = {}
local function modifier(m)
  seen[#seen + 1] = m
  return swapped
end

function switch()
  local body = SceneObject.Find("body")
  local s = body:GetComponent(SwitchToCanvasMesh)
  local ok, err = pcall(function() s:UnregisterMaterialModifier(modifier) end)
  assert(not ok and tostring(err):find("Modifer has not been registered", 1, true), tostring(err))
  swapped = Material(Shader.Find("UI/Default"))
  s:RegisterMaterialModifier(modifier)
  s:SetMaterialsDirty()
  s:DebugPrint()
  SwitchToCanvasMesh.Make(body)
  return swapped
end

function unswitch()
  local s = SceneObject.Find("body"):GetComponent(SwitchToCanvasMesh)
  assert(#seen == 1)
  s:UnregisterMaterialModifier(modifier)
  s:UnregisterMaterialModifier(modifier)  -- not in the list: nothing
  s:SetMaterialsDirty()
  return "unswitched"
end

function failing()
  local s = SceneObject.Find("body"):GetComponent(SwitchToCanvasMesh)
  s:RegisterMaterialModifier(function(m) error("bad modifier") end)
  s:SetMaterialsDirty()
  return "failing"
end
