#pragma once
// The project's object layers by name: numbers 0 to 31, "Default" is 0 unless set otherwise. The
// project (or a test) names the others.
#include <string>
#include <string_view>

namespace engine {

class Layers {
 public:
  static constexpr int kCount = 32;
  // The layer's number, or -1 when no layer has that name.
  static int NameToLayer(std::string_view name);
  // The layer's name, "" when it has none (or the number is outside 0..31).
  static std::string LayerToName(int layer);
  // Names a layer ("" removes its name); a number outside 0..31 is ignored.
  static void Set(int layer, std::string name);
  // Back to "Default" alone.
  static void Reset();
};

}  // namespace engine
