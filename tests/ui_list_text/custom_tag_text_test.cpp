// The tagged text component, frame-stepped on a text element with a table font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/selectable.h"
#include "engine/content/font.h"
#include "engine/platform/app.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui_list_text/custom_tag_text.h"

using namespace engine;
using namespace VelqoUI;

namespace {

// Size 10, line height 12: letters 6, space 4, digits 6.
Font* TableFont() {
  FontTable t;
  t.size = 10;
  t.lineHeight = 12;
  t.ascent = 10;
  for (char32_t c = 'a'; c <= 'z'; ++c) t.advances[c] = 6;
  for (char32_t c = '0'; c <= '9'; ++c) t.advances[c] = 6;
  t.advances[' '] = 4;
  return Font::FromTable(t, "TagTable");
}

// Four shadows over the latest copy each, outline style: five copies.
struct FourWayShadow : UIShadow {
  void ModifyMesh(VertexHelper& vh) override {
    std::vector<UIVertex> s;
    vh.GetUIVertexStream(s);
    const size_t n = s.size();
    for (size_t k = 0; k < 4; ++k) ApplyShadow(s, effectColor_, k * n, (k + 1) * n, 1.f + k, -1);
    vh.Clear();
    vh.AddUIVertexTriangleStream(s);
  }
};

class TagTextTest : public velqo::test::EngineTest {
 protected:
  struct Host {
    SceneObject* object;
    UIRect* rect;
    UIText* text;
    CustomTagText* tags;
  };

  // A text element 200 x 100 with its top left as origin, under a canvas scaled by scale.
  Host Make(float scale = 1, int shadows = 0, bool outline = false) {
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<UICanvas>();
    root->AddComponent<UICanvasScaler>()->scaleFactor = scale;
    SceneObject* o = SceneObject::Create("Label", root->transform());
    UIRect* r = o->AddComponent<UIRect>();
    r->set_sizeDelta({200, 100});
    r->set_pivot({0, 1});
    UIText* t = o->AddComponent<UIText>();
    t->set_font(font);
    t->set_fontSize(10);
    for (int i = 0; i < shadows; ++i) o->AddComponent<UIShadow>();
    if (outline) o->AddComponent<FourWayShadow>();
    CustomTagText* c = o->AddComponent<CustomTagText>();
    return {o, r, t, c};
  }

  // "Image" becomes a 10 x 10 placeholder glyph; "Link" shows nothing itself; "E" nothing.
  void AddSupports(CustomTagText* c) {
    c->AddTagFormatter(u"Image", [this](TagInfo& t) {
      ++formats;
      t.quad = true;
      return std::u16string(u"<quad size=10 width=1/>");
    });
    c->AddTagFormatter(u"Link", [](TagInfo&) { return std::u16string(); });
    c->AddTagFormatter(u"E", [](TagInfo&) { return std::u16string(); });
    c->onLayoutBegin().AddListener([this] { seen.push_back("begin"); });
    for (const char16_t* name : {u"Image", u"Link", u"E"})
      c->RegOnTagLayout(name, [this](TagInfo& t, Vector2 p) {
        seen.push_back(Utf16ToUtf8(t.tagName) + "=" + Utf16ToUtf8(t.tagValue.value_or(u"")) + "@" +
                       std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
      });
  }

  Font* font = TableFont();
  int formats = 0;
  std::vector<std::string> seen;
};

const std::u16string kQuad = u"<quad size=10 width=1/>";

TEST_F(TagTextTest, FormatsOncePerChangeAndNotThroughItsOwnNotice) {
  Host h = Make();
  AddSupports(h.tags);
  h.tags->SetText(u"ab<Image=x/>c");
  EXPECT_TRUE(h.tags->textDirty());
  Frames(3);
  EXPECT_EQ(h.text->text(), u"ab" + kQuad + u"c");
  EXPECT_EQ(formats, 1);
  EXPECT_FALSE(h.tags->textDirty());
  EXPECT_FALSE(h.tags->layoutDirty());
  h.tags->SetText(u"ab<Image=x/>c");  // the same text
  Frames(2);
  EXPECT_EQ(formats, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "Image=x@12,0"}));

