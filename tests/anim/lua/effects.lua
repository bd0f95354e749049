-- A script reads the palette and drives an effect and its group through the bindings.
local function same(c, r, g, b, a)
  return c.r == r and c.g == g and c.b == b and c.a == a
end

function palette()
  assert(same(Palette.Pick("green"), 0, 1, 0, 1))
  assert(Palette.PickHex("red") == "FF0000")
  local keys = Palette.colorKeys
  assert(#keys == 2 and keys[1] == "red" and keys[2] == "green")
  local ok, err = pcall(Palette.Pick, "blue")
  assert(not ok and tostring(err):find("Can not find color with name = blue", 1, true), tostring(err))
  local p = Palette.Instance
  p:set_Item("blue", Color(0, 0, 1, 1))
  assert(same(p:get_Item("blue"), 0, 0, 1, 1))
  assert(Palette.PickHex("blue") == "0000FF")
  return "picked"
end

function effects()
  local icon = SceneObject.Find("icon")
  local effect = icon:GetComponent(UIEffect)
  local group = SceneObject.Find("panel"):AddComponent(UIEffectGroup)
  assert(effect.drivenByGroup and effect.uiGraphic ~= nil)
  group.syncAllChildGlowFactor = true
  group.glowFactor = 2.5
  group.enableGlow = true
  effect.enableGrey = true -- not used while the group drives
  effect.colorMix = Color(0, 1, 0, 1)
  assert(effect.enableGrey and effect.glowFactor > 1.29 and effect.glowFactor < 1.31)
  return "grouped"
end
