// Messages through two KCP engines on the in-memory link (send, update, input, receive, the
// acknowledgements back), against cutting the same bytes into 1024-byte datagrams with a 24-byte
// header written and read by hand and copying them out.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/alloc_counter.h"
#include "net/kcp_core.h"
#include "support/kcp_link.h"

namespace {

std::vector<uint8_t> Message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  return m;
}

void BM_KcpEngine(benchmark::State& state) {
  const auto message = Message(size_t(state.range(0)));
  velqo::test::KcpLink link;
  size_t received = 0, bytes = 0;
  link.b().onMessage = [&](std::span<const uint8_t> m) {
    ++received;
    bytes += m.size();
  };
  auto one = [&] {
    const size_t target = received + 1;
    link.a().kcp.Send(message);
    link.a().kcp.Update(link.Time());
    // Until the message is in and every acknowledgement is back.
    for (int ticks = 0; received < target || link.a().kcp.WaitSnd() > 0; ++ticks) {
      if (ticks > 100000) return false;
      link.Tick(20);  // one flush interval
    }
    return true;
  };
  for (int i = 0; i < 8; ++i) one();  // warm-up: free segments and pooled arrays
  long allocs = 0;
  for (auto _ : state) {
    const long before = bench_alloc::AllCount();
    if (!one()) {
      state.SkipWithError("a message did not arrive");
      break;
    }
    allocs += bench_alloc::AllCount() - before;
  }
  if (bytes != message.size() * received) state.SkipWithError("a message arrived damaged");
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["allocs_per_message"] = double(allocs) / double(state.iterations());
}

void BM_KcpEngine_Baseline(benchmark::State& state) {
  const auto message = Message(size_t(state.range(0)));
  constexpr size_t kMtu = 1024, kHeader = 24, kData = kMtu - kHeader;
  std::vector<uint8_t> datagram(kMtu);
  std::vector<uint8_t> out(message.size());
  uint32_t sn = 0;
  for (auto _ : state) {
    size_t at = 0, got = 0;
    while (at < message.size()) {
      const size_t n = std::min(kData, message.size() - at);
      uint8_t* h = datagram.data();
      const uint32_t fields[] = {1001, 81, 128, 0, sn++, 0, uint32_t(n)};
      std::memcpy(h, &fields[0], 4);
      h[4] = 81, h[5] = 0, h[6] = 128, h[7] = 0;
      std::memcpy(h + 8, &fields[3], 4);
      std::memcpy(h + 12, &fields[4], 4);
      std::memcpy(h + 16, &fields[5], 4);
      std::memcpy(h + 20, &fields[6], 4);
      std::memcpy(h + kHeader, message.data() + at, n);
      benchmark::ClobberMemory();
      uint32_t len = 0;
      std::memcpy(&len, datagram.data() + 20, 4);
      std::memcpy(out.data() + got, datagram.data() + kHeader, len);
      got += len;
      at += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_KcpEngine)->Arg(1024)->Arg(65536);
BENCHMARK(BM_KcpEngine_Baseline)->Arg(1024)->Arg(65536);

}  // namespace
