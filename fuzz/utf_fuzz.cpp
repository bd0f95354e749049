// UTF-8 texts that scripts set (a UI text's text) into UTF-16, and UTF-16 back: a selector byte
// picks which way the rest is read (as UTF-8 bytes or as little-endian UTF-16 units). A converted
// text converts back and forth without change.
#include <cstdio>
#include <cstdlib>

#include "engine/base/utf.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "utf: %s\n", what);
    std::abort();
  }
}

// Text that converts without a replacement character gives itself back; any text converts to a
// fixed point.
void FromUtf8(std::string_view text) {
  const std::u16string wide = engine::Utf8ToUtf16(text);
  Check(wide.size() <= text.size(), "more UTF-16 units than UTF-8 bytes");
  const std::string narrow = engine::Utf16ToUtf8(wide);
  if (wide.find(u'\uFFFD') == std::u16string::npos)
    Check(narrow == text, "well-formed UTF-8 does not give itself back");
  Check(engine::Utf8ToUtf16(narrow) == wide, "UTF-16 does not survive a trip through UTF-8");
  Check(engine::Utf16ToUtf8(engine::Utf8ToUtf16(narrow)) == narrow, "converted UTF-8 is not well-formed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Input in(data, size);
  const uint8_t selector = in.Byte();
  const std::string_view rest = in.Rest();
  if (selector & 1) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
      wide.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(rest[i]) | static_cast<uint8_t>(rest[i + 1]) << 8));
    const std::string narrow = engine::Utf16ToUtf8(wide);
    Check(engine::Utf16ToUtf8(engine::Utf8ToUtf16(narrow)) == narrow, "converted UTF-8 is not well-formed");
    FromUtf8(narrow);
  } else {
    FromUtf8(rest);
  }
  return 0;
}
