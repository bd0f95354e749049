// Fonts, the text generator and text elements: table fonts for exact layouts, DejaVu for FreeType.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cutils.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/text_layout.h"
#include "engine/content/font.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// Size 10, line height 12, ascent 10: Latin letters 6, space 4, CJK 10, the emoji 12.
Font* TableFont() {
  FontTable t;
  t.size = 10;
  t.lineHeight = 12;
  t.ascent = 10;
  for (char32_t c = 'a'; c <= 'z'; ++c) t.advances[c] = 6;
  t.advances[' '] = 4;
  t.advances['<'] = 5;
  t.advances['>'] = 5;
  t.advances['/'] = 3;
  for (char32_t c : std::u32string(U"中文字测试，。")) t.advances[c] = 10;
  t.advances[U'\U0001F600'] = 12;
  return Font::FromTable(t, "Table");
}

TextGenerationSettings Settings(Font* f, Vector2 area, HorizontalWrapMode h = HorizontalWrapMode::Wrap,
                                VerticalWrapMode v = VerticalWrapMode::Overflow) {
  TextGenerationSettings s;
  s.font = f;
  s.fontSize = 10;
  s.generationExtents = area;
  s.pivot = {0, 1};  // the area's top left is the origin
  s.horizontalOverflow = h;
  s.verticalOverflow = v;
  return s;
}

class TextTest : public velqo::test::EngineTest {};

struct LayoutCase {
  const char* name;
  std::u16string text;
  Vector2 area;
  HorizontalWrapMode h;
  VerticalWrapMode v;
  std::vector<float> x;     // cursor x per character
  std::vector<float> w;     // width per character
  std::vector<int> starts;  // line starts
  int visible;
  Rect extents;
};

