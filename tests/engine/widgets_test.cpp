// The value widgets and the event trigger.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/widgets.h"
#include "engine/platform/app.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// Gives each test a canvas on a 1080 x 1920 screen. A widget from Make sits at its centre, so with
// the default size it spans x 440..640 and y 940..980, and a pointer at (540, 960) hits it.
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
  // Press and release each get their own frame, so the widgets see the button go down and come up
  // rather than no change at all.
  void Tap(Vector2 p) {
    Input::Get().MovePointer(p);
    Input::Get().PressButton(PointerButton::Primary);
    Step();
    Input::Get().ReleaseButton(PointerButton::Primary);
    Step();
  }
  SceneObject* FromTemplate(const char* json) {
    // Kept in the fixture, so the template stays alive until TearDown. A parse failure gives null,
    // which callers check with ASSERT_NE.
    tpl = Template::Parse(json, "widget");
    if (!tpl) return nullptr;
    return Instantiate(*tpl, canvas->transform(), false);
  }
  void TearDown() override {
    // Released before the base fixture shuts down, not afterwards when the members are destroyed.
    tpl.reset();
    EngineTest::TearDown();
  }
  std::shared_ptr<Template> tpl;
  UICanvas* canvas;
};

TEST_F(WidgetsTest, InputFieldRaisesValueChangedOnlyOnARealChange) {
  UIInputField* f = Field();
  std::vector<std::u16string> seen;
  f->onValueChanged().AddListener([&](std::u16string s) { seen.push_back(s); });
  // Five calls, two events: the second "abc" equals the current text, "quiet" is set silently and
  // then set again without a change, and clearing it is a real change.
  f->set_text(u"abc");
  f->set_text(u"abc");
  f->SetTextWithoutNotify(u"quiet");
  f->set_text(u"quiet");
  f->set_text(u"");
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"abc", u""}));
  EXPECT_EQ(f->textComponent()->text(), u"");
}

TEST_F(WidgetsTest, AHandlerRewritingTheTextSettlesWithoutRecursing) {
  // raises counts the events for one set_text call, including those caused by the handler's own
  // set_text. "hi" raises once, becomes "HI" and raises again, then the handler sets "HI" a second
  // time and nothing follows: 2. A handler that appends forever is cut off after 8 events, which
  // leaves "a" with eight exclamation marks.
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
    // f is captured by value and the rest by reference, which holds because the field is destroyed
    // at the end of each pass, before raises goes out of scope.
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
  // A limit of 0 means no limit. Rejected characters are dropped one by one and the rest still
  // goes in: "-12a3-4" loses the letter and the second minus, giving "-1234", and "3.1.4x" loses
  // the second point and the letter. Pin refuses the minus too and then stops at 4 digits. A
  // backspace removes the character before it, so "abc\bd" ends as "abd".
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
    // Masked types show one asterisk per UTF-16 unit of the text, so "s3cret" shows six, while
    // text() still returns the real content.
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
  // Lifting read-only is enough: the activation above still holds, so the next text goes in
  // without focusing again.
  f->set_readOnly(false);
  // The newline ends the edit and drops focus, so the rest of the same input finds no focused
  // field.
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
  // The second "ok" comes from the destruction, although the text did not change in between.
  EXPECT_EQ(ended, (std::vector<std::u16string>{u"ok", u"ok"}));
}

TEST_F(WidgetsTest, SliderClampsAndRoundsAndRaisesOnChange) {
  // set goes through clamping and, for whole sliders, rounding: 3.6 gives 4, 12 on 0..10 gives 10,
  // and -1.5 gives -2. NAN, which fails every ordered comparison and would slip through a plain
  // clamp, ends at the minimum.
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
    // Read after the range and rounding are set, since those may already move the value; the
    // listener is attached after them for the same reason.
    const float before = s->value();
    s->set_value(c.set);
    EXPECT_EQ(s->value(), c.want);
    EXPECT_EQ(seen.size(), before == c.want ? 0u : 1u);
    // The same input again lands on the same value, so no second event may follow.
    s->set_value(c.set);
    EXPECT_LE(seen.size(), 1u);
    // On the 5..5 row (value - min) / (max - min) would be 0 / 0, so an empty range needs its own
    // answer.
    EXPECT_FALSE(std::isnan(s->normalizedValue()));
    DestroyImmediate(s->sceneObject());
  }
}

