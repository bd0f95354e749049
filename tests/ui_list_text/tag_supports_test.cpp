// The picture, link and countdown tags on a tagged text, frame-stepped with a table font; links hit
// through injected pointer input and an orthographic camera.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/text_layout.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "engine/platform/camera.h"
#include "engine/platform/folders.h"
#include "engine/platform/input.h"
#include "engine/platform/wall_clock.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui_list_text/tag_supports.h"

using namespace engine;
using namespace VelqoUI;
namespace fs = std::filesystem;

namespace {

// Size 10, line height 12: letters 6, space 4, digits 6, ":" 3.
Font* TableFont() {
  FontTable t;
  t.size = 10;
  t.lineHeight = 12;
  t.ascent = 10;
  // Round advances make positions easy to work out by hand: at size 10 "ab" ends at 12 and "go "
  // at 16.
  for (char32_t c = 'a'; c <= 'z'; ++c) t.advances[c] = 6;
  for (char32_t c = 'A'; c <= 'Z'; ++c) t.advances[c] = 6;
  for (char32_t c = '0'; c <= '9'; ++c) t.advances[c] = 6;
  t.advances[' '] = 4;
  t.advances[':'] = 3;
  return Font::FromTable(t, "SupportTable");
}

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// A PNG of w x h pixels in the built-in resources under the path (without ".png").
void WriteSprite(const std::string& path, int w, int h) {
  Image picture;
  picture.width = w;
  picture.height = h;
  picture.format = TextureFormat::RGBA32;
  // Four bytes for each pixel, all of one value: the tests look at the picture's size and not at
  // its colours.
  picture.pixels.assign(static_cast<size_t>(w * h * 4), 200);
  const fs::path file = Folders::Get().builtinResources / (path + ".png");
  // Paths such as "icons/gold" name a subfolder that may not exist yet.
  fs::create_directories(file.parent_path());
  const std::vector<uint8_t> bytes = image_codec::EncodePNG(picture);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a tag loads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fixture for the tag supports. A test makes a host, adds the support components, sets the tagged
// text and then steps a frame; only after that step are the shown text and the placed children
// looked at.
class TagSupportTest : public velqo::test::EngineTest {
 protected:
  // The parts of one label. The pointers do not own anything, so a host must not be used after its
  // object is destroyed.
  struct Host {
    SceneObject* object;
    UIRect* rect;
    UIText* text;
    CustomTagText* tags;
  };

  // A canvas in front of an orthographic camera, scaled by scale.
  SceneObject* MakeCanvas(float scale) {
    // One camera serves every canvas of a test, so Screen can use it for any host.
    if (!camera) {
      SceneObject* cam = SceneObject::Create("cam");
      cam->transform()->set_position({0, 0, -10});
      camera = cam->AddComponent<Camera>();
      camera->set_orthographic(true);
    }
    SceneObject* root = SceneObject::Create("Canvas");
    UICanvas* canvas = root->AddComponent<UICanvas>();
    canvas->set_renderMode(RenderMode::ScreenSpaceCamera);
    canvas->set_worldCamera(camera);
    canvas->set_planeDistance(5);
    root->AddComponent<UICanvasScaler>()->scaleFactor = scale;
    // Called once mode, camera, distance and scale are set, so that the placement takes all of
    // them in.
    canvas->UpdatePlacement();
    return root;
  }

  // A text element width x 100 with its top left as origin, on such a canvas.
  Host Make(float scale = 1, float width = 200, Font* f = nullptr) {
    SceneObject* o = SceneObject::Create("Label", MakeCanvas(scale)->transform());
    UIRect* r = o->AddComponent<UIRect>();
    r->set_sizeDelta({width, 100});
    // With the pivot at the top left, local x runs right from 0 and y runs down into negative
    // numbers. At size 10 the first line covers 0 to -12, which is why taps on it use y = -6.
    r->set_pivot({0, 1});
    UIText* t = o->AddComponent<UIText>();
    // Without a font argument the label gets the table font, on whose widths the expected
    // positions rest.
    t->set_font(f ? f : font);
    t->set_fontSize(10);
    CustomTagText* c = o->AddComponent<CustomTagText>();
    return {o, r, t, c};
  }

  // The screen point of a local point of the host's rect.
  Vector2 Screen(const Host& h, Vector2 local) {
    // Goes through world space, so the canvas scale is included and tests can state their points
    // in local units.
    const Vector3 s =
        camera->WorldToScreenPoint(h.object->transform()->TransformPoint({local.x, local.y, 0}));
    return {s.x, s.y};
  }
  void Press(Vector2 p) {
    // The pointer is moved before the button changes, and the frame stepped after it lets the
    // event system see both together.
    Input::Get().MovePointer(p);
    Input::Get().PressButton(PointerButton::Primary);
    Step();
  }
  void Release(Vector2 p) {
    Input::Get().MovePointer(p);
    Input::Get().ReleaseButton(PointerButton::Primary);
    Step();
  }

  static std::vector<SceneObject*> Children(const Host& h, const std::string& name) {
    std::vector<SceneObject*> out;
    // Objects marked for destruction are left out, because after a relayout the old ones may still
    // hang under the host. The result keeps the order of the hierarchy.
    for (Transform* c : h.object->transform()->children())
      if (c->sceneObject()->name() == name && !c->sceneObject()->dying()) out.push_back(c->sceneObject());
    return out;
  }

  Font* font = TableFont();
  // Stays null until the first MakeCanvas call, so Screen needs a host made before it.
  Camera* camera = nullptr;
};

TEST_F(TagSupportTest, PlaceholderNumbers) {
  struct Case {
    // Height comes first, in the order in which Placeholder takes them.
    float height, width;
    const char* text;
  };
  // size is the height and width the ratio of width to height: 42 / 12 gives 3.5. A zero height
  // counts as 1, so {0, 5} gives a ratio of 5. Numbers keep seven significant digits, turning
  // 1234567.8 into 1234568, and very small ones go to exponent form, as 0.0002 / 20 does.
  const Case cases[] = {
      {3, 4, "<quad size=3 width=1.333333/>"},      {0, 5, "<quad size=1 width=5/>"},
      {40, 40, "<quad size=40 width=1/>"},          {12, 42, "<quad size=12 width=3.5/>"},
      {0.1f, 0.1f, "<quad size=0.1 width=1/>"},     {1234567.8f, 1234567.8f, "<quad size=1234568 width=1/>"},
      {20, 0.0002f, "<quad size=20 width=1E-05/>"},
  };
  for (const Case& c : cases) {
    TagInfo tag;
    EXPECT_EQ(U8(TagSupportBase::Placeholder(tag, c.height, c.width)), c.text) << c.height << " " << c.width;
    // Making the placeholder also marks the tag as a quad.
    EXPECT_TRUE(tag.quad);
  }
}

TEST_F(TagSupportTest, PicturesArePlacedOnSquarePlaceholders) {
  WriteSprite("icons/gold", 4, 2);  // twice as wide as high
  WriteSprite("a/b", 2, 2);
  Host h = Make();
  auto* images = h.object->AddComponent<TagImageSupport>();
  // The slash of a path is written as %2F, because a plain "/" would end the tag's value.
  h.tags->SetText(u"ab<Image=icons%2Fgold height=40/>c<Image=a%2Fb/>");
  Step();
  // The space kept in the line is square whatever the sprite's shape. The second tag has no height
  // and takes the line height, 12.
  EXPECT_EQ(U8(h.text->text()), "ab<quad size=40 width=1/>c<quad size=12 width=1/>");
  ASSERT_EQ(images->_imageList.size(), 2u);
  std::vector<SceneObject*> placed = Children(h, "Image");
  ASSERT_EQ(placed.size(), 2u);
  struct Want {
    // The picture itself keeps its sprite's proportions: a 4 x 2 sprite at height 40 is 80 wide,
    // twice its placeholder.
    Vector2 size;
    Vector3 position;
  };
  // After "ab" (12); the second after the 40-wide placeholder and "c" (12 + 40 + 6).
  const Want want[] = {{{80, 40}, {12, 0, 0}}, {{12, 12}, {58, 0, 0}}};
  for (size_t i = 0; i < 2; ++i) {
    SceneObject* o = placed[i];
    UIRect* r = o->GetComponent<UIRect>();
    UIImage* img = o->GetComponent<UIImage>();
    ASSERT_TRUE(r && img);
    EXPECT_EQ(r->pivot(), (Vector2{0, 0}));
    EXPECT_EQ(r->sizeDelta(), want[i].size) << i;
    EXPECT_EQ(o->transform()->localPosition(), want[i].position) << i;
    EXPECT_EQ(o->transform()->localScale(), (Vector3{1, 1, 1}));
    // A picture must not catch pointer input meant for what lies under it.
    EXPECT_FALSE(img->raycastTarget());
    ASSERT_TRUE(img->sprite());
  }
  EXPECT_EQ(placed[0]->GetComponent<UIImage>()->sprite()->rect().width, 4);

  // A relayout destroys the pictures and places them anew.
  h.rect->set_sizeDelta({300, 100});
  Step();
  std::vector<SceneObject*> again = Children(h, "Image");
  ASSERT_EQ(again.size(), 2u);
  // A different address shows that the picture was made again and not just moved.
  EXPECT_NE(again[0], placed[0]);
  // Still two entries: the list is rebuilt with the layout and does not grow with each one.
  EXPECT_EQ(images->_imageList.size(), 2u);
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Warning), 0u);
}

