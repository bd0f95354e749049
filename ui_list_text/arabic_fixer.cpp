/*
 * Shapes a line in three parallel buffers, g_letters, g_flags and g_shaped, with one entry per
 * character, then walks the shaped text from its end to build m_resultList. FixLineAdvance drives
 * this: it takes the diacritics out if showTashkeel is set, maps letters to isolated forms, lets
 * Middle, Finishing and Leading choose the offset to add, puts the diacritics back and calls
 * Order. The tests rely on class bits from Flags, which reads a table for the common ranges.
 * Buffers and work lists are static, so the next call overwrites them; the caller receives its own
 * copy of the result.
 */
#include "ui_list_text/arabic_fixer.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "engine/base/console.h"

namespace VelqoUI {

namespace {

constexpr char16_t kLamAlefMark = 0xFFFF;  // drops the character when ordering
constexpr char16_t kHamza = 0xFE80;
constexpr char16_t kLam = 0xFEDD;

// Classes of a character, read once per character of a line.
enum : uint8_t {
  kPunct = 1,
  kNumber = 2,
  kSymbol = 4,
  kLower = 8,
  kUpper = 16,
  kNonJoining = 32,  // never connects to the letter after it
  kIgnored = 64,     // never given a form
};

// Folds ICU general categories into the class bits. Letters without case, Arabic ones among them,
// and spaces fall to the default, so 0 means "no class" and not "not a letter".
uint8_t CategoryFlags(char16_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return kPunct;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return kNumber;
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return kSymbol;
    case U_LOWERCASE_LETTER:
      return kLower;
    case U_UPPERCASE_LETTER:
      return kUpper;
    default:
      return 0;
  }
}

// Lists isolated forms, because the shaping tests read letters after ArabicTable::Convert. The
// joined forms are written to a separate buffer, so they need no entry here.
bool NonJoining(char16_t c) {
  switch (c) {
    case 0xFE80:
    case 0xFE81:
    case 0xFE83:
    case 0xFE85:
    case 0xFE87:
    case 0xFE8D:
    case 0xFEA9:
    case 0xFEAB:
    case 0xFEAD:
    case 0xFEAF:
    case 0xFEED:
    case 0xFB8A:
      return true;
    default:
      return false;
  }
}

uint8_t ComputeFlags(char16_t c) {
  uint8_t f = CategoryFlags(c);
  if (NonJoining(c)) f |= kNonJoining;
  const bool inForms = c >= 0xFE70 && c <= 0xFEFF;
  // These six are the isolated forms of ArabicTable that lie outside 0xFE70..0xFEFF. A new mapping
  // to another code outside that range must be added here too, or its letter counts as ignored and
  // is never shaped.
  const bool extra = c == 0xFB56 || c == 0xFB7A || c == 0xFB8A || c == 0xFB8E || c == 0xFB92 || c == 0xFBFC;
  if ((f & (kPunct | kNumber | kSymbol | kLower | kUpper)) || c == u'a' || c == u'<' || c == u'>' ||
      c == 0x061B || (!inForms && !extra))
    f |= kIgnored;
  return f;
}

// ASCII and the presentation forms, the characters met most, from a table.
struct FlagTables {
  uint8_t ascii[128];
  uint8_t forms[0xFF00 - 0xFB50];
  FlagTables() {
    for (int c = 0; c < 128; ++c) ascii[c] = ComputeFlags(static_cast<char16_t>(c));
    for (int c = 0xFB50; c < 0xFF00; ++c) forms[c - 0xFB50] = ComputeFlags(static_cast<char16_t>(c));
  }
};

const FlagTables kFlagTables;

inline uint8_t Flags(char16_t c) {
  if (c < 128) return kFlagTables.ascii[c];
  // Converted letters land in this range: 0xFE8F, isolated beh, reads entry 0x33F.
  if (c >= 0xFB50 && c < 0xFF00) return kFlagTables.forms[c - 0xFB50];
  return ComputeFlags(c);
}

// The shaping tests over the letters and a reader of their classes by index.
template <class F>
bool Middle(std::u16string_view L, size_t i, F flags) {
  const size_t n = L.size();
  // The bounds come first because both neighbours are read below.
  if (i == 0 || i + 1 >= n || (flags(i) & kNonJoining)) return false;
  const char16_t p = L[i - 1];
  // "<" and ">" are math symbols to ICU, so kPunct does not cover them and they are named apart. A
  // letter right after a rich-text tag therefore does not join back across it.
  if ((flags(i - 1) & (kNonJoining | kPunct)) || p == u' ' || p == u'*' || p == u'<' || p == u'>')
    return false;
  const char16_t x = L[i + 1];
  return !(x == u' ' || x == u'\r' || x == kHamza || (flags(i + 1) & (kNumber | kSymbol | kPunct)));
}

// Looks backwards only. A letter that is not ignored and passes Middle passes this test as well,
// so Middle has to be tried first.
template <class F>
bool Finishing(std::u16string_view L, size_t i, F flags) {
  if (i == 0 || i >= L.size()) return false;
  const char16_t p = L[i - 1];
  if ((flags(i - 1) & (kNonJoining | kPunct)) || p == u' ' || p == u'<' || p == u'>') return false;
  // Hamza has no joined form: 0xFE80 + 1 would already be 0xFE81, alef with madda.
  return L[i] != u' ' && L[i] != kHamza;
}

template <class F>
bool Leading(std::u16string_view L, size_t i, F flags) {
  const size_t n = L.size();
  if (i + 1 >= n) return false;
  // The start of the line counts as a break, so the look back is skipped for the first letter.
  if (i > 0) {
    const char16_t p = L[i - 1];
    if (!(p == u' ' || p == u'*' || p == u'A' || p == u'<' || p == u'>' ||
          (flags(i - 1) & (kPunct | kNonJoining))))
      return false;
  }
  if (L[i] == u' ' || (flags(i) & kNonJoining)) return false;
  const char16_t x = L[i + 1];
  return !(x == u' ' || x == kHamza || (flags(i + 1) & (kPunct | kNumber | kSymbol | kLower | kUpper)));
}

// Works out classes on demand for the public single-letter tests, while FixLineAdvance passes a
// reader over its ready array. Only the view is captured, so the characters must outlive the
// returned reader.
auto FlagsOf(std::u16string_view L) {
  return [L](size_t k) { return Flags(L[k]); };
}

bool IsDiacritic(char16_t c) { return c >= 0x064B && c <= 0x0653; }
bool IsShortVowel(char16_t c) { return c == 0x064E || c == 0x064F || c == 0x0650; }  // fatha, damma, kasra
constexpr char16_t kShadda = 0x0651;
// Shadda with fatha, damma or kasra.
char16_t WithShadda(char16_t vowel) { return static_cast<char16_t>(0xFC60 + (vowel - 0x064E)); }

// The forms of the lam-alef ligature by the alef that follows lam; 0 for none.
char16_t LamAlefBase(char16_t alef) {
  // Each base is two below the isolated ligature, because the alef still stands at i + 1 and makes
  // the pair test as leading or middle. For plain alef the base 0xFEF9 gives 0xFEFB (+2) when
  // nothing joins from before, and the final form 0xFEFC (+3) otherwise.
  switch (alef) {
    case 0xFE81:
      return 0xFEF3;
    case 0xFE83:
      return 0xFEF5;
    case 0xFE87:
      return 0xFEF7;
    case 0xFE8D:
      return 0xFEF9;
    default:
      return 0;
  }
}

}  // namespace

