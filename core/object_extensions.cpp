/*
 * Turns text into integers and doubles the braces of format texts; the header's ToInt, ToLong and
 * ToFormatSafeString pass the text of their value to these methods.
 */
#include "core/object_extensions.h"

namespace {

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

template <class N>
N Parse(std::string_view text) {
  std::string_view t = Trim(text);
  // from_chars accepts no plus sign, so one is dropped here; a second, as in "++5", gives 0.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+') return 0;
  N v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Both tests are needed: overflow sets ec, while "12x" stops at the x with ec clear.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return 0;
  return v;
}

}  // namespace

int32_t ObjectExtensions::ParseInt32(std::string_view text) { return Parse<int32_t>(text); }

int64_t ObjectExtensions::ParseInt64(std::string_view text) { return Parse<int64_t>(text); }

std::string ObjectExtensions::FormatSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    out += c;
    if (c == '{' || c == '}') out += c;
  }
  return out;
}