TEST_F(TagSupportTest, PictureSourcesAndMissingValues) {
  // Both "a" and "a/b" exist, so loading the wrong one would not pass as a missing sprite.
  WriteSprite("a", 2, 2);
  WriteSprite("a/b", 2, 2);
  Host h = Make();
  auto* images = h.object->AddComponent<TagImageSupport>();
  // A literal "/" ends the value: this loads "a", not "a/b"; a missing sprite is left out quietly.
  h.tags->SetText(u"<Image=a/b/> <Image=missing/>");
  Step();
  ASSERT_EQ(images->_imageList.size(), 1u);
  EXPECT_EQ(images->_imageList.begin()->first->tagValue, u"a");
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Warning), 0u);

  // The component's own picker wins over the global loader; a path leaving the built-in folder
  // loads nothing.
  std::vector<std::string> asked;
  // At 6 x 2 the sprite is three times as wide as high, so the tag's height of 10 must give a
  // picture of 30 x 10.
  Sprite* own = Sprite::Create(Ref<Texture2D>(AssetStore::Get().Adopt(std::make_unique<Texture2D>(6, 2))),
                               {0, 0, 6, 2}, {0.5f, 0.5f});
  images->spritePicker = [&](const std::u16string& path) -> Sprite* {
    asked.push_back(U8(path));
    return path == u"mine" ? own : TagImageSupport::globalDefaultLoader(path);
  };
  h.tags->SetText(u"<Image=mine height=10/><Image=..%2F..%2Fetc%2Fpasswd/>");
  Step();
  // The picker is asked once for each tag, in text order, and gets the path already unescaped.
  EXPECT_EQ(asked, (std::vector<std::string>{"mine", "../../etc/passwd"}));
  ASSERT_EQ(images->_imageList.size(), 1u);
  UIImage* placed = images->_imageList.begin()->second.get();
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->sprite(), own);
  EXPECT_EQ(placed->rectTransform()->sizeDelta(), (Vector2{30, 10}));

  // A picture without a value.
  log.Clear();
  h.tags->SetText(u"<Image/>");
  Step();
  // The picture placed by the previous text is gone from the list as well.
  EXPECT_TRUE(images->_imageList.empty());
  EXPECT_TRUE(log.Contains(LogType::Warning, "source needed for <image>"));
}

