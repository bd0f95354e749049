// Messages through two KCP engines on the in-memory link (send, update, input, receive, the
// acknowledgements back), against cutting the same bytes into 1024-byte datagrams with a 24-byte
// header written and read by hand and copying them out. Then one request and its reply through a
// KCP session to the test peer, against a raw Asio UDP echo of the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "bench/alloc_counter.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "net/kcp_core.h"
#include "net/session_manager.h"
#include "support/kcp_link.h"
// The KCP test peer, built into this program.
#include "support/frame_peer.cpp"
#include "support/kcp_test_peer.cpp"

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

// Each iteration first idles (untimed) for range(1) ms, so both engines' flushes are due again as
// after any pause in play; with 0 the round trips run back to back and the 20 ms flush interval
// paces them.
void BM_KcpRoundTrip(benchmark::State& state) {
  using namespace Assets::Transport;
  const size_t size = size_t(state.range(0));
  const auto idle = std::chrono::milliseconds(state.range(1));
  engine::Runtime rt;
  velqo::test::KcpTestPeer peer;
  SessionManager* manager = SessionManager::INSTANCE();
  manager->SetDelayTime(0);
  bool connected = false;
  auto session = manager->ConnectAsync(
      1, peer.address(), [&](const std::shared_ptr<Session>&, int64_t) { connected = true; }, nullptr);
  session->Timeout = 0;
  while (!connected) rt.Step(0);
  const std::vector<uint8_t> payload(size, 'p');
  for (auto _ : state) {
    std::this_thread::sleep_for(idle);
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    session->RequestWithTimeOut(
        1, payload, [&](int32_t, const std::vector<uint8_t>&, int64_t) { done = true; }, nullptr, 0);
    // A frame, then the rest of the time slice to the other threads, as a client's loop gives it
    // between frames (spinning without yielding keeps the peer's thread waiting for a core).
    for (;;) {
      rt.Step(0);
      if (done) break;
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  engine::DestroyImmediate(manager->sceneObject());
}

void BM_KcpRoundTrip_Baseline(benchmark::State& state) {
  namespace asio = boost::asio;
  using asio::ip::udp;
  const size_t size = size_t(state.range(0));
  const auto idle = std::chrono::milliseconds(state.range(1));
  asio::io_context ctx;
  udp::socket echo(ctx, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto to = echo.local_endpoint();
  std::thread peer([&] {
    std::vector<uint8_t> d(65536);
    udp::endpoint from;
    boost::system::error_code ec;
    for (;;) {
      const size_t n = echo.receive_from(asio::buffer(d), from, 0, ec);
      if (ec || n == 0) return;
      echo.send_to(asio::buffer(d.data(), n), from, 0, ec);
    }
  });
  udp::socket client(ctx, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  client.non_blocking(true);
  // The request frame's bytes, as one datagram each way.
  std::vector<uint8_t> frame(36 + size, 'p'), back(65536);
  for (auto _ : state) {
    std::this_thread::sleep_for(idle);
    const auto start = std::chrono::steady_clock::now();
    client.send_to(asio::buffer(frame), to);
    udp::endpoint from;
    // Waits as the KCP client does: a look at the socket, then the rest of the time slice.
    boost::system::error_code ec;
    for (;;) {
      client.receive_from(asio::buffer(back), from, 0, ec);
      if (ec != asio::error::would_block) break;
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  client.send_to(asio::buffer(frame.data(), 0), to);  // an empty datagram ends the echo
  peer.join();
}

BENCHMARK(BM_KcpEngine)->Arg(1024)->Arg(65536);
BENCHMARK(BM_KcpEngine_Baseline)->Arg(1024)->Arg(65536);
BENCHMARK(BM_KcpRoundTrip)
    ->Args({256, 25})
    ->Args({4096, 25})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KcpRoundTrip_Baseline)
    ->Args({256, 25})
    ->Args({4096, 25})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KcpRoundTrip)
    ->Args({256, 0})
    ->Args({4096, 0})
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KcpRoundTrip_Baseline)
    ->Args({256, 0})
    ->Args({4096, 0})
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
