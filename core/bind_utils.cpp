// Script bindings of the string table and the device utilities.
#include "core/cutils.h"
#include "core/game_strings.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/platform/camera.h"
#include "luabind/registry.h"

namespace {

// Registers two static tables, GameStrings for the string table and CUtils for device, text, file
// and image helpers. Most entries forward straight to C++. MergeBytes is the exception: it reads
// the Lua stack itself, because a fixed parameter list could not take any number of arguments.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("GameStrings")
      .StaticMethod("Initialize", [](const luabind::LuaTableRef& t) { GameStrings::Initialize(t); })
      .StaticMethod("Get", &GameStrings::Get)
      .StaticMethod("GetId", [](const std::string& s) { return GameStrings::GetId(s); });

  // The defaults of CaptureScreenshot are cast to their pointer types because a bare nullptr has a
  // type of its own and would not name the parameter it stands for.
  b.Static("CUtils")
      .StaticField("DeviceID", &CUtils::DeviceID)
      .StaticMethod("GetDeivceID", &CUtils::GetDeivceID)
      .StaticMethod("GetPlatform", &CUtils::GetPlatform)
      .StaticMethod("GetPlatformDesc", &CUtils::GetPlatformDesc)
      .StaticMethod("IsCNVersion", &CUtils::IsCNVersion)
      .StaticMethod("RegisterLowMemory", &CUtils::RegisterLowMemory)
      .StaticMethod("SystemGC", &CUtils::SystemGC)
      .StaticMethod("GetStrByteLength", [](const std::string& s) { return CUtils::GetStrByteLength(s); })
      .StaticMethod("CalcTextLength",
                    [](const std::string& s, engine::UIText* t) { return CUtils::CalcTextLength(s, t); })
      .StaticMethod("MergeBytes",
                    [](lua_State* L) {
                      // Any number of byte strings (nil counts as empty).
                      std::string out;
                      // Nil arguments count as well: MergeBytes("ab", nil, "c") gives n = 3, and
                      // the result is "abc". Stack indices start at 1.
                      const int n = lua_gettop(L);
                      for (int i = 1; i <= n; ++i) {
                        // The length comes from Lua, not from a search for a terminator, as byte
                        // strings may contain zero bytes.
                        size_t len = 0;
                        // lua_isstring also accepts numbers, which lua_tolstring turns into text,
                        // so 12 adds the two characters "12". Other types, such as tables and
                        // booleans, give nullptr and are skipped like nil.
                        if (const char* s = lua_isstring(L, i) ? lua_tolstring(L, i, &len) : nullptr)
                          out.append(s, len);
                      }
                      // Copied into a byte vector, the form other bindings use for byte arrays. A
                      // call without arguments returns an empty one.
                      return std::vector<uint8_t>(out.begin(), out.end());
                    })
      .StaticMethod("ByteFormat", &CUtils::ByteFormat)
      .StaticMethod("GenerateGUID", &CUtils::GenerateGUID)
      .StaticMethod(
          "UrlEncode", [](const std::string& url, bool up) { return CUtils::UrlEncode(url, up); },
          luabind::Defaults(false))
      .StaticMethod("UrlDecode", [](const std::string& url) { return CUtils::UrlDecode(url); })
      .StaticMethod("FileExist", &CUtils::FileExist)
      .StaticMethod("WriteFile",
                    [](const std::string& p, const std::string& c) { return CUtils::WriteFile(p, c); })
      .StaticMethod("AppendFile",
                    [](const std::string& p, const std::string& c) { CUtils::AppendFile(p, c); })
      .StaticMethod("ReadFile", &CUtils::ReadFile)
      .StaticMethod("ToCSV_Start", &CUtils::ToCSV_Start)
      .StaticMethod("ToCSV_Write", [](const std::string&) {})
      .StaticMethod(
          "ToCSV_Save", [](const std::string&) {}, luabind::Defaults(std::string()))
      .StaticMethod("DownloadImage", &CUtils::DownloadImage)
      .StaticMethod("CaptureScreenshot", &CUtils::CaptureScreenshot,
                    luabind::Defaults(static_cast<const engine::UIRect*>(nullptr),
                                      static_cast<engine::Camera*>(nullptr)));
});

}  // namespace
