/*
 * Turns bytes of uncertain encoding into valid UTF-8. The decoder looks for a byte-order mark:
 * UTF-32 and UTF-16 input is read unit by unit and re-encoded one code point at a time, while
 * anything else goes through the sanitizer, which copies valid sequences and replaces broken ones.
 * Malformed input is not reported to the caller; it only shows up as U+FFFD in the result.
 */
#include "core/utf8_text.h"

namespace velqo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Surrogates and values above 0x10FFFF have no UTF-8 form and become the replacement. The rest
// take one to four bytes, with six bits in each continuation byte: 0x20AC gives E2 82 AC.
void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out += kReplacement;
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid sequence at s[i], or 0 with `bad` set to the length of its maximal invalid
// subpart (at least 1).
size_t ValidAt(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  // The first byte can narrow this range: A0 after E0 and 90 after F0 shut out overlong forms, 9F
  // after ED shuts out surrogates, and 8F after F4 shuts out values past 0x10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    uint8_t t = b(i + k);
    bool ok = k == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
    if (!ok) {
      // The k bytes before this one are skipped as a unit, and this byte is looked at again as a
      // possible start: E2 82 41 gives one U+FFFD, then A.
      bad = k;
      return 0;
    }
  }
  return need;
}

}  // namespace

std::string Utf8Sanitize(std::string_view s) {
  size_t i = 0, bad = 0;
  // Fast path: most input is valid.
  while (i < s.size()) {
    size_t n = ValidAt(s, i, bad);
    if (!n) break;
    i += n;
  }
  if (i == s.size()) return std::string(s);
  std::string out(s.substr(0, i));
  out.reserve(s.size() + 8);
  while (i < s.size()) {
    size_t n = ValidAt(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

std::string DecodeTextWithBom(std::string_view s) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const auto starts = [&](std::initializer_list<uint8_t> mark) {
    if (s.size() < mark.size()) return false;
    size_t k = 0;
    for (uint8_t m : mark)
      if (b(k++) != m) return false;
    return true;
  };
  std::string out;
  // UTF-32 has to be tested first, because its little-endian mark FF FE 00 00 begins with the
  // UTF-16 mark FF FE.
  if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF})) {
    bool le = b(0) == 0xFF;
    size_t i = 4;
    for (; i + 4 <= s.size(); i += 4) {
      uint32_t cp = le ? b(i) | b(i + 1) << 8 | b(i + 2) << 16 | static_cast<uint32_t>(b(i + 3)) << 24
                       : static_cast<uint32_t>(b(i)) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3);
      AppendCodePoint(out, cp);
    }
    if (i < s.size()) out += kReplacement;
    return out;
  }
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    bool le = b(0) == 0xFF;
    const auto unit = [&](size_t k) -> uint32_t { return le ? b(k) | b(k + 1) << 8 : b(k) << 8 | b(k + 1); };
    size_t i = 2;
    while (i + 2 <= s.size()) {
      uint32_t u = unit(i);
      i += 2;
      if (u >= 0xD800 && u <= 0xDBFF && i + 2 <= s.size()) {
        uint32_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      AppendCodePoint(out, u);  // a lone surrogate becomes U+FFFD
    }
    if (i < s.size()) out += kReplacement;
    return out;
  }
  if (starts({0xEF, 0xBB, 0xBF})) s.remove_prefix(3);
  return Utf8Sanitize(s);
}

}  // namespace velqo
