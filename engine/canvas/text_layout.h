#pragma once
// The text generator: lays a UTF-16 text out under generation settings. Every code unit of the text
// is one generated character, markup included. With rich text, "<color=#rrggbb>" (or #rrggbbaa) and
// "</color>" are zero-width characters that tint what they enclose; "<quad size=S width=W/>" is one
// box S x W wide and S high at the index of its "<", its other characters zero-width; any other text
// in angle brackets is literal. A line feed is a zero-width character that ends its line. A surrogate
// pair is two characters: the first has the code point's advance, the second none.
//
// Wrapping breaks after spaces and before or after any CJK or full-width character (punctuation
// included), and inside a word only when nothing else fits; every line holds at least one character
// with width. Positions are pixels: local units times the scale factor, relative to the pivot of an
// area of generationExtents; a character's cursor is the left of its advance and the top of its
// line.
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/math.h"
#include "engine/canvas/graphic.h"
#include "engine/content/font.h"

namespace engine {

enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

struct TextGenerationSettings {
  Font* font = nullptr;
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1;
  bool richText = true;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  Vector2 generationExtents{};  // the area, local units
  Vector2 pivot{0.5f, 0.5f};
  float scaleFactor = 1;
  Color color = Color::white();
};

struct UICharInfo {
  Vector2 cursorPos;  // x of the advance's left, y of the line's top (pixels)
  float charWidth = 0;
};

struct UILineInfo {
  int startCharIdx = 0;
  int height = 0;  // pixels
  float topY = 0;
};

class TextLayout {
 public:
  // Lays the text out; false (and an empty layout) without a font.
  bool Populate(std::u16string_view text, const TextGenerationSettings& settings);
  // Forgets the last layout, so the next Populate runs again even for the same input.
  void Invalidate();

  // One per code unit of the text.
  const std::vector<UICharInfo>& characters() const { return chars_; }
  // Every line of the text (a cut line included); an empty text has none.
  const std::vector<UILineInfo>& lines() const { return lines_; }
  // Four vertices per visible character, in character order (degenerate for zero-width markup):
  // top left, top right, bottom right, bottom left, in pixels.
  const std::vector<UIVertex>& verts() const { return verts_; }
  int characterCount() const { return static_cast<int>(chars_.size()); }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  // Characters on the lines that fit (all with vertical overflow).
  int characterCountVisible() const { return visible_; }
  // The laid-out text's box, pixels.
  Rect rectExtents() const { return extents_; }
  // The generation area, pixels, placed around the settings' pivot (what positions are relative to).
  Rect generationRect() const { return area_; }

  // The widest line with horizontal overflow, local units.
  float GetPreferredWidth(std::u16string_view text, const TextGenerationSettings& settings);
  // The height of every line at the settings' width (vertical overflow), local units.
  float GetPreferredHeight(std::u16string_view text, const TextGenerationSettings& settings);

  // Whether a character is CJK or full width (a line may break before or after it).
  static bool IsBreakAnywhere(char16_t c);

 private:
  bool SameInput(std::u16string_view text, const TextGenerationSettings& s) const;

  std::u16string lastText_;
  TextGenerationSettings last_{};
  bool valid_ = false;
  std::vector<UICharInfo> chars_;
  std::vector<UILineInfo> lines_;
  std::vector<UIVertex> verts_;
  int visible_ = 0;
  Rect extents_{};
  Rect area_{};
  // Scratch kept for its capacity.
  struct Glyph {
    int advance = 0;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    int quad = 0;  // quad box height (pixels), 0 for none
    bool markup = false;
    Color32 color;
  };
  std::vector<Glyph> glyphs_;
  std::vector<float> lineWidths_;
};

}  // namespace engine
