/*
 * Saves an image of the screen, or of one canvas area, to the temporary cache folder once the
 * frame has rendered. CaptureScreenshot packs its arguments through CaptureRoutine into a Capture
 * and starts the coroutine Run on a shared runner object; a caller with its own runner begins at
 * CaptureRoutine. Run checks the key, waits, works out the pixel rectangle, encodes, writes the
 * file and then answers the callback.
 */
#include <cmath>
#include <fstream>

#include "core/game_io.h"
#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/texture.h"
#include "engine/platform/camera.h"
#include "engine/platform/folders.h"
#include "engine/platform/screen.h"

namespace {

engine::Ref<GameIO::RoutineRunner> g_runner;

// Lives by value in the coroutine across the wait; the area and camera are Refs, resolved only
// after it because either may be gone by then.
struct Capture {
  std::string imgKey;
  int quality;
  bool hasArea;
  engine::Ref<engine::UIRect> area;
  engine::Ref<engine::Camera> uiCamera;
  GameIO::CaptureCallBack callBack;
};

engine::Camera* CaptureCamera(engine::Camera* given) {
  if (given) return given;
  // A tagged object without a camera falls through to the main camera.
  if (engine::SceneObject* tagged = engine::SceneObject::FindWithTag("UICamera"))
    if (auto* cam = tagged->GetComponent<engine::Camera>()) return cam;
  return engine::Camera::main();
}

engine::Routine Run(Capture c) {
  const std::string path = (engine::Folders::Get().temporaryCache / c.imgKey).string();
  if (!engine::IsSafeRelativePath(c.imgKey)) {
    VQDebug::LogWarning("Refused image key [" + c.imgKey + "]");
    if (c.callBack) c.callBack(path, false);
    co_return;
  }
  co_await engine::EndOfFrame{};
  engine::Screen& screen = engine::Screen::Get();
  int x = 0, y = 0, width = screen.width(), height = screen.height();
  if (c.hasArea) {
    engine::Camera* cam = CaptureCamera(c.uiCamera.get());
    if (engine::UIRect* area = c.area.get(); area && cam) {
      engine::Vector3 corners[4];
      area->GetWorldCorners(corners);
      engine::Vector3 s[4];
      for (int i = 0; i < 4; ++i) s[i] = cam->WorldToScreenPoint(corners[i]);
      // Corner 0 is the start, 0 to 1 gives the height and 1 to 2 the width: (100,50), (100,250),
      // (400,250) give x 100, y 50, height 200, width 300.
      x = static_cast<int>(s[0].x);
      y = static_cast<int>(s[0].y);
      height = static_cast<int>(s[1].y - s[0].y);
      width = static_cast<int>(s[2].x - s[1].x);
    }
  }
  std::vector<uint8_t> bytes;
  bool encoded = false;
  // An area that is flipped or has no size on screen reads no pixels and ends as a failed capture.
  if (width > 0 && height > 0) {
    engine::Image image = screen.ReadPixels(x, y, width, height);
    if (c.imgKey.find(".jpg") != std::string::npos) {
      bytes = engine::image_codec::EncodeJPG(image, c.quality >= 1 && c.quality <= 100 ? c.quality : 75);
      encoded = true;
    } else if (c.imgKey.find(".png") != std::string::npos) {
      bytes = engine::image_codec::EncodePNG(image);
      encoded = true;
    }
  }
  bool success = false;
  if (encoded) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so success is judged only afterwards; a file that could not be
    // opened also shows up here.
    out.close();
    success = static_cast<bool>(out);
    // A failed write still answers the callback, with failure.
    if (!success) VQDebug::LogError("Capture Screenshot write failed: " + path);
  } else {
    VQDebug::Log("Capture Screenshot Failed ImgKey:" + c.imgKey, "VQDebug");
  }
  if (c.callBack) c.callBack(path, success);
  VQDebug::LogWarning(VQDebug::Format("Capture Screenshot At Path[{0}] StartPos[{1},{2}] Area[{3},{4}]",
                                      {path, std::to_string(x), std::to_string(y), std::to_string(width),
                                       std::to_string(height)}),
                      "VQDebug");
}

}  // namespace

GameIO::RoutineRunner* GameIO::RoutineRunner::INSTANCE() {
  if (RoutineRunner* r = g_runner.get()) return r;
  engine::SceneObject* o = engine::SceneObject::Create("RoutineRunner");
  engine::KeepAcrossLoads(o);
  g_runner = o->AddComponent<RoutineRunner>();
  return g_runner.get();
}

engine::Routine GameIO::RoutineRunner::Run(engine::Routine routine) {
  return INSTANCE()->StartRoutine(routine);
}

void GameIO::CaptureScreenshot(const std::string& imgKey, int quality, const Area* transArea,
                               engine::Camera* uiCamera, CaptureCallBack callBack) {
  RoutineRunner::Run(CaptureRoutine(imgKey, quality, transArea, uiCamera, std::move(callBack)));
}

// Not a coroutine itself: the arguments are copied into the Capture during the call, so imgKey
// need not outlive it.
engine::Routine GameIO::CaptureRoutine(const std::string& imgKey, int quality, const Area* transArea,
                                       engine::Camera* uiCamera, CaptureCallBack callBack) {
  Capture c{imgKey,
            quality,
            transArea != nullptr,
            const_cast<engine::UIRect*>(transArea),
            uiCamera,
            std::move(callBack)};
  return Run(std::move(c));
}
