// The value widgets and the event trigger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/widgets.h"
#include "engine/platform/app.h"
#include "engine/platform/input.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

class WidgetsTest : public velqo::test::EngineTest {
 protected:
  WidgetsTest() {
    Application::Get().SetScreenSize(1080, 1920);
    canvas = SceneObject::Create("Canvas")->AddComponent<UICanvas>();
  }
  template <class T>
  T* Make(const std::string& name, Vector2 size = {200, 40}) {
    UIRect* r = SceneObject::Create(name, canvas->transform())->AddComponent<UIRect>();
    r->set_sizeDelta(size);
    r->sceneObject()->AddComponent<UIImage>();
    return r->sceneObject()->AddComponent<T>();
  }
  UIInputField* Field() {
    UIInputField* f = Make<UIInputField>("field");
    UIText* t = SceneObject::Create("text", f->transform())->AddComponent<UIText>();
    f->set_textComponent(t);
    return f;
  }
  void Type(const std::u16string& s) {
    Input::Get().TypeText(s);
    Step();
  }
  UICanvas* canvas;
};

TEST_F(WidgetsTest, InputFieldRaisesValueChangedOnlyOnARealChange) {
  UIInputField* f = Field();
  std::vector<std::u16string> seen;
  f->onValueChanged().AddListener([&](std::u16string s) { seen.push_back(s); });
  f->set_text(u"abc");
  f->set_text(u"abc");
  f->SetTextWithoutNotify(u"quiet");
  f->set_text(u"quiet");
  f->set_text(u"");
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"abc", u""}));
  EXPECT_EQ(f->textComponent()->text(), u"");
}

