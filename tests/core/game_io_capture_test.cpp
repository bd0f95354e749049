#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/cutils.h"
#include "core/game_io.h"
#include "engine/content/texture.h"
#include "engine/platform/app.h"
#include "engine/platform/camera.h"
#include "engine/platform/folders.h"
#include "engine/platform/screen.h"
#include "support/engine_fixture.h"

namespace {

class Capture : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    engine::Application::Get().SetScreenSize(64, 32);
    engine::Screen::Get().Fill({1, 0, 0, 1});
    engine::Screen::Get().FillRect(10, 5, 8, 4, {0, 0, 1, 1});
  }
  struct Result {
    int calls = 0;
    std::string path;
    bool success = false;
  };
  GameIO::CaptureCallBack Into(Result& r) {
    return [&r](const std::string& path, bool ok) {
      ++r.calls;
      r.path = path;
      r.success = ok;
    };
  }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Capture, WritesTheWholeScreenAfterTheFrameHasRendered) {
  Result r;
  GameIO::CaptureScreenshot("shot.png", 0, nullptr, nullptr, Into(r));
  EXPECT_EQ(r.calls, 0);  // waits for the end of the frame
  Step();
  ASSERT_EQ(r.calls, 1);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.path, (engine::Folders::Get().temporaryCache / "shot.png").string());
  auto image = engine::image_codec::Decode(Bytes(r.path));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 32);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                           "Capture Screenshot At Path[" + r.path + "] StartPos[0,0] Area[64,32]"));
}

struct KeyCase {
  const char* key;
  int quality;
  bool success;
  bool jpeg;
};

TEST_F(Capture, TheKeyChoosesTheEncoding) {
  const KeyCase cases[] = {
      {"a.jpg", 0, true, true},      {"b.jpg", 150, true, true},  {"c.png", 10, true, false},
      {"d.png.jpg", 50, true, true}, {"e.bmp", 50, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Result r;
    GameIO::CaptureScreenshot(c.key, c.quality, nullptr, nullptr, Into(r));
    Step();
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.success, c.success);
    if (!c.success) {
      EXPECT_FALSE(std::filesystem::exists(r.path));
      EXPECT_TRUE(
          log.Contains(engine::LogType::Log, std::string("Capture Screenshot Failed ImgKey:") + c.key));
      continue;
    }
    auto bytes = Bytes(r.path);
    EXPECT_EQ(engine::image_codec::IsJPEG(bytes.data(), bytes.size()), c.jpeg);
    EXPECT_EQ(engine::image_codec::IsPNG(bytes.data(), bytes.size()), !c.jpeg);
  }
}

TEST_F(Capture, AFailedWriteStillAnswersWithFailure) {
  Result r;
  GameIO::CaptureScreenshot("no-such-folder/shot.png", 0, nullptr, nullptr, Into(r));
  Step();
  ASSERT_EQ(r.calls, 1);
  EXPECT_FALSE(r.success);
}

TEST_F(Capture, AnAreaIsCutOutThroughTheCamera) {
  // One world unit per pixel; the tagged camera looks at the screen as it is, the other one is
  // moved by (20, 0), so an area seen through it lies 20 pixels further left.
  auto* camObj = engine::SceneObject::Create("ui");
  camObj->set_tag("UICamera");
  auto* cam = camObj->AddComponent<engine::Camera>();
  cam->set_orthographicSize(16);
  camObj->transform()->set_position({32, 16, -10});
  auto* otherObj = engine::SceneObject::Create("other");
  auto* other = otherObj->AddComponent<engine::Camera>();
  other->set_orthographicSize(16);
  otherObj->transform()->set_position({52, 16, -10});
  // The area is one pixel wider than the blue block on every side.
  auto* panel = engine::SceneObject::Create("panel");
  auto* area = panel->AddComponent<engine::UIRect>();
  area->set_pivot({0, 0});
  area->set_sizeDelta({10, 6});
  struct Case {
    const char* name;
    bool throughCUtils;
    engine::Camera* camera;
    engine::Vector2 position;
  };
  const Case cases[] = {
      {"GameIO, the tagged camera", false, nullptr, {9, 4}},
      {"CUtils, the given camera", true, other, {29, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    area->set_anchoredPosition(c.position);
    Result r;
    if (c.throughCUtils)
      CUtils::CaptureScreenshot("area.png", 0, Into(r), area, c.camera);
    else
      GameIO::CaptureScreenshot("area.png", 0, area, c.camera, Into(r));
    Step();
    ASSERT_TRUE(r.success);
    EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                             "Capture Screenshot At Path[" + r.path + "] StartPos[9,4] Area[10,6]"));
    auto image = engine::image_codec::Decode(Bytes(r.path));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 10);
    ASSERT_EQ(image->height, 6);
    const int ch = image->channels();
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool blue = x >= 1 && x <= 8 && y >= 1 && y <= 4;
        const uint8_t* p = &image->pixels[(y * 10 + x) * ch];
        EXPECT_EQ(p[0], blue ? 0 : 255) << x << "," << y;
        EXPECT_EQ(p[2], blue ? 255 : 0) << x << "," << y;
      }
    log.Clear();
  }
}

