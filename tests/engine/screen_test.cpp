/*
 * The tests check what the engine draws and measures: frame buffer contents and their PNG and JPEG
 * encodings, the mapping between world and screen, GUI labels and font metrics. Pixel tests write
 * to the shared Screen and read it back as tightly packed RGB rows, starting at the bottom. Camera
 * tests choose a screen size and an orthographic size that make the expected numbers easy to work
 * out by hand. The label test needs a Step() before each look, since labels are gathered while a
 * frame runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/scene_object.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "engine/platform/app.h"
#include "engine/platform/camera.h"
#include "engine/platform/gui.h"
#include "engine/platform/screen.h"
#include "support/engine_fixture.h"

using engine::Color;
using engine::Image;
using engine::Screen;
using engine::Vector3;

namespace {

class ScreenTest : public velqo::test::EngineTest {
 protected:
  // The pixel tests compute byte offsets from this 40 by 30 size. Tests that need another size set
  // it themselves.
  void SetUp() override { engine::Application::Get().SetScreenSize(40, 30); }
};

// Compares each component with a tolerance, since transforms accumulate float rounding; a round
// trip through a rotated camera needs a larger eps.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(ScreenTest, FrameBufferReadsBackAsRgb24FromTheLowerLeftCorner) {
  Screen& s = Screen::Get();
  EXPECT_EQ(s.width(), 40);
  EXPECT_EQ(s.height(), 30);
  s.Fill({0, 0, 1, 1});
  s.FillRect(0, 0, 10, 5, {1, 0, 0, 1});
  // Asks for x 35 to 54 and y 25 to 44, but just x 35 to 39 and y 25 to 29 are on the screen, so
  // (39, 29) is green.
  s.FillRect(35, 25, 20, 20, {0, 1, 0, 1});  // clipped at the top right
  Image img = s.ReadPixels(0, 0, 40, 30);
  EXPECT_EQ(img.format, engine::TextureFormat::RGB24);
  // Rows have no padding: 40 * 30 * 3 = 3600 bytes, which the offset in px relies on.
  ASSERT_EQ(img.pixels.size(), 40u * 30 * 3);
  auto px = [&](int x, int y) {
    const uint8_t* p = &img.pixels[(y * 40 + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(9, 4), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(10, 4), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(px(39, 29), (std::array<int, 3>{0, 255, 0}));
  // Outside the screen reads black.
  Image edge = s.ReadPixels(38, 28, 4, 4);
  // The read starts at (38, 28), so its pixel (3, 3) would be screen pixel (41, 31), outside,
  // while its pixel (0, 0) lies in the green corner. The + 1 picks the green channel.
  EXPECT_EQ(edge.pixels[(3 * 4 + 3) * 3 + 1], 0);
  EXPECT_EQ(edge.pixels[(0 * 4 + 0) * 3 + 1], 255);
  // A new screen size starts black.
  engine::Application::Get().SetScreenSize(8, 8);
  EXPECT_EQ(s.GetPixel(0, 0), Color::black());
}

TEST_F(ScreenTest, CapturesEncodeToPngLosslesslyAndToJpegByQuality) {
  Screen& s = Screen::Get();
  // Red grows with x and green with y, which gives corners that are easy to predict after JPEG.
  // Blue jumps between seven levels from pixel to pixel, for instance 0 at (0, 0) and 0.5 at (1,
  // 0), fine detail that costs bytes at high quality.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) s.SetPixel(x, y, {x / 39.f, y / 29.f, ((x * 31 + y * 17) % 7) / 6.f, 1});
  engine::Texture2D tex(40, 30, engine::TextureFormat::RGB24);
  tex.ReadPixels({0, 0, 40, 30}, 0, 0);
  EXPECT_EQ(tex.image().pixels, s.ReadPixels(0, 0, 40, 30).pixels);

  auto png = tex.EncodeToPNG();
  ASSERT_TRUE(engine::image_codec::IsPNG(png.data(), png.size()));
  auto back = engine::image_codec::Decode(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, tex.image().pixels);

  auto low = tex.EncodeToJPG(5), high = tex.EncodeToJPG(95);
  ASSERT_TRUE(engine::image_codec::IsJPEG(high.data(), high.size()));
  EXPECT_LT(low.size(), high.size());
  auto jpg = engine::image_codec::Decode(high);
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->width, 40);
  EXPECT_EQ(jpg->height, 30);
  // Lossy, but the gradient survives: the lower left is dark red-free, the upper right red-green.
  EXPECT_LT(jpg->pixels[0], 40);
  // Offset of the last pixel, the upper right one, where red and green were both 255; the bound
  // leaves 40 levels for compression loss.
  EXPECT_GT(jpg->pixels[(29 * 40 + 39) * 3], 215);
  EXPECT_GT(jpg->pixels[(29 * 40 + 39) * 3 + 1], 215);
  // Garbage and truncated data do not decode.
  EXPECT_FALSE(engine::image_codec::Decode(std::vector<uint8_t>(high.begin(), high.begin() + 40)));
  // Forty bytes cover the PNG signature and the whole header chunk, 33 bytes together, so decoding
  // has to fail on the missing image data and not on the header.
  EXPECT_FALSE(engine::image_codec::Decode(std::vector<uint8_t>(png.begin(), png.begin() + 40)));
  EXPECT_FALSE(engine::image_codec::Decode(std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ScreenTest, OrthographicCameraMapsWorldToScreenAndBack) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  auto* obj = engine::SceneObject::Create("cam");
  auto* cam = obj->AddComponent<engine::Camera>();
  // The orthographic size is half the visible height, so 960 shows 1920 units on 1920 pixels, one
  // unit per pixel. With the camera at (540, 960), world and screen x and y are equal.
  cam->set_orthographicSize(960);
  obj->transform()->set_position({540, 960, -10});
  ExpectNear(cam->WorldToScreenPoint({540, 960, 0}), {540, 960, 10});
  // The z of a screen point is the distance in front of the camera: 5 - (-10) = 15.
  ExpectNear(cam->WorldToScreenPoint({0, 0, 5}), {0, 0, 15});
  ExpectNear(cam->WorldToScreenPoint({1080, 1920, 0}), {1080, 1920, 10});

  // Turned a quarter about its view axis, and drawing to the right half of the screen.
  obj->transform()->set_eulerAngles({0, 0, 90});
  // The viewport starts at 0.5 * 1080 = 540, hence the lower bound on screen.x below.
  cam->set_rect({0.5f, 0, 0.5f, 1});
  cam->set_orthographicSize(10);
  const Vector3 world{543, 961, 2};
  Vector3 screen = cam->WorldToScreenPoint(world);
  EXPECT_GE(screen.x, 540);
  ExpectNear(cam->ScreenToWorldPoint(screen), world, 1e-2f);
  // The point straight ahead of the camera is the viewport's centre, whatever the rotation or the
  // rect.
  ExpectNear(cam->WorldToViewportPoint({540, 960, 0}), {0.5f, 0.5f, 10});
}

TEST_F(ScreenTest, RectCornersInWorldSpaceGiveTheScreenArea) {
  engine::Application::Get().SetScreenSize(200, 100);
  auto* camObj = engine::SceneObject::Create("cam");
  // Camera::main() finds the camera by this tag.
  camObj->set_tag("MainCamera");
  auto* cam = camObj->AddComponent<engine::Camera>();
  // Half of the screen height of 100, so one unit is one pixel and the 20-unit square below must
  // measure 20 pixels.
  cam->set_orthographicSize(50);
  camObj->transform()->set_position({100, 50, -10});
  EXPECT_EQ(engine::Camera::main(), cam);

  auto* parent = engine::SceneObject::Create("panel");
  parent->transform()->set_position({100, 50, 0});
  parent->transform()->set_localScale({2, 2, 1});
  auto* child = engine::SceneObject::Create("area", parent->transform());
  child->transform()->set_localPosition({-10, 5, 0});
  Vector3 c[4];
  // The child's origin is (100, 50) + 2 * (-10, 5) = (80, 60), and the rect's reach of 5 to each
  // side doubles to 10, giving x 70 to 90 and y 50 to 70. Corners run from the lower left to upper
  // left, upper right and lower right.
  engine::RectWorldCorners(*child->transform(), {-5, -5, 10, 10}, c);
  ExpectNear(c[0], {70, 50, 0});
  ExpectNear(c[1], {70, 70, 0});
  ExpectNear(c[2], {90, 70, 0});
  ExpectNear(c[3], {90, 50, 0});
  Vector3 bl = cam->WorldToScreenPoint(c[0]), tl = cam->WorldToScreenPoint(c[1]),
          tr = cam->WorldToScreenPoint(c[2]);
  EXPECT_NEAR(tl.y - bl.y, 20, 1e-3);
  EXPECT_NEAR(tr.x - tl.x, 20, 1e-3);

  // An inactive object takes its camera out of both the main lookup and the list, though neither
  // the object nor its tag is gone.
  camObj->SetActive(false);
  EXPECT_EQ(engine::Camera::main(), nullptr);
  EXPECT_TRUE(engine::Camera::allCameras().empty());
}

// Issues one label from its GUI hook in each frame it is enabled. The text is public so the test
// can change it between frames.
class Overlay : public engine::Component {
 public:
  std::string text = "FPS[60]";

 protected:
  void OnGui() override {
    engine::GuiStyle style;
    style.fontSize = 32;
    style.textColor = {1, 0.5f, 0, 1};
    engine::Gui::Label({0, 40, 1080, 200}, text, style);
  }
};

TEST_F(ScreenTest, GuiLabelsAreRecordedPerFrame) {
  auto* overlay = engine::SceneObject::Create("fps")->AddComponent<Overlay>();
  Step();
  ASSERT_EQ(engine::Gui::labels().size(), 1u);
  EXPECT_EQ(engine::Gui::labels()[0].text, "FPS[60]");
  EXPECT_EQ(engine::Gui::labels()[0].style.fontSize, 32);
  EXPECT_EQ(engine::Gui::labels()[0].rect.y, 40);
  overlay->text = "FPS[30]";
  Step();
  ASSERT_EQ(engine::Gui::labels().size(), 1u);  // the last frame's only
  EXPECT_EQ(engine::Gui::labels()[0].text, "FPS[30]");
  // A disabled component gets no GUI hook, so the next frame must end with an empty list, not with
  // the old label.
  overlay->set_enabled(false);
  Step();
  EXPECT_TRUE(engine::Gui::labels().empty());
}

TEST_F(ScreenTest, FontAdvancesFollowSizeAndStyleAndMissingCharactersCountZero) {
  engine::Font* font = engine::Font::Default();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  engine::CharacterInfo a16, a32, wide, narrow, bold, italic;
  ASSERT_TRUE(font->GetCharacterInfo(u'A', a16, 16));
  ASSERT_TRUE(font->GetCharacterInfo(u'A', a32, 32));
  ASSERT_TRUE(font->GetCharacterInfo(u'W', wide, 32));
  ASSERT_TRUE(font->GetCharacterInfo(u'i', narrow, 32));
  ASSERT_TRUE(font->GetCharacterInfo(u'A', bold, 32, engine::FontStyle::Bold));
  ASSERT_TRUE(font->GetCharacterInfo(u'A', italic, 32, engine::FontStyle::Italic));
  // DejaVu Sans: 'A' advances 1401/2048 em, bold 1585/2048 em.
  EXPECT_EQ(a16.advance, 11);
  // Advances are rounded to whole pixels: 32 * 1401 / 2048 is about 21.9, giving 22; size 16 gives
  // 10.9, so 11; bold gives 24.8, so 25. Italic keeps the regular advance.
  EXPECT_EQ(a32.advance, 22);
  EXPECT_EQ(bold.advance, 25);
  EXPECT_EQ(italic.advance, 22);
  EXPECT_GT(wide.advance, 2 * narrow.advance);
  EXPECT_GT(a32.glyphHeight(), a16.glyphHeight());
  EXPECT_GT(font->lineHeight(32), font->lineHeight(16));

  engine::CharacterInfo none;
  // A Chinese character, a lone surrogate, which is no character at all, and a private use code
  // point.
  for (char32_t missing : {char32_t(u'\u4E2D'), char32_t(0xD800), char32_t(0xE000)}) {
    EXPECT_FALSE(font->GetCharacterInfo(missing, none, 32));
    EXPECT_EQ(none.advance, 0);
  }
  // Requesting a character the font lacks is harmless to the rest of the string and doesn't make
  // HasCharacter() report it.
  font->RequestCharactersInTexture(u"Ai\u4E2D", 20);
  EXPECT_TRUE(font->HasCharacter(u'A'));
  EXPECT_FALSE(font->HasCharacter(u'\u4E2D'));

  // Bytes that are no font give null and a warning that carries the name passed in.
  EXPECT_EQ(engine::Font::FromMemory({1, 2, 3, 4}, "junk"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "junk"));
}

}  // namespace
