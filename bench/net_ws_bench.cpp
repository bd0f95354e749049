// One request and its reply through a session over WebSocket, against a raw synchronous Beast
// client and echo server moving the same bytes.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "net/session_manager.h"
// The WebSocket test server of the tests, built into this program.
#include "support/frame_peer.cpp"
#include "support/web_socket_test_server.cpp"

namespace {

using namespace Assets::Transport;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

void BM_WsRoundTrip(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  engine::Runtime rt;
  velqo::test::WebSocketTestServer server;
  // A reply of the request's size, so the server does not unzip what the codec zipped (above 1 KB).
  server.SetRule(1, velqo::test::WebSocketTestServer::Rule{.payload = std::vector<uint8_t>(size, 'p')});
  SessionManager* manager = SessionManager::INSTANCE();
  manager->SetDelayTime(0);
  bool connected = false;
  auto session = manager->ConnectAsync(
      2, server.url(), [&](const std::shared_ptr<Session>&, int64_t) { connected = true; }, nullptr);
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

void BM_WsRoundTrip_Baseline(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  asio::io_context ctx;
  tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::thread echo([&] {
    tcp::socket peer(ctx);
    acceptor.accept(peer);
    peer.set_option(tcp::no_delay(true));
    websocket::stream<tcp::socket> ws(std::move(peer));
    beast::error_code ec;
    ws.accept(ec);
    if (ec) return;
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer, ec);
      if (ec) return;
      ws.binary(true);
      ws.write(buffer.data(), ec);
      if (ec) return;
      buffer.consume(buffer.size());
    }
  });
  tcp::socket socket(ctx);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  socket.set_option(tcp::no_delay(true));
  websocket::stream<tcp::socket> client(std::move(socket));
  client.handshake("127.0.0.1:" + std::to_string(port), "/");
  client.binary(true);
  // The request frame of that payload (36-byte head), and the reply frame of the same payload.
  const std::vector<uint8_t> frame(36 + size, 'p');
  beast::flat_buffer back;
  for (auto _ : state) {
    client.write(asio::buffer(frame));
    client.read(back);
    benchmark::DoNotOptimize(back.data().data());
    back.consume(back.size());
  }
  client.close(websocket::close_code::normal);
  echo.join();
}

BENCHMARK(BM_WsRoundTrip)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WsRoundTrip_Baseline)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
