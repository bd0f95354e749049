/*
 * Measures characters for a font, through FreeType or from a table of advances, and remembers the
 * results. FromFile, FromMemory and FromTable build a font, hand it to the asset store and add it
 * to a per-runtime list that ByName searches. A metrics request reaches Lookup, which finds or
 * makes the cache entry for its size, style and character; on first use Load fills that entry by
 * picking a face, sizing it and reading the glyph. Loading a face empties the cache. Preparing new
 * characters ends in one event shared by the fonts of the runtime.
 */
#include "engine/content/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

#ifndef VELQO_DEFAULT_FONT_DIR
#define VELQO_DEFAULT_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace engine {

// The destructor body runs before the members are destroyed, so FT_Done_Face is called while bytes
// still exists.
struct Font::Face {
  std::vector<uint8_t> bytes;  // FreeType reads from here for the face's life
  FT_Face face = nullptr;
  // Pixel size last set on the face, 0 before the first; SizeFace compares against it.
  int sizedAt = 0;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

namespace {

FT_Library Lib(void* p) { return static_cast<FT_Library>(p); }

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// FreeType measures in 1/64 pixel. A value of 100 (about 1.56 pixels) gives 2 from Round26, 1 from
// Floor26 and 2 from Ceil26; -10 gives -1 from Floor26 and 0 from Ceil26.
int Round26(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }
int Floor26(FT_Pos v) { return static_cast<int>(v >> 6); }
int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

struct DefaultFont {
  Ref<Font> font;
};

// Every font made at run time, for look-ups by name.
struct FontList {
  std::vector<Ref<Font>> fonts;
  Event<Font*> rebuilt;
};

FontList& Fonts() { return Runtime::Get().Service<FontList>(); }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

Font::Font() {
  FT_Library lib = nullptr;
  // If FreeType does not start, library_ stays null and LoadFace refuses every face; a table font
  // needs no library.
  if (FT_Init_FreeType(&lib) == 0) library_ = lib;
}

Font::~Font() {
  // The faces must go first: FT_Done_FreeType also destroys the faces still open in the library,
  // and the members would otherwise be destroyed after it and release them again.
  for (auto& f : faces_) f.reset();
  if (library_) FT_Done_FreeType(Lib(library_));
}

// The new face is built apart and moved into its slot only once FreeType has opened it, so a
// failure leaves the former face and the cache as they were.
bool Font::LoadFace(FontStyle style, std::vector<uint8_t> bytes) {
  if (!library_ || bytes.empty()) return false;
  auto face = std::make_unique<Face>();
  face->bytes = std::move(bytes);
  if (FT_New_Memory_Face(Lib(library_), face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), 0,
                         &face->face) != 0)
    return false;
  FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
  // Only the regular face names the font. Loading it replaces the whole name list, including names
  // given through set_fontNames.
  if (style == FontStyle::Normal && face->face->family_name) {
    family_ = face->face->family_name;
    names_ = {family_};
  }
  faces_[static_cast<int>(style)] = std::move(face);
  // Cached metrics may come from the replaced face or from a synthesised style, so all are
  // dropped. lastCache_ points into cache_ and has to be cleared with it.
  cache_.clear();
  lastCache_ = nullptr;
  return true;
}

Font* Font::FromMemory(std::vector<uint8_t> bytes, std::string name) {
  auto font = std::make_unique<Font>();
  if (!font->LoadFace(FontStyle::Normal, std::move(bytes))) {
    Console::Warning("Font: cannot read the font " + name);
    return nullptr;
  }
  font->set_name(std::move(name));
  Font* f = AssetStore::Get().Adopt(std::move(font));
  if (f) Fonts().fonts.emplace_back(f);
  return f;
}

Font* Font::FromTable(FontTable table, std::string name) {
  auto font = std::make_unique<Font>();
  // TableScale divides by this size, so it must not be zero.
  if (table.size <= 0) table.size = kDefaultSize;
  font->table_ = std::make_unique<FontTable>(std::move(table));
  font->family_ = name;
  font->names_ = {name};
  font->set_name(std::move(name));
  Font* f = AssetStore::Get().Adopt(std::move(font));
  if (f) Fonts().fonts.emplace_back(f);
  return f;
}

Font* Font::ByName(std::string_view name) {
  auto& list = Fonts().fonts;
  // Empty references are removed first, since the loop below dereferences each one.
  std::erase_if(list, [](const Ref<Font>& f) { return !f; });
  for (const Ref<Font>& r : list) {
    Font* f = r.get();
    if (SameNoCase(f->name(), name)) return f;
    for (const std::string& n : f->names_)
      if (SameNoCase(n, name)) return f;
  }
  return nullptr;
}

Event<Font*>& Font::textureRebuilt() { return Fonts().rebuilt; }

int Font::TableScale(int v, int size) const {
  if (size == table_->size) return v;
  // Halves round away from zero: an advance of 5 at reference size 16 becomes 7.5 at size 24,
  // stored as 8.
  return static_cast<int>(std::lround(static_cast<double>(v) * size / table_->size));
}

// The box hangs down from the ascent by one line height. With ascent 12 and line height 16 at
// reference size 16, size 24 gives maxY 18 and minY 18 - 24 = -6.
bool Font::TableInfo(char32_t ch, CharacterInfo& info, int size) const {
  auto it = table_->advances.find(ch);
  if (it == table_->advances.end()) return false;
  info.advance = TableScale(it->second, size);
  info.minX = 0;
  info.maxX = info.advance;
  info.maxY = TableScale(table_->ascent, size);
  info.minY = info.maxY - TableScale(table_->lineHeight, size);
  return true;
}

Font* Font::FromFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) {
    Console::Warning("Font: cannot read the font file " + path.string());
    return nullptr;
  }
  return FromMemory(std::move(bytes), path.stem().string());
}