TEST_F(TagSupportTest, LinksShowTheirTextOnceAndHitOnItsCharacters) {
  // The same local points must hit the same letters at both scales, so a hit test that forgets the
  // canvas scale fails in the second pass.
  for (float scale : {1.f, 2.f}) {
    SCOPED_TRACE(scale);
    Host h = Make(scale);
    auto* links = h.object->AddComponent<TagLinkSupport>();
    std::vector<std::string> seen;
    links->onClick.AddListener([&](const TagLinkSupport::HyperClickEventData& d) {
      seen.push_back(U8(d.linkInfo()->url) + ":" + std::string(1, static_cast<char>(d.charValue())));
    });
    h.tags->SetText(u"go <Link=url>Text</Link> end");
    Step();
    ASSERT_EQ(U8(h.text->text()), "go Text end");
    ASSERT_EQ(links->_linkTags.size(), 1u);
    EXPECT_EQ(links->_linkTags[0]->startIndex, 3);
    // endIndex is one past the last character: "Text" covers 3 to 6 of "go Text end".
    EXPECT_EQ(links->_linkTags[0]->endIndex, 7);
    // Character boxes in local units: "go " is 16 wide, then 6 per letter; the line is 12 high.
    struct Tap {
      float x;
      const char* hit;
    };
    // The letters start at 16 and are 6 wide: T covers 16 to 22, e to 28, x to 34 and t to 40. 14
    // falls on the space before the link and 41 just after it.
    const Tap taps[] = {{14, nullptr}, {17, "url:T"}, {25, "url:e"}, {31, "url:x"},
                        {39, "url:t"}, {41, nullptr}, {50, nullptr}};
    for (const Tap& t : taps) {
      seen.clear();
      const Vector2 p = Screen(h, {t.x, -6});
      Press(p);
      Release(p);
      EXPECT_EQ(seen, t.hit ? std::vector<std::string>{t.hit} : std::vector<std::string>{}) << t.x;
    }
    // Below the line: no hit.
    seen.clear();
    Press(Screen(h, {20, -14}));
    Release(Screen(h, {20, -14}));
    EXPECT_TRUE(seen.empty());
    // Destroys the whole canvas, the label's parent, so that the next pass does not have an old
    // label under the same pointer. The step lets this happen while seen, which the listener
    // refers to, still exists.
    Destroy(h.object->transform()->parent()->sceneObject());
    Step();
  }
}

