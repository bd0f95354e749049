#pragma once
// Arabic letter shaping and right-to-left ordering for text elements that draw characters one by
// one from left to right: each letter becomes the presentation form its neighbours call for, lam
// followed by alef one ligature, and the line is put into visual order (right-to-left runs
// reversed, left-to-right runs kept in reading order, brackets mirrored, rich-text tags kept
// readable around what they mark). Static state: one shaping at a time, on the main thread.
#include <string>
#include <string_view>
#include <vector>

namespace VelqoUI {

struct ArabicMapping {
  int from = 0;
  int to = 0;
};

// Arabic letters to their isolated presentation forms.
class ArabicTable {
 public:
  // The shared table, made on first use.
  static ArabicTable& ArabicMapper();
  // The isolated form of a letter of the table; any other code unchanged.
  int Convert(int code) const;
  char16_t Convert(char16_t c) const { return static_cast<char16_t>(Convert(static_cast<int>(c))); }

  // The mappings as listed; Convert reads a flat copy made with the table.
  std::vector<ArabicMapping> mapList;

 private:
  ArabicTable();
  char16_t flat_[0x100] = {};  // U+0600..U+06FF to their forms (0 for none)
};

struct TashkeelLocation {
  char16_t tashkeel = 0;
  int position = 0;
};

class ArabicFixerTool {
 public:
  static inline bool showTashkeel = false;
  static inline bool useHinduNumbers = false;

  // Shapes and orders a line under the current flags.
  static std::u16string FixLineAdvance(std::u16string_view text);

  // The text without its diacritics; where they were goes to locations (a shadda and a fatha,
  // damma or kasra next to it make one combined record).
  static std::u16string RemoveTashkeel(std::u16string_view text, std::vector<TashkeelLocation>& locations);
  // The diacritics put back at their recorded positions; a record that meets no position follows
  // at the end, so no position stays empty.
  static std::u16string ReturnTashkeel(std::u16string_view characters,
                                       const std::vector<TashkeelLocation>& locations);

  static bool IsIgnoredCharacter(char16_t c);
  static bool IsLeadingLetter(std::u16string_view letters, size_t i);
  static bool IsFinishingLetter(std::u16string_view letters, size_t i);
  static bool IsMiddleLetter(std::u16string_view letters, size_t i);
  // "(", ")", "[", "]", ":" and the line feed; with swap the brackets are mirrored in place.
  static bool IsSpecilSign(char16_t& c, bool swap);
  // Appends the pending left-to-right run to the output in reading order and empties it.
  static void RemoveOrdersToResultList();

  static bool IsRTL(char16_t c);
  static bool IsArabicChar(char16_t c);
  static bool IsOrderChar(char16_t c);

  // Work lists shared by all calls, kept for their capacity.
  static inline std::u16string m_orderList;
  static inline std::u16string m_resultList;
  static inline std::u16string lable;
  static inline std::vector<std::u16string> lableGroup;

 private:
  static void Order(const std::u16string& o);
};

}  // namespace VelqoUI
