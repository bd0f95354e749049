-- Canvas classes driven from a script; C++ injects the pointer between the steps.
local t = require("harness")

function main()
  t.run({
    {"a canvas with a button", function()
      local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
      t.eq(canvas.renderMode, RenderMode.ScreenSpaceOverlay)
      t.eq(canvas.isRootCanvas, true)
      local o = SceneObject("button", canvas.transform)
      local rect = o:AddComponent(UIRect)
      rect.sizeDelta = Vector2(200, 100)
      rect.pivot = Vector2(0.5, 0.5)
      t.eq(rect.rect.width, 200)
      image = o:AddComponent(UIImage)
      button = o:AddComponent(UIButton)
      clicks = 0
      onClick = function() clicks = clicks + 1 end
      button.onClick:AddListener(onClick)
      t.eq(button.onClick.listenerCount, 1)
      group = o:AddComponent(UICanvasGroup)
    end},
    {"texts, fills and group alphas read back", function()
      local label = SceneObject("label", button.transform):AddComponent(UIText)
      label.text = "héllo, 世界"
      t.eq(label.text, "héllo, 世界")
      label.text = "bad \xff byte"
      t.eq(label.text, "bad \u{FFFD} byte")
      label.color = Color(1, 0, 0, 1)
      t.eq(label.color.r, 1)
      t.eq(label.color.g, 0)
      image.type = UIImage.Type.Filled
      image.fillAmount = 0.25
      t.near(image.fillAmount, 0.25)
      image.fillAmount = 3
      t.eq(image.fillAmount, 1)
      group.alpha = 0.5
      t.near(group.alpha, 0.5)
      group.alpha = -1
      t.eq(group.alpha, 0)
      group.alpha = 1
      t.eq(button.interactable, true)
    end},
    {"materials and shaders", function()
      t.eq(Shader.Find("UI/Nope"), nil)
      local m = Material(Shader.Find("UI/UI-Mask"))
      t.eq(m.name, "UI/UI-Mask")
      m:SetTextureOffset("_Mask", Vector2(0.5, 0.25))
      t.eq(m:GetTextureOffset("_Mask").y, 0.25)
      image.material = m
      t.eq(image.material, m)
      local r = SceneObject("r"):AddComponent(SpriteRenderer)
      r.sortingLayerName = "UI"
      r.sortingOrder = 7
      t.eq(r.sortingLayerID, 1)
      t.eq(r.sortingOrder, 7)
    end},
    {"the preloader's events", function()
      local o = SceneObject("pre")
      o:SetActive(false)
      preloader = o:AddComponent(PreLoader)
      preLoads = 0
      preloader.preLoadEvent:AddListener(function() preLoads = preLoads + 1 end)
      preloader.preLoadEvent:Invoke()
      t.eq(preLoads, 1)
      t.eq(#preloader.appsFlyerConfigs, 0)
      local c = PreLoader.AppsFlyerConfig()
      c.appId = "id"
      preloader.appsFlyerConfigs = {c}
      t.eq(preloader.appsFlyerConfigs[1].appId, "id")
    end},
  })
end

-- After one press and release over the button.
function afterFirstClick()
  t.run({
    {"the listener ran, then goes by the same function", function()
      t.eq(clicks, 1)
      t.eq(button.onClick:RemoveListener(function() end), false)
      t.eq(button.onClick:RemoveListener(onClick), true)
      t.eq(button.onClick.listenerCount, 0)
    end},
  })
end

function afterSecondClick()
  t.run({
    {"a removed listener is not called", function()
      t.eq(clicks, 1)
      t.eq(preLoads, 2)
    end},
  })
end