TEST_F(TextTest, GeneratorTables) {
  const auto W = HorizontalWrapMode::Wrap;
  const auto O = HorizontalWrapMode::Overflow;
  const auto VO = VerticalWrapMode::Overflow;
  const auto VT = VerticalWrapMode::Truncate;
  const std::vector<LayoutCase> cases = {
      {"latin", u"ab cd", {100, 100}, W, VO, {0, 6, 12, 16, 22}, {6, 6, 4, 6, 6}, {0}, 5, {0, -12, 28, 12}},
      {"wrap at the space",
       u"ab cd",
       {20, 100},
       W,
       VO,
       {0, 6, 12, 0, 6},
       {6, 6, 4, 6, 6},
       {0, 3},
       5,
       {0, -24, 12, 24}},
      {"overflow keeps one line",
       u"ab cd",
       {20, 100},
       O,
       VO,
       {0, 6, 12, 16, 22},
       {6, 6, 4, 6, 6},
       {0},
       5,
       {0, -12, 28, 12}},
      {"cjk breaks anywhere",
       u"中文字测",
       {25, 100},
       W,
       VO,
       {0, 10, 0, 10},
       {10, 10, 10, 10},
       {0, 2},
       4,
       {0, -24, 20, 24}},
      {"a line begins with the comma",
       u"中文，字",
       {20, 100},
       W,
       VO,
       {0, 10, 0, 10},
       {10, 10, 10, 10},
       {0, 2},
       4,
       {0, -24, 20, 24}},
      {"emoji is two characters",
       u"a\U0001F600b",
       {100, 100},
       W,
       VO,
       {0, 6, 18, 18},
       {6, 12, 0, 6},
       {0},
       4,
       {0, -12, 24, 12}},
      {"mixed wraps before cjk",
       u"ab中文",
       {25, 100},
       W,
       VO,
       {0, 6, 12, 0},
       {6, 6, 10, 10},
       {0, 3},
       4,
       {0, -24, 22, 24}},
      {"line feeds",
       u"ab\ncd",
       {100, 100},
       W,
       VO,
       {0, 6, 12, 0, 6},
       {6, 6, 0, 6, 6},
       {0, 3},
       5,
       {0, -24, 12, 24}},
      {"a word longer than the line breaks inside",
       u"abcdef",
       {20, 100},
       W,
       VO,
       {0, 6, 12, 0, 6, 12},
       {6, 6, 6, 6, 6, 6},
       {0, 3},
       6,
       {0, -24, 18, 24}},
      {"narrower than a character",
       u"abc",
       {1, 100},
       W,
       VO,
       {0, 0, 0},
       {6, 6, 6},
       {0, 1, 2},
       3,
       {0, -36, 6, 36}},
      {"truncation cuts the tail",
       u"ab\ncd\nef",
       {100, 30},
       W,
       VT,
       {0, 6, 12, 0, 6, 12, 0, 6},
       {6, 6, 0, 6, 6, 0, 6, 6},
       {0, 3, 6},
       6,
       {0, -24, 12, 24}},
      {"nothing fits", u"ab", {100, 5}, W, VT, {0, 6}, {6, 6}, {0}, 0, {0, 0, 0, 0}},
      {"empty text", u"", {100, 100}, W, VO, {}, {}, {}, 0, {0, 0, 0, 0}},
      {"a closing line feed starts an empty line",
       u"a\n",
       {100, 100},
       W,
       VO,
       {0, 6},
       {6, 0},
       {0, 2},
       2,
       {0, -24, 6, 24}},
  };
  Font* f = TableFont();
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayout g;
    ASSERT_TRUE(g.Populate(c.text, Settings(f, c.area, c.h, c.v)));
    ASSERT_EQ(g.characterCount(), static_cast<int>(c.text.size()));
    for (size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_FLOAT_EQ(g.characters()[i].cursorPos.x, c.x[i]) << "x of " << i;
      EXPECT_FLOAT_EQ(g.characters()[i].charWidth, c.w[i]) << "width of " << i;
    }
    ASSERT_EQ(g.lineCount(), static_cast<int>(c.starts.size()));
    for (size_t k = 0; k < c.starts.size(); ++k) {
      EXPECT_EQ(g.lines()[k].startCharIdx, c.starts[k]) << "line " << k;
      EXPECT_EQ(g.lines()[k].height, 12);
      EXPECT_FLOAT_EQ(g.lines()[k].topY, -12.f * static_cast<float>(k));
    }
    // The cursor's y is the top of the character's line.
    for (size_t k = 0; k < c.starts.size(); ++k) {
      const size_t e = k + 1 < c.starts.size() ? static_cast<size_t>(c.starts[k + 1]) : c.text.size();
      for (size_t i = static_cast<size_t>(c.starts[k]); i < e; ++i)
        EXPECT_FLOAT_EQ(g.characters()[i].cursorPos.y, -12.f * static_cast<float>(k));
    }
    EXPECT_EQ(g.characterCountVisible(), c.visible);
    EXPECT_EQ(g.verts().size(), static_cast<size_t>(c.visible) * 4);
    EXPECT_EQ(g.rectExtents(), c.extents);
  }
}

TEST_F(TextTest, PreferredSizes) {
  Font* f = TableFont();
  struct Case {
    std::u16string text;
    float width;  // settings' width for the preferred height
    float preferredWidth, preferredHeight;
  } cases[] = {
      {u"ab cd", 20, 28, 24}, {u"ab cd\nabcdefg", 100, 42, 24}, {u"中文字测试", 25, 50, 36},
      {u"", 100, 0, 0},       {u"trailing   ", 1000, 48, 12},
  };
  for (const Case& c : cases) {
    TextLayout g;
    EXPECT_FLOAT_EQ(g.GetPreferredWidth(c.text, Settings(f, {0, 0})), c.preferredWidth);
    EXPECT_FLOAT_EQ(g.GetPreferredHeight(c.text, Settings(f, {c.width, 0})), c.preferredHeight);
  }
  // A sample text in a 1000 x 1000 area: one line, as wide as its advances.
  TextLayout g;
  ASSERT_TRUE(g.Populate(u"sample 中文",
                         Settings(f, {1000, 1000}, HorizontalWrapMode::Wrap, VerticalWrapMode::Truncate)));
  EXPECT_EQ(g.lineCount(), 1);
  EXPECT_FLOAT_EQ(g.rectExtents().width, 6 * 6 + 4 + 20);
  EXPECT_FLOAT_EQ(g.GetPreferredHeight(u"sample 中文", Settings(f, {1000, 1000})), 12);
}