// ---- the table ----

ArabicTable::ArabicTable() {
  for (int c = 0x0621; c <= 0x063A; ++c) mapList.push_back({c, 0});
  for (int c = 0x0641; c <= 0x064A; ++c) mapList.push_back({c, 0});
  for (int c : {0x067E, 0x0686, 0x0698, 0x06A9, 0x06AF}) mapList.push_back({c, 0});
  // Pairs with mapList by index: 26 + 10 + 5 = 41 entries in both. The loop below runs to
  // mapList.size(), so a letter added above needs its form at the same place here.
  static const int kIsolated[] = {
      0xFE80, 0xFE81, 0xFE83, 0xFE85, 0xFE87, 0xFE89, 0xFE8D, 0xFE8F, 0xFE93,
      0xFE95, 0xFE99, 0xFE9D, 0xFEA1, 0xFEA5, 0xFEA9, 0xFEAB, 0xFEAD, 0xFEAF,
      0xFEB1, 0xFEB5, 0xFEB9, 0xFEBD, 0xFEC1, 0xFEC5, 0xFEC9, 0xFECD,  // hamza .. ghain
      0xFED1, 0xFED5, 0xFED9, 0xFEDD, 0xFEE1, 0xFEE5, 0xFEE9, 0xFEED,  // feh .. waw
      0xFBFC,                                                          // alef maksura: Farsi yeh
      0xFEF1,                                                          // yeh
      0xFB56, 0xFB7A, 0xFB8A, 0xFB8E, 0xFB92};                         // peh, tcheh, jeh, keheh, gaf
  for (size_t i = 0; i < mapList.size(); ++i) mapList[i].to = kIsolated[i];
  for (auto it = mapList.rbegin(); it != mapList.rend(); ++it)  // the first mapping of a code wins
    flat_[it->from - 0x0600] = static_cast<char16_t>(it->to);
}

