// Texts shown while the game language is Arabic (chat lines, player names, localised texts)
// through the shaper: the first byte chooses the two flags, the rest is UTF-16 in little-endian
// pairs, lone surrogates included. Shaping never adds characters, and calls in a row do not leak
// into each other.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "ui_list_text/arabic_fixer.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "arabic_shaping: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine engine;
  velqo::fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string_view rest = in.Rest();
  std::u16string text;
  for (size_t i = 0; i + 1 < rest.size(); i += 2)
    text.push_back(
        static_cast<char16_t>(static_cast<uint8_t>(rest[i]) | static_cast<uint8_t>(rest[i + 1]) << 8));

  using VelqoUI::ArabicFixerTool;
  ArabicFixerTool::showTashkeel = flags & 1;
  ArabicFixerTool::useHinduNumbers = flags & 2;
  const std::u16string first = ArabicFixerTool::FixLineAdvance(text);
  Check(first.size() <= text.size(), "the shaped text grew");
  ArabicFixerTool::showTashkeel = !(flags & 1);
  ArabicFixerTool::FixLineAdvance(text);
  ArabicFixerTool::showTashkeel = flags & 1;
  Check(ArabicFixerTool::FixLineAdvance(text) == first, "a second call gave another result");
  ArabicFixerTool::showTashkeel = false;
  ArabicFixerTool::useHinduNumbers = false;
  return 0;
}
