#pragma once
// Little-endian writers for the KCP control datagrams, and hexadecimal and text views of bytes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Assets::Transport::Utility {

class ByteHelper {
 public:
  // Each stores the value little-endian at offset; throws std::out_of_range when it does not fit.
  static void WriteTo(std::span<uint8_t> bytes, size_t offset, uint8_t value);
  static void WriteTo(std::span<uint8_t> bytes, size_t offset, int16_t value);
  static void WriteTo(std::span<uint8_t> bytes, size_t offset, uint16_t value);
  static void WriteTo(std::span<uint8_t> bytes, size_t offset, int32_t value);
  static void WriteTo(std::span<uint8_t> bytes, size_t offset, uint32_t value);
  static void WriteTo(std::span<uint8_t> bytes, size_t offset, std::span<const uint8_t> value);

  // Two upper-case digits per byte, no separators.
  static std::string ToHex(uint8_t b);
  static std::string ToHex(std::span<const uint8_t> bytes);
  static std::string ToHex(std::span<const uint8_t> bytes, size_t offset, size_t count);
  // Each byte in a printf conversion of one unsigned value (e.g. "%02x ").
  static std::string ToHex(std::span<const uint8_t> bytes, const std::string& format);

  // The platform's default text encoding here is UTF-8, so both read the bytes as they are.
  static std::string ToStr(std::span<const uint8_t> bytes);
  static std::string ToStr(std::span<const uint8_t> bytes, size_t index, size_t count);
  static std::string Utf8ToStr(std::span<const uint8_t> bytes);
  static std::string Utf8ToStr(std::span<const uint8_t> bytes, size_t index, size_t count);
};

}  // namespace Assets::Transport::Utility