ArabicTable& ArabicTable::ArabicMapper() {
  static ArabicTable table;
  return table;
}

int ArabicTable::Convert(int code) const {
  if (code >= 0x0600 && code <= 0x06FF && flat_[code - 0x0600]) return flat_[code - 0x0600];
  return code;
}

// ---- character classes ----

bool ArabicFixerTool::IsIgnoredCharacter(char16_t c) { return Flags(c) & kIgnored; }

bool ArabicFixerTool::IsMiddleLetter(std::u16string_view L, size_t i) { return Middle(L, i, FlagsOf(L)); }

bool ArabicFixerTool::IsFinishingLetter(std::u16string_view L, size_t i) {
  return Finishing(L, i, FlagsOf(L));
}

bool ArabicFixerTool::IsLeadingLetter(std::u16string_view L, size_t i) {
  return i < L.size() && Leading(L, i, FlagsOf(L));
}

bool ArabicFixerTool::IsSpecilSign(char16_t& c, bool swap) {
  switch (c) {
    case u'(':
      if (swap) c = u')';
      return true;
    case u')':
      if (swap) c = u'(';
      return true;
    case u'[':
      if (swap) c = u']';
      return true;
    case u']':
      if (swap) c = u'[';
      return true;
    case u':':
    case u'\n':
      return true;
    default:
      return false;
  }
}

bool ArabicFixerTool::IsRTL(char16_t c) {
  return (c >= 0x0590 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool ArabicFixerTool::IsArabicChar(char16_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F);
}

bool ArabicFixerTool::IsOrderChar(char16_t c) {
  return Flags(c) & (kNumber | kLower | kUpper | kSymbol | kPunct);
}

// ---- diacritics ----

std::u16string ArabicFixerTool::RemoveTashkeel(std::u16string_view text,
                                               std::vector<TashkeelLocation>& locations) {
  locations.clear();
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsDiacritic(c)) {
      TashkeelLocation* last = locations.empty() ? nullptr : &locations.back();
      // A shadda and a short vowel merge in either order into one record, which keeps the position
      // of the first. Shadda then damma gives 0xFC60 + (0x064F - 0x064E) = 0xFC61.
      if (last && IsShortVowel(c) && last->tashkeel == kShadda) {
        last->tashkeel = WithShadda(c);
      } else if (last && c == kShadda && IsShortVowel(last->tashkeel)) {
        last->tashkeel = WithShadda(last->tashkeel);
      } else {
        // The position is the index in the text with its diacritics still in, which is why
        // ReturnTashkeel compares it with the growing output size. For beh, fatha, teh, kasra the
        // records are 1 and 3: fatha goes in when the output holds one character, kasra when it
        // holds three.
        locations.push_back({c, static_cast<int>(i)});
      }
      continue;
    }
    if (c >= 0xFC60 && c <= 0xFC62) continue;
    out.push_back(c);
  }
  return out;
}

