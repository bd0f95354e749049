// KCP control datagrams and message envelopes: arbitrary datagrams dispatched by a service to a
// connected channel, each from the channel's peer or from another address. Afterwards a removed
// channel must leave every table at the next tick.
//   input: repeated [from the peer when bit 0 is set][length, 2 bytes little-endian][datagram]
#include <arpa/inet.h>

#include <cstdlib>
#include <vector>

#include "net/kcp.h"

namespace {

using namespace Assets::Transport;

void Check(bool ok) {
  if (!ok) std::abort();
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::vector<uint8_t> Words(uint8_t type, std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b{type};
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Datagrams the channel sends go to the discard port of this machine.
  static const auto service = [] {
    auto s = Kcp::KService::Create(0, true);
    s->BindErrorCallback([](AChannel& c, int32_t code) {
      c.SetError(code);
      c.Dispose();
    });
    s->BindReadCallback([](AChannel&, std::span<const uint8_t> frame) { Check(!frame.empty()); });
    return s;
  }();
  const sockaddr_in peer = Loopback(9), other = Loopback(10);
  auto channel = std::static_pointer_cast<Kcp::KChannel>(service->ConnectChannel("127.0.0.1:9"));
  service->Dispatch(Words(Kcp::KcpProtocolType::ACK, {1001, channel->Id, 7777}), peer);
  Check(channel->Connected());
  size_t at = 0;
  for (int datagrams = 0; at + 3 <= size && datagrams < 1024; ++datagrams) {
    const bool fromPeer = data[at] & 1;
    const size_t n = std::min<size_t>(size_t(data[at + 1] | data[at + 2] << 8), size - at - 3);
    at += 3;
    if (n > 0) service->Dispatch(std::span<const uint8_t>(data + at, n), fromPeer ? peer : other);
    at += n;
  }
  channel->Dispose();
  service->Update();
  Check(service->GetChannel(channel->Id) == nullptr && service->GetKChannel(1001) == nullptr);
  Check(service->channelCount() == 0);
  return 0;
}
