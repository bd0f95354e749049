// The chunked receive buffer, the frame parser and the address parser.
#include <gtest/gtest.h>

#include <numeric>

#include "net/byte_pool.h"
#include "net/circular_buffer.h"
#include "net/network_helper.h"
#include "net/packet_parser.h"

namespace {

using namespace Assets::Transport;
using Assets::Transport::Utility::CircularBuffer;
using Assets::Transport::Utility::NetworkHelper;
using Tcp::PacketParser;
constexpr int32_t kChunk = CircularBuffer::ChunkSize;

// Because 31 is odd, i * 31 runs through all 256 byte values before it repeats, so data shifted by
// fewer than 256 bytes does not compare equal. The seed makes the skipped bytes differ from the
// measured ones.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed);
  return v;
}

TEST(CircularBufferTest, LengthAndCopiesAcrossChunkEdges) {
  struct Case {
    const char* name;
    int32_t skip;   // bytes written and read first, moving the start
    int32_t bytes;  // then written and read back
    size_t chunks;  // chunks in use after the write
  };
  // A chunk is counted once a byte lands in it: filling one to its edge still gives 1, and one
  // byte more gives 2. In the last case data starts at 4000 in the first chunk and ends at 4000 +
  // 2 * kChunk + 1, inside the third.
  std::vector<Case> cases = {
      {"inside one chunk", 0, 100, 1},
      {"fills one chunk", 0, kChunk, 1},
      {"two chunks", 0, kChunk + 1, 2},
      {"three chunks", 0, 2 * kChunk + 5, 3},
      {"exactly the rest of a chunk", 100, kChunk - 100, 1},
      {"from mid-chunk over three", 4000, 2 * kChunk + 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CircularBuffer buf;
    auto skip = Pattern(size_t(c.skip), 9);
    buf.Write(skip, 0, c.skip);
    // The extra byte keeps the vector from being empty when skip is 0; reading zero bytes then
    // returns 0.
    std::vector<uint8_t> sink(size_t(c.skip) + 1);
    EXPECT_EQ(buf.Read(sink, 0, c.skip), c.skip);
    auto data = Pattern(size_t(c.bytes));
    buf.Write(data, 0, c.bytes);
    EXPECT_EQ(buf.Length(), c.bytes);
    EXPECT_EQ(buf.chunksInUse(), c.chunks);
    // Offset 3 plus a count of bytes + 7 ends exactly at the size of out, so the bounds check
    // passes although 7 more bytes are asked for than are stored.
    std::vector<uint8_t> out(size_t(c.bytes) + 10);
    EXPECT_EQ(buf.Read(out, 3, c.bytes + 7), c.bytes) << "reads at most Length";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 3));
    EXPECT_EQ(buf.Length(), 0);
  }
}

TEST(CircularBufferTest, EmptiedChunksAreReused) {
  CircularBuffer buf;
  auto data = Pattern(3 * kChunk);
  std::vector<uint8_t> out(data.size());
  buf.Write(data, 0, int32_t(data.size()));
  buf.Read(out, 0, int32_t(data.size()));
  // The first round creates the chunks needed for this amount of data. The fifty rounds after it
  // must get by with those, or the counter would rise.
  const size_t made = buf.createdChunks();
  for (int i = 0; i < 50; ++i) {
    buf.Write(data, 0, int32_t(data.size()));
    buf.Read(out, 0, int32_t(data.size()));
  }
  EXPECT_EQ(buf.createdChunks(), made);
  EXPECT_EQ(out, data);
}

TEST(CircularBufferTest, ReadErrors) {
  CircularBuffer buf;
  buf.Write(Pattern(10), 0, 10);
  std::vector<uint8_t> small(8);
  // 4 + 5 is past the end of an 8-byte target. The check comes before any byte is taken, so all
  // ten are still there for the last read. The misspelling is part of the expected message.
  try {
    buf.Read(small, 4, 5);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "bufferList length < coutn, buffer length: 8 4 5");
  }
  std::vector<uint8_t> stream;
  // Reading into a stream is all or nothing: 11 bytes from 10 throws, where the array form above
  // would return just what it has.
  try {
    buf.Read(stream, 11);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "bufferList length < count, 10 11");
  }
  buf.Read(stream, 10);
  EXPECT_EQ(stream, Pattern(10));
  EXPECT_THROW(buf.Flush(), std::logic_error);
}

