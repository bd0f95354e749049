/*
 * Expands a format text with numbered items into a buffer and turns the outcome into a string.
 * FormatArgs first tries a shared fixed buffer and, when the result does not fit, repeats the
 * whole formatting in growing heap buffers. TryFormat scans the text once, copying literal runs
 * and passing each item to PutArg, which converts the value and leaves sign and zero padding to
 * PutNumber. Output goes through Sink, whose false return means the buffer is full and travels up
 * as the kTooLong error that FormatArgs looks for.
 */
#include "core/string_extension.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/base/console.h"

namespace {

const char* const kBadFormat = "Input string was not in a correct format.";
const char* const kTooLong = "Result longer than the builder's capacity of 4096.";

class Sink {
 public:
  Sink(char* out, size_t capacity) : out_(out), cap_(capacity) {}
  // Fills the remaining room before failing, so a result that is too long leaves a cut text of
  // exactly the capacity. len_ never exceeds cap_, so the subtraction cannot wrap.
  bool Put(std::string_view s) {
    if (s.size() > cap_ - len_) {
      std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cap_ - len_), out_ + len_);
      len_ = cap_;
      return false;
    }
    std::copy(s.begin(), s.end(), out_ + len_);
    len_ += s.size();
    return true;
  }
  bool Pad(size_t n) {
    const size_t fits = std::min(n, cap_ - len_);
    std::fill_n(out_ + len_, fits, ' ');
    len_ += fits;
    return fits == n;
  }
  size_t length() const { return len_; }

 private:
  char* out_;
  size_t cap_;
  size_t len_ = 0;
};

struct NumberFormat {
  int intZeros = 0;
  int fracZeros = 0;
  bool hasPoint = false;
};

// Accepts zeros and one point: 00.000 gives intZeros 2 and fracZeros 3, while #.0 or a second
// point is rejected.
bool ParseNumberFormat(std::string_view itemFormat, NumberFormat& nf) {
  bool afterPoint = false;
  for (char c : itemFormat) {
    if (c == '0') {
      (afterPoint ? nf.fracZeros : nf.intZeros)++;
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
      nf.hasPoint = true;
    } else {
      return false;
    }
  }
  return true;
}

// The digits of a magnitude with the given decimals, halves rounded away from zero.
void FixedDigits(double magnitude, int decimals, char* buf, size_t cap, std::string_view& out) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = magnitude * scale;
  double whole;
  // From 4503599627370496, which is 2 to the power 52, doubles have no fraction, so a tie is
  // possible only below it. For 0.125 with 2 decimals scaled is 12.5, whole is 12 and up is 13 /
  // 100, giving 0.13 where std::to_chars alone would give 0.12.
  if (scaled < 4503599627370496.0 && std::modf(scaled, &whole) == 0.5) {
    // An exact tie: std::to_chars would round it to even.
    const double up = (whole + 1) / scale;
    auto r = std::to_chars(buf, buf + cap, up, std::chars_format::fixed, decimals);
    out = std::string_view(buf, static_cast<size_t>(r.ptr - buf));
    return;
  }
  auto r = std::to_chars(buf, buf + cap, magnitude, std::chars_format::fixed, decimals);
  out = std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

// Writes a number under a custom format: sign, integer digits padded with zeros to intZeros (a
// lone "0" dropped when the format asks for no integer digit), decimals.
bool PutNumber(Sink& sink, bool negative, std::string_view digits, const NumberFormat& nf) {
  const size_t point = digits.find('.');
  std::string_view intPart = digits.substr(0, point);
  std::string_view fracPart = point == std::string_view::npos ? std::string_view() : digits.substr(point);
  // Under the format .00 the value 0.5 arrives as 0.50 and is written as .50.
  if (nf.intZeros == 0 && intPart == "0") intPart = {};
  // A value that rounds to zero loses its sign: -0.001 under 0.00 is written as 0.00.
  bool allZero = true;
  for (char c : digits)
    if (c >= '1' && c <= '9') allZero = false;
  if (negative && !allZero && !sink.Put("-")) return false;
  // The sign is already out, so the zeros follow it: -7 under 000 becomes -007.
  for (int i = static_cast<int>(intPart.size()); i < nf.intZeros; ++i)
    if (!sink.Put("0")) return false;
  return sink.Put(intPart) && sink.Put(fracPart);
}

