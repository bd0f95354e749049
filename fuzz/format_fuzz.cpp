// Both composite formatters over a fuzzed format text and arguments.
#include <cstring>

#include "core/string_extension.h"
#include "core/vq_debug.h"
#include "fuzz/fuzz_support.h"

// Cuts the input into argument texts, a kinds byte, eight number bytes and lastly the format text.
// Exhausted input reads as zero bytes, so short inputs still reach both formatters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  velqo::fuzz::Input in(data, size);
  std::vector<std::string> texts;
  for (int n = in.Byte() % 5; n > 0; --n) texts.emplace_back(in.Piece(64));
  const uint8_t kinds = in.Byte();
  int64_t number = 0;
  for (int i = 0; i < 8; ++i) number = number << 8 | in.Byte();
  const std::string format(in.Rest());

  VQDebug::Format(format, texts);
  double d;
  static_assert(sizeof d == sizeof number);
  // Reusing the integer's bits lets the input reach NaN, infinities and denormals.
  std::memcpy(&d, &number, sizeof d);
  const std::string text = texts.empty() ? std::string() : texts[0];
  auto arg = [&](int slot) -> StringExtension::Arg {
    // Two bits per slot: kinds 0xE4 makes slots 0 to 3 integer, double, float and text.
    switch ((kinds >> (2 * slot)) & 3) {
      case 0:
        return StringExtension::Arg(number);
      case 1:
        return StringExtension::Arg(d);
      case 2:
        return StringExtension::Arg(static_cast<float>(d));
      default:
        return StringExtension::Arg(std::string_view(text));
    }
  };
  const StringExtension::Arg args[] = {arg(0), arg(1), arg(2), arg(3)};
  // The count, 1 to 4, reuses slot 0's kind bits, so 0xE4 passes one argument.
  StringExtension::FormatArgs(format, args, 1 + kinds % 4);
  return 0;
}
