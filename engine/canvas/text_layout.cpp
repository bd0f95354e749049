/*
 * Turns a UTF-16 text and its settings into character cursors, lines and vertices. Populate works
 * in passes over shared scratch glyphs: it measures each unit and resolves markup, chooses line
 * starts, sizes the lines, cuts those that do not fit, then places everything around the pivot. An
 * unchanged input returns the stored layout. The preferred-size queries go through Populate too,
 * so they replace whatever layout was held before.
 */
#include "engine/canvas/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Gives 0 to 15, or -1 for anything that is not a hex digit, which makes ReadTag leave the tag
// literal.
int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs at <= text.size(), since the subtraction is unsigned.
bool StartsWith(std::u16string_view text, size_t at, std::u16string_view word) {
  return text.size() - at >= word.size() && text.substr(at, word.size()) == word;
}

// A number of a quad attribute: digits with an optional fraction, optionally quoted.
bool ReadNumber(std::u16string_view s, float& out) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  // The length cap keeps the value below 1e32, well inside the range of a float.
  if (s.empty() || s.size() > 32) return false;
  std::string a;
  bool dot = false;
  for (char16_t c : s) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
    a.push_back(static_cast<char>(c));
  }
  out = std::stof(a);
  return std::isfinite(out);
}

// Kind stays None until a tag has been fully parsed, so an early return means literal text even
// when other members are already filled in.
struct Tag {
  enum Kind { None, ColorOpen, ColorClose, Quad } kind = None;
  size_t length = 0;
  Color32 color;
  float size = 0, width = 1;
};