Font* Font::Default() {
  auto& d = Runtime::Get().Service<DefaultFont>();
  if (!d.font) {
    const std::filesystem::path dir = VELQO_DEFAULT_FONT_DIR;
    Font* f = FromFile(dir / "DejaVuSans.ttf");
    // Nothing is kept on failure, so the next call tries the file again.
    if (!f) return nullptr;
    // The results are ignored on purpose: a style whose file cannot be read is synthesised by
    // FaceFor.
    f->SetStyleFace(FontStyle::Bold, dir / "DejaVuSans-Bold.ttf");
    f->SetStyleFace(FontStyle::Italic, dir / "DejaVuSans-Oblique.ttf");
    f->SetStyleFace(FontStyle::BoldAndItalic, dir / "DejaVuSans-BoldOblique.ttf");
    d.font = f;
  }
  return d.font.get();
}

bool Font::SetStyleFace(FontStyle style, const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  return ReadFile(path, bytes) && LoadFace(style, std::move(bytes));
}

bool Font::SetStyleFace(FontStyle style, std::vector<uint8_t> bytes) {
  return LoadFace(style, std::move(bytes));
}

// Picks the face for a style and reports which effects Load must still apply to its glyphs. Null
// when neither the style nor its fallbacks have a face.
Font::Face* Font::FaceFor(FontStyle style, bool& synthBold, bool& synthItalic) {
  const int s = static_cast<int>(style);
  synthBold = synthItalic = false;
  if (faces_[s]) return faces_[s].get();
  // The style value is a bit set, 1 for bold and 2 for italic, and also the index into faces_.
  // BoldAndItalic is 3, so with only a bold face present it gets faces_[1] and a synthetic slant.
  const bool bold = s & 1, italic = s & 2;
  // A bold-italic request falls back to the bold or the italic face before the regular one.
  if (bold && italic) {
    if (faces_[1]) {
      synthItalic = true;
      return faces_[1].get();
    }
    if (faces_[2]) {
      synthBold = true;
      return faces_[2].get();
    }
  }
  synthBold = bold;
  synthItalic = italic;
  return faces_[0].get();
}

// One face can serve several styles and sizes, so the size is checked before each use and set only
// when it differs. Width 0 tells FreeType to use the height for both.
bool Font::SizeFace(Face* face, int size) {
  if (face->sizedAt == size) return true;
  if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(size)) != 0) return false;
  face->sizedAt = size;
  return true;
}

