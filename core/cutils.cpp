/*
 * Offers static helpers for device data, files, bytes, text and URLs, with the plain file calls
 * passed on to GameIO. Static members hold the resolved device id, the low-memory callback and the
 * flag that its listener is installed. DownloadImage and CaptureScreenshot only start a routine on
 * AssetBundleLoader's runner and hand it the callback. DownloadImage calls back before it returns
 * when the key is refused or the file is already cached.
 */
#include "core/cutils.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "account/game_sdk.h"
#include "core/game_io.h"
#include "core/game_local_db.h"
#include "core/string_extension.h"
#include "core/vq_debug.h"
#include "engine/base/routine.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/texture.h"
#include "engine/platform/app.h"
#include "engine/platform/folders.h"
#include "engine/platform/screen.h"
#include "engine/platform/web.h"
#include "res/asset_bundle_loader.h"

namespace {

std::string CachePathOf(const std::string& key) {
  return (engine::Folders::Get().temporaryCache / key).string();
}

// The error code of create_directories is not looked at, because a folder that could not be made
// shows up as a failed open, and the stream state then gives false.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The parameters are taken by value so that the coroutine frame owns them; references to the
// caller's strings would dangle after the first co_await.
engine::Routine DownloadRoutine(std::string path, std::string url, CUtils::ImageDone done) {
  auto req = engine::WebRequest::Get(url);
  req->Send();
  while (!req->isDone()) co_await engine::NextFrame{};
  // Any failure, an HTTP status of 400 or more included, caches nothing.
  if (req->result() != engine::WebRequest::Result::Success || !WriteBytes(path, req->data())) {
    if (done) done(path, false);
    co_return;
  }
  VQDebug::Log("Screenshot saved: " + path);
  if (done) done(path, true);
}

}  // namespace

std::string CUtils::GetDeivceID() {
  // "0" marks an id that is not resolved yet. Once a real id is held, later changes to the store's
  // value are no longer seen.
  if (DeviceID != "0") return DeviceID;
  std::string id = GameLocalDB::INSTANCE()->GetValue("DeviceID");
  if (id.empty()) id = GameSDK::INSTANCE()->GetDeviceID();
  if (!id.empty()) DeviceID = id;
  return id;
}

int32_t CUtils::GetPlatform() {
  switch (engine::Application::Get().platform()) {
    case engine::Platform::IOS:
      return 2;
    case engine::Platform::Android:
      return 1;
    default:
      return 0;
  }
}

std::string CUtils::GetPlatformDesc() { return GetPlatform() == 2 ? "iOS" : "Android"; }

bool CUtils::IsCNVersion() {
  const std::string lang = GameLocalDB::INSTANCE()->GetValue("Language");
  // Any stored value other than "2" gives false without asking the system; the system language
  // counts only while nothing is stored.
  if (!lang.empty()) return lang == "2";
  const auto l = engine::Application::Get().systemLanguage();
  return l == engine::SystemLanguage::Chinese || l == engine::SystemLanguage::ChineseSimplified;
}

void CUtils::RegisterLowMemory(std::function<void(int32_t, int32_t)> onLowMemory) {
  _onLowMemoryCallBack = std::move(onLowMemory);
  // The listener is added once. It captures nothing and reads the static callback at each notice,
  // so a later registration takes effect without a second listener, and an empty function silences
  // it.
  if (_lowMemorySubscribed) return;
  _lowMemorySubscribed = true;
  engine::Application::Get().AddLowMemoryListener([] {
    if (!_onLowMemoryCallBack) return;
    const engine::MemoryCounters m = engine::Application::Get().memory();
    _onLowMemoryCallBack(static_cast<int32_t>(m.allocated), static_cast<int32_t>(m.unusedReserved));
  });
}

void CUtils::SystemGC() { engine::Application::Get().CollectGarbage(); }

std::vector<uint8_t> CUtils::MergeBytes(const std::vector<std::vector<uint8_t>>& args) {
  std::vector<uint8_t> out;
  for (const auto& a : args) out.insert(out.end(), a.begin(), a.end());
  return out;
}