std::u16string ArabicFixerTool::ReturnTashkeel(std::u16string_view characters,
                                               const std::vector<TashkeelLocation>& locations) {
  std::u16string out;
  out.reserve(characters.size() + locations.size());
  std::u16string missed;
  size_t r = 0;
  for (char16_t c : characters) {
    out.push_back(c);
    // Records stand in the order of their positions; one behind the output never meets it.
    while (r < locations.size() && locations[r].position <= static_cast<int>(out.size())) {
      if (locations[r].position == static_cast<int>(out.size()))
        out.push_back(locations[r].tashkeel);
      else
        missed.push_back(locations[r].tashkeel);
      ++r;
    }
  }
  for (; r < locations.size(); ++r) missed.push_back(locations[r].tashkeel);
  out += missed;
  return out;
}

// ---- shaping and ordering ----

// The run was met from its end, so it goes out reversed.
void ArabicFixerTool::RemoveOrdersToResultList() {
  if (m_orderList.empty()) return;
  // Takes the whole of m_orderList as the run. Order uses its own flush instead, since there the
  // list is padded to the text length and only the first p characters count.
  const size_t at = m_resultList.size();
  m_resultList.resize(at + m_orderList.size());
  std::reverse_copy(m_orderList.begin(), m_orderList.end(),
                    m_resultList.begin() + static_cast<std::ptrdiff_t>(at));
  m_orderList.clear();
}

namespace {
// The converted letters, their classes and the shaped characters of the line being shaped, kept
// for their capacity like the work lists.
std::u16string g_letters;
std::vector<uint8_t> g_flags;
std::u16string g_shaped;
}  // namespace

std::u16string ArabicFixerTool::FixLineAdvance(std::u16string_view text) {
  std::vector<TashkeelLocation> locations;
  // Declared outside the block because text is made to view it and is read afterwards.
  std::u16string source;
  if (showTashkeel) {
    source = RemoveTashkeel(text, locations);
    text = source;
  }
  const ArabicTable& table = ArabicTable::ArabicMapper();
  const size_t n = text.size();
  g_letters.assign(text);
  g_flags.resize(n);
  g_shaped.assign(text);
  char16_t* L = g_letters.data();
  uint8_t* F = g_flags.data();
  char16_t* O = g_shaped.data();
  // All letters are converted before any is shaped, since the tests look at the next letter as
  // well as the previous one.
  for (size_t i = 0; i < n; ++i) {
    L[i] = table.Convert(L[i]);
    F[i] = Flags(L[i]);
  }
  const std::u16string_view letters(L, n);
  auto flags = [F](size_t k) { return F[k]; };
  const bool hindu = useHinduNumbers;
  for (size_t i = 0; i < n; ++i) {
    size_t skip = 0;
    if (L[i] == kLam && i + 1 < n) {
      if (const char16_t base = LamAlefBase(L[i + 1])) {
        L[i] = base;
        F[i] = Flags(base);
        // The place is kept until Order drops it, so the indices still match when ReturnTashkeel
        // counts positions. L[i + 1] stays an alef, which does not join onwards, so the letter
        // after the ligature starts afresh.
        O[i + 1] = kLamAlefMark;
        skip = 1;  // the alef is part of the ligature
      }
    }
    const char16_t c = L[i];
    if (!(F[i] & kIgnored)) {
      // Offsets from the isolated form are +1 final, +2 initial, +3 medial. Three behs in a row
      // (0xFE8F) become 0xFE91, 0xFE92, 0xFE90. If no test holds, O[i] keeps the character of the
      // source text, not the isolated form.
      if (Middle(letters, i, flags))
        O[i] = static_cast<char16_t>(c + 3);
      else if (Finishing(letters, i, flags))
        O[i] = static_cast<char16_t>(c + 1);
      else if (Leading(letters, i, flags))
        O[i] = static_cast<char16_t>(c + 2);
    }
    if (hindu && c >= u'0' && c <= u'9') O[i] = static_cast<char16_t>(0x0660 + (c - u'0'));
    i += skip;
  }
  // Must come before Order, because the recorded positions refer to the reading order of the line.
  if (showTashkeel && !locations.empty()) g_shaped = ReturnTashkeel(g_shaped, locations);
  Order(g_shaped);
  return m_resultList;
}