TEST_F(TextTest, ScaleFactorGivesPixels) {
  Font* f = TableFont();
  TextGenerationSettings s = Settings(f, {100, 50});
  s.scaleFactor = 2;  // laid out at size 20: advances 12, line height 24
  TextLayout g;
  ASSERT_TRUE(g.Populate(u"ab", s));
  EXPECT_FLOAT_EQ(g.characters()[1].cursorPos.x, 12);
  EXPECT_EQ(g.lines()[0].height, 24);
  EXPECT_FLOAT_EQ(g.GetPreferredWidth(u"ab", s), 12);  // local units
  // The generation area in pixels around the pivot, whatever the text covers of it.
  s.pivot = {0.5f, 0.25f};
  ASSERT_TRUE(g.Populate(u"ab", s));
  EXPECT_EQ(g.generationRect(), (Rect{-100, -25, 200, 100}));
  EXPECT_FLOAT_EQ(g.rectExtents().width, 24);
}

TEST_F(TextTest, ColourTagsAndQuads) {
  Font* f = TableFont();
  TextLayout g;
  // "<color=#ff0000>" is 15 units, "</color>" 8.
  const std::u16string text = u"<color=#ff0000>a</color>b";
  ASSERT_TRUE(g.Populate(text, Settings(f, {100, 100})));
  ASSERT_EQ(g.characterCount(), 25);
  for (int i = 0; i < 25; ++i) {
    const float expectWidth = (i == 15 || i == 24) ? 6 : 0;
    EXPECT_FLOAT_EQ(g.characters()[i].charWidth, expectWidth) << i;
  }
  EXPECT_FLOAT_EQ(g.characters()[24].cursorPos.x, 6);
  EXPECT_EQ(g.verts()[15 * 4].color, (Color32{255, 0, 0, 255}));
  EXPECT_EQ(g.verts()[24 * 4].color, (Color32{255, 255, 255, 255}));
  // Markup quads are degenerate: all four corners at the cursor.
  EXPECT_EQ(g.verts()[0].position.x, g.verts()[2].position.x);
  EXPECT_EQ(g.verts()[0].position.y, g.verts()[2].position.y);

  // A quad: one box 20 x 2 wide and 20 high at its "<", raising the line to 20.
  const std::u16string quad = u"a<quad size=20 width=2/>b";
  ASSERT_TRUE(g.Populate(quad, Settings(f, {200, 100})));
  ASSERT_EQ(g.characterCount(), static_cast<int>(quad.size()));
  EXPECT_FLOAT_EQ(g.characters()[1].charWidth, 40);
  for (size_t i = 2; i + 1 < quad.size(); ++i) EXPECT_FLOAT_EQ(g.characters()[i].charWidth, 0) << i;
  EXPECT_FLOAT_EQ(g.characters()[quad.size() - 1].cursorPos.x, 46);
  EXPECT_EQ(g.lines()[0].height, 20);
  const UIVertex* q = &g.verts()[4];
  EXPECT_FLOAT_EQ(q[1].position.x - q[0].position.x, 40);
  EXPECT_FLOAT_EQ(q[0].position.y - q[3].position.y, 20);

  // Other text in angle brackets is literal; without rich text, tags are too.
  ASSERT_TRUE(g.Populate(u"<b>a", Settings(f, {200, 100})));
  EXPECT_FLOAT_EQ(g.characters()[3].cursorPos.x, 5 + 6 + 5);
  TextGenerationSettings plain = Settings(f, {500, 100});
  plain.richText = false;
  ASSERT_TRUE(g.Populate(u"<color=#ff0000>", plain));
  EXPECT_GT(g.characters()[0].charWidth, 0);
}