TEST_F(TagSupportTest, WrappedAndSelfClosingLinks) {
  Host h = Make(1, 40);
  auto* links = h.object->AddComponent<TagLinkSupport>();
  std::vector<std::string> seen;
  links->onClick.AddListener([&](const TagLinkSupport::HyperClickEventData& d) {
    seen.push_back(U8(d.linkInfo()->url) + ":" + std::string(1, static_cast<char>(d.charValue())));
  });
  // "aaaa " is 28 wide, "bbbb" does not fit beside it in 40: the link covers two lines.
  h.tags->SetText(u"<Link=u>aaaa bbbb</Link> <Link=url/>");
  Step();
  // A self-closing link has no content and shows its value instead.
  EXPECT_EQ(U8(h.text->text()), "aaaa bbbb url");
  // "bbbb" and its space take 28 of the 40, so "url" with its 18 goes to a third line.
  ASSERT_EQ(h.text->cachedTextGenerator().lineCount(), 3);
  for (Vector2 local : {Vector2{3, -6}, Vector2{9, -18}}) {
    Press(Screen(h, local));
    Release(Screen(h, local));
  }
  // "url" stands on the third line.
  Press(Screen(h, {8, -30}));
  Release(Screen(h, {8, -30}));
  EXPECT_EQ(seen, (std::vector<std::string>{"u:a", "u:b", "url:r"}));
}

