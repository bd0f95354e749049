#pragma once
// UTF-8 and UTF-16 conversions. Malformed input (bad or truncated sequences, overlong forms,
// surrogates in UTF-8, lone surrogates in UTF-16) becomes U+FFFD.
#include <string>
#include <string_view>

namespace engine {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace engine