// False means that the sink is full. An invalid item format returns true with badItemFormat set,
// so that TryFormat can report the right reason.
bool PutArg(Sink& sink, const StringExtension::Arg& a, std::string_view itemFormat, bool& badItemFormat) {
  using K = StringExtension::Arg::Kind;
  char buf[512];
  if (a.kind == K::Text) return sink.Put(a.text);
  if (a.kind == K::Bool) return sink.Put(a.b ? "True" : "False");
  if (itemFormat.empty()) {
    std::to_chars_result r{};
    switch (a.kind) {
      case K::Int:
        r = std::to_chars(buf, buf + sizeof buf, a.i);
        break;
      case K::UInt:
        r = std::to_chars(buf, buf + sizeof buf, a.u);
        break;
      // Converted as a float, because the shortest text of 0.1f is 0.1, while widened to double it
      // would be 0.10000000149011612.
      case K::Float:
        r = std::to_chars(buf, buf + sizeof buf, a.f);
        break;
      default:
        r = std::to_chars(buf, buf + sizeof buf, a.d);
        break;
    }
    return sink.Put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  NumberFormat nf;
  if (!ParseNumberFormat(itemFormat, nf)) {
    badItemFormat = true;
    return true;
  }
  std::string_view digits;
  bool negative = false;
  if (a.kind == K::Int || a.kind == K::UInt) {
    negative = a.kind == K::Int && a.i < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude
    // 9223372036854775808 does not fit the signed type.
    const uint64_t mag =
        a.kind == K::UInt ? a.u : (negative ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i));
    auto r = std::to_chars(buf, buf + 64, mag);
    size_t n = static_cast<size_t>(r.ptr - buf);
    if (nf.fracZeros > 0) {
      buf[n++] = '.';
      for (int i = 0; i < nf.fracZeros && n < sizeof buf; ++i) buf[n++] = '0';
    }
    digits = std::string_view(buf, n);
  } else {
    const double v = a.kind == K::Float ? static_cast<double>(a.f) : a.d;
    if (!std::isfinite(v)) return sink.Put(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"));
    negative = std::signbit(v);
    // Below 1e300 there are at most 300 integer digits, which with the point and 100 decimals make
    // 401 characters and fit buf. Larger values take their shortest form and ignore the item
    // format.
    if (std::fabs(v) >= 1e300) {
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      return sink.Put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    FixedDigits(std::fabs(v), std::min(nf.fracZeros, 100), buf, sizeof buf, digits);
  }
  return PutNumber(sink, negative, digits, nf);
}

// Measures an argument's text (for alignment) by formatting it into a scratch buffer.
size_t MeasureArg(const StringExtension::Arg& a, std::string_view itemFormat) {
  // Text is measured directly, in bytes, since it may be longer than the scratch buffer.
  if (a.kind == StringExtension::Arg::Kind::Text) return a.text.size();
  char scratch[1024];
  Sink s(scratch, sizeof scratch);
  bool bad = false;
  PutArg(s, a, itemFormat, bad);
  return s.length();
}

}  // namespace

bool StringExtension::TryFormat(std::string_view f, const Arg* args, size_t count, char* out, size_t capacity,
                                size_t& length, std::string& error) {
  Sink sink(out, capacity);
  auto fail = [&](const char* why) {
    length = sink.length();
    error = why;
    return false;
  };
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    // Outside an item a closing brace must be doubled; a single one is an error.
    if (c == '}') {
      if (i + 1 < f.size() && f[i + 1] == '}') {
        if (!sink.Put("}")) return fail(kTooLong);
        i += 2;
        continue;
      }
      return fail(kBadFormat);
    }
    if (c != '{') {
      size_t j = i;
      while (j < f.size() && f[j] != '{' && f[j] != '}') ++j;
      if (!sink.Put(f.substr(i, j - i))) return fail(kTooLong);
      i = j;
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '{') {
      if (!sink.Put("{")) return fail(kTooLong);
      i += 2;
      continue;
    }
    // A format item.
    size_t j = i + 1;
    // For {0,5:00.0} and the value 3.14 the steps below read index 0, align 5 and itemFormat 00.0.
    // The value becomes 03.1, four bytes wide, so one space goes before it.
    size_t index = 0;
    bool any = false;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
      index = index * 10 + static_cast<size_t>(f[j] - '0');
      // Checked after each digit, so a long run of digits fails before index can overflow. The
      // alignment is limited the same way.
      if (index >= 1000000) return fail(kBadFormat);
      any = true;
      ++j;
    }
    if (!any) return fail(kBadFormat);
    int align = 0;
    if (j < f.size() && f[j] == ',') {
      ++j;
      bool neg = false;
      if (j < f.size() && f[j] == '-') {
        neg = true;
        ++j;
      }
      bool digit = false;
      while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
        align = align * 10 + (f[j] - '0');
        if (align >= 1000000) return fail(kBadFormat);
        digit = true;
        ++j;
      }
      if (!digit) return fail(kBadFormat);
      if (neg) align = -align;
    }
    std::string_view itemFormat;
    if (j < f.size() && f[j] == ':') {
      const size_t start = ++j;
      while (j < f.size() && f[j] != '}' && f[j] != '{') ++j;
      itemFormat = f.substr(start, j - start);
    }
    // The scan of the item format also stops at an opening brace, so one inside an item is
    // rejected here.
    if (j >= f.size() || f[j] != '}') return fail(kBadFormat);
    if (index >= count)
      return fail(
          "Index (zero based) must be greater than or equal to zero and less than the size of the argument "
          "list.");
    const Arg& a = args[index];
    // Only aligned items are measured first. A value at least as wide as the alignment is written
    // whole, and a negative alignment puts the spaces after it.
    const size_t width = align != 0 ? MeasureArg(a, itemFormat) : 0;
    const size_t want = static_cast<size_t>(align < 0 ? -align : align);
    if (align > 0 && width < want && !sink.Pad(want - width)) return fail(kTooLong);
    bool badItemFormat = false;
    if (!PutArg(sink, a, itemFormat, badItemFormat)) return fail(kTooLong);
    if (badItemFormat) return fail("Format specifier was invalid.");
    if (align < 0 && width < want && !sink.Pad(want - width)) return fail(kTooLong);
    i = j + 1;
  }
  length = sink.length();
  return true;
}

