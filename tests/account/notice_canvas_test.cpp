// The notice canvas from the built-in template, driven by pointer taps; the canvas fit on
// landscape and portrait screens.
#include <filesystem>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/notice_mask_canvas.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/rect.h"
#include "engine/platform/app.h"
#include "engine/platform/input.h"

namespace velqo::test {
namespace {

namespace fs = std::filesystem;
using acc::NoticeMaskCanvas;
using acc::VQAccountApi;

// Each test copies the built-in account resources to the folder the engine reads and records every
// visibility report in a vector. Taps go through the engine's pointer input and frame steps
// instead of calling the button, so the loaded template's layout takes part. The listener is
// static on the account API while the vector belongs to the test object, so the destructor clears
// the listener before the vector goes away. The tests then compare the recorded reports, the
// texts, the log counts and the canvas scale with expected values.
class NoticeCanvas : public AccountTest {
 protected:
  NoticeCanvas() {
    // Without overwrite_existing the copy would fail on any file already present in the target
    // folder.
    fs::copy(fs::path(VELQO_SOURCE_DIR) / "account" / "builtin", engine::Folders::Get().builtinResources,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    VQAccountApi::onLimitUIVisibleChanged = [this](bool v) { visible.push_back(v); };
  }
  ~NoticeCanvas() override { VQAccountApi::onLimitUIVisibleChanged = nullptr; }

  // A press and release over the middle of the object's rect, a frame each.
  void Tap(engine::SceneObject* object) {
    // Gives a canvas that was just displayed a frame before its corners are read.
    Step();
    engine::Vector3 c[4];
    object->GetComponent<engine::UIRect>()->GetWorldCorners(c);
    // Corners 0 and 2 lie diagonally opposite, so their mean is the centre: (100, 50) and (300,
    // 150) give (200, 100).
    engine::Input::Get().MovePointer({(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2});
    engine::Input::Get().PressButton(engine::PointerButton::Primary);
    Step();
    engine::Input::Get().ReleaseButton(engine::PointerButton::Primary);
    Step();
  }
  static std::string Text(const engine::Ref<engine::UIText>& t) { return engine::Utf16ToUtf8(t->text()); }

  std::vector<bool> visible;
};

TEST_F(NoticeCanvas, ASecondDisplayReplacesTheTextsAndTheConfirmAction) {
  NoticeMaskCanvas* canvas = NoticeMaskCanvas::GetInstance();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(NoticeMaskCanvas::GetInstance(), canvas) << "one instance";
  EXPECT_FALSE(NoticeMaskCanvas::isActive());
  EXPECT_TRUE(visible.empty());

  std::vector<std::string> hidden;
  canvas->Display({"系统提示", "first notice", [&] { hidden.push_back("first"); }});
  EXPECT_TRUE(NoticeMaskCanvas::isActive());
  // Displayed again without hiding first: the listener hears a second true, and the first action
  // is dropped without being run.
  canvas->Display({"第二", "second notice", [&] { hidden.push_back("second"); }});
  EXPECT_EQ(Text(canvas->_title), "第二");
  EXPECT_EQ(Text(canvas->_text), "second notice");
  EXPECT_EQ(visible, (std::vector<bool>{true, true}));

  Tap(canvas->confirmButton->sceneObject());
  EXPECT_EQ(hidden, std::vector<std::string>{"second"});
  EXPECT_FALSE(NoticeMaskCanvas::isActive());
  EXPECT_EQ(visible, (std::vector<bool>{true, true, false}));

  // Without a listener and without an action the notice still shows and hides.
  VQAccountApi::onLimitUIVisibleChanged = nullptr;
  // The count of hidden actions stays at 1 below, which shows that the earlier action was not kept
  // for this notice.
  canvas->Display({"t", "c", nullptr});
  Tap(canvas->confirmButton->sceneObject());
  EXPECT_FALSE(NoticeMaskCanvas::isActive());
  EXPECT_EQ(hidden.size(), 1u);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  EXPECT_EQ(log.Count(engine::LogType::Warning), 0u) << "the template loads cleanly";
}

TEST_F(NoticeCanvas, TheCanvasIsKeptAcrossSceneLoadsAndMadeAgainOnceDestroyed) {
  NoticeMaskCanvas* canvas = NoticeMaskCanvas::GetInstance();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->sceneObject()->scene(), rt().keptScene());
  // The ID is saved now because the pointer must not be read after the destroy. IDs are compared
  // instead of addresses, since a new canvas could land at the freed address.
  const int32_t first = canvas->GetInstanceID();
  engine::Destroy(canvas->sceneObject());
  Step();
  NoticeMaskCanvas* again = NoticeMaskCanvas::GetInstance();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetInstanceID(), first);
}

TEST_F(NoticeCanvas, TheFitFollowsTheScreensOrientation) {
  struct Case {
    const char* name;
    int width, height;
    engine::Vector2 reference;
    float match, factor;
  };
  // The factors tell the two match modes apart. At 2340x1080 matching the height gives 1080/1080 =
  // 1, where the width would give 2340/2160 = 1.083. At 1440x3200 matching the width gives
  // 1440/1080 = 1.333, where the height would give 3200/1920 = 1.667.
  const Case cases[] = {
      {"landscape matches the height", 2340, 1080, {2160, 1080}, 1, 1.0f},
      {"portrait matches the width", 1440, 3200, {1080, 1920}, 0, 1440.f / 1080.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Application::Get().SetScreenSize(c.width, c.height);
    engine::SceneObject* o = engine::SceneObject::Create("Fit");
    o->AddComponent<engine::UIRect>();
    auto* canvas = o->AddComponent<engine::UICanvas>();
    auto* scaler = o->AddComponent<engine::UICanvasScaler>();
    scaler->uiScaleMode = engine::UICanvasScaler::ScaleMode::ScaleWithScreenSize;
    o->AddComponent<acc::AntiAddiction::Views::CanvasFitAdjust>();
    EXPECT_EQ(scaler->referenceResolution, (engine::Vector2{800, 600})) << "nothing before the start";
    // The first frame writes the fit into the scaler. The canvas scale is checked only after a
    // second frame, once the scaler has had a frame with the new values.
    Step();
    EXPECT_EQ(scaler->referenceResolution, c.reference);
    EXPECT_EQ(scaler->matchWidthOrHeight, c.match);
    Step();
    EXPECT_NEAR(canvas->transform()->localScale().x, c.factor, 1e-4);
    EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4);
    engine::Destroy(o);
  }
  // The notice canvas carries the fit too.
  engine::Application::Get().SetScreenSize(2340, 1080);
  // The last case left a portrait screen, so the landscape size is set again before the canvas is
  // displayed.
  NoticeMaskCanvas* notice = NoticeMaskCanvas::GetInstance();
  notice->Display({"t", "c", nullptr});
  Frames(2);
  EXPECT_EQ(notice->GetComponent<engine::UICanvasScaler>()->matchWidthOrHeight, 1);
  EXPECT_NEAR(notice->transform()->localScale().x, 1.0f, 1e-4);
}

}  // namespace
}  // namespace velqo::test