TEST_F(TagSupportTest, PressAndReleaseOnDifferentLinksAndAcrossARelayout) {
  Host h = Make();
  auto* links = h.object->AddComponent<TagLinkSupport>();
  std::vector<std::string> seen;
  auto note = [&](const char* kind) {
    // kind is copied because it is a parameter of note and gone when the event fires; seen
    // outlives the listeners and is taken by reference.
    return [&seen, kind](const TagLinkSupport::HyperClickEventData& d) {
      seen.push_back(std::string(kind) + " " + U8(d.linkInfo()->url));
    };
  };
  links->onDown.AddListener(note("down"));
  links->onUp.AddListener(note("up"));
  links->onClick.AddListener(note("click"));
  h.tags->SetText(u"<Link=a>aaa</Link> <Link=b>bbb</Link>");
  Step();
  // "aaa" ends at 18 and the space at 22, so x = 30 lies on the middle "b" of the second link.
  const Vector2 onA = Screen(h, {3, -6}), onB = Screen(h, {30, -6});
  Press(onA);
  Release(onB);
  // Down goes to the link under the press and up to the one under the release. A click needs both
  // to be the same link, so none is sent.
  EXPECT_EQ(seen, (std::vector<std::string>{"down a", "up b"}));

  // A relayout between down and click: the pressed link is no longer listed.
  seen.clear();
  Press(onA);
  // The label grows to the right from its top left pivot, so onA still lies on the first link. Its
  // up event arrives, but from a newly made link, which does not match the one pressed.
  h.rect->set_sizeDelta({210, 100});
  Step();
  Release(onA);
  EXPECT_EQ(seen, (std::vector<std::string>{"down a", "up a"}));

  seen.clear();
  Press(onA);
  Release(onA);
  // On one link the click comes last, after up.
  EXPECT_EQ(seen, (std::vector<std::string>{"down a", "up a", "click a"}));
  EXPECT_EQ(links->_pressedLink, nullptr);
}

TEST_F(TagSupportTest, CountdownsOnTheirPlaceholders) {
  const int64_t now = 1700000000;
  // The wall clock is pinned, so the time left depends on the tag alone.
  WallClock::Get().Set(WallClock::Utc{std::chrono::seconds(now)});
  Host h = Make();
  h.text->set_fontSize(12);
  auto* counts = h.object->AddComponent<TagTimeCountSupport>();
  const std::string later = std::to_string(now + 90);
  h.tags->SetText(Utf8ToUtf16("<TimeCount=" + later + " fontSize=20/> x<TimeCount=100/>"));
  Step();
  // The placeholders measure "00:00:00" under the host's settings.
  const TextGenerationSettings s = h.text->GetGenerationSettings({1000, 1000});
  TextLayout probe;
  // The 1000 x 1000 extents are wide enough for the sample text not to wrap.
  const float w = probe.GetPreferredWidth(u"00:00:00", s), hh = probe.GetPreferredHeight(u"00:00:00", s);
  // The advances scale with the font size and are rounded: 7.2 becomes 7 and 3.6 becomes 4, so six
  // digits and two colons make 42 + 8.
  EXPECT_EQ(w, 50);  // at size 12: digits 7, colons 4
  TagInfo sample;
  const std::string quad = U8(TagSupportBase::Placeholder(sample, hh, w));
  // Both placeholders are the same: fontSize=20 on the first tag changes its counter but not the
  // space kept for it.
  EXPECT_EQ(U8(h.text->text()), quad + " x" + quad);
  ASSERT_EQ(counts->_timeCounterMap.size(), 2u);
  std::vector<UITimeCounter*> counters;
  // Collected from the hierarchy, so that index 0 stands for the first tag in the text.
  for (SceneObject* o : Children(h, "TimeCount")) counters.push_back(o->GetComponent<UITimeCounter>());
  ASSERT_EQ(counters.size(), 2u);

  // The first: 90 s to go from the wall clock; its own font size, the host's font, lower left.
  UIText* first = counters[0]->GetComponent<UIText>();
  // The target less the wall clock. A float near 1.7 billion moves in steps of 128, so 90 can only
  // come out if the subtraction is done before narrowing.
  EXPECT_FLOAT_EQ(counters[0]->totalTime(), 90);
  EXPECT_EQ(U8(first->text()), "00:01:30");
  EXPECT_EQ(first->fontSize(), 20);
  EXPECT_EQ(first->font(), font);
  EXPECT_EQ(first->alignment(), TextAnchor::LowerLeft);
  EXPECT_TRUE(counters[0]->running());
  UIRect* r = counters[0]->GetComponent<UIRect>();
  EXPECT_EQ(r->pivot(), (Vector2{0, 0}));
  EXPECT_EQ(counters[0]->transform()->localPosition(), (Vector3{0, 0, 0}));
  {
    TextLayout own;
    const TextGenerationSettings fs = first->GetGenerationSettings({1000, 1000});
    // The counter's rect is measured with its own settings at size 20, so it is larger than its
    // placeholder.
    EXPECT_EQ(r->sizeDelta(),
              (Vector2{own.GetPreferredWidth(u"00:00:00", fs), own.GetPreferredHeight(u"00:00:00", fs)}));
  }

  // The second is past: zero at once, completion in the next frame, once.
  UIText* second = counters[1]->GetComponent<UIText>();
  EXPECT_EQ(second->fontSize(), 12);
  EXPECT_EQ(U8(second->text()), "00:00:00");
  int completed = 0;
  // Added after the frame that placed the counter; the listener is reached only because completion
  // waits for the next frame.
  counters[1]->onCompleted().AddListener([&] { ++completed; });
  Step();
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(counters[1]->running());
  Frames(3);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);

  // A relayout restarts the countdowns from their tags' targets.
  h.rect->set_sizeDelta({300, 100});
  Step();
  std::vector<SceneObject*> again = Children(h, "TimeCount");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[0]->GetComponent<UITimeCounter>(), counters[0]);
}