TEST_F(WidgetsTest, SliderFollowsThePointerAlongItsRect) {
  UISlider* s = Make<UISlider>("slider");  // 200 wide at the centre: x 440..640
  s->set_maxValue(100);
  s->set_wholeNumbers(true);
  // 50 px into the 200 px width is a quarter, so 25; the later move to x 600, with the button
  // still down, is 160 / 200, so 80.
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
  // The toggle is off again without an event, so the click turns it on and adds the second true.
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
  // Out-of-range indices are clamped and only changes raise: 2 raises, the repeated 2 does not, 0
  // raises, 7 becomes 2 and raises, -1 becomes 0 and raises.
  for (const Case& c : cases) {
    d->set_value(c.set);
    EXPECT_EQ(d->value(), c.want);
  }
  EXPECT_EQ(picked, (std::vector<int>{2, 0, 2, 0}));
  EXPECT_EQ(caption->text(), u"red");
}

void ExpectAnchors(const UIRect* r, Vector2 lo, Vector2 hi) {
  EXPECT_NEAR(r->anchorMin().x, lo.x, 1e-5f);
  EXPECT_NEAR(r->anchorMin().y, lo.y, 1e-5f);
  EXPECT_NEAR(r->anchorMax().x, hi.x, 1e-5f);
  EXPECT_NEAR(r->anchorMax().y, hi.y, 1e-5f);
}