TEST_F(WidgetsTest, AHandlerRewritingTheTextSettlesWithoutRecursing) {
  struct Case {
    const char* name;
    std::function<std::u16string(const std::u16string&)> rewrite;
    std::u16string typed, final;
    size_t raises;
  } cases[] = {
      {"sets the same text", [](const std::u16string& s) { return s; }, u"hi", u"hi", 1},
      {"upper-cases once",
       [](const std::u16string& s) {
         std::u16string u = s;
         for (char16_t& c : u)
           if (c >= u'a' && c <= u'z') c = c - u'a' + u'A';
         return u;
       },
       u"hi", u"HI", 2},
      {"never settles (appends each time)", [](const std::u16string& s) { return s + u"!"; }, u"a",
       u"a!!!!!!!!", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIInputField* f = Field();
    size_t raises = 0;
    f->onValueChanged().AddListener([&, f](std::u16string s) {
      ++raises;
      f->set_text(c.rewrite(s));
    });
    f->set_text(c.typed);
    EXPECT_EQ(f->text(), c.final);
    EXPECT_EQ(raises, c.raises);
    DestroyImmediate(f->sceneObject());
  }
}

TEST_F(WidgetsTest, TypedTextGoesThroughTheContentTypeAndTheLimit) {
  using CT = UIInputField::ContentType;
  struct Case {
    CT type;
    int limit;
    std::u16string typed, want;
  } cases[] = {
      {CT::Standard, 0, u"Hello, 世界!", u"Hello, 世界!"},
      {CT::Standard, 5, u"Hello, world", u"Hello"},
      {CT::IntegerNumber, 0, u"-12a3-4", u"-1234"},
      {CT::DecimalNumber, 0, u"3.1.4x", u"3.14"},
      {CT::Pin, 4, u"-12345", u"1234"},
      {CT::Alphanumeric, 0, u"ab_c 12!", u"abc12"},
      {CT::Name, 0, u"Ann-Marie O'Neil 3", u"Ann-Marie O'Neil "},
      {CT::EmailAddress, 0, u"a.b@c.de ;", u"a.b@c.de"},
      {CT::Password, 0, u"s3cret", u"s3cret"},
      {CT::Standard, 0, u"abc\bd", u"abd"},
      {CT::Standard, 3, u"😀😀", u"😀"},  // two units each: the second does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " limit " << c.limit);
    UIInputField* f = Field();
    f->set_contentType(c.type);
    f->set_characterLimit(c.limit);
    f->ActivateInputField();
    Type(c.typed);
    EXPECT_EQ(f->text(), c.want);
    if (c.type == CT::Password || c.type == CT::Pin)
      EXPECT_EQ(f->textComponent()->text(), std::u16string(c.want.size(), u'*'));
    else
      EXPECT_EQ(f->textComponent()->text(), c.want);
    DestroyImmediate(f->sceneObject());
  }
}

TEST_F(WidgetsTest, OnlyAFocusedEditableFieldTakesTypedTextAndReturnEndsTheEdit) {
  UIInputField* f = Field();
  std::vector<std::u16string> ended;
  f->onEndEdit().AddListener([&](std::u16string s) { ended.push_back(s); });
  Type(u"unfocused");
  EXPECT_EQ(f->text(), u"");
  f->set_readOnly(true);
  f->ActivateInputField();
  Type(u"read only");
  EXPECT_EQ(f->text(), u"");
  f->set_readOnly(false);
  Type(u"ok\nlost");
  EXPECT_EQ(f->text(), u"ok");
  EXPECT_FALSE(f->isFocused());
  EXPECT_EQ(ended, (std::vector<std::u16string>{u"ok"}));
  // A click focuses it again.
  Input::Get().MovePointer({540, 960});
  Input::Get().PressButton(PointerButton::Primary);
  Step();
  Input::Get().ReleaseButton(PointerButton::Primary);
  Step();
  EXPECT_TRUE(f->isFocused());
  // Going away while focused ends the edit too.
  DestroyImmediate(f->sceneObject());
  EXPECT_EQ(ended, (std::vector<std::u16string>{u"ok", u"ok"}));
}

TEST_F(WidgetsTest, SliderClampsAndRoundsAndRaisesOnChange) {
  struct Case {
    float min, max;
    bool whole;
    float set, want;
  } cases[] = {
      {0, 1, false, 0.25f, 0.25f}, {0, 1, false, 2, 1},      {0, 1, false, -3, 0},
      {0, 10, true, 3.4f, 3},      {0, 10, true, 3.6f, 4},   {0, 10, true, 12, 10},
      {5, 5, false, 7, 5},         {-2, 2, true, -1.5f, -2}, {0, 1, false, NAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " whole " << c.whole << " set " << c.set);
    UISlider* s = Make<UISlider>("slider");
    s->set_minValue(c.min);
    s->set_maxValue(c.max);
    s->set_wholeNumbers(c.whole);
    std::vector<float> seen;
    s->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
    const float before = s->value();
    s->set_value(c.set);
    EXPECT_EQ(s->value(), c.want);
    EXPECT_EQ(seen.size(), before == c.want ? 0u : 1u);
    s->set_value(c.set);
    EXPECT_LE(seen.size(), 1u);
    EXPECT_FALSE(std::isnan(s->normalizedValue()));
    DestroyImmediate(s->sceneObject());
  }
}

TEST_F(WidgetsTest, SliderFollowsThePointerAlongItsRect) {
  UISlider* s = Make<UISlider>("slider");  // 200 wide at the centre: x 440..640
  s->set_maxValue(100);
  s->set_wholeNumbers(true);
  Input::Get().MovePointer({490, 960});
  Input::Get().PressButton(PointerButton::Primary);
  Step();
  EXPECT_EQ(s->value(), 25);
  Input::Get().MovePointer({600, 960});
  Step();
  EXPECT_EQ(s->value(), 80);
  Input::Get().ReleaseButton(PointerButton::Primary);
  Step();
}

TEST_F(WidgetsTest, ToggleAndDropdownRaiseWithTheirValues) {
  UIToggle* t = Make<UIToggle>("toggle");
  std::vector<bool> on;
  t->onValueChanged().AddListener([&](bool v) { on.push_back(v); });
  t->set_isOn(true);
  t->set_isOn(true);
  t->SetIsOnWithoutNotify(false);
  Input::Get().MovePointer({540, 960});
  Input::Get().PressButton(PointerButton::Primary);
  Step();
  Input::Get().ReleaseButton(PointerButton::Primary);
  Step();
  EXPECT_EQ(on, (std::vector<bool>{true, true}));
  DestroyImmediate(t->sceneObject());

  UIDropdown* d = Make<UIDropdown>("dropdown");
  UIText* caption = SceneObject::Create("caption", d->transform())->AddComponent<UIText>();
  d->set_captionText(caption);
  d->AddOptions({"red", "green", "blue"});
  std::vector<int> picked;
  d->onValueChanged().AddListener([&](int i) { picked.push_back(i); });
  struct Case {
    int set, want;
  } cases[] = {{2, 2}, {2, 2}, {0, 0}, {7, 2}, {-1, 0}};
  for (const Case& c : cases) {
    d->set_value(c.set);
    EXPECT_EQ(d->value(), c.want);
  }
  EXPECT_EQ(picked, (std::vector<int>{2, 0, 2, 0}));
  EXPECT_EQ(caption->text(), u"red");
}

TEST_F(WidgetsTest, EventTriggerRunsItsEntriesOfTheKindInOrderWithTheData) {
  UIEventTrigger* trig = Make<UIEventTrigger>("trigger");
  std::vector<std::string> got;
  trig->Add(PointerEventKind::Click).AddListener([&](PointerData& d) {
    got.push_back("click1 " + std::to_string(int(d.position.x)));
  });
  trig->Add(PointerEventKind::Down).AddListener([&](PointerData&) { got.push_back("down"); });
  trig->Add(PointerEventKind::Click).AddListener([&](PointerData&) { got.push_back("click2"); });
  Input::Get().MovePointer({540, 960});
  Input::Get().PressButton(PointerButton::Primary);
  Step();
  Input::Get().ReleaseButton(PointerButton::Primary);
  Step();
  EXPECT_EQ(got, (std::vector<std::string>{"down", "click1 540", "click2"}));
}

}  // namespace