// Asks the regular face only, whereas Load asks the face chosen for the style.
bool Font::HasCharacter(char32_t ch) const {
  if (table_) return table_->advances.count(ch) > 0;
  const Face* f = faces_[0].get();
  if (!f || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  return FT_Get_Char_Index(f->face, ch) != 0;
}

// Expects a positive size; callers replace 0 by the default first. The returned entry stays put
// while other characters are added, because caches and pages are held by pointer; only LoadFace
// discards it.
Font::Entry* Font::Lookup(char32_t ch, int size, FontStyle style) {
  if (ch > 0x10FFFF) return nullptr;
  SizeCache* c = lastCache_;
  if (!c || c->size != size || c->style != style) {
    c = nullptr;
    for (auto& x : cache_)
      if (x->size == size && x->style == style) c = x.get();
    if (!c) {
      cache_.push_back(std::make_unique<SizeCache>());
      c = cache_.back().get();
      c->size = size;
      c->style = style;
      // One slot for each of the 4352 pages up to 0x10FFFF, so Cached can index without a bounds
      // check. The pages themselves are made on first use.
      c->pages.resize(0x110000 / 256);
    }
    lastCache_ = c;
  }
  // 0x1F600 lands in page 0x1F6, entry 0.
  std::unique_ptr<Page>& page = c->pages[ch >> 8];
  if (!page) page = std::make_unique<Page>();
  Entry& e = page->entries[ch & 0xFF];
  // Misses are recorded too, so a character the font lacks is searched for once per size and
  // style.
  if (e.state == 0) e.state = Load(ch, e.info, size, style) ? 2 : 1;
  return &e;
}

bool Font::GetCharacterInfo(char32_t ch, CharacterInfo& info, int size, FontStyle style) {
  if (size <= 0) size = kDefaultSize;
  const Entry* e = Lookup(ch, size, style);
  if (e && e->state == 2) {
    info = e->info;
    return true;
  }
  info = CharacterInfo{};
  info.index = ch;
  info.size = size;
  info.style = style;
  return false;
}

bool Font::Load(char32_t ch, CharacterInfo& info, int size, FontStyle style) {
  info = CharacterInfo{};
  info.index = ch;
  info.size = size;
  info.style = style;
  if (table_) return TableInfo(ch, info, size);
  bool synthBold = false, synthItalic = false;
  Face* f = FaceFor(style, synthBold, synthItalic);
  if (!f || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  const FT_UInt glyph = FT_Get_Char_Index(f->face, ch);
  // Glyph index 0 is the font's missing-glyph slot, not a real match.
  if (glyph == 0 || !SizeFace(f, size)) return false;
  if (FT_Load_Glyph(f->face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = f->face->glyph;
  // Both effects change the outline, and emboldening also widens the advance, so they come before
  // the box and advance are read.
  if (synthItalic) FT_GlyphSlot_Oblique(slot);
  if (synthBold) FT_GlyphSlot_Embolden(slot);
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  info.advance = Round26(slot->advance.x);
  // A space has no outline points: its extents stay 0 while its advance counts. Otherwise the box
  // is rounded outwards to cover the glyph, so xMax 500 (7.8 pixels) becomes 8.
  if (slot->outline.n_points > 0) {
    info.minX = Floor26(box.xMin);
    info.maxX = Ceil26(box.xMax);
    info.minY = Floor26(box.yMin);
    info.maxY = Ceil26(box.yMax);
  }
  return true;
}

void Font::RequestCharactersInTexture(std::u16string_view characters, int size, FontStyle style) {
  if (size <= 0) size = kDefaultSize;
  bool added = false;
  for (size_t i = 0; i < characters.size(); ++i) {
    char32_t c = characters[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < characters.size() && characters[i + 1] >= 0xDC00 &&
        characters[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate is passed on
      // unchanged and ends as a missing character.
      c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
      ++i;
    }
    Prepare(c, size, style, added);
  }
  if (added) NotifyPrepared();
}

void Font::NotifyPrepared() { Fonts().rebuilt.Invoke(this); }

int Font::lineHeight(int size, FontStyle style) {
  if (table_) return TableScale(table_->lineHeight, size <= 0 ? kDefaultSize : size);
  // The synthesis flags are not needed here, as the line metrics are read from the sized face and
  // not from a glyph.
  bool b, i;
  Face* f = FaceFor(style, b, i);
  if (!f || !SizeFace(f, size <= 0 ? kDefaultSize : size)) return 0;
  return Round26(f->face->size->metrics.height);
}

int Font::ascent(int size, FontStyle style) {
  if (table_) return TableScale(table_->ascent, size <= 0 ? kDefaultSize : size);
  bool b, i;
  Face* f = FaceFor(style, b, i);
  if (!f || !SizeFace(f, size <= 0 ? kDefaultSize : size)) return 0;
  return Round26(f->face->size->metrics.ascender);
}

// Negative for a table whose line height exceeds its ascent: 12 - 16 = -4 at the reference size.
// FreeType's descender has the same sign convention.
int Font::descent(int size, FontStyle style) {
  if (table_) return TableScale(table_->ascent - table_->lineHeight, size <= 0 ? kDefaultSize : size);
  bool b, i;
  Face* f = FaceFor(style, b, i);
  if (!f || !SizeFace(f, size <= 0 ? kDefaultSize : size)) return 0;
  return Round26(f->face->size->metrics.descender);
}

}  // namespace engine
