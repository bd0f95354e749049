/*
 * Checks identity details by shape alone: a name must hold something besides white space, and an
 * identity number must match a pattern and then a weighted checksum. White space is tested on
 * UTF-16 units, so wide spaces such as U+3000 count too. The pattern runs before the sum, which
 * relies on it for digits and length.
 */
#include <cstdint>
#include <regex>
#include <string>

#include "account/account_utils.h"
#include "engine/base/utf.h"

namespace VQ::AccountSystem {

namespace {

bool IsWhiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

const std::regex& Utils::idCardNumberRegex() {
  static const std::regex pattern(
      R"(^\d{6}(18|19|([23]\d))\d{2}((0[1-9])|(10|11|12))(([0-2][1-9])|10|20|30|31)\d{3}[0-9Xx]$)",
      std::regex::ECMAScript | std::regex::optimize);
  return pattern;
}

bool Utils::CheckRealNameFormat(std::string_view name) {
  for (char16_t c : engine::Utf8ToUtf16(name))
    if (!IsWhiteSpace(c)) return true;
  return false;
}

bool Utils::CheckIdCardNumberFormat(std::string_view number) {
  if (number.empty()) return false;
  const std::u16string wide = engine::Utf8ToUtf16(number);
  size_t first = 0, last = wide.size();
  while (first < last && IsWhiteSpace(wide[first])) ++first;
  while (last > first && IsWhiteSpace(wide[last - 1])) --last;
  if (last - first != idCardBitWeights.size()) return false;
  // The pattern reads the text as given: white space around the number does not match.
  if (!std::regex_match(number.begin(), number.end(), idCardNumberRegex())) return false;
  int sum = 0;
  // The match above fixes the number at 18 ASCII characters, so each index is in range and c - '0'
  // gives 0 to 9. X can stand only in the last place, where it counts as 10.
  for (size_t i = 0; i < idCardBitWeights.size(); ++i) {
    const char c = number[i];
    const int value = (c == 'X' || c == 'x') ? 10 : c - '0';
    sum += value * idCardBitWeights[i];
  }
  return sum % 11 == 1;
}

}  // namespace VQ::AccountSystem
