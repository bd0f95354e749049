#pragma once
// File helpers for the framework and the scripts. File-system errors (a missing folder, no
// permission, a full disk) throw std::filesystem::filesystem_error. Main thread only.
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/routine.h"
#include "engine/canvas/rect.h"

namespace engine {
class Camera;
class Transform;
}  // namespace engine

class GameIO {
 public:
  // The persistent data folder, without a trailing separator.
  static std::string CachePath();
  // Whether a file (not a folder) exists at path.
  static bool FileExist(const std::string& path);
  // Creates or replaces the file: a UTF-8 byte-order mark, then the text.
  static void WriteFile(const std::string& path, std::string_view contents);
  // Appends the text (no byte-order mark) to a file that exists; does nothing otherwise.
  static void AppendFile(const std::string& path, std::string_view content);
  // The whole text, a leading byte-order mark dropped and invalid UTF-8 replaced; "" when there is
  // no file.
  static std::string ReadFile(const std::string& path);
  // Copies the folders below srcDir and the files matching filePattern ('*' and '?'; "*.*" matches
  // every name) to the same places below dstDir, overwriting; all levels when isAll, else the first
  // level only. dstDir itself must exist for first-level files.
  static void CopyDirectoryFiles(const std::string& srcDir, const std::string& dstDir,
                                 const std::string& filePattern, bool isAll);

  // Whether a file name matches a pattern of '*' (any run) and '?' (one character).
  static bool MatchPattern(std::string_view name, std::string_view pattern);

  // A screen area: a canvas rect, seen through a camera.
  using Area = engine::UIRect;
  using CaptureCallBack = std::function<void(const std::string& path, bool success)>;
  // Captures the screen (or the area as seen by uiCamera, else the camera tagged "UICamera", else
  // the main camera) after this frame has rendered into the temporary cache folder under imgKey:
  // JPEG when the key contains ".jpg" (quality 1-100, else 75), else PNG when it contains ".png".
  // The callback gets the path and whether a file was written.
  static void CaptureScreenshot(const std::string& imgKey, int quality, const Area* transArea,
                                engine::Camera* uiCamera, CaptureCallBack callBack);
  // The capture itself, for a caller that runs it on its own runner. A key that would leave the
  // temporary cache folder is refused at once with failure.
  static engine::Routine CaptureRoutine(const std::string& imgKey, int quality, const Area* transArea,
                                        engine::Camera* uiCamera, CaptureCallBack callBack);

  // Runs GameIO's staged routines; made on first use on an object named after it, kept across loads.
  class RoutineRunner : public engine::Component {
   public:
    static RoutineRunner* INSTANCE();
    static engine::Routine Run(engine::Routine routine);
  };
};
