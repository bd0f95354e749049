#pragma once
// Caps on what outside data (downloaded bundles, templates, scripts' compressed data) may make the
// engine allocate or nest. Process-wide settings: the app may change them at start-up; any thread
// may read them.
#include <atomic>
#include <cstdint>

namespace engine {

class DataLimits {
 public:
  static constexpr uint64_t kDefaultMaxInflatedBytes = 256ull << 20;
  static constexpr int kDefaultMaxTemplateDepth = 256;

  // The most bytes one inflate may give: a bundle entry, a cached bundle file, a gzip text of a
  // script or a plug-in chunk. Data that would inflate past it is refused with an error naming it.
  static uint64_t maxInflatedBytes() { return maxInflated_.load(std::memory_order_relaxed); }
  static void set_maxInflatedBytes(uint64_t bytes) { maxInflated_.store(bytes, std::memory_order_relaxed); }

  // The deepest JSON nesting a template may hold (each level of children takes two: the object and
  // its "children" array). A deeper template is refused with an error naming it.
  static int maxTemplateDepth() { return maxTemplateDepth_.load(std::memory_order_relaxed); }
  static void set_maxTemplateDepth(int depth) { maxTemplateDepth_.store(depth, std::memory_order_relaxed); }

 private:
  static inline std::atomic<uint64_t> maxInflated_{kDefaultMaxInflatedBytes};
  static inline std::atomic<int> maxTemplateDepth_{kDefaultMaxTemplateDepth};
};

}  // namespace engine