// A 200 x 40 slider at the centre whose fill and handle areas leave 10 px at each end (track x
// 450..630), from a template.
const char* kSlider = R"({"name": "Slider", "components": [
    {"type": "UIRect", "fields": {"sizeDelta": [200, 40]}},
    {"type": "UIImage"},
    {"type": "UISlider", "fields": {"fillRect": {"ref": "fill"}, "handleRect": {"ref": "handle"},
      "maxValue": 100, "wholeNumbers": true, "value": 30}}],
  "children": [
    {"name": "Fill Area", "components": [{"type": "UIRect", "fields": {
      "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, 0]}}],
     "children": [{"name": "Fill", "id": "fill", "components": [
       {"type": "UIRect", "fields": {"sizeDelta": [0, 0]}}, {"type": "UIImage"}]}]},
    {"name": "Handle Area", "components": [{"type": "UIRect", "fields": {
      "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, 0]}}],
     "children": [{"name": "Handle", "id": "handle", "components": [
       {"type": "UIRect", "fields": {"sizeDelta": [20, 0]}}, {"type": "UIImage"}]}]}
  ]})";

TEST_F(WidgetsTest, SliderFillAndHandleFollowTheNormalisedValueInItsDirection) {
  using D = UISlider::Direction;
  // The fill runs from the edge where the direction starts up to the value, and the handle's
  // anchors collapse onto the value along that axis. Reversed directions use one minus the
  // fraction: 25 of 100 right to left fills 0.75..1 with the handle at 0.75, and 60 top to bottom
  // puts it at 0.4.
  struct Case {
    D direction;
    float value;
    Vector2 fillMin, fillMax, handleMin, handleMax;
  } cases[] = {
      {D::LeftToRight, 25, {0, 0}, {0.25f, 1}, {0.25f, 0}, {0.25f, 1}},
      {D::RightToLeft, 25, {0.75f, 0}, {1, 1}, {0.75f, 0}, {0.75f, 1}},
      {D::BottomToTop, 60, {0, 0}, {1, 0.6f}, {0, 0.6f}, {1, 0.6f}},
      {D::TopToBottom, 60, {0, 0.4f}, {1, 1}, {0, 0.4f}, {1, 0.4f}},
      {D::LeftToRight, 0, {0, 0}, {0, 1}, {0, 0}, {0, 1}},
      {D::LeftToRight, 100, {0, 0}, {1, 1}, {1, 0}, {1, 1}},
  };
  SceneObject* o = FromTemplate(kSlider);
  ASSERT_NE(o, nullptr);
  Step();
  UISlider* s = o->GetComponent<UISlider>();
  ASSERT_NE(s->fillRect(), nullptr);
  ASSERT_NE(s->handleRect(), nullptr);
  // The template's value shows once the copy is enabled.
  ExpectAnchors(s->fillRect(), {0, 0}, {0.3f, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.direction) << " at " << c.value);
    s->set_direction(c.direction);
    // Skipping the event does not skip the visuals.
    s->SetValueWithoutNotify(c.value);
    ExpectAnchors(s->fillRect(), c.fillMin, c.fillMax);
    ExpectAnchors(s->handleRect(), c.handleMin, c.handleMax);
  }
  // The range changing moves the visuals with the normalised value.
  s->set_direction(D::LeftToRight);
  s->set_value(50);
  s->set_maxValue(200);
  ExpectAnchors(s->fillRect(), {0, 0}, {0.25f, 1});
  // The pointer maps onto the handle's area: 45 px into its 180 px is a quarter.
  std::vector<float> seen;
  s->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
  s->set_maxValue(100);
  // Drops whatever the range change may have raised, so only the click is counted.
  seen.clear();
  Tap({495, 960});
  // Measured over the slider's full 200 px this point would be 55 / 200, or 27.5, so 25 shows that
  // the handle's area is what counts.
  EXPECT_EQ(s->value(), 25);
  EXPECT_EQ(seen, (std::vector<float>{25}));
  ExpectAnchors(s->handleRect(), {0.25f, 0}, {0.25f, 1});
  // The fill's rect spans its area up to the value.
  EXPECT_NEAR(s->fillRect()->rect().width, 45, 1e-3f);
}

// A dropdown at the centre (y 940..980) whose template hangs below it (y 790..940): a content rect
// holding one 30 px item (a toggle with a check mark and a label).
const char* kDropdown = R"({"name": "Choice", "components": [
    {"type": "UIRect", "fields": {"sizeDelta": [200, 40]}},
    {"type": "UIImage"},
    {"type": "UIDropdown", "fields": {"captionText": {"ref": "caption"}, "template": {"ref": "template"},
      "itemText": {"ref": "label"}, "options": ["red", "green", "blue"], "value": 1}}],
  "children": [
    {"name": "Caption", "id": "caption", "components": [{"type": "UIRect"}, {"type": "UIText"}]},
    {"name": "Template", "id": "template", "active": false, "components": [
      {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 1],
        "sizeDelta": [0, 150]}},
      {"type": "UIImage"}],
     "children": [{"name": "Content", "components": [{"type": "UIRect", "fields": {
       "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 30]}}],
      "children": [{"name": "Item", "components": [
        {"type": "UIRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
          "sizeDelta": [0, 30]}},
        {"type": "UIImage"},
        {"type": "UIToggle", "fields": {"graphic": {"ref": "check"}}}],
       "children": [
         {"name": "Check", "id": "check", "components": [
           {"type": "UIRect", "fields": {"sizeDelta": [10, 10]}}, {"type": "UIImage"}]},
         {"name": "Label", "id": "label", "components": [{"type": "UIRect", "fields": {
           "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}, {"type": "UIText"}]}
       ]}]}]}
  ]})";

TEST_F(WidgetsTest, DropdownOpensItsOptionListAndClosesOnAChoiceOrElsewhere) {
  SceneObject* o = FromTemplate(kDropdown);
  ASSERT_NE(o, nullptr);
  Step();
  UIDropdown* d = o->GetComponent<UIDropdown>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->captionText()->text(), u"green");
  std::vector<int> picked;
  d->onValueChanged().AddListener([&](int i) { picked.push_back(i); });
  SceneObject* templateObject = d->templateRect()->sceneObject();

  // Items are 30 px high from y 940 down: item i is centred at y 925 - 30 i.
  auto itemAt = [](int i) { return Vector2{540, 925.f - 30 * i}; };
  auto open = [&] {
    Tap({540, 960});
    ASSERT_TRUE(d->IsExpanded());
    ASSERT_EQ(d->items().size(), 3u);
  };
  open();
  const char* names[] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    UIToggle* item = d->items()[i].get();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->sceneObject()->activeInHierarchy());
    // The template sets value 1, so only the middle item is on and only its check mark is enabled.
    EXPECT_EQ(item->isOn(), i == 1) << "the current value is marked";
    EXPECT_EQ(item->graphic()->enabled(), i == 1);
    EXPECT_EQ(item->transform()->Find("Label")->sceneObject()->GetComponent<UIText>()->text(),
              Utf8ToUtf16(names[i]));
    Vector3 corners[4];
    item->GetComponent<UIRect>()->GetWorldCorners(corners);
    // Corner 0 is at the bottom: item 0 covers y 910..940 and item 2 covers 850..880.
    EXPECT_NEAR(corners[0].y, 910 - 30 * i, 1e-3f);
  }
  EXPECT_FALSE(templateObject->activeSelf()) << "the template itself stays hidden";

  // Each row gives an action that must close the list, the value afterwards and the events it
  // raises. The rows build on each other: the first leaves 2, so tapping item 2 again in the
  // second row is no change.
  struct Case {
    const char* name;
    std::function<void()> act;
    int value;
    std::vector<int> picked;
  } cases[] = {
      {"choosing an item sets the value and closes", [&] { Tap(itemAt(2)); }, 2, {2}},
      {"choosing the current item closes, no change", [&] { Tap(itemAt(2)); }, 2, {}},
      {"a click outside closes",
       [&] {
         Tap({100, 100});
       },
       2,
       {}},
      {"a click on the dropdown itself closes",
       [&] {
         // The tap that opens a closed dropdown must here only close it, not close and reopen it
         // in one click.
         Tap({540, 960});
       },
       2,
       {}},
      {"Escape closes",
       [&] {
         // Press and release take a frame each, so the key is up again before the next row.
         Input::Get().PressKey(Key::Escape);
         Step();
         Input::Get().ReleaseKey(Key::Escape);
         Step();
       },
       2,
       {}},
      {"choosing the first", [&] { Tap(itemAt(0)); }, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row finds the list still open from the checks above; later rows start closed.
    if (!d->IsExpanded()) open();
    // Ref turns false once its object is destroyed, which lets the check after the Step see that
    // the items are gone without touching a dead pointer.
    Ref<UIToggle> first = d->items()[0];
    EXPECT_EQ(d->items()[d->value()]->isOn(), true);
    picked.clear();
    c.act();
    EXPECT_FALSE(d->IsExpanded());
    EXPECT_EQ(d->value(), c.value);
    EXPECT_EQ(picked, c.picked);
    // IsExpanded has to be false right after the action, while the list's objects get one more
    // frame to disappear.
    Step();
    EXPECT_FALSE(first) << "the list is gone";
    EXPECT_EQ(o->transform()->Find("Dropdown List"), nullptr);
    EXPECT_EQ(canvas->transform()->Find("Blocker"), nullptr);
  }
  EXPECT_EQ(d->captionText()->text(), u"red");
  // Not interactable: a click opens nothing.
  d->set_interactable(false);
  Tap({540, 960});
  EXPECT_FALSE(d->IsExpanded());
  // Disabling an open dropdown closes its list.
  d->set_interactable(true);
  open();
  d->set_enabled(false);
  EXPECT_FALSE(d->IsExpanded());
  Step();
  EXPECT_EQ(o->transform()->Find("Dropdown List"), nullptr);
}

TEST_F(WidgetsTest, ADropdownWithoutAnItemInItsTemplateSaysSoAndStaysClosed) {
  UIDropdown* d = Make<UIDropdown>("dropdown");
  d->AddOptions({"one", "two"});
  UIRect* t = SceneObject::Create("Template", d->transform())->AddComponent<UIRect>();
  t->sceneObject()->AddComponent<UIToggle>();  // on the template itself, not a child
  t->sceneObject()->SetActive(false);
  // Two ways to have no item: no template at all, and a template whose only toggle sits on its own
  // root. The log is cleared for each, so exactly one error per Show is required.
  for (UIRect* templ : {static_cast<UIRect*>(nullptr), t}) {
    d->set_templateRect(templ);
    log.Clear();
    d->Show();
    EXPECT_FALSE(d->IsExpanded());
    EXPECT_EQ(log.Count(LogType::Error), 1u);
  }
}

TEST_F(WidgetsTest, EventTriggerRunsItsEntriesOfTheKindInOrderWithTheData) {
  UIEventTrigger* trig = Make<UIEventTrigger>("trigger");
  std::vector<std::string> got;
  // Each Add makes an entry of its own, even for a kind already present. On the tap Down comes
  // first, at the press, and the release then runs both Click entries in the order added.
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

TEST_F(WidgetsTest, AnEventTriggerFromATemplateKeepsItsEntriesAndTheirCalls) {
  // A click entry whose stored call switches a button off, and a down entry without calls.
  SceneObject* o = FromTemplate(R"({"name": "Pad", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [200, 40]}},
      {"type": "UIImage"},
      {"type": "UIEventTrigger", "fields": {"triggers": [
        {"eventID": 2, "callback": [{"target": {"ref": "button"}, "type": "UIButton",
          "method": "set_interactable", "args": [{"text": "false"}]}]},
        {"eventID": 0}]}}],
    "children": [{"name": "Button", "id": "button", "components": [
      {"type": "UIRect", "fields": {"anchoredPosition": [0, 300]}}, {"type": "UIImage"},
      {"type": "UIButton"}]}]})");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  Step();
  UIEventTrigger* trig = o->GetComponent<UIEventTrigger>();
  ASSERT_EQ(trig->triggers().size(), 2u);
  // The numbers in the template map to kinds: 2 is Click and 0 is Down.
  EXPECT_EQ(trig->triggers()[0].eventID, PointerEventKind::Click);
  EXPECT_EQ(trig->triggers()[0].callback->persistentCallCount(), 1u);
  EXPECT_EQ(trig->triggers()[1].eventID, PointerEventKind::Down);
  int downs = 0;
  trig->triggers()[1].callback->AddListener([&](PointerData&) { ++downs; });
  UIButton* button = o->transform()->Find("Button")->sceneObject()->GetComponent<UIButton>();
  ASSERT_TRUE(button->interactable());
  // The tap hits the pad, not the button 300 px away, so the button can only change through the
  // stored call, whose text argument "false" becomes a bool.
  Tap({540, 960});
  EXPECT_FALSE(button->interactable()) << "the copy's call targets the copy's button";
  EXPECT_EQ(downs, 1);
  // A copy of the copy has the entries and calls but not the run-time listener.
  SceneObject* again = Instantiate(o, canvas->transform());
  UIEventTrigger* other = again->GetComponent<UIEventTrigger>();
  ASSERT_EQ(other->triggers().size(), 2u);
  EXPECT_EQ(other->triggers()[0].callback->persistentCallCount(), 1u);
  EXPECT_EQ(other->triggers()[1].callback->listenerCount(), 0u);
  // Each copy owns its callbacks; with a shared one, a listener added to one pad would also run
  // for the other.
  EXPECT_NE(other->triggers()[1].callback, trig->triggers()[1].callback);
}

}  // namespace