TEST_F(TextTest, NineAlignments) {
  Font* f = TableFont();
  // "ab" is 12 wide and 12 high in a 100 x 40 area whose top left is the origin.
  const float xs[3] = {0, 44, 88};
  const float ys[3] = {0, -14, -28};
  for (int a = 0; a < 9; ++a) {
    TextGenerationSettings s = Settings(f, {100, 40});
    s.textAnchor = static_cast<TextAnchor>(a);
    TextLayout g;
    ASSERT_TRUE(g.Populate(u"ab", s));
    EXPECT_FLOAT_EQ(g.characters()[0].cursorPos.x, xs[a % 3]) << a;
    EXPECT_FLOAT_EQ(g.characters()[0].cursorPos.y, ys[a / 3]) << a;
  }
  // A centred pivot moves the area's corner to minus half its size.
  TextGenerationSettings s = Settings(f, {100, 40});
  s.pivot = {0.5f, 0.5f};
  TextLayout g;
  ASSERT_TRUE(g.Populate(u"ab", s));
  EXPECT_FLOAT_EQ(g.characters()[0].cursorPos.x, -50);
  EXPECT_FLOAT_EQ(g.characters()[0].cursorPos.y, 20);
}

TEST_F(TextTest, DejaVuFace) {
  Font* f = Font::Default();
  ASSERT_NE(f, nullptr);
  CharacterInfo a, v, missing;
  ASSERT_TRUE(f->GetCharacterInfo('A', a, 33));
  ASSERT_TRUE(f->GetCharacterInfo('V', v, 33));
  EXPECT_GT(a.advance, 10);
  EXPECT_FALSE(f->GetCharacterInfo(U'中', missing, 33));
  EXPECT_EQ(missing.advance, 0);
  EXPECT_GT(f->lineHeight(33), 33);
  EXPECT_GT(f->ascent(33), 0);
  EXPECT_LT(f->descent(33), 0);

  int notices = 0;
  Font* named = nullptr;
  Font::textureRebuilt().AddListener([&](Font* x) {
    ++notices;
    named = x;
  });
  f->RequestCharactersInTexture(u"xyz", 41);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(named, f);
  f->RequestCharactersInTexture(u"zyx", 41);  // prepared already
  EXPECT_EQ(notices, 1);
  f->RequestCharactersInTexture(u"中", 41);  // the face lacks it: nothing added
  EXPECT_EQ(notices, 1);
  f->RequestCharactersInTexture(u"x", 42);  // another size
  EXPECT_EQ(notices, 2);
  f->RequestCharactersInTexture(u"x", 41, FontStyle::Bold);  // another style
  EXPECT_EQ(notices, 3);

  // Fonts by name: the family name and the names given.
  EXPECT_EQ(Font::ByName("dejavu sans"), f);
  Font* t = TableFont();
  t->set_fontNames({"Table", "CJK Fallback"});
  EXPECT_EQ(Font::ByName("CJK Fallback"), t);
  EXPECT_EQ(Font::ByName("Nothing"), nullptr);

  // CalcTextLength sums the advances at the element's size and style; a lacking character is 0.
  SceneObject* o = SceneObject::Create("Label");
  o->AddComponent<UIRect>();
  UIText* text = o->AddComponent<UIText>();
  text->set_fontSize(33);
  EXPECT_EQ(CUtils::CalcTextLength("AV中", text), static_cast<float>(a.advance + v.advance));
  text->set_fontStyle(FontStyle::Bold);
  CharacterInfo boldA;
  ASSERT_TRUE(f->GetCharacterInfo('A', boldA, 33, FontStyle::Bold));
  EXPECT_EQ(CUtils::CalcTextLength("A", text), static_cast<float>(boldA.advance));
  text->set_font(t);
  text->set_fontSize(10);
  text->set_fontStyle(FontStyle::Normal);
  EXPECT_EQ(CUtils::CalcTextLength("ab \xF0\x9F\x98\x80Ж", text), 6 + 6 + 4 + 12.f);
  EXPECT_EQ(CUtils::CalcTextLength("ab", nullptr), 0.f);
}

