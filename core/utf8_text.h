#pragma once
// Bytes as text: UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart), and text from UTF-16 or UTF-32 bytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velqo {

// The bytes unchanged when they are valid UTF-8, else with each invalid subpart replaced.
std::string Utf8Sanitize(std::string_view bytes);
inline std::string Utf8Sanitize(std::span<const uint8_t> bytes) {
  return Utf8Sanitize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Text bytes decoded by their byte-order mark: UTF-8 (mark dropped), UTF-16 or UTF-32 of either
// byte order (converted to UTF-8); without a mark, UTF-8. Invalid sequences become U+FFFD.
std::string DecodeTextWithBom(std::string_view bytes);

}  // namespace velqo
