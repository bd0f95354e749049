#pragma once
// Process-wide hooks of the layer, read whenever a runtime needs them (main thread only).
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace luabind {

struct Hooks {
  // Module name (as given to require or Runtime::Start) to the chunk's bytes, or none.
  static inline std::function<std::optional<std::vector<uint8_t>>(std::string_view name)> loader;
  // Receives each script error as "message + traceback", after it went to the engine's error log.
  static inline std::function<void(std::string_view text)> errorOutput;
  // Performance markers, for the script globals that measure stretches of script.
  static inline std::function<void(std::string_view key)> perfBegin;
  static inline std::function<void()> perfEnd;

  static void PerfBegin(std::string_view key) {
    if (perfBegin) perfBegin(key);
  }
  static void PerfEnd() {
    if (perfEnd) perfEnd();
  }
};

}  // namespace luabind