// Counts the vertices each effect sees, in order.
struct SeenEffect : UIMeshEffect {
  std::vector<int>* seen = nullptr;
  void ModifyMesh(VertexHelper& vh) override {
    if (seen) seen->push_back(vh.currentVertCount());
  }
};

class TextElementTest : public TextTest {
 protected:
  UIText* MakeText(const std::u16string& s) {
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<UICanvas>();
    SceneObject* o = SceneObject::Create("Text", root->transform());
    UIRect* r = o->AddComponent<UIRect>();
    r->set_sizeDelta({100, 40});
    UIText* t = o->AddComponent<UIText>();
    t->set_font(font);
    t->set_fontSize(10);
    t->set_text(s);
    return t;
  }
  Font* font = TableFont();
};

TEST_F(TextElementTest, RebuildGivesFourVerticesPerCharacterThenEffectsInOrder) {
  UIText* t = MakeText(u"ab c");
  std::vector<int> seen;
  SceneObject* o = t->sceneObject();
  SeenEffect* first = o->AddComponent<SeenEffect>();
  first->seen = &seen;
  o->AddComponent<UIShadow>();
  SeenEffect* after = o->AddComponent<SeenEffect>();
  after->seen = &seen;
  Step();
  // Four vertices per character before the shadow; the shadow doubles the stream of six each.
  EXPECT_EQ(seen, (std::vector<int>{16, 48}));
  EXPECT_EQ(t->mesh().size(), 48u);
  // Local units: the canvas of an overlay at scale 1, the rect's left edge at -50.
  o->GetComponent<UIShadow>()->set_enabled(false);
  first->set_enabled(false);
  after->set_enabled(false);
  Step();
  ASSERT_EQ(t->mesh().size(), 24u);
  EXPECT_FLOAT_EQ(t->mesh()[0].position.x, -50);
  EXPECT_FLOAT_EQ(t->mesh()[0].position.y, 20);
  EXPECT_FLOAT_EQ(t->preferredWidth(), 22);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 12);
  EXPECT_FLOAT_EQ(t->pixelsPerUnit(), 1);
}

TEST_F(TextElementTest, NoticeRules) {
  UIText* t = MakeText(u"ab");
  int layoutDirty = 0;
  const ListenerId id = t->RegisterDirtyLayoutCallback([&] { ++layoutDirty; });
  Step();
  const int builds = t->geometryBuilds();
  Step();
  EXPECT_EQ(t->geometryBuilds(), builds);  // its own preparation marks nothing

  t->set_text(u"cd");
  EXPECT_EQ(layoutDirty, 1);
  t->set_text(u"cd");  // the same text does nothing
  EXPECT_EQ(layoutDirty, 1);
  Step();
  EXPECT_EQ(t->geometryBuilds(), builds + 1);

  // Another user of the font prepares new characters: this text regenerates, once.
  font->RequestCharactersInTexture(u"xyz", 10);
  Step();
  EXPECT_EQ(t->geometryBuilds(), builds + 2);
  font->RequestCharactersInTexture(u"xyz", 10);
  Step();
  EXPECT_EQ(t->geometryBuilds(), builds + 2);

  // A disabled text does not listen; an unregistered callback hears nothing.
  t->UnregisterDirtyLayoutCallback(id);
  t->set_fontSize(11);
  EXPECT_EQ(layoutDirty, 1);
  Step();
  t->set_enabled(false);
  font->RequestCharactersInTexture(u"q", 11);
  EXPECT_FALSE(t->verticesDirty());
  t->set_enabled(true);
  Step();
  font->RequestCharactersInTexture(u"w", 11);
  EXPECT_TRUE(t->verticesDirty());
}

}  // namespace
