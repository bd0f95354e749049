// Script bindings of the file helpers.
#include "core/game_io.h"
#include "engine/base/scene_object.h"
#include "engine/platform/camera.h"
#include "luabind/registry.h"

namespace {

// Registers the file helpers as static functions of a GameIO table. CaptureScreenshot takes the
// most work: its rectangle, camera and callback may be left out, and a given callback is wrapped
// before it is passed on.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("GameIO")
      .StaticProperty("CachePath", &GameIO::CachePath)
      .StaticMethod("FileExist", &GameIO::FileExist)
      .StaticMethod("WriteFile", [](const std::string& p, const std::string& c) { GameIO::WriteFile(p, c); })
      .StaticMethod("AppendFile",
                    [](const std::string& p, const std::string& c) { GameIO::AppendFile(p, c); })
      .StaticMethod("ReadFile", &GameIO::ReadFile)
      .StaticMethod("CopyDirectoryFiles", &GameIO::CopyDirectoryFiles)
      .StaticMethod(
          "CaptureScreenshot",
          [](const std::string& imgKey, int quality, engine::UIRect* transArea, engine::Camera* uiCamera,
             std::function<void(std::string, bool)> callBack) {
            GameIO::CaptureCallBack cb;
            // Without a callback cb stays empty, so GameIO can test for it; a wrapper around an
            // empty function would look usable and throw when called. The wrapper holds its own
            // copy of callBack, as it may outlive this call.
            if (callBack) cb = [callBack](const std::string& path, bool ok) { callBack(path, ok); };
            GameIO::CaptureScreenshot(imgKey, quality, transArea, uiCamera, std::move(cb));
          },
          luabind::Defaults(static_cast<engine::UIRect*>(nullptr), static_cast<engine::Camera*>(nullptr),
                            std::function<void(std::string, bool)>()));
});

}  // namespace
