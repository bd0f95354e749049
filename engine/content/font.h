#pragma once
// Fonts through FreeType: character advances and extents at a pixel size and style. A style
// without a face of its own is synthesised from the regular face (bold widens the glyphs and their
// advances, italic slants them). Main thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/content/bundle_asset.h"
#include "engine/scene/designer_event.h"

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// Metrics of one character in whole pixels; y grows upwards from the baseline.
struct CharacterInfo {
  char32_t index = 0;
  int size = 0;
  FontStyle style = FontStyle::Normal;
  int advance = 0;
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  int glyphWidth() const { return maxX - minX; }
  int glyphHeight() const { return maxY - minY; }
};

// A font defined by a table: whole-pixel advances at a reference size (other sizes scale them and
// round), a line height and an ascent at that size. Glyph boxes span the advance from the descent
// (line height minus ascent, below the baseline) to the ascent.
struct FontTable {
  int size = 16;
  int lineHeight = 16;
  int ascent = 12;
  std::map<char32_t, int> advances;
};

class Font : public Asset {
 public:
  static constexpr const char* kTypeName = "Font";
  static constexpr int kDefaultSize = 16;

  // A font from a TrueType or OpenType file or its bytes, owned by the asset store; none (logged)
  // when FreeType cannot read it.
  static Font* FromFile(const std::filesystem::path& path);
  static Font* FromMemory(std::vector<uint8_t> bytes, std::string name);
  // The default font (DejaVu Sans with its bold and oblique faces), one per runtime.
  static Font* Default();
  // A table font (exact metrics for tests and for scripts the system faces lack).
  static Font* FromTable(FontTable table, std::string name);
  // The first live font answering to the name (its asset name or one of its font names, without
  // case), or none.
  static Font* ByName(std::string_view name);
  // Raised, naming the font, when preparing characters added some not prepared before at that size
  // and style.
  static Event<Font*>& textureRebuilt();

  ~Font() override;

  // A dedicated face for a style; false when it cannot be read.
  bool SetStyleFace(FontStyle style, const std::filesystem::path& path);
  bool SetStyleFace(FontStyle style, std::vector<uint8_t> bytes);

  const std::string& familyName() const { return family_; }
  // The names the font answers to (its family name by default).
  const std::vector<std::string>& fontNames() const { return names_; }
  void set_fontNames(std::vector<std::string> names) { names_ = std::move(names); }
  bool isTable() const { return static_cast<bool>(table_); }
  int fontSize() const { return kDefaultSize; }
  bool HasCharacter(char32_t ch) const;
  // Size 0 means the default size. False, with the info zeroed and advance 0, for a character
  // the font does not have (a lone surrogate code unit included).
  bool GetCharacterInfo(char32_t ch, CharacterInfo& info, int size = 0, FontStyle style = FontStyle::Normal);
  // The metrics of a character at a size (0: the default) and style, or none when the font lacks
  // it; the pointer lasts until the font's faces change.
  const CharacterInfo* Find(char32_t ch, int size, FontStyle style) {
    const Entry* e = Cached(ch, size, style);
    return e && e->state == 2 ? &e->info : nullptr;
  }
  // Find that also prepares the character; sets added when it was not prepared before (the caller
  // then raises textureRebuilt through NotifyPrepared, once for all it prepared).
  const CharacterInfo* Prepare(char32_t ch, int size, FontStyle style, bool& added) {
    Entry* e = Cached(ch, size, style);
    if (!e || e->state != 2) return nullptr;
    if (!e->prepared) {
      e->prepared = true;
      added = true;
    }
    return &e->info;
  }
  void NotifyPrepared();
  // Prepares the characters so later look-ups are cache hits; raises textureRebuilt when it added
  // characters (the font has them) not prepared before at that size and style. Surrogate pairs
  // are prepared as their code point.
  void RequestCharactersInTexture(std::u16string_view characters, int size = 0,
                                  FontStyle style = FontStyle::Normal);
  // Line spacing, ascent and descent (descent negative) at a size.
  int lineHeight(int size = 0, FontStyle style = FontStyle::Normal);
  int ascent(int size = 0, FontStyle style = FontStyle::Normal);
  int descent(int size = 0, FontStyle style = FontStyle::Normal);

  Font();  // use FromFile / FromMemory

 private:
  struct Face;
  Face* FaceFor(FontStyle style, bool& synthBold, bool& synthItalic);
  bool SizeFace(Face* face, int size);
  bool LoadFace(FontStyle style, std::vector<uint8_t> bytes);

  bool TableInfo(char32_t ch, CharacterInfo& info, int size) const;
  int TableScale(int v, int size) const;

  void* library_ = nullptr;  // FT_Library
  std::unique_ptr<FontTable> table_;
  std::vector<std::string> names_;

  std::unique_ptr<Face> faces_[4];
  std::string family_;
  // Looked-up characters per size and style, in pages of 256 code points.
  struct Entry {
    CharacterInfo info;
    uint8_t state = 0;  // 0 not looked up, 1 missing, 2 found
    bool prepared = false;
  };
  struct Page {
    Entry entries[256];
  };
  struct SizeCache {
    int size = 0;
    FontStyle style = FontStyle::Normal;
    std::vector<std::unique_ptr<Page>> pages;
  };
  Entry* Lookup(char32_t ch, int size, FontStyle style);
  Entry* Cached(char32_t ch, int size, FontStyle style) {
    if (size <= 0) size = kDefaultSize;
    if (SizeCache* c = lastCache_; c && c->size == size && c->style == style && ch <= 0x10FFFF)
      if (Page* p = c->pages[ch >> 8].get(); p && p->entries[ch & 0xFF].state != 0)
        return &p->entries[ch & 0xFF];
    return Lookup(ch, size, style);
  }
  bool Load(char32_t ch, CharacterInfo& info, int size, FontStyle style);
  std::vector<std::unique_ptr<SizeCache>> cache_;
  SizeCache* lastCache_ = nullptr;
};

}  // namespace engine
