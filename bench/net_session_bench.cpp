// One request and its reply through a connected session, against a raw blocking Asio client and
// echo server moving the same bytes.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <thread>

#include "bench/tcp_echo.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "net/main_thread_context.h"
#include "net/session_manager.h"
// The loopback game server of the tests, built into this program.
#include "support/frame_peer.cpp"
#include "support/loopback_game_server.cpp"

namespace {

using namespace Assets::Transport;
namespace asio = boost::asio;
using asio::ip::tcp;

void BM_TcpRoundTrip(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  engine::Runtime rt;
  velqo::test::LoopbackGameServer server;
  SessionManager* manager = SessionManager::INSTANCE();
  manager->SetDelayTime(int32_t(state.range(1)));
  bool connected = false;
  auto session = manager->ConnectAsync(
      0, server.address(), [&](const std::shared_ptr<Session>&, int64_t) { connected = true; }, nullptr);
  session->Timeout = 0;
  while (!connected) rt.Step(0);
  const std::vector<uint8_t> payload(size, 'p');
  for (auto _ : state) {
    bool done = false;
    session->RequestWithTimeOut(
        1, payload, [&](int32_t, const std::vector<uint8_t>&, int64_t) { done = true; }, nullptr, 0);
    while (!done) rt.Step(0);
  }
  engine::DestroyImmediate(manager->sceneObject());
}

void BM_TcpRoundTrip_Baseline(benchmark::State& state) {
  velqo::bench::TcpEchoRoundTrip(state, size_t(state.range(0)), 32);
}

// Breakdown: the raw client against the loopback game server, i.e. the socket and the server's
// own hand-overs without the session, the loop and the main-thread queue.
void BM_TcpRoundTripKit(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  velqo::test::LoopbackGameServer server;
  asio::io_context ctx;
  tcp::socket client(ctx);
  client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  client.set_option(tcp::no_delay(true));
  std::vector<uint8_t> frame(36 + size, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) frame[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, uint32_t(32 + size));
  put(4, 1);
  put(8, 5);
  put(12, 1);
  put(16, uint32_t(size));
  std::vector<uint8_t> back(24 + size);
  for (auto _ : state) {
    asio::write(client, asio::buffer(frame));
    asio::read(client, asio::buffer(back));
  }
}

// The kit's part against the same raw echo.
void BM_TcpRoundTripKit_Baseline(benchmark::State& state) { BM_TcpRoundTrip_Baseline(state); }

BENCHMARK(BM_TcpRoundTripKit)->Args({256, 0})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TcpRoundTripKit_Baseline)->Args({256, 0})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TcpRoundTrip)->Args({256, 0})->Args({256, 10})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TcpRoundTrip_Baseline)
    ->Args({256, 0})
    ->Args({256, 10})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
