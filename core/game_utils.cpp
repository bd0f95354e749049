/*
 * Packs dotted version texts into one integer and turns hexadecimal colour texts into float
 * channels. The application's version code is computed on first use and cached until it is set.
 */
#include "core/game_utils.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "core/object_extensions.h"
#include "res/game_settings.h"

namespace {
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
}  // namespace

int32_t GameUtils::VersionCode() {
  // -1 means not computed yet, so setting the code to -1 makes the next read compute it again.
  if (_VersionCode == -1) _VersionCode = GetVersionCode(GameBuildSetting::appVersion());
  return _VersionCode;
}

int32_t GameUtils::GetVersionCode(std::string_view version) {
  if (version.empty()) return 0;
  std::array<int32_t, 4> parts{};
  size_t n = 0, start = 0;
  for (;;) {
    const size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (n < parts.size()) parts[n] = ObjectExtensions::ToInt(part);
    // Counts parts beyond the fourth as well, but their values are dropped.
    ++n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const size_t k = n < 4 ? n : 4;
  // Wraps like the 32-bit arithmetic it stands for.
  uint32_t code = 0;
  // Weights are aligned to the last part: "1.2.3" gives 1 * 1048576 + 2 * 4096 + 3 = 1056771.
  // Codes compare sensibly only between texts with equally many parts, since "1.2" gives just
  // 4098.
  for (size_t i = 0; i < k; ++i)
    code += static_cast<uint32_t>(parts[i]) * static_cast<uint32_t>(VersionCodeStep[k - 1 - i]);
  return static_cast<int32_t>(code);
}

engine::Color GameUtils::GetColor(std::string_view strColor) {
  if (strColor.empty()) return engine::Color::black();
  const std::string_view hex = Trim(strColor.substr(1));
  uint32_t v = 0;
  auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  // Requiring the parse to reach the end refuses trailing characters; a value over 32 bits fails
  // through ec.
  if (hex.empty() || r.ec != std::errc() || r.ptr != hex.data() + hex.size())
    throw std::invalid_argument("Could not parse the colour text \"" + std::string(strColor) + "\"");
  // Six digits leave the top byte 0, so "#FF0000" is red with alpha 0.
  return {static_cast<float>((v >> 16) & 0xFF) / 255.f, static_cast<float>((v >> 8) & 0xFF) / 255.f,
          static_cast<float>(v & 0xFF) / 255.f, static_cast<float>((v >> 24) & 0xFF) / 255.f};
}