std::string CUtils::ByteFormat(int64_t bytes) {
  if (bytes < 1024) return StringExtension::Format("{0} B", bytes);
  // Integer division drops the remainder, so 1535 bytes gives "1 KB"; the two larger units divide
  // as floats to keep a fraction.
  if (bytes < 1048576) return StringExtension::Format("{0} KB", bytes / 1024);
  if (bytes < 1073741824) return StringExtension::Format("{0:.00} MB", static_cast<float>(bytes) / 1048576.f);
  return StringExtension::Format("{0:.00} GB", static_cast<float>(bytes) / 1073741824.f);
}

std::string CUtils::GenerateGUID() {
  // One generator per thread, seeded on that thread's first call, so concurrent calls share no
  // state. Two 64-bit draws fill the 16 bytes, lowest byte first.
  static thread_local std::mt19937_64 gen(std::random_device{}());
  uint8_t b[16];
  for (int i = 0; i < 16; i += 8) {
    const uint64_t v = gen();
    for (int k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // These masks fix six bits: the 13th digit of the result is '4' and the 17th is one of 8, 9, a
  // or b. The other 122 bits stay random.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

std::string CUtils::UrlEncode(std::string_view url, bool toUpper) {
  std::string s = engine::EscapeURL(url);
  if (toUpper)
    for (size_t i = 0; i + 2 < s.size(); ++i)
      if (s[i] == '%') {
        // Accepts digits and lower-case a to f only, so "%2f" becomes "%2F" while an escape
        // already in upper case is left as it is. Text outside the escapes keeps its case.
        auto hexLower = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        if (hexLower(s[i + 1]) && hexLower(s[i + 2])) {
          s[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 1])));
          s[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 2])));
          i += 2;
        }
      }
  return s;
}

std::string CUtils::UrlDecode(std::string_view url) { return engine::UnEscapeURL(url); }

bool CUtils::FileExist(const std::string& path) { return GameIO::FileExist(path); }

bool CUtils::WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A file that cannot be opened gives false here, whereas GameIO::WriteFile throws. Missing
  // parent folders are not created.
  if (!out) return false;
  out.write("\xEF\xBB\xBF", 3);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

void CUtils::AppendFile(const std::string& path, std::string_view content) {
  GameIO::AppendFile(path, content);
}

std::string CUtils::ReadFile(const std::string& path) { return GameIO::ReadFile(path); }

void CUtils::DownloadImage(const std::string& imgKey, const std::string& imgUrl, ImageDone callBack) {
  // Calls without a key share one file name, and so one cached image.
  const std::string key = imgKey.empty() ? "WeChatShare.png" : imgKey;
  const std::string path = CachePathOf(key);
  // The key comes from scripts: it must name a file inside the cache folder.
  if (!engine::IsSafeRelativePath(key)) {
    VQDebug::LogWarning("Refused image key [" + key + "]");
    if (callBack) callBack(path, false);
    return;
  }
  // The lookup goes by key alone: an existing file is reported as a success whatever imgUrl says,
  // so a changed picture needs a new key.
  if (GameIO::FileExist(path)) {
    VQDebug::Log("Path exist: " + path);
    if (callBack) callBack(path, true);
    return;
  }
  AssetBundleLoader::RoutineRunner::Run(DownloadRoutine(path, imgUrl, std::move(callBack)));
}

void CUtils::CaptureScreenshot(const std::string& imgKey, int32_t quality, ImageDone callBack,
                               const engine::UIRect* transArea, engine::Camera* uiCamera) {
  AssetBundleLoader::RoutineRunner::Run(
      GameIO::CaptureRoutine(imgKey, quality, transArea, uiCamera, std::move(callBack)));
}

float CUtils::CalcTextLength(std::string_view textContent, engine::UIText* text) {
  if (!text) return 0;
  engine::Font* font = text->fontInUse();
  if (!font) return 0;
  const std::u16string units = engine::Utf8ToUtf16(textContent);
  const int size = text->fontSize();
  const engine::FontStyle style = text->fontStyle();
  // The request must come before the lookups below and use the same size and style, since those
  // glyphs are the ones measured.
  font->RequestCharactersInTexture(units, size, style);
  int64_t total = 0;
  engine::CharacterInfo info;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point, for example D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600. The extra increment skips the low half; an unpaired surrogate is looked
      // up as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (font->GetCharacterInfo(c, info, size, style)) total += info.advance;
  }
  return static_cast<float>(total);
}
