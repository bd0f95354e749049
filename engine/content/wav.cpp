/*
 * Walks the chunks of a RIFF WAVE buffer and works out the samples per channel. Figures are
 * gathered first and judged after the walk, so the order of the chunks does not matter; the first
 * usable chunk of each kind wins. Reads are bounded by the bytes present, not by declared sizes.
 */
#include "engine/content/wav.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {

namespace {
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

std::optional<WavFormat> ReadWavFormat(const uint8_t* data, size_t size) {
  if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return std::nullopt;
  uint32_t format = 0, channels = 0, frequency = 0, bits = 0, blockAlign = 0;
  uint64_t dataBytes = 0;
  bool haveFormat = false, haveData = false;
  std::optional<uint32_t> factSamples;
  // at never exceeds size here, so the unsigned subtraction can't wrap.
  for (size_t at = 12; size - at >= 8;) {
    const uint8_t* chunk = data + at;
    const uint64_t declared = Get32(chunk + 4);
    const uint64_t available = size - at - 8;
    const uint64_t body = std::min(declared, available);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && body >= 16 && !haveFormat) {
      format = Get16(chunk + 8);
      channels = Get16(chunk + 10);
      frequency = Get32(chunk + 12);
      blockAlign = Get16(chunk + 20);
      bits = Get16(chunk + 22);
      haveFormat = true;
    } else if (std::memcmp(chunk, "fact", 4) == 0 && body >= 4 && !factSamples) {
      factSamples = Get32(chunk + 8);
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      dataBytes = body;
      haveData = true;
    }
    if (declared > available) break;
    // Chunks are padded to even length: one of 5 bytes at 12 is followed by the next at 26. A
    // missing final pad byte takes at past size, hence the check below.
    at += 8 + declared + (declared & 1);
    if (at > size) break;
  }
  if (!haveFormat || channels == 0 || frequency == 0 ||
      frequency > static_cast<uint32_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  uint64_t samples = 0;
  if (format != 1 && factSamples) {
    samples = *factSamples;
  } else {
    // Bits round up to whole bytes: 12-bit stereo has 4-byte frames, so 400 data bytes are 100
    // samples.
    uint64_t frame = bits ? uint64_t{channels} * ((bits + 7) / 8) : blockAlign;
    if (frame == 0) return std::nullopt;
    samples = dataBytes / frame;
  }
  WavFormat f;
  f.frequency = static_cast<int>(frequency);
  f.channels = static_cast<int>(channels);
  f.samples = static_cast<int>(std::min<uint64_t>(samples, std::numeric_limits<int>::max()));
  return f;
}

}  // namespace engine
