#pragma once
// Immediate-mode GUI labels, drawn from GUI hooks. Nothing is rasterised: each frame's labels are
// recorded for tests, from the render phase of one frame to that of the next.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/math.h"
#include "engine/content/font.h"

namespace engine {

struct GuiStyle {
  int fontSize = 0;  // 0: the font's default size
  FontStyle fontStyle = FontStyle::Normal;
  Color textColor = Color::white();
  bool hasBackground = false;
  Color background = Color::clear();
  bool wordWrap = false;
};

struct GuiLabel {
  Rect rect;  // x, y from the top left corner of the screen, as GUI coordinates run
  std::string text;
  GuiStyle style;
  uint64_t frame;
};

class Gui {
 public:
  static void Label(Rect rect, std::string_view text, const GuiStyle& style = {});
  // The labels drawn since the render phase of the current frame, in drawing order.
  static const std::vector<GuiLabel>& labels();
};

}  // namespace engine
