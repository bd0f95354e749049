#pragma once
// The peer side of the KCP transport for tests: a KService in its accepting role on 127.0.0.1,
// ticked by a thread of its own, answering request frames through FramePeer by the rules of
// LoopbackGameServer (pings are command 0). It can send byte-exact datagrams from its own socket
// (wrong ids from the right address), ignore SYN datagrams, and counts what it receives by type.
// Every wait has a deadline; the destructor stops the thread and disposes the service.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "net/kcp.h"
#include "support/frame_peer.h"
#include "support/loopback_game_server.h"

namespace velqo::test {

class KcpTestPeer {
 public:
  using Rule = LoopbackGameServer::Rule;  // After::Close disposes the channel with 5 (a FIN goes out)
  struct Accepted {
    uint32_t id = 0;        // the peer's channel id
    uint32_t kcpId = 0;     // the KCP id it chose
    uint32_t remoteId = 0;  // the client's channel id
    sockaddr_in client{};   // where the SYN came from
  };

  // ignoreSyn: the peer reads every datagram away unanswered, so a connect never gets its ACK.
  explicit KcpTestPeer(bool ignoreSyn = false);
  ~KcpTestPeer();
  KcpTestPeer(const KcpTestPeer&) = delete;
  KcpTestPeer& operator=(const KcpTestPeer&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  void SetRule(int32_t commandId, Rule rule);
  void SetDefaultRule(Rule rule);

  std::vector<RequestFrame> Requests() const;
  bool WaitForRequests(size_t n, std::chrono::milliseconds deadline);
  std::optional<Accepted> WaitForAccept(std::chrono::milliseconds deadline, size_t index = 0);
  // Datagrams received with this first byte (before any check).
  size_t Received(uint8_t type) const;
  bool WaitForReceived(uint8_t type, size_t n, std::chrono::milliseconds deadline);

  // To every accepted channel still open.
  void Push(const ReplySpec& frame);
  // Byte-exact, from the peer's socket.
  void SendRaw(std::span<const uint8_t> bytes, const sockaddr_in& to);
  // A second ACK for an accepted channel.
  void SendAckAgain(size_t index = 0);
  // Sent on the peer's thread.
  void SendFrame(size_t index, std::vector<uint8_t> frame);

  Assets::Transport::Kcp::KService& service() { return *service_; }

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    uint32_t channelId;
    std::vector<uint8_t> bytes;
    Rule::After after;
  };
  void Run();
  void OnRead(Assets::Transport::AChannel& channel, std::span<const uint8_t> bytes);
  void Deliver(uint32_t channelId, std::vector<uint8_t> bytes, Rule::After after);

  std::shared_ptr<Assets::Transport::Kcp::KService> service_;
  uint16_t port_ = 0;
  const bool ignoreSyn_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int32_t, Rule> rules_;
  Rule defaultRule_;
  std::vector<RequestFrame> requests_;
  std::vector<Accepted> accepted_;
  std::map<uint8_t, size_t> received_;
  std::vector<Due> due_;
  std::vector<uint32_t> closing_;  // closed with 5 once what they sent is acknowledged
  std::thread thread_;
};

// Byte-exact datagrams to a port on 127.0.0.1 from a socket of its own (a second address).
class RawUdpInjector {
 public:
  RawUdpInjector();
  ~RawUdpInjector();
  void Send(uint16_t port, std::span<const uint8_t> bytes);

 private:
  int fd_ = -1;
};

sockaddr_in Loopback(uint16_t port);

}  // namespace velqo::test