TEST_F(Capture, OneRunnerServesEveryCapture) {
  GameIO::RoutineRunner* first = GameIO::RoutineRunner::INSTANCE();
  EXPECT_EQ(GameIO::RoutineRunner::INSTANCE(), first);
  EXPECT_EQ(first->sceneObject()->name(), "RoutineRunner");
  EXPECT_EQ(first->sceneObject()->scene(), rt().keptScene());
}

}  // namespace

#include "luabind/hooks.h"
#include "luabind/runtime.h"

namespace {

TEST_F(Capture, ScriptsCaptureWithACallback) {
  const std::string script = R"(
    result = nil
    GameIO.CaptureScreenshot("lua.png", 0, nil, nil, function(path, ok) result = ok and path or "failed" end)
    GameIO.CaptureScreenshot("lua2.jpg", 80)
  )";
  luabind::Hooks::loader = [&](std::string_view) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(script.begin(), script.end());
  };
  luabind::Runtime lua;
  lua.Init(nullptr, nullptr);
  lua.FinishBinding();
  const bool started = lua.Start("capture.lua");
  luabind::Hooks::loader = nullptr;
  ASSERT_TRUE(started);
  Step();
  EXPECT_EQ(lua.GetGlobal<std::string>("result"),
            (engine::Folders::Get().temporaryCache / "lua.png").string());
  EXPECT_TRUE(std::filesystem::exists(engine::Folders::Get().temporaryCache / "lua2.jpg"));
  lua.Destroy();
}

TEST_F(Capture, ScriptsCaptureAnAreaThroughBothFacades) {
  // One world unit per pixel through the camera; the area is the blue block exactly.
  const std::string script = R"(
    local camObject = SceneObject("cam")
    camObject.transform.position = Vector3(32, 16, -10)
    local cam = camObject:AddComponent(Camera)
    cam.orthographicSize = 16
    local area = SceneObject("area"):AddComponent(UIRect)
    area.pivot = Vector2(0, 0)
    area.sizeDelta = Vector2(8, 4)
    area.anchoredPosition = Vector2(10, 5)
    results = {}
    GameIO.CaptureScreenshot("io.png", 0, area, cam, function(path, ok) results[#results + 1] = ok end)
    CUtils.CaptureScreenshot("utils.png", 0, function(path, ok) results[#results + 1] = ok end, area, cam)
  )";
  luabind::Hooks::loader = [&](std::string_view) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(script.begin(), script.end());
  };
  std::string errors;
  luabind::Hooks::errorOutput = [&](std::string_view e) { errors += std::string(e); };
  luabind::Runtime lua;
  lua.Init(nullptr, nullptr);
  lua.FinishBinding();
  const bool started = lua.Start("capture.lua");
  luabind::Hooks::loader = nullptr;
  luabind::Hooks::errorOutput = nullptr;
  ASSERT_TRUE(started) << errors;
  Step();
  EXPECT_EQ(lua.GetGlobal<std::vector<bool>>("results"), (std::vector<bool>{true, true}));
  for (const char* name : {"io.png", "utils.png"}) {
    SCOPED_TRACE(name);
    auto image = engine::image_codec::Decode(Bytes((engine::Folders::Get().temporaryCache / name).string()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(image->pixels[2], 255);  // blue
    EXPECT_EQ(image->pixels[0], 0);
  }
  lua.Destroy();
}

}  // namespace
