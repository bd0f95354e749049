/*
 * Writes integers and byte runs into caller-owned buffers and turns bytes into hexadecimal,
 * decimal or plain text. Writes go through Check before they touch the buffer, and the ranged
 * readers go through Slice, which uses the same test. A range that does not fit therefore throws
 * std::out_of_range and leaves the buffer unchanged.
 */
#include "net/byte_helper.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace Assets::Transport::Utility {

namespace {

// Subtracting instead of adding offset and width avoids overflow for huge offsets, and the first
// test keeps the subtraction from wrapping. With 8 bytes, offset 6 and width 4, only 2 remain, so
// it throws; offset 8 with width 0 passes.
void Check(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  if (offset > bytes.size() || bytes.size() - offset < width)
    throw std::out_of_range("ByteHelper: " + std::to_string(width) + " bytes at " + std::to_string(offset) +
                            " do not fit " + std::to_string(bytes.size()));
}

template <class T>
void Put(std::span<uint8_t> bytes, size_t offset, T value) {
  Check(bytes, offset, sizeof(T));
  // Shifting the unsigned form yields the two's complement bytes: int16_t -2 becomes 0xFFFE and is
  // stored as FE, FF, whatever the host's byte order.
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::span<const uint8_t> Slice(std::span<const uint8_t> bytes, size_t index, size_t count) {
  Check(bytes, index, count);
  return bytes.subspan(index, count);
}

}  // namespace

void ByteHelper::WriteTo(std::span<uint8_t> b, size_t o, uint8_t v) { Put(b, o, v); }
void ByteHelper::WriteTo(std::span<uint8_t> b, size_t o, int16_t v) { Put(b, o, v); }
void ByteHelper::WriteTo(std::span<uint8_t> b, size_t o, uint16_t v) { Put(b, o, v); }
void ByteHelper::WriteTo(std::span<uint8_t> b, size_t o, int32_t v) { Put(b, o, v); }
void ByteHelper::WriteTo(std::span<uint8_t> b, size_t o, uint32_t v) { Put(b, o, v); }

void ByteHelper::WriteTo(std::span<uint8_t> bytes, size_t offset, std::span<const uint8_t> value) {
  // The bytes are copied in their given order; an empty value is accepted at any offset up to the
  // buffer's size.
  Check(bytes, offset, value.size());
  std::copy(value.begin(), value.end(), bytes.begin() + std::ptrdiff_t(offset));
}

std::string ByteHelper::ToHex(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

std::string ByteHelper::ToHex(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) s += ToHex(b);
  return s;
}

std::string ByteHelper::ToHex(std::span<const uint8_t> bytes, size_t offset, size_t count) {
  return ToHex(Slice(bytes, offset, count));
}

std::string ByteHelper::ToHex(std::span<const uint8_t> bytes, const std::string& format) {
  // A number format: X or x (hexadecimal, upper or lower case) or D (decimal), then a minimum
  // width of at most two digits ("X2", "x", "D3").
  const bool valid =
      !format.empty() && std::string_view("XxDd").find(format[0]) != std::string_view::npos &&
      format.size() <= 3 &&
      std::all_of(format.begin() + 1, format.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!valid) throw std::invalid_argument("ByteHelper: bad number format \"" + format + "\"");
  // At most two digits are left here, so stoi cannot overflow. No digits means width 0, which adds
  // no padding.
  const int width = format.size() > 1 ? std::stoi(format.substr(1)) : 0;
  // The asterisk takes the width from the argument list, padded with zeros: byte 10 gives "0A" for
  // "X2", "a" for "x" and "010" for "D3".
  const char* conv = format[0] == 'X' ? "%0*X" : format[0] == 'x' ? "%0*x" : "%0*u";
  std::string s;
  // The widest result is 99 characters plus the terminator, so it is never cut.
  char one[128];
  for (uint8_t b : bytes) {
    const int n = std::snprintf(one, sizeof one, conv, width, unsigned(b));
    if (n > 0) s.append(one, size_t(n));
  }
  return s;
}

// The length comes from the span, so zero bytes are kept instead of ending the text.
std::string ByteHelper::ToStr(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
std::string ByteHelper::ToStr(std::span<const uint8_t> bytes, size_t index, size_t count) {
  return ToStr(Slice(bytes, index, count));
}
std::string ByteHelper::Utf8ToStr(std::span<const uint8_t> bytes) { return ToStr(bytes); }
std::string ByteHelper::Utf8ToStr(std::span<const uint8_t> bytes, size_t index, size_t count) {
  return ToStr(bytes, index, count);
}

}  // namespace Assets::Transport::Utility
