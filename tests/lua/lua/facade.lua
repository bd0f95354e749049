-- The facade's object, transform and visual-switch operations as tables of cases; each case names
-- itself in its assertion messages.
local G = GOUtils

local function near(a, b) return math.abs(a - b) < 1e-3 end
local function vec(v, x, y, z) return near(v.x, x) and near(v.y, y) and near(v.z, z) end

function transforms()
  local o = SceneObject.New("o")
  local p = SceneObject.New("p")
  p.transform.localPosition = Vector3(10, 0, 0)
  local cases = {
    {"local position y only", function() G.SetLocalPosition(o, -1, 5, -1) end,
     function() return vec(o.transform.localPosition, 1, 5, 3) end},
    {"local euler z only", function() G.SetLocalEulerAngles(o, -1, -1, 90) end,
     function() return vec(o.transform.localEulerAngles, 0, 0, 90) end},
    {"local scale x only", function() G.SetLocalScale(o, 2, -1, -1) end,
     function() return vec(o.transform.localScale, 2, 1, 1) end},
    {"reparent only", function() G.SetParent(o, p, false, -1, -1, -1, "") end,
     function() return o.transform.parent == p.transform and vec(o.transform.localPosition, 1, 2, 3) end},
    {"reparent with x 0", function() G.SetParent(o, p, false, 0, -1, -1, "") end,
     function() return vec(o.transform.localPosition, 0, 2, 3) end},
    {"reparent with a name", function() G.SetParent(o, p, false, -1, -1, -1, "renamed") end,
     function() return o.name == "renamed" and vec(o.transform.localPosition, 1, 2, 3) end},
    {"world position keeps y", function() G.SetParent(o, p, false); G.SetPosition(o, 4, -1, -1) end,
     function() return vec(o.transform.position, 4, 2, 3) and vec(o.transform.localPosition, -6, 2, 3) end},
    {"missing object", function() G.SetLocalPosition(nil, 1, 1, 1) end, function() return true end},
  }
  for _, c in ipairs(cases) do
    o.transform:SetParent(nil, false)
    o.name = "o"
    o.transform.localPosition = Vector3(1, 2, 3)
    o.transform.localEulerAngles = Vector3(0, 0, 0)
    o.transform.localScale = Vector3(1, 1, 1)
    c[2]()
    assert(c[3](), c[1])
  end
  return "moved"
end

function hierarchy()
  local root = SceneObject.New("root")
  for i = 1, 3 do SceneObject.New("c" .. i, root.transform) end
  local deep = SceneObject.New("deep", G.GetChild(root, "c2", true).transform)
  assert(G.GetChild(root, "c2/deep", true) == deep, "path")
  assert(G.GetChild(root, "", true) == nil, "empty name")
  assert(G.GetChild(root, "nope", false) == nil, "quiet miss")
  assert(G.GetChild(root, "nope", true) == nil, "logged miss")

  local counts = {{0, "000"}, {2, "110"}, {7, "111"}, {-1, "000"}}
  for _, c in ipairs(counts) do
    G.LayoutChildren(root, c[1])
    local s = ""
    for i = 0, 2 do s = s .. (root.transform:GetChild(i).sceneObject.activeSelf and "1" or "0") end
    assert(s == c[2], "LayoutChildren " .. c[1] .. " gave " .. s)
  end
  G.SetAllChildActive(root, true)

  -- SetLayer: active descendants only; an unknown name does nothing.
  local c3 = G.GetChild(root, "c3", true)
  c3:SetActive(false)
  G.SetLayer(root, "UI", false)
  assert(root.layer == 5 and deep.layer == 0, "the object alone")
  G.SetLayer(root, "UI", true)
  assert(root.layer == 5 and deep.layer == 5 and c3.layer == 0, "layer on active ones")
  G.SetLayer(root, "Nowhere", true)
  assert(root.layer == 5, "unknown layer")

  G.DestroyAllChildren(root)
  assert(root.transform.childCount == 0, "children detached at once")
  return "walked"
end

function switches()
  local o = SceneObject.New("panel")
  G.SetCanvasGroup(o, -1, -1, 1, -1)
  local cg = o:GetComponent(UICanvasGroup)
  assert(cg ~= nil and cg.alpha == 1 and cg.interactable and cg.blocksRaycasts and not cg.ignoreParentGroups)
  G.SetCanvasGroup(o, 0.5, 0, 0, 1)
  assert(near(cg.alpha, 0.5) and not cg.interactable and not cg.blocksRaycasts and cg.ignoreParentGroups)
  G.SetCanvasGroup(o, -3, -1, 1, -1)
  assert(near(cg.alpha, 0.5) and not cg.interactable and cg.blocksRaycasts and cg.ignoreParentGroups)

  G.SetEffectGroup(o, 1, -1)
  local group = o:GetComponent(UIEffectGroup)
  assert(group.enableGrey and not group.enableGlow, "grey on, glow kept")
  G.SetEffectGroup(o, -1, 1)
  assert(group.enableGrey and group.enableGlow, "glow on, grey kept")
  G.SetEffectGroup(o, 0, 0)
  assert(not group.enableGrey and not group.enableGlow, "both off")

  local b = SceneObject.New("button"):AddComponent(UIButton)
  G.SetSelectable(b.sceneObject, 0)
  assert(not b.interactable)
  G.SetSelectable(b.sceneObject, -1)
  assert(not b.interactable, "-1 does nothing")
  G.SetSelectable(b.sceneObject, 3)
  assert(b.interactable)
  G.SetSelectable(nil, 1)
  return "switched"
end

function typed()
  local root = SceneObject.New("top")
  root:AddComponent(UICanvasGroup)
  local mid = SceneObject.New("mid", root.transform)
  mid:AddComponent(UICanvasGroup)
  local leaf = SceneObject.New("leaf", mid.transform)
  assert(G.GetFullPath(root) == "top", "a root is its own name")
  assert(G.GetFullPath(leaf) == "top/mid/leaf", "to the root")
  assert(G.GetFullPath(leaf, UICanvasGroup) == "leaf", "stops below the group's object")
  assert(G.GetFullPath(nil) == "", "no object")
  assert(G.GetTopComponentInParent(leaf, UICanvasGroup) == root:GetComponent(UICanvasGroup), "outermost")
  assert(G.GetTopComponentInParent(leaf, UIButton) == nil)
  assert(G.GetComponent(leaf, UICanvasGroup) == nil, "the object's own only")
  local added = G.GetComponent(leaf, UICanvasGroup, true)
  assert(added ~= nil and G.GetComponent(leaf, UICanvasGroup) == added, "added once")
  assert(G.GetChildComponent(root, "mid/leaf", UICanvasGroup) == added, "child component")
  G.RemoveComponent(leaf, UICanvasGroup)
  return "typed"
end

function texts()
  local o = SceneObject.New("label")
  local t = o:AddComponent(UIText)
  G.SetText(o, "héllo")
  assert(t.text == "héllo", t.text)
  G.SetText(o, "red", 1, 0, 0, 1)
  assert(t.text == "red" and t.color.r == 1 and t.color.g == 0)
  G.SetText(SceneObject.New("bare"), "x")
  return "texted"
end