// The markup tag starting at text[at] ('<'), or none: the text stays literal.
Tag ReadTag(std::u16string_view text, size_t at, float defaultSize) {
  Tag t;
  const size_t close = text.find(u'>', at);
  if (close == std::u16string_view::npos) return t;
  const std::u16string_view body = text.substr(at + 1, close - at - 1);
  // A second '<' or a line feed before the '>' rules the tag out. In "a < b <color=#ff0000>" the
  // first '<' therefore stays literal and the real tag is still found at its own '<'.
  if (body.find(u'<') != std::u16string_view::npos || body.find(u'\n') != std::u16string_view::npos) return t;
  if (body == u"/color") {
    t.kind = Tag::ColorClose;
    t.length = close - at + 1;
    return t;
  }
  if (StartsWith(body, 0, u"color=#")) {
    const std::u16string_view hex = body.substr(7);
    if (hex.size() != 6 && hex.size() != 8) return t;
    // Alpha starts opaque for the six-digit form: "ff8000" gives 255, 128, 0, 255.
    uint8_t ch[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return t;
      ch[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    t.kind = Tag::ColorOpen;
    t.color = {ch[0], ch[1], ch[2], ch[3]};
    t.length = close - at + 1;
    return t;
  }
  // The character after "quad" must be a space or a slash, so "<quadrant>" stays literal.
  if (StartsWith(body, 0, u"quad") && (body.size() == 4 || body[4] == ' ' || body[4] == '/')) {
    std::u16string_view attrs = body.substr(4);
    if (!attrs.empty() && attrs.back() == '/') attrs.remove_suffix(1);
    t.size = defaultSize;
    size_t i = 0;
    while (i < attrs.size()) {
      while (i < attrs.size() && attrs[i] == ' ') ++i;
      if (i >= attrs.size()) break;
      // An attribute runs to the next space, so a quoted value cannot contain one.
      size_t end = attrs.find(u' ', i);
      if (end == std::u16string_view::npos) end = attrs.size();
      const std::u16string_view attr = attrs.substr(i, end - i);
      const size_t eq = attr.find(u'=');
      // An attribute without '=' makes the whole tag literal. Unknown keys that have one are
      // skipped, whatever their value.
      if (eq == std::u16string_view::npos) return t;
      const std::u16string_view key = attr.substr(0, eq);
      float v = 0;
      const bool number = ReadNumber(attr.substr(eq + 1), v);
      if (key == u"size") {
        if (!number) return t;
        t.size = v;
      } else if (key == u"width") {
        if (!number) return t;
        t.width = v;
      }
      i = end;
    }
    t.kind = Tag::Quad;
    t.length = close - at + 1;
    return t;
  }
  return t;
}

// Slack for the fit tests, so float rounding in the scaled extents does not wrap or cut a line
// that fits exactly.
constexpr float kEpsilon = 0.001f;

}  // namespace

// Looks at one code unit. Surrogates lie outside these ranges, so characters beyond the basic
// plane do not count as break-anywhere.
bool TextLayout::IsBreakAnywhere(char16_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The font is compared by address, so a change inside the same font does not show up here;
// Invalidate forces a new layout.
bool TextLayout::SameInput(std::u16string_view text, const TextGenerationSettings& s) const {
  const TextGenerationSettings& l = last_;
  return valid_ && text == lastText_ && s.font == l.font && s.fontSize == l.fontSize &&
         s.fontStyle == l.fontStyle && s.lineSpacing == l.lineSpacing && s.richText == l.richText &&
         s.textAnchor == l.textAnchor && s.horizontalOverflow == l.horizontalOverflow &&
         s.verticalOverflow == l.verticalOverflow && s.generationExtents == l.generationExtents &&
         s.pivot == l.pivot && s.scaleFactor == l.scaleFactor && s.color == l.color;
}

void TextLayout::Invalidate() { valid_ = false; }

bool TextLayout::Populate(std::u16string_view text, const TextGenerationSettings& s) {
  if (SameInput(text, s)) return true;
  // The old results are cleared before the font test, so a call without a font leaves an empty,
  // invalid layout.
  chars_.clear();
  lines_.clear();
  verts_.clear();
  lineWidths_.clear();
  visible_ = 0;
  extents_ = {};
  area_ = {};
  valid_ = false;
  Font* font = s.font;
  if (!font) return false;
  lastText_.assign(text);
  last_ = s;
  // Set before the work and not again below, so an Invalidate made by a font listener during
  // NotifyPrepared stays in force.
  valid_ = true;

  // A zero, negative or non-finite scale counts as 1, as it does in the preferred-size methods.
  const float scale = s.scaleFactor > 0 && std::isfinite(s.scaleFactor) ? s.scaleFactor : 1;
  area_ = {-s.pivot.x * s.generationExtents.x * scale, -s.pivot.y * s.generationExtents.y * scale,
           s.generationExtents.x * scale, s.generationExtents.y * scale};
  const int baseSize = s.fontSize > 0 ? s.fontSize : Font::kDefaultSize;
  // Glyphs are prepared at a whole pixel size: 14 at scale 1.5 gives 21, and tiny scales stop at
  // 1.
  const int px = std::max(1, static_cast<int>(std::lround(baseSize * scale)));
  const FontStyle style = s.fontStyle;
  bool added = false;  // characters prepared here for the first time
  const int lineH = font->lineHeight(px, style);
  const int ascent = font->ascent(px, style);
  const size_t n = text.size();

  // Per unit: advance, glyph box, markup and colour.
  glyphs_.assign(n, Glyph{});
  Glyph* gl = glyphs_.data();
  // A stack of open colours. The settings' colour at the bottom is not popped, so surplus closing
  // tags do nothing.
  std::vector<Color32> colors{Color32::From(s.color)};
  for (size_t i = 0; i < n;) {
    const char16_t c = text[i];
    if (s.richText && c == '<') {
      const Tag tag = ReadTag(text, i, static_cast<float>(baseSize));
      if (tag.kind != Tag::None) {
        if (tag.kind == Tag::ColorOpen) colors.push_back(tag.color);
        if (tag.kind == Tag::ColorClose && colors.size() > 1) colors.pop_back();
        // Every unit of the tag becomes markup with zero advance, which keeps one output character
        // per unit of text.
        for (size_t k = 0; k < tag.length; ++k) {
          gl[i + k].markup = true;
          gl[i + k].color = colors.back();
        }
        if (tag.kind == Tag::Quad) {
          Glyph& g = gl[i];
          // The '<' of a quad carries the box, so it stops being markup and gets an advance; size
          // 20 with width 2 at scale 1 is 40 wide and 20 high.
          g.markup = false;
          g.advance = std::max(0, static_cast<int>(std::lround(tag.size * tag.width * scale)));
          g.quad = std::max(0, static_cast<int>(std::lround(tag.size * scale)));
        }
        i += tag.length;
        continue;
      }
    }
    Glyph& g = gl[i];
    g.color = colors.back();
    if (c == '\n') {
      // Zero advance plus this mark is what the line pass recognises as a hard break.
      g.markup = true;
      ++i;
      continue;
    }
    char32_t cp = c;
    const bool pair = IsHigh(c) && i + 1 < n && IsLow(text[i + 1]);
    // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (pair) cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    // Without character info the glyph keeps zero advance and an empty box, and layout goes on.
    if (const CharacterInfo* info = font->Prepare(cp, px, style, added)) {
      g.advance = info->advance;
      g.minX = info->minX;
      g.maxX = info->maxX;
      g.minY = info->minY;
      g.maxY = info->maxY;
    }
    if (pair) {
      // The second half counts as markup, so it gets a cursor and degenerate vertices but no glyph
      // of its own.
      gl[i + 1].markup = true;
      gl[i + 1].color = g.color;
      i += 2;
    } else {
      ++i;
    }
  }
  if (added) {
    // A listener may destroy anything but this generator's font (assets outlive the frame).
    font->NotifyPrepared();
  }
  if (n == 0) return true;

  // Line starts.
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
  const float maxWidth = wrap ? s.generationExtents.x * scale : std::numeric_limits<float>::infinity();
  std::vector<int> starts{0};
  {
    size_t lineStart = 0;
    long x = 0;
    size_t lastBreak = 0;  // a line may start here; 0 for none on this line
    bool hasWidth = false;
    size_t prevWide = n;  // the last character with width on this line
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = text[i];
      const Glyph& g = gl[i];
      if (c == '\n' && g.markup) {
        // A line feed at the very end still opens a line: "a\n" gives starts 0 and 2, the second
        // line being empty.
        starts.push_back(static_cast<int>(i + 1));
        lineStart = i + 1;
        x = 0;
        lastBreak = 0;
        hasWidth = false;
        prevWide = n;
        continue;
      }
      // Records a break before this character when it or the last character with width allows one.
      // Zero-width markup in between is looked past by means of prevWide.
      if (g.advance > 0 && hasWidth && prevWide < n &&
          (IsBreakAnywhere(c) || IsBreakAnywhere(text[prevWide])))
        lastBreak = i;
      // Spaces do not trigger a wrap and may hang over the edge. Requiring hasWidth gives each
      // line at least one character with width, even in an area narrower than that character.
      if (wrap && g.advance > 0 && c != ' ' && hasWidth &&
          static_cast<float>(x + g.advance) > maxWidth + kEpsilon) {
        // Goes back to the last break if this line has one, otherwise splits right here. With
        // advances of 10 and a width of 50, "aaa bbb" overflows at index 5 and the new line starts
        // at 4.
        const size_t next = lastBreak > lineStart ? lastBreak : i;
        starts.push_back(static_cast<int>(next));
        lineStart = next;
        x = 0;
        hasWidth = false;
        prevWide = n;
        // Characters between the break and i move to the new line, so their advances are counted
        // again; in that example x becomes 10 before i is added.
        for (size_t k = next; k < i; ++k) {
          x += gl[k].advance;
          if (gl[k].advance > 0) {
            hasWidth = true;
            prevWide = k;
          }
        }
        lastBreak = 0;
      }
      x += g.advance;
      if (g.advance > 0) {
        hasWidth = true;
        prevWide = i;
      }
      if (c == ' ') lastBreak = i + 1;
    }
  }

  // Lines: heights, tops and widths (trailing spaces left out).
  const size_t lineCount = starts.size();
  lines_.resize(lineCount);
  lineWidths_.assign(lineCount, 0);
  float top = 0;
  for (size_t k = 0; k < lineCount; ++k) {
    const size_t b = static_cast<size_t>(starts[k]);
    const size_t e = k + 1 < lineCount ? static_cast<size_t>(starts[k + 1]) : n;
    int h = lineH;
    long x = 0, width = 0;
    for (size_t i = b; i < e; ++i) {
      h = std::max(h, gl[i].quad);
      x += gl[i].advance;
      // Width is taken only at characters that are not spaces, so trailing spaces drop out while
      // inner ones count.
      if (gl[i].advance > 0 && text[i] != ' ') width = x;
    }
    lines_[k] = {starts[k], h, top};
    lineWidths_[k] = static_cast<float>(width);
    // Spacing stretches the step between tops, not the line's own height: height 20 with spacing
    // 1.5 puts tops at 0, -30 and -60.
    top -= h * s.lineSpacing;
  }

  // Lines that fit.
  size_t visibleLines = lineCount;
  const float areaH = s.generationExtents.y * scale;
  if (s.verticalOverflow == VerticalWrapMode::Truncate) {
    // Counting stops at the first line whose bottom passes the area, and everything after it is
    // cut too. With height 20, spacing 1 and an area of 50, bottoms at 20, 40 and 60 leave two
    // lines.
    visibleLines = 0;
    while (visibleLines < lineCount &&
           -lines_[visibleLines].topY + static_cast<float>(lines_[visibleLines].height) <= areaH + kEpsilon)
      ++visibleLines;
  }
  visible_ = visibleLines < lineCount ? lines_[visibleLines].startCharIdx : static_cast<int>(n);
  const float totalH =
      visibleLines ? -lines_[visibleLines - 1].topY + static_cast<float>(lines_[visibleLines - 1].height) : 0;

  // Placement in the area.
  const int anchor = static_cast<int>(s.textAnchor);
  // The anchor values run row by row, three to a row: MiddleCenter is 4, so column 1 and row 1.
  const int col = anchor % 3, row = anchor / 3;
  const float areaW = s.generationExtents.x * scale;
  const float left = -s.pivot.x * areaW, areaTop = (1 - s.pivot.y) * areaH;
  const float offY = row == 0 ? 0 : (row == 1 ? (areaH - totalH) / 2 : areaH - totalH);
  chars_.resize(n);
  // Visible lines cover exactly the characters before visible_, so the loop below fills this array
  // without a bounds test. Cut characters still get a cursor.
  verts_.resize(static_cast<size_t>(visible_) * 4);
  UICharInfo* out = chars_.data();
  UIVertex* v = verts_.data();
  const Glyph* glyphs = gl;
  float minX = std::numeric_limits<float>::infinity(), maxW = 0;
  for (size_t k = 0; k < lineCount; ++k) {
    const size_t b = static_cast<size_t>(lines_[k].startCharIdx);
    const size_t e = k + 1 < lineCount ? static_cast<size_t>(lines_[k + 1].startCharIdx) : n;
    const float lw = lineWidths_[k];
    const float offX = col == 0 ? 0 : (col == 1 ? (areaW - lw) / 2 : areaW - lw);
    const float y = areaTop - offY + lines_[k].topY;
    const float h = static_cast<float>(lines_[k].height);
    // Measured up from the line's bottom, so a tall quad raises the top of the line while its text
    // stays at the bottom.
    const float baseline = y - h + static_cast<float>(lineH - ascent);
    float x = left + offX;
    if (k < visibleLines) {
      minX = std::min(minX, x);
      maxW = std::max(maxW, lw);
    }
    for (size_t i = b; i < e; ++i) {
      const Glyph& g = glyphs[i];
      out[i] = {{x, y}, static_cast<float>(g.advance)};
      if (k < visibleLines) {
        float x0 = x, x1 = x, y0 = y, y1 = y;  // markup: degenerate at the cursor
        if (g.quad > 0) {
          x1 = x + static_cast<float>(g.advance);
          y0 = y - h;
          y1 = y0 + static_cast<float>(g.quad);
        } else if (!g.markup) {
          x0 = x + static_cast<float>(g.minX);
          x1 = x + static_cast<float>(g.maxX);
          y0 = baseline + static_cast<float>(g.minY);
          y1 = baseline + static_cast<float>(g.maxY);
        }
        v[0] = {{x0, y1, 0}, g.color, {0, 1}};
        v[1] = {{x1, y1, 0}, g.color, {1, 1}};
        v[2] = {{x1, y0, 0}, g.color, {1, 0}};
        v[3] = {{x0, y0, 0}, g.color, {0, 0}};
        v += 4;
      }
      x += static_cast<float>(g.advance);
    }
  }
  // With no visible line the extents stay zero, because minX is still infinite.
  if (visibleLines) extents_ = {minX, areaTop - offY - totalH, maxW, totalH};
  return true;
}

// Horizontal overflow leaves just the hard breaks, so the widest line is the natural width;
// dividing by the scale turns pixels back into local units.
float TextLayout::GetPreferredWidth(std::u16string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  if (!Populate(text, s)) return 0;
  float w = 0;
  for (float lw : lineWidths_) w = std::max(w, lw);
  const float scale = s.scaleFactor > 0 && std::isfinite(s.scaleFactor) ? s.scaleFactor : 1;
  return w / scale;
}

// Keeps the caller's wrap mode, since the height depends on where lines break. Without truncation
// the extents cover every line.
float TextLayout::GetPreferredHeight(std::u16string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  if (!Populate(text, s)) return 0;
  const float scale = s.scaleFactor > 0 && std::isfinite(s.scaleFactor) ? s.scaleFactor : 1;
  return extents_.height / scale;
}

}  // namespace engine
