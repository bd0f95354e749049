#pragma once
// The scripts' device toolbox: device id, platform, language, low-memory callback, bytes and text
// files, GUIDs, URL escaping, byte sizes, and two staged operations on the shared routine runner
// (an image download into the temporary cache folder, a screen capture there). Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Camera;
class UIRect;
class UIText;
}  // namespace engine

class CUtils {
 public:
  using ImageDone = std::function<void(const std::string& path, bool success)>;

  // "0" until resolved.
  static inline std::string DeviceID = "0";

  // DeviceID once resolved; else the store's "DeviceID", else the SDK facade's device id. An empty
  // result is not kept, so the next call tries again.
  static std::string GetDeivceID();
  // 2 iOS, 1 Android, 0 anything else; "iOS" for 2, else "Android".
  static int32_t GetPlatform();
  static std::string GetPlatformDesc();
  // The store's "Language" ("2" is Chinese) when set, else whether the system language is
  // Chinese or Simplified Chinese.
  static bool IsCNVersion();
  // Replaces the callback; it gets (allocated, unused reserved) bytes on each low-memory notice.
  static void RegisterLowMemory(std::function<void(int32_t, int32_t)> onLowMemory);
  static void SystemGC();

  static int32_t GetStrByteLength(std::string_view str) { return static_cast<int32_t>(str.size()); }
  // The width in pixels of the text in the element's font at its size and style: the characters
  // are prepared, then their advances summed (a surrogate pair counts as its code point; a
  // character the font lacks counts 0). 0 without an element.
  static float CalcTextLength(std::string_view textContent, engine::UIText* text);
  static std::vector<uint8_t> MergeBytes(const std::vector<std::vector<uint8_t>>& args);
  // "{0} B", "{0} KB" (whole kilobytes), "{0:.00} MB", "{0:.00} GB".
  static std::string ByteFormat(int64_t bytes);
  // 32 lower-case hexadecimal digits.
  static std::string GenerateGUID();
  // The engine's web escaping; with toUpper every "%xx" escape in upper case.
  static std::string UrlEncode(std::string_view url, bool toUpper = false);
  static std::string UrlDecode(std::string_view url);

  static bool FileExist(const std::string& path);
  // UTF-8 with a byte-order mark, replacing; false on an input/output error.
  static bool WriteFile(const std::string& path, std::string_view contents);
  static void AppendFile(const std::string& path, std::string_view content);
  static std::string ReadFile(const std::string& path);
  static void ToCSV_Start() {}
  static void ToCSV_Write(std::string_view) {}
  static void ToCSV_Save(std::string_view = {}) {}

  // Both answer (path, success) on the main thread, from routines on the shared runner. The key
  // names a file in the temporary cache folder and must be a safe relative path.
  static void DownloadImage(const std::string& imgKey, const std::string& imgUrl, ImageDone callBack);
  // The whole screen, or the rect as uiCamera sees it (else the camera tagged "UICamera", else the
  // main camera), encoded as JPEG (".jpg" in the key; quality 1 to 100, else 75) or PNG; GameIO's
  // capture on this runner.
  static void CaptureScreenshot(const std::string& imgKey, int32_t quality, ImageDone callBack,
                                const engine::UIRect* transArea = nullptr,
                                engine::Camera* uiCamera = nullptr);

 private:
  static inline std::function<void(int32_t, int32_t)> _onLowMemoryCallBack;
  static inline bool _lowMemorySubscribed = false;
};
