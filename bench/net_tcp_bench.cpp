// Cutting frames out of received chunks: the chunked buffer and parser against one growing vector
// cut by the prefixes into one reused buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "net/byte_pool.h"
#include "net/circular_buffer.h"
#include "net/packet_parser.h"

namespace {
// Relaxed order is enough, as the number is only a tally and guards no other data.
std::atomic<long> g_allocs{0};
}

// Replaces the program's operator new, which is why the unnamed namespace is closed around it. A
// size of 0 is raised to 1 because malloc(0) may return null, and that would be mistaken for
// running out of memory.
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete are replaced as well, since memory from malloc has to go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Assets::Transport::Tcp::PacketParser;
using Assets::Transport::Utility::ByteArrayPool;
using Assets::Transport::Utility::CircularBuffer;

struct Stream {
  std::vector<uint8_t> bytes;  // 1 MB of frames, 32 B to 64 KB each
  std::vector<size_t> chunks;  // receive sizes, 1 to 16 KB
  size_t frames = 0;
};

const Stream& Data() {
  static const Stream s = [] {
    Stream s;
    std::mt19937 rng(7);
    while (s.bytes.size() < (1u << 20)) {
      // Gives a body of 28 to 65531 bytes, so a frame with its prefix is 32 to 65535. Three times
      // in four the next line picks 28 to 539 instead.
      uint32_t body = 28 + rng() % (64 * 1024 - 32);
      if (rng() % 4) body = 28 + rng() % 512;  // mostly small frames
      for (int i = 0; i < 4; ++i) s.bytes.push_back(uint8_t(body >> (8 * i)));
      for (uint32_t i = 0; i < body; ++i) s.bytes.push_back(uint8_t(rng()));
      ++s.frames;
    }
    for (size_t at = 0; at < s.bytes.size();) {
      // Chunks are cut without regard to frames, so a prefix or a body may be split between two of
      // them. The last chunk takes what is left.
      size_t n = std::min<size_t>(1 + rng() % (16 * 1024), s.bytes.size() - at);
      s.chunks.push_back(n);
      at += n;
    }
    return s;
  }();
  return s;
}

// The read callback's share: gives each frame back (touches its last byte).
uint64_t Consume(const uint8_t* frame, size_t n) { return frame[n - 1] + n; }

void BM_TcpFraming(benchmark::State& state) {
  const Stream& s = Data();
  CircularBuffer buf;
  PacketParser parser(buf, 4);
  long allocs = 0, frames = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    long before = g_allocs.load(std::memory_order_relaxed);
    size_t at = 0;
    for (size_t n : s.chunks) {
      buf.Write(std::span<const uint8_t>(s.bytes.data() + at, n));
      at += n;
      // One chunk may complete several frames or none, so the parser is drained before the next
      // write.
      while (parser.Parse()) {
        auto p = parser.GetPacket();
        // The length is taken from the prefix, so nothing here relies on the array being exactly
        // as long as the frame.
        uint32_t len = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        sum += Consume(p.data(), len + 4);
        ByteArrayPool::Shared().Return(std::move(p));
        ++frames;
      }
    }
    if (state.iterations() > 1) allocs += g_allocs.load(std::memory_order_relaxed) - before;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["allocs_per_frame"] = frames ? double(allocs) / double(frames) : 0;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_TcpFraming_Baseline(benchmark::State& state) {
  const Stream& s = Data();
  std::vector<uint8_t> pending;
  // Enough to avoid regrowth: less than one frame stays uncut and the cut part is kept below half,
  // so under 131070 bytes remain before a chunk of at most 16384 is added.
  pending.reserve(256 * 1024);
  std::vector<uint8_t> frame;
  frame.reserve(64 * 1024 + 4);
  uint64_t sum = 0;
  size_t head = 0;
  for (auto _ : state) {
    size_t at = 0;
    for (size_t n : s.chunks) {
      pending.insert(pending.end(), s.bytes.begin() + std::ptrdiff_t(at),
                     s.bytes.begin() + std::ptrdiff_t(at + n));
      at += n;
      for (;;) {
        if (pending.size() - head < 4) break;
        const uint8_t* p = pending.data() + head;
        uint32_t len = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (pending.size() - head < len + 4) break;
        // Copies the frame out before pending changes, since p points into it. The reserved 65540
        // bytes hold the largest frame, so assign does not allocate.
        frame.assign(p, p + len + 4);
        sum += Consume(frame.data(), frame.size());
        head += len + 4;
      }
      // Cut bytes are dropped only once they are the larger part, so the vector is not shifted per chunk.
      if (head > 0 && head * 2 >= pending.size()) {
        // With 30000 bytes pending and head at 16000, the 14000 uncut bytes move to the front and
        // head restarts at 0. The stream ends on a frame boundary, so each iteration leaves
        // pending empty.
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(head));
        head = 0;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

BENCHMARK(BM_TcpFraming)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpFraming_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
