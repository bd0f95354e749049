// The TCP receive path: the input is fed through CircularBuffer and PacketParser in chunk sizes
// the input chooses, as the channel writes received bytes, and every frame cut is decoded as a
// reply. The frames must be those a plain cut of the whole stream gives, and a bad prefix must
// stop the stream where that cut finds it, with the parser's error text.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/byte_pool.h"
#include "net/circular_buffer.h"
#include "net/codec.h"
#include "net/packet_parser.h"

namespace {

using namespace Assets::Transport;
using Utility::CircularBuffer;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Expected {
  std::vector<std::span<const uint8_t>> frames;
  std::string error;  // the parser's text for the first bad prefix, if any
};

// The plain cut: prefixes read straight off the stream.
Expected Cut(std::span<const uint8_t> s, int32_t width) {
  Expected e;
  if (width != 2 && width != 4) {
    // The width is checked once that many bytes have arrived.
    if (s.size() >= size_t(width)) e.error = "packet size byte count must be 2 or 4!";
    return e;
  }
  size_t at = 0;
  while (s.size() - at >= size_t(width)) {
    uint32_t u = 0;
    for (int i = 0; i < width; ++i) u |= uint32_t(s[at + size_t(i)]) << (8 * i);
    const int32_t n = static_cast<int32_t>(u);
    if (n < Tcp::TPacket::MinPacketSize || n > Tcp::TPacket::MaxPacketSize) {
      e.error = "recv packet size error: " + std::to_string(n);
      return e;
    }
    if (s.size() - at - size_t(width) < size_t(n)) break;
    e.frames.push_back(s.subspan(at, size_t(width) + size_t(n)));
    at += size_t(width) + size_t(n);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  const int32_t width = mode % 16 == 15 ? 3 : (mode & 1) ? 2 : 4;
  uint32_t x = uint32_t(in.Byte()) | uint32_t(in.Byte()) << 8 | 1u;  // chunk-size generator seed
  const std::string_view stream = in.Rest();
  const auto bytes = velqo::fuzz::Bytes(stream);
  const Expected expected = Cut(bytes, width);

  CircularBuffer buf;
  Tcp::PacketParser parser(buf, width);
  GameCodec codec;
  size_t at = 0, got = 0;
  std::string error;
  while (at < bytes.size() && error.empty()) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // Mostly small pieces (frames split across many receives), sometimes whole chunks.
    size_t n = (x >> 8) % 4 == 0 ? 1 + (x >> 12) % 16384 : 1 + (x >> 12) % 64;
    n = std::min(n, bytes.size() - at);
    if (mode & 2) {
      buf.Write(bytes.subspan(at, n));
    } else {
      // As the channel receives: straight into the last chunk, at most up to its end.
      n = std::min(n, size_t(CircularBuffer::ChunkSize - buf.LastIndex));
      std::memcpy(buf.Last() + buf.LastIndex, bytes.data() + at, n);
      buf.LastIndex += int32_t(n);
      if (buf.LastIndex == CircularBuffer::ChunkSize) {
        buf.AddLast();
        buf.LastIndex = 0;
      }
    }
    at += n;
    try {
      while (parser.Parse()) {
        std::vector<uint8_t> packet = parser.GetPacket();
        Check(got < expected.frames.size());
        const auto& want = expected.frames[got++];
        Check(packet.size() >= want.size() && std::memcmp(packet.data(), want.data(), want.size()) == 0);
        if (width == 4) {
          try {
            (void)codec.DecodeResponse(std::span<const uint8_t>(packet.data(), want.size()));
          } catch (const CodecError&) {
          }
        }
        Utility::ByteArrayPool::Shared().Return(std::move(packet));
      }
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    Check(buf.Length() >= 0);
  }
  Check(got == expected.frames.size());
  Check(error == expected.error);
  return 0;
}
