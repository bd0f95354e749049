/*
 * Times one write and one full read back per iteration over a loopback connection. The listener is
 * bound before the echo thread starts, so the client can connect before accept runs, and the
 * thread's pending read ends when the client closes, which is why the close comes before the join.
 */
#pragma once
// The raw side of the TCP round-trip pairs: a blocking Asio client and an echo thread moving
// length-prefixed frames (a 4-byte little-endian length, then `head` header bytes and the payload).
#include <benchmark/benchmark.h>

#include <array>
#include <boost/asio.hpp>
#include <cstdint>
#include <thread>
#include <vector>

namespace velqo::bench {

inline void TcpEchoRoundTrip(benchmark::State& state, size_t size, size_t head) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  asio::io_context ctx;
  // Port 0 lets the system pick a free port, read back on the next line.
  tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::thread echo([&] {
    tcp::socket peer(ctx);
    acceptor.accept(peer);
    peer.set_option(tcp::no_delay(true));
    std::vector<uint8_t> frame;
    boost::system::error_code ec;
    for (;;) {
      uint8_t prefix[4];
      asio::read(peer, asio::buffer(prefix), ec);
      if (ec) return;
      uint32_t n = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | uint32_t(prefix[3]) << 24;
      frame.resize(n);
      asio::read(peer, asio::buffer(frame), ec);
      if (ec) return;
      asio::write(peer, std::array<asio::const_buffer, 2>{asio::buffer(prefix), asio::buffer(frame)}, ec);
      if (ec) return;
    }
  });
  tcp::socket client(ctx);
  client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  client.set_option(tcp::no_delay(true));
  // The prefix counts the bytes after itself: head 16 and size 100 give n = 116 in a 120-byte
  // frame.
  std::vector<uint8_t> frame(4 + head + size, 'p');
  const uint32_t n = uint32_t(head + size);
  for (int i = 0; i < 4; ++i) frame[size_t(i)] = uint8_t(n >> (8 * i));
  std::vector<uint8_t> back(frame.size());
  for (auto _ : state) {
    asio::write(client, asio::buffer(frame));
    asio::read(client, asio::buffer(back));
    benchmark::DoNotOptimize(back.data());
  }
  client.close();
  echo.join();
}

}  // namespace velqo::bench
