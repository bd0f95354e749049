// Canvas classes as scripts reach them, with the pointer injected through engine::Input.
#include <gtest/gtest.h>

#include "engine/platform/app.h"
#include "engine/platform/input.h"
#include "res/preloader.h"
#include "support/lua_fixture.h"

namespace {

// Adds a pointer tap to the Lua fixture. Tests that tap aim at (540, 960), the middle of the 1080
// by 1920 screen they set before building their canvas.
class CanvasBindingsTest : public velqo::test::LuaTest {
 protected:
  // Press and release each get a frame of their own, so the canvas handles the press before the
  // release that completes the click.
  void Tap(engine::Vector2 p) {
    auto& in = engine::Input::Get();
    in.MovePointer(p);
    in.PressButton(engine::PointerButton::Primary);
    Step();
    in.ReleaseButton(engine::PointerButton::Primary);
    Step();
  }
};

// Alternates taps with functions defined in canvas.lua that check the state on the script side.
// The order matters, since each function expects the clicks made so far.
TEST_F(CanvasBindingsTest, AScriptBuildsAButtonAndHearsItsClicks) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(lua.Start("canvas.lua")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  Tap({540, 960});
  lua.GetGlobal<luabind::LuaFunctionRef>("afterFirstClick").Call();
  EXPECT_EQ(AllErrors(), "");
  Tap({540, 960});
  // The script's listener sits on the real event.
  auto* preloader = lua.GetGlobal<PreLoader*>("preloader");
  ASSERT_NE(preloader, nullptr);
  // Raises the event from C++ without a tap; afterSecondClick then checks what the script's
  // listener received.
  preloader->preLoadEvent.Invoke();
  lua.GetGlobal<luabind::LuaFunctionRef>("afterSecondClick").Call();
  EXPECT_EQ(AllErrors(), "");
}

// The failing listener is added first, so the counter can reach 1 only if the event goes on to the
// second one.
TEST_F(CanvasBindingsTest, AScriptErrorInAClickListenerIsThatListenersFailureOnly) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(RunText("failing", R"(
    local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
    local o = SceneObject("button", canvas.transform)
    o:AddComponent(UIRect).sizeDelta = Vector2(200, 100)
    o:AddComponent(UIImage)
    local button = o:AddComponent(UIButton)
    after = 0
    button.onClick:AddListener(function() error("listener broke") end)
    button.onClick:AddListener(function() after = after + 1 end)
  )")) << AllErrors();
  // Clears what the setup logged, so the counts below belong to the tap alone.
  log.Clear();
  Tap({540, 960});
  EXPECT_EQ(lua.GetGlobal<int>("after"), 1) << "the next listener still runs";
  EXPECT_GT(log.Count(engine::LogType::Exception) + log.Count(engine::LogType::Error), 0u);
  EXPECT_NE(AllErrors().find("listener broke"), std::string::npos) << AllErrors();
}

// Checks text measuring and layout without running a frame: the script forces the rebuild and
// reads the results in the same chunk.
TEST_F(CanvasBindingsTest, AScriptReadsTextWidthsAndLaysOutAGroup) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(RunText("layout", R"(
    local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
    local label = SceneObject("label", canvas.transform)
    label:AddComponent(UIRect)
    local text = label:AddComponent(UIText)
    text.fontSize = 20
    text.text = "Hello"
    width = text.preferredWidth
    summed = CUtils.CalcTextLength("Hello", text)
    text.text = "Hello, tower"
    longer = text.preferredWidth

    local group = SceneObject("group", canvas.transform)
    groupRect = group:AddComponent(UIRect)
    groupRect.sizeDelta = Vector2(300, 10)
    local v = group:AddComponent(UIVerticalLayoutGroup)
    v.spacing = 5
    v.paddingTop = 10
    v.childForceExpandHeight = false
    local fitter = group:AddComponent(UIContentSizeFitter)
    fitter.verticalFit = UIContentSizeFitter.FitMode.PreferredSize
    for i = 1, 3 do
      local child = SceneObject("row", group.transform)
      child:AddComponent(UIRect)
      local e = child:AddComponent(UILayoutElement)
      e.preferredHeight = 20 * i
    end
    LayoutRebuilder.ForceRebuildLayoutImmediate(groupRect)
    fitted = groupRect.rect.height
    preferred = LayoutUtility.GetPreferredHeight(groupRect)
  )")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_GT(lua.GetGlobal<double>("width"), 0);
  // The width summed by CalcTextLength must equal the preferred width exactly, not just closely.
  EXPECT_EQ(lua.GetGlobal<double>("width"), lua.GetGlobal<double>("summed"));
  EXPECT_GT(lua.GetGlobal<double>("longer"), lua.GetGlobal<double>("width"));
  // Padding of 10, rows of 20, 40 and 60, and a spacing of 5 in each of the two gaps add up to
  // 140. The fitter replaces the height of 10 set in sizeDelta.
  EXPECT_EQ(lua.GetGlobal<double>("fitted"), 10 + 20 + 5 + 40 + 5 + 60);
  EXPECT_EQ(lua.GetGlobal<double>("preferred"), 140);
}

}  // namespace