TEST_F(TagSupportTest, BadCountdownTagsAreReportedAndTheOthersPlaced) {
  WallClock::Get().Set(WallClock::Utc{std::chrono::seconds(1000)});
  Host h = Make();
  auto* counts = h.object->AddComponent<TagTimeCountSupport>();
  // Four tags for three kinds of failure: no value gives a warning, while a target or font size
  // that is not a number gives an exception each. The last tag is good and comes after the bad
  // ones, so it shows that one failure does not stop the rest.
  h.tags->SetText(u"<TimeCount/><TimeCount=soon/><TimeCount=1060 fontSize=big/><TimeCount=1060/>");
  Step();
  EXPECT_TRUE(log.Contains(LogType::Warning, "targetTime needed for <TimeCount>"));
  EXPECT_EQ(log.Count(LogType::Exception), 2u);
  EXPECT_TRUE(log.Contains(LogType::Exception, "targetTime is not a number: 'soon'"));
  EXPECT_TRUE(log.Contains(LogType::Exception, "fontSize is not a whole number: 'big'"));
  ASSERT_EQ(counts->_timeCounterMap.size(), 1u);
  // Counted in the hierarchy too: the tag with the bad font size must not leave a half-made
  // counter behind.
  EXPECT_EQ(Children(h, "TimeCount").size(), 1u);
  // 1060 less the clock's 1000 leaves 60 seconds.
  EXPECT_EQ(U8(counts->_timeCounterMap.begin()->second->GetComponent<UIText>()->text()), "00:01:00");
}

