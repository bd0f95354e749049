#pragma once
// Version texts packed into one comparable integer, and colours from "#AARRGGBB" texts.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/base/math.h"

class GameUtils {
 public:
  static constexpr std::array<int32_t, 4> VersionCodeStep{1, 4096, 1048576, 67108864};

  // The code of the build's application version, computed on first read; settable.
  static int32_t VersionCode();
  static void set_VersionCode(int32_t code) { _VersionCode = code; }

  // Up to four "."-separated parts, the last weighted 1, then 4096, 1048576, 67108864; a part that
  // is not a number counts 0; "" gives 0.
  static int32_t GetVersionCode(std::string_view version);
  // The first character is skipped and the rest read as a 32-bit hexadecimal number: alpha, red,
  // green, blue bytes, each / 255. "" gives opaque black. Throws std::invalid_argument for text
  // that is not hexadecimal.
  static engine::Color GetColor(std::string_view strColor);

 private:
  static inline int32_t _VersionCode = -1;
};
