#pragma once
// Caps on what outside data (downloaded bundles, templates, scripts' compressed data) may make the
// engine allocate or nest. Process-wide settings: the app may change them at start-up; any thread
// may read them.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

class DataLimits {
 public:
  static constexpr uint64_t kDefaultMaxInflatedBytes = 256ull << 20;
  static constexpr int kDefaultMaxJsonDepth = 256;

  // The most bytes one inflate may give: a bundle entry, a cached bundle file, a gzip text of a
  // script or a plug-in chunk. Data that would inflate past it is refused with an error naming it.
  static uint64_t maxInflatedBytes() { return maxInflated_.load(std::memory_order_relaxed); }
  static void set_maxInflatedBytes(uint64_t bytes) { maxInflated_.store(bytes, std::memory_order_relaxed); }

  // The deepest JSON nesting of content: templates (each level of children takes two: the object
  // and its "children" array), settings assets and sprite data of bundles and built-in resources.
  // Deeper JSON is refused with an error naming it: reading, copying and printing JSON recurse.
  static int maxJsonDepth() { return maxJsonDepth_.load(std::memory_order_relaxed); }
  static void set_maxJsonDepth(int depth) { maxJsonDepth_.store(depth, std::memory_order_relaxed); }

 private:
  static inline std::atomic<uint64_t> maxInflated_{kDefaultMaxInflatedBytes};
  static inline std::atomic<int> maxJsonDepth_{kDefaultMaxJsonDepth};
};

// JSON text parsed with its nesting bounded while it is read, before anything deep is built: a
// discarded value (is_discarded()) with the reason in error when the text is not JSON or nests
// deeper than maxDepth.
nlohmann::json ParseJsonWithin(std::string_view text, int maxDepth = DataLimits::maxJsonDepth(),
                               std::string* error = nullptr);

}  // namespace engine