// Length and body size are separate so that the prefix can lie. Only the low width bytes of the
// length are written: 0xFFFE in two bytes is FE FF.
std::vector<uint8_t> Prefixed(int32_t width, int64_t length, size_t body) {
  std::vector<uint8_t> v;
  for (int i = 0; i < width; ++i) v.push_back(uint8_t(uint64_t(length) >> (8 * i)));
  auto b = Pattern(body, 3);
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

TEST(PacketParserTest, PrefixTable) {
  struct Case {
    int32_t width;
    int64_t length;
    const char* error;  // null: accepted
  };
  // The accepted lengths run from 2 to 1048560, both included. Read as a signed 16-bit number
  // 0xFFFE would be -2 and be refused.
  std::vector<Case> cases = {
      {4, 2, nullptr},
      {4, 1, "recv packet size error: 1"},
      {4, 0, "recv packet size error: 0"},
      {4, -1, "recv packet size error: -1"},
      {4, 1048561, "recv packet size error: 1048561"},
      {4, 1048560, nullptr},
      {2, 0xFFFE, nullptr},  // unsigned 16-bit
      {3, 10, "packet size byte count must be 2 or 4!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.length));
    CircularBuffer buf;
    PacketParser parser(buf, c.width);
    // A refused length throws as soon as the prefix is read, so four body bytes are enough even
    // for 1048561.
    const size_t body = c.error ? 4 : size_t(c.length);
    // Width 3 is rejected by the parser itself, so that case writes an ordinary 4-byte prefix.
    auto bytes = Prefixed(c.width == 3 ? 4 : c.width, c.length, body);
    buf.Write(bytes);
    if (c.error) {
      try {
        parser.Parse();
        ADD_FAILURE();
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      continue;
    }
    ASSERT_TRUE(parser.Parse());
    auto packet = parser.GetPacket();
    // The packet comes from a pool and can be longer than the frame, so only the first
    // bytes.size() bytes are compared. It goes back to the pool once checked.
    ASSERT_GE(packet.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), packet.begin())) << "the frame keeps its prefix";
    Utility::ByteArrayPool::Shared().Return(std::move(packet));
    EXPECT_FALSE(parser.Parse());
  }
}

TEST(PacketParserTest, FramesArriveByteByByteAndManyAtOnce) {
  CircularBuffer buf;
  PacketParser parser(buf, 4);
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> frames;
  // Body sizes are 2, 702, 1402 and so on. With prefixes the first four frames take 6 + 706 + 1406
  // + 2106 = 4224 bytes, so the switch from single bytes to one large write at 5000 falls in the
  // middle of the fifth frame.
  for (int i = 0; i < 30; ++i) {
    auto f = Prefixed(4, 2 + i * 700, size_t(2 + i * 700));
    frames.push_back(f);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  size_t got = 0;
  // Takes out every complete frame and stops at the first incomplete one. The counter got carries
  // on across calls, which checks the order of the frames too.
  auto drain = [&] {
    while (parser.Parse()) {
      auto p = parser.GetPacket();
      ASSERT_LT(got, frames.size());
      EXPECT_TRUE(std::equal(frames[got].begin(), frames[got].end(), p.begin())) << got;
      ++got;
      Utility::ByteArrayPool::Shared().Return(std::move(p));
    }
  };
  for (size_t i = 0; i < 5000; ++i) {  // the first frames one byte at a time
    buf.Write(std::span<const uint8_t>(&stream[i], 1));
    drain();
  }
  buf.Write(std::span<const uint8_t>(stream).subspan(5000));  // the rest in one write
  drain();
  EXPECT_EQ(got, frames.size());
}

TEST(NetworkHelperTest, AddressTable) {
  // Stands in for name lookup, so no DNS is needed. An empty list means an unknown host.
  NetworkHelper::SetResolver([](const std::string& host) -> std::vector<std::string> {
    if (host == "game.test") return {"10.1.2.3", "10.1.2.4"};
    if (host == "v6first.test") return {"::1", "127.0.0.1"};
    return {};
  });
  struct Case {
    const char* address;
    const char* want;  // ToString, "" for none, "throw" for an error
  };
  // The first address of the list is used, whichever family it is, and IPv6 is printed in
  // brackets. An unknown host gives no end point, while a missing, empty or non-numeric port
  // throws.
  std::vector<Case> cases = {
      {"127.0.0.1:7000", "127.0.0.1:7000"},
      {"game.test:80", "10.1.2.3:80"},
      {"v6first.test:81", "[::1]:81"},
      {"[::1]:82", "[::1]:82"},
      {"::1:83", "[::1]:83"},  // split at the last ':'
      {"unknown.test:84", ""},
      {"no-port", "throw"},
      {"127.0.0.1:http", "throw"},
      {"127.0.0.1:", "throw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    if (std::string(c.want) == "throw") {
      EXPECT_THROW(NetworkHelper::ToIPEndPoint(c.address), std::invalid_argument);
      continue;
    }
    auto ep = NetworkHelper::ToIPEndPoint(c.address);
    EXPECT_EQ(ep ? ep->ToString() : "", c.want);
  }
  // The resolver is set through a static call and would outlive this test, so the lambda is taken
  // out again.
  NetworkHelper::SetResolver(nullptr);
}

}  // namespace