// On a real face the placeholders take the generator's own measures of "l" and "00:00:00".
TEST_F(TagSupportTest, DejaVuMeasuresSetThePlaceholders) {
  // At 400 wide both placeholders have ample room beside each other.
  Host h = Make(1, 400, Font::Default());
  h.text->set_fontSize(18);
  h.object->AddComponent<TagImageSupport>();
  h.object->AddComponent<TagTimeCountSupport>();
  h.tags->SetText(u"<Image=x/><TimeCount=0/>");
  Step();
  const TextGenerationSettings s = h.text->GetGenerationSettings({1000, 1000});
  TextLayout probe;
  const float line = probe.GetPreferredHeight(u"l", s);
  const float tw = probe.GetPreferredWidth(u"00:00:00", s), th = probe.GetPreferredHeight(u"00:00:00", s);
  // A zero height would be replaced by 1 in the placeholder, and equal width and height would hide
  // the two being swapped; these checks rule out both.
  ASSERT_GT(line, 0);
  ASSERT_GT(tw, th);
  // Each call gets its own tag, since Placeholder marks the one it is given.
  TagInfo a, b;
  // No sprite is written for "x" in this test; the space for the picture is expected all the same.
  EXPECT_EQ(U8(h.text->text()),
            U8(TagSupportBase::Placeholder(a, line, line)) + U8(TagSupportBase::Placeholder(b, th, tw)));
}

// Placed from a template: a link's authored click event calls a method; a countdown counts from
// its stored fields.
TEST_F(TagSupportTest, SupportsFromATemplate) {
  // The click event refers to the text component by its id "tags" and calls SetText with
  // "clicked". The counter's text comes from baseString, with the time put in place of {0}.
  auto t = Template::Parse(R"({
    "name": "Root", "components": [{"type": "UIRect"}], "children": [
      {"name": "Label", "components": [
        {"type": "UIRect", "fields": {"sizeDelta": [200, 100], "pivot": [0, 1]}},
        {"type": "UIText"},
        {"type": "CustomTagText", "id": "tags", "fields": {"_text": "<Link=go>Go</Link>"}},
        {"type": "TagLinkSupport", "fields": {"onClick": [
          {"target": {"ref": "tags"}, "method": "SetText", "args": [{"text": "clicked"}]}]}}]},
      {"name": "Counter", "components": [
        {"type": "UIRect", "fields": {"anchoredPosition": [0, 300]}}, {"type": "UIText"},
        {"type": "UITimeCounter", "fields": {"baseString": "T-{0}", "_totalTime": 3725, "_format": 3}}]}]
  })",
                           "supports");
  ASSERT_TRUE(t);
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  SceneObject* copy = Instantiate(*t);
  // The copy has to hang under a canvas with the camera before taps can reach the link.
  copy->transform()->SetParent(MakeCanvas(1)->transform(), false);
  SceneObject* label = copy->transform()->GetChild(0)->sceneObject();
  // The template names no font, so the label gets the table font here.
  label->GetComponent<UIText>()->set_font(font);
  Step();
  EXPECT_EQ(U8(label->GetComponent<UIText>()->text()), "Go");
  // Puts the instantiated label into a Host so that Screen works on it as on the labels from Make.
  Host l{label, label->GetComponent<UIRect>(), label->GetComponent<UIText>(),
         label->GetComponent<CustomTagText>()};
  auto* links = label->GetComponent<TagLinkSupport>();
  ASSERT_TRUE(links);
  EXPECT_EQ(links->onClick.persistentCallCount(), 1u);
  Press(Screen(l, {3, -6}));
  Release(Screen(l, {3, -6}));
  // The click only sets the new tagged text; one more frame brings it to the shown text.
  Step();
  EXPECT_EQ(U8(label->GetComponent<UIText>()->text()), "clicked");

  SceneObject* counter = copy->transform()->GetChild(1)->sceneObject();
  // Nothing in the test starts the counter: its stored fields are enough.
  EXPECT_TRUE(counter->GetComponent<UITimeCounter>()->running());
  // 3725 seconds are 62 minutes and 5 seconds. Only the minutes are compared, as the frames
  // stepped so far may already have taken something off the seconds.
  EXPECT_EQ(U8(counter->GetComponent<UIText>()->text()).substr(0, 5), "T-62:");
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);
}

}  // namespace