  // The text element's own layout change formats again (through the notice).
  h.text->set_lineSpacing(2);
  Step();
  EXPECT_EQ(formats, 2);

  // An empty text shows "", and no tags remain.
  h.tags->SetText(u"");
  Step();
  EXPECT_EQ(h.text->text(), u"");
  EXPECT_TRUE(h.tags->tags().empty());

  // Not playing: nothing runs until the application plays again.
  Application::Get().set_isPlaying(false);
  h.tags->SetText(u"<Image=y/>");
  Step();
  EXPECT_EQ(h.text->text(), u"");
  Application::Get().set_isPlaying(true);
  Step();
  EXPECT_EQ(h.text->text(), kQuad);
}

// The markup has no escape: a "<" before a word character starts a tag even without a formatter,
// so such a text fails, keeps the old display and is tried (and logged) again each frame.
TEST_F(TagTextTest, MalformedTextKeepsTheOldDisplayAndRetriesEachFrame) {
  Host h = Make();
  AddSupports(h.tags);
  h.tags->SetText(u"hi <Image=a/>");
  Step();
  const std::u16string shown = h.text->text();
  seen.clear();
  log.Clear();
  h.tags->SetText(u"I <3 you");
  Step();
  EXPECT_EQ(h.text->text(), shown);
  EXPECT_TRUE(h.tags->textDirty());
  EXPECT_EQ(log.Count(LogType::Exception), 1u);
  EXPECT_TRUE(log.Contains(LogType::Exception, "Formate error:I <3 you"));
  EXPECT_TRUE(seen.empty());             // no layout pass in a failed frame
  ASSERT_EQ(h.tags->tags().size(), 1u);  // the shown text's tags stay
  Step();
  EXPECT_EQ(log.Count(LogType::Exception), 2u);
  h.tags->SetText(u"I love you");
  Step();
  EXPECT_EQ(h.text->text(), u"I love you");
  EXPECT_FALSE(h.tags->textDirty());
  EXPECT_EQ(log.Count(LogType::Exception), 2u);
}

TEST_F(TagTextTest, LayoutCallbacksGetCursorPositionsInLocalUnits) {
  // At scale 2 the generator works in pixels twice as large; the positions come back the same.
  for (float scale : {1.f, 2.f}) {
    SCOPED_TRACE(scale);
    seen.clear();
    Host h = Make(scale);
    AddSupports(h.tags);
    h.tags->SetText(u"ab\nc<Image=x/> <Link=u>see <Image=i/></Link><Image=z/>");
    Step();
    // The link's child gets no callback; the last picture follows the link's content.
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "Image=x@6,-12", "Link=u@20,-12", "Image=z@52,-12"}));
    Destroy(h.object);
    Step();
  }
}

TEST_F(TagTextTest, LayoutPassesAndTheirEnd) {
  Host h = Make();
  AddSupports(h.tags);
  // The "E" tags produce nothing at the end of the text: positions past the generated characters
  // end the pass there.
  h.tags->SetText(u"<Image=a/>b<E=1/><E=2/>");
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "Image=a@0,0"}));
  EXPECT_FALSE(h.tags->layoutDirty());

  // A size change runs the layout again, not the formatting.
  h.tags->SetText(u"ab<Image=x/>");
  Step();
  const int formatted = formats;
  seen.clear();
  h.rect->set_sizeDelta({300, 100});
  EXPECT_TRUE(h.tags->layoutDirty());
  Step();
  EXPECT_EQ(formats, formatted);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "Image=x@12,0"}));
  Step();
  EXPECT_EQ(seen.size(), 2u);

  // One callback per tag name.
  EXPECT_THROW(h.tags->RegOnTagLayout(u"Image", [](TagInfo&, Vector2) {}), DuplicateKeyError);
}

