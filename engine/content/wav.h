#pragma once
// The format figures of a RIFF WAVE file, for audio clips read from the built-in resources.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

struct WavFormat {
  int frequency = 0;
  int channels = 0;
  int samples = 0;  // per channel
};

// None for data that is not a RIFF WAVE file with a usable format chunk. Chunk sizes are checked
// against the data: a data chunk that claims more than the file holds counts what is there. A
// "fact" chunk's sample count is taken for formats other than PCM.
std::optional<WavFormat> ReadWavFormat(const uint8_t* data, size_t size);

}  // namespace engine