void ArabicFixerTool::Order(const std::u16string& text) {
  m_orderList.clear();
  m_resultList.clear();
  lable.clear();
  lableGroup.clear();
  // Signed, so that k can reach -1 and end the loop, also when a tag starts at index 0.
  const long n = static_cast<long>(text.size());
  const char16_t* O = text.data();
  // The output and the pending run are written through local cursors and take their final sizes
  // at the end. Each index is visited once and each character goes out once, so neither outgrows
  // the text; the output checks anyway.
  m_resultList.resize(text.size());
  m_orderList.resize(text.size());
  char16_t* out = m_resultList.data();
  char16_t* run = m_orderList.data();
  size_t w = 0, p = 0;
  auto room = [&](size_t more) {
    // resize may move the buffer, so out is fetched again. The run buffer keeps its size during
    // the loop, and its cursor stays valid.
    if (w + more > m_resultList.size()) {
      m_resultList.resize(w + more + text.size());
      out = m_resultList.data();
    }
  };
  auto flush = [&] {
    room(p);
    for (size_t q = p; q > 0; --q) out[w++] = run[q - 1];
    p = 0;
  };
  for (long k = n - 1; k >= 0;) {
    lable.clear();
    char16_t c = O[k];
    if (c == u'>') {
      long a = k;
      bool found = false;  // a "<" before it
      // Walking backwards meets the closing tag first, so the two tags change places. For "<b>",
      // Arabic text, "</b>", the scan collects both tags and writes "<b>" at once; "</b>" waits in
      // lableGroup and is written when the walk reaches the "<b>" in the text.
      if (!lableGroup.empty()) {
        for (long j = k; j >= 0; --j)
          if (O[j] == u'<') {
            a = j;
            found = true;
            break;
          }
      } else {
        bool collecting = false;
        for (long j = k; j >= 0; --j) {
          const char16_t ch = O[j];
          if (!collecting && ch != u'>') continue;
          if (ch == u'<') {
            lable.push_back(ch);
            lableGroup.push_back(lable);
            lable.clear();
            found = true;
            collecting = false;
            // Only the nearest tag is consumed now, so a stays at its "<". The walk goes on from
            // there through the marked text and meets the second tag later.
            if (lableGroup.size() == 1) {
              a = j;
            } else if (lableGroup.size() == 2) {
              engine::Console::Log("lableGroup: " + std::to_string(lableGroup.size()));
              break;
            }
          } else {
            lable.push_back(ch);
            collecting = true;
          }
        }
      }
      if (!found) {
        // Closes no tag: an ordinary left-to-right character.
        run[p++] = c;
        --k;
        continue;
      }
      // The pending run stands to the right of the tag in the text, so it has to go out before it.
      flush();
      if (!lableGroup.empty()) {
        const std::u16string& g = lableGroup.back();
        room(g.size());
        // The tag was collected from its ">" backwards; writing it reversed makes it readable
        // again.
        for (size_t q = g.size(); q > 0; --q) out[w++] = g[q - 1];
        lableGroup.pop_back();
      }
      k = a - 1;
      continue;
    }
    --k;
    if (c == kLamAlefMark) continue;
    // Special signs end the run and go out at once, with brackets mirrored because their sides are
    // exchanged: "ab(cd)" comes out as "(cd)ab".
    const bool special = IsSpecilSign(c, true);
    if (!special && !IsRTL(c)) {
      run[p++] = c;
    } else {
      flush();
      room(1);
      out[w++] = c;
    }
  }
  flush();
  // Cuts the padding. Dropped ligature marks leave w below the text length.
  m_resultList.resize(w);
  m_orderList.clear();
}

}  // namespace VelqoUI