TEST_F(TagTextTest, DisabledItHearsNoNotice) {
  Host h = Make();
  AddSupports(h.tags);
  h.tags->SetText(u"<Image=a/>");
  Step();
  h.tags->set_enabled(false);
  h.text->set_text(u"plain");
  h.tags->set_enabled(true);
  Step();
  EXPECT_EQ(h.text->text(), u"plain");  // the change came while it was not listening
  h.text->set_text(u"other");
  Step();
  EXPECT_EQ(h.text->text(), kQuad);  // listening again: formatted anew
}

// Placeholder glyphs lose their texture in every copy that effects before it made; nothing else
// changes.
TEST_F(TagTextTest, MeshStepBlanksPlaceholdersInEveryCopy) {
  struct MeshCase {
    const char* name;
    int shadows;
    bool outline;
    size_t copies;
  };
  const std::vector<MeshCase> cases = {
      {"no effect before it", 0, false, 1},
      {"four stacked shadows", 4, false, 16},
      {"one effect making five copies", 0, true, 5},
  };
  const std::u16string source = u"a<Image=x/>b <Image=y/>";
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host h = Make(1, c.shadows, c.outline);
    AddSupports(h.tags);
    h.tags->SetText(source);
    Step();
    // The same text and effects without the component.
    Host plain = Make(1, c.shadows, c.outline);
    DestroyImmediate(plain.tags);
    plain.text->set_text(h.text->text());
    Step();
    const std::vector<UIVertex>& got = h.text->mesh();
    const std::vector<UIVertex>& want = plain.text->mesh();
    const size_t visible = h.text->text().size();
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(got.size(), c.copies * visible * 6);  // six stream vertices per character
    const std::vector<size_t> placeholders = {1, 1 + kQuad.size() + 2};
    size_t blanked = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const size_t ch = i / 6 % visible;
      const bool placeholder = ch == placeholders[0] || ch == placeholders[1];
      EXPECT_EQ(got[i].position.x, want[i].position.x);
      EXPECT_EQ(got[i].position.y, want[i].position.y);
      EXPECT_EQ(got[i].color, want[i].color);
      if (placeholder) {
        EXPECT_EQ(got[i].uv0.x, 0) << i;
        EXPECT_EQ(got[i].uv0.y, 0) << i;
        blanked += want[i].uv0.x != 0 || want[i].uv0.y != 0;
      } else {
        EXPECT_EQ(got[i].uv0.x, want[i].uv0.x) << i;
        EXPECT_EQ(got[i].uv0.y, want[i].uv0.y) << i;
      }
    }
    EXPECT_GT(blanked, 0u);  // the placeholders had texture coordinates to lose
    Destroy(h.object);
    Destroy(plain.object);
    Step();
  }
}

// Placed from a template: the stored text is formatted, and a designer event sets another.
TEST_F(TagTextTest, StoredTextAndDesignerSetText) {
  auto t = Template::Parse(R"({
    "name": "Canvas", "components": [{"type": "UICanvas"}],
    "children": [{"name": "Label", "id": "label", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [200, 100]}},
      {"type": "UIText"},
      {"type": "CustomTagText", "id": "tags", "fields": {"_text": "Gold: <Image=g/>"}},
      {"type": "UIButton", "fields": {"onClick": [
        {"target": {"ref": "tags"}, "method": "SetText", "args": [{"text": "Gems <Image=h/>"}]}]}}]}]
  })",
                           "tagged");
  ASSERT_TRUE(t);
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  SceneObject* copy = Instantiate(*t);
  SceneObject* label = copy->transform()->GetChild(0)->sceneObject();
  CustomTagText* c = label->GetComponent<CustomTagText>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text(), u"Gold: <Image=g/>");
  label->GetComponent<UIText>()->set_font(font);
  AddSupports(c);
  Step();
  EXPECT_EQ(label->GetComponent<UIText>()->text(), u"Gold: " + kQuad);
  label->GetComponent<UIButton>()->onClick().Invoke();
  Step();
  EXPECT_EQ(label->GetComponent<UIText>()->text(), u"Gems " + kQuad);
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);
}

}  // namespace