namespace {

// Content 600 high in a view 200 high leaves 400 to scroll. Its width equals the view's, so there
// is no horizontal range at all.
TEST_F(CanvasBindingsTest, AScriptScrollsAViewAndReadsItsPositionAfterAFrame) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(RunText("scroll", R"(
    local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
    local o = SceneObject("scroll", canvas.transform)
    o:AddComponent(UIRect).sizeDelta = Vector2(200, 200)
    view = o:AddComponent(UIScrollView)
    local c = SceneObject("content", o.transform):AddComponent(UIRect)
    c.anchorMin = Vector2(0, 1)
    c.anchorMax = Vector2(0, 1)
    c.pivot = Vector2(0, 1)
    c.sizeDelta = Vector2(200, 600)
    view.content = c
    view.movementType = UIScrollView.MovementType.Clamped
    raised = 0
    view.onValueChanged:AddListener(function(p) raised = raised + 1; lastY = p.y end)
    view.verticalNormalizedPosition = 0.25
    view:StopMovement()
  )")) << AllErrors();
  // Taken before the frame, so the later comparison shows that the frame raises the event exactly
  // once, whatever the setup had already raised.
  const int before = lua.GetGlobal<int>("raised");
  Step();
  ASSERT_TRUE(RunText("read", R"(
    y = view.verticalNormalizedPosition
    x = view.horizontalNormalizedPosition
    vy = view.velocity.y
  )")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_NEAR(lua.GetGlobal<double>("y"), 0.25, 1e-4);
  EXPECT_EQ(lua.GetGlobal<double>("x"), 0) << "no horizontal range: the fixed start";
  EXPECT_EQ(lua.GetGlobal<double>("vy"), 0);
  EXPECT_EQ(lua.GetGlobal<int>("raised"), before + 1);
  EXPECT_NEAR(lua.GetGlobal<double>("lastY"), 0.25, 1e-4);
}

// Types into an integer field limited to four characters and checks what each listener is given.
TEST_F(CanvasBindingsTest, AnInputFieldListenerSeesTypedText) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(RunText("field", R"(
    local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
    local o = SceneObject("field", canvas.transform)
    o:AddComponent(UIRect).sizeDelta = Vector2(300, 60)
    o:AddComponent(UIImage)
    field = o:AddComponent(UIInputField)
    field.textComponent = SceneObject("text", o.transform):AddComponent(UIText)
    field.contentType = UIInputField.ContentType.IntegerNumber
    field.characterLimit = 4
    seen = {}
    field.onValueChanged:AddListener(function(s) seen[#seen + 1] = s end)
    field.onEndEdit:AddListener(function(s) ended = s end)
    field:ActivateInputField()
  )")) << AllErrors();
  // The letter is rejected by the integer content type, leaving "12". The whole batch raises one
  // change, not one for each character.
  engine::Input::Get().TypeText(u"1a2");
  Step();
  // "3" and "4" fill the limit and "5" is dropped, which gives "1234". The newline then ends the
  // edit, so onEndEdit fires and the field loses focus.
  engine::Input::Get().TypeText(u"345\n");
  Step();
  ASSERT_TRUE(RunText("read", R"(
    joined = table.concat(seen, ",")
    shown = field.textComponent.text
    focused = field.isFocused
  )")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(lua.GetGlobal<std::string>("joined"), "12,1234");
  EXPECT_EQ(lua.GetGlobal<std::string>("ended"), "1234");
  EXPECT_EQ(lua.GetGlobal<std::string>("shown"), "1234");
  EXPECT_FALSE(lua.GetGlobal<bool>("focused"));
}

// The value is assigned inside the chunk and the listeners run during that assignment, so no frame
// is needed. RunText still succeeds, because the listener's error does not pass through the
// assignment.
TEST_F(CanvasBindingsTest, AScriptErrorInAValueListenerIsThatListenersFailureOnly) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(RunText("slider", R"(
    local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
    local o = SceneObject("slider", canvas.transform)
    o:AddComponent(UIRect)
    slider = o:AddComponent(UISlider)
    slider.maxValue = 10
    slider.wholeNumbers = true
    got = -1
    slider.onValueChanged:AddListener(function(v) error("value listener broke") end)
    slider.onValueChanged:AddListener(function(v) got = v end)
    slider.value = 6.7
  )")) << AllErrors();
  // wholeNumbers rounds 6.7 to 7 before the listeners see it, and the second listener receives it
  // although the first one raised.
  EXPECT_EQ(lua.GetGlobal<double>("got"), 7);
  EXPECT_NE(AllErrors().find("value listener broke"), std::string::npos) << AllErrors();
}

// Three entries are added in the order Click, Down, Click. The script's seen() returns the
// collected notes and empties the list, so each tap is judged on its own.
TEST_F(CanvasBindingsTest, AScriptListensToAnEventTriggersEntriesWithThePointerData) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  Open();
  ASSERT_TRUE(RunText("trigger", R"(
    local canvas = SceneObject("Canvas"):AddComponent(UICanvas)
    local o = SceneObject("pad", canvas.transform)
    o:AddComponent(UIRect).sizeDelta = Vector2(200, 100)
    o:AddComponent(UIImage)
    trigger = o:AddComponent(UIEventTrigger)
    got = {}
    local function note(s) got[#got + 1] = s end
    onClick = function(data)
      note("click " .. math.floor(data.position.x) .. " " .. data.clickCount .. " " .. data.pointerPress.name)
    end
    trigger:Add(PointerEventKind.Click).callback:AddListener(onClick)
    trigger:Add(PointerEventKind.Down).callback:AddListener(function(data)
      note("down " .. math.floor(data.pressPosition.y))
    end)
    trigger:Add(PointerEventKind.Click).callback:AddListener(function() note("second") end)
    function seen()
      local s = table.concat(got, "|")
      got = {}
      return s
    end
  )")) << AllErrors();
  Tap({540, 960});
  // The press notes "down 960" first, although its entry was added second. The click then runs
  // both Click entries in the order they were added.
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("seen").Call<std::string>(),
            "down 960|click 540 1 pad|second");
  // Entries read back, a listener goes by its function, an entry changes its kind, and an error in
  // one listener leaves the later entries running.
  ASSERT_TRUE(RunText("change", R"(
    local entries = trigger.triggers
    count = #entries
    firstIsClick = entries[1].eventID == PointerEventKind.Click
    removed = entries[1].callback:RemoveListener(onClick)
    removedAgain = entries[1].callback:RemoveListener(onClick)
    entries[3].eventID = PointerEventKind.Up
    entries[2].callback:AddListener(function() error("trigger listener broke") end)
    listeners = entries[2].callback.listenerCount
  )")) << AllErrors();
  EXPECT_EQ(lua.GetGlobal<int>("count"), 3);
  EXPECT_TRUE(lua.GetGlobal<bool>("firstIsClick"));
  EXPECT_TRUE(lua.GetGlobal<bool>("removed"));
  EXPECT_FALSE(lua.GetGlobal<bool>("removedAgain"));
  EXPECT_EQ(lua.GetGlobal<int>("listeners"), 2);
  Tap({540, 960});
  // No click note remains. "second" now comes from the release through the Up entry, and it still
  // runs after the error raised on the press.
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("seen").Call<std::string>(), "down 960|second");
  EXPECT_NE(AllErrors().find("trigger listener broke"), std::string::npos) << AllErrors();
}

}  // namespace
