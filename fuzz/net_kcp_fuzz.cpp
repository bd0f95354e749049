// KCP input: arbitrary datagrams into an engine on a virtual clock (each after a clock step the
// input picks, its whole messages taken out as the channel takes them). Every result must be one
// of the engine's codes. Afterwards the engine must still serve a valid push and still deliver a
// message of its own, intact, to a fresh peer within a bounded virtual time.
//   input: repeated [clock step][length, 2 bytes little-endian][datagram]
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "net/kcp_core.h"
#include "support/kcp_link.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Push(uint32_t sn, std::string_view data) {
  std::vector<uint8_t> b(24 + data.size());
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 1001);
  b[4] = 81, b[6] = 128;
  put(12, sn), put(20, uint32_t(data.size()));
  std::memcpy(b.data() + 24, data.data(), data.size());
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::test::KcpLink link;
  auto& b = link.b();
  b.onMessage = [](std::span<const uint8_t>) {};
  size_t at = 0;
  auto byte = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
  for (int datagrams = 0; at < size && datagrams < 4096; ++datagrams) {
    const uint32_t step = byte();
    // Mostly small steps; 255 jumps far ahead, across the 32-bit wrap of the clock.
    link.Tick(step == 255 ? 0x7FFF0000u : step * 5);
    size_t n = byte();
    n |= size_t(byte()) << 8;
    n = std::min<size_t>(n % 2049, size - at);
    const std::span<const uint8_t> bytes(data + at, n);
    at += n;
    const int r = b.kcp.Input(bytes);
    Check(r == 0 || r == -1 || r == -2 || r == -3);
    for (;;) {
      auto [buffer, got] = b.kcp.TryRecv();
      if (got <= 0) break;
      Check(buffer.Memory().size() >= size_t(got));
    }
    Check(b.kcp.WaitSnd() == 0);
  }

  // The next valid datagram is served: with nothing half-received, a push at the next expected
  // sequence number is a message at once.
  std::vector<uint8_t> none;
  if (b.kcp.Recv(none) == -1) {
    Check(b.kcp.Input(Push(b.kcp.rcv_nxt, "ok")) == 0);
    auto [buffer, got] = b.kcp.TryRecv();
    Check(got == 2 && std::memcmp(buffer.Memory().data(), "ok", 2) == 0);
  }

  // Its own message still reaches a fresh peer, window probes included should the input have
  // closed the window it believes the peer has (probes are at most 120 s apart).
  std::vector<uint8_t> message(3000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 7);
  Check(b.kcp.Send(message) == 0);
  Check(link.RunUntil([&] { return !link.a().messages.empty(); }, 130000));
  Check(link.a().messages.size() == 1 && link.a().messages[0] == message);
  return 0;
}