std::string StringExtension::FormatArgs(std::string_view format_string, const Arg* args, size_t count) {
  static char s_StringBuilder[kCapacity];
  size_t length = 0;
  std::string error;
  if (TryFormat(format_string, args, count, s_StringBuilder, kCapacity, length, error))
    return std::string(s_StringBuilder, length);
  engine::Console::Warning("StringExtension Message[" + error + "] Stack[StringExtension.Format]");
  // Only an overflow is worth another try; a bad format would fail in a larger buffer too.
  if (error != kTooLong) return std::string(format_string);
  // Too long for the shared buffer: format once more in a larger one, up to kMaxResult.
  std::vector<char> big(kCapacity);
  for (;;) {
    // Tested before growing, so the size goes from 4096 by fours to 16777216 in six steps, and
    // that last size is still tried before giving up.
    if (big.size() >= kMaxResult) {
      engine::Console::Warning("StringExtension Message[Result longer than " + std::to_string(kMaxResult) +
                               " bytes.] Stack[StringExtension.Format]");
      return std::string(format_string);
    }
    big.resize(std::min(big.size() * 4, kMaxResult));
    if (TryFormat(format_string, args, count, big.data(), big.size(), length, error))
      return std::string(big.data(), length);
    // A larger buffer can let the scan reach an error in the format text that lay beyond the point
    // where the smaller one filled up.
    if (error != kTooLong) return std::string(format_string);
  }
}
