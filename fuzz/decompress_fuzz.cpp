// Every inflate path: scripts' gzip (whole, streamed, multi-record), the logging decoder, the
// download cache's gzip files and zip archives.
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "core/game_compress.h"
#include "engine/content/download_cache.h"
#include "fuzz/fuzz_support.h"

// Hands the same unsplit input to one decoder after another, so a single input exercises them all.
// GameCompress::DataError is the accepted refusal around three of the calls; any other exception
// that escapes ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string text(bytes.begin(), bytes.end());
  try {
    GameCompress::DeCompress(bytes);
  } catch (const GameCompress::DataError&) {
  }
  try {
    std::istringstream s(text);
    GameCompress::DeCompressFromStream(s);
  } catch (const GameCompress::DataError&) {
  }
  std::vector<bool> flags;
  // The flags are the low bits of the first eight bytes, which stay part of the data: 1f 8b 08
  // gives true, true, false. Shorter input gives fewer flags.
  for (size_t i = 0; i < std::min<size_t>(size, 8); ++i) flags.push_back(data[i] & 1);
  GameCompress::MultiDeCompress(bytes, flags);
  CompressExtension::DeCompress(std::span<const uint8_t>(bytes));
  {
    std::istringstream s(text);
    CompressExtension::DeCompress(s);
  }
  std::vector<uint8_t> out;
  std::string error;
  engine::detail::GunzipCached(bytes, out, error);

  static const std::string zip = "/tmp/velqo-fuzz-zip-" + std::to_string(getpid());
  {
    // The inner scope closes the stream, flushing the file before ReadZipContent opens it by path.
    std::ofstream f(zip, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  try {
    GameCompress::ReadZipContent(zip, size > 0 && data[0] & 1 ? "settings" : "");
  } catch (const GameCompress::DataError&) {
  }
  return 0;
}
