#pragma once
// The KCP transport: frames as KCP messages over UDP. One KService owns one IPv4 UDP socket shared
// by all its channels and polls it in its tick (no IO thread); a KChannel runs the connect
// handshake and owns one KCP engine once connected.
//
// Datagrams (integers little-endian): SYN 01 <connector id> (5 bytes); ACK 02 <kcp id>
// <connector id> <acceptor id> (13); FIN 03 <kcp id> <sender id> (9); MSG 04 <sender id> <KCP
// segments> (at least 5 + 24). ACK, FIN and MSG are taken only from the channel's remote end point.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/channel.h"
#include "net/kcp_core.h"

namespace Assets::Transport::Kcp {

struct KcpProtocolType {
  static constexpr uint8_t SYN = 1;
  static constexpr uint8_t ACK = 2;
  static constexpr uint8_t FIN = 3;
  static constexpr uint8_t MSG = 4;
};

// The two socket errors that change what the service does, in the numbers the transport's
// callers know, and the Linux errno values that map to them.
struct SocketError {
  static constexpr int ConnectionReset = 10054;  // ECONNRESET, ECONNREFUSED
  static constexpr int Shutdown = 10058;         // EPIPE, ESHUTDOWN, EBADF
  // ConnectionReset or Shutdown for those errno values, else the errno itself.
  static int Classify(int err);
};

// A non-blocking IPv4 UDP socket bound to any local address. Tests can make its next send or
// receive fail with a chosen errno (Linux seldom reports these on an unconnected socket).
class UdpSocket {
 public:
  // Throws std::system_error when the socket cannot be made.
  static std::shared_ptr<UdpSocket> Open(uint16_t port = 0, bool loopbackOnly = false);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  uint16_t LocalPort() const { return port_; }
  // 0, or the errno of the failure.
  int SendTo(const sockaddr_in& to, std::span<const uint8_t> bytes);
  // A datagram's length (truncated set when it was longer than the buffer), or -errno.
  int RecvFrom(std::span<uint8_t> buffer, sockaddr_in& from, bool& truncated);
  // True when a datagram (or a forced error) waits.
  bool Available() const;
  bool Closed() const { return fd_.load() < 0; }
  // Waits up to ms for a datagram.
  bool Wait(int ms) const;
  // Waits up to ms for a datagram or for wakeFd to become readable.
  void WaitOr(int wakeFd, int ms) const;
  void Close();

  void ForceSendError(int err) { forcedSend_.store(err); }
  void ForceRecvError(int err) { forcedRecv_.store(err); }

 private:
  UdpSocket(int fd, uint16_t port) : fd_(fd), port_(port) {}
  std::atomic<int> fd_;
  uint16_t port_;
  std::atomic<int> forcedSend_{0};
  std::atomic<int> forcedRecv_{0};
};

class KService;

class KChannel : public AChannel, public IKcpCallback {
 public:
  static constexpr int BufferSize = 65536;
  static constexpr int MaxWaitSend = 512;
  static constexpr int MaxAcks = 3;

  struct WaitSendBuffer {
    std::vector<uint8_t> Bytes;
    int32_t Length = 0;
  };

  // An array of the shared pool, at least the length asked for; disposing it gives it back.
  class RecycleBuffer : public BufferOwner {
   public:
    static constexpr int DefaultSize = 65536;
    explicit RecycleBuffer(int length = DefaultSize) : BufferOwner(FromSharedPool(size_t(length))) {}
    std::span<uint8_t> Buffer() { return Memory(); }
  };

  // Connecting side: no engine until the ACK.
  KChannel(const std::shared_ptr<KService>& service, std::shared_ptr<UdpSocket> socket,
           std::optional<IPEndPoint> remote);
  // Accepting side: the engine at once.
  KChannel(const std::shared_ptr<KService>& service, std::shared_ptr<UdpSocket> socket,
           const sockaddr_in& remote, uint32_t kcpId, uint32_t remoteChannelId);
  ~KChannel() override;

  bool Connected() const override { return connected_.load(); }
  // Connecting: sends one SYN (never repeated).
  void Start() override;
  // Any thread.
  void Send(std::vector<uint8_t> frame) override;
  void Dispose() override;
  const char* TypeName() const override { return "KChannel"; }

  // Network loop: the engine's update, or the connect time-out.
  void Update();
  // The KCP part of a MSG datagram.
  void Input(std::span<const uint8_t> bytes);
  // On the ACK.
  void HandleConnnect(uint32_t kcpId, uint32_t remoteChannelId);
  // Accepting side: one ACK (at most MaxAcks per channel).
  void SendAck();
  // A FIN from the peer: the session goes with 5 and no FIN is sent back.
  void OnPeerFin();

  void Output(BufferOwner buffer, int avalidLength) override;
  BufferOwner RentBuffer(int length) override;

  uint32_t KcpId() const { return kcpId_.load(); }
  uint32_t RemoteChannelId() const { return remoteChannelId_.load(); }
  // Whether from is the end point this channel talks to.
  bool IsRemote(const sockaddr_in& from) const;
  void SetSocket(std::shared_ptr<UdpSocket> socket);
  // Segments waiting in the engine (0 without one).
  int WaitSnd();
  // Segments the engine has sent again so far (time-outs and fast resends; 0 without an engine).
  uint32_t Retransmissions();

 private:
  template <class F>
  void WithEngine(F&& f);
  void SendDatagram(std::span<const uint8_t> bytes);
  void SendFin();
  std::shared_ptr<UdpSocket> socket() const;
  const std::string& RemoteText() const;

  mutable std::mutex socketMutex_;
  std::shared_ptr<UdpSocket> socket_;
  // Engine calls are serialised by engineMutex_; recursive because the engine's callback may send
  // or dispose from inside a call. A disposed engine is freed when the outermost call ends.
  std::recursive_mutex engineMutex_;
  std::unique_ptr<KcpCore> kcp_;
  std::unique_ptr<KcpCore> retired_;
  int depth_ = 0;
  std::deque<WaitSendBuffer> waitSend_;  // under engineMutex_
  std::atomic<bool> connected_{false};
  std::chrono::system_clock::time_point lastRecvTime_;
  std::chrono::system_clock::time_point createTime_;
  int ackSent_ = 0;  // under engineMutex_
  std::atomic<uint32_t> kcpId_{0};
  std::atomic<uint32_t> remoteChannelId_{0};
  sockaddr_in remote_{};
  bool hasRemote_ = false;
  std::string remoteText_;  // the remote end point in log lines
  std::atomic<bool> finReceived_{false};
  std::atomic<bool> disposing_{false};
};

class KService : public AService {
 public:
  // The socket bound to any local IPv4 address (127.0.0.1 with loopbackOnly) and the given port (0:
  // any). SYN datagrams are answered only while an accept callback is bound.
  static std::shared_ptr<KService> Create(uint16_t port = 0, bool loopbackOnly = false);
  ~KService() override;

  std::shared_ptr<AChannel> ConnectChannel(const IPEndPoint& endPoint) override;
  // "host:port" through NetworkHelper; throws for an address it cannot parse.
  std::shared_ptr<AChannel> ConnectChannel(const std::string& address) override;
  // None when the service holds no such channel or it waits to be removed.
  std::shared_ptr<AChannel> GetChannel(uint32_t id) override;
  std::shared_ptr<KChannel> GetKChannel(uint32_t kcpId);
  void Remove(uint32_t channelId) override;
  // Receives, ticks every channel, then drops the removed ones.
  void Update() override;
  void Dispose() override;
  // Every datagram that has arrived.
  void Recv();

  // Closes the socket and opens another (any port), handing it to every channel; nothing when the
  // socket is no longer the one given.
  void RecreateSocket(const std::shared_ptr<UdpSocket>& failed);
  std::shared_ptr<UdpSocket> socket() const;
  // Tests: the local port, and a look at each datagram before it is dispatched.
  uint16_t localPort() const;
  void SetRecvObserver(std::function<void(std::span<const uint8_t>, const sockaddr_in&)> fn);
  size_t channelCount();
  // One received datagram (network loop; tests and fuzzing call it directly). bytes is not empty.
  void Dispatch(std::span<const uint8_t> bytes, const sockaddr_in& from);

 private:
  KService(std::shared_ptr<UdpSocket> socket, bool loopbackOnly);
  std::shared_ptr<KChannel> Find(uint32_t id);
  void DisposeAll();

  const bool loopbackOnly_;
  uint32_t kcpIdCounter_ = 1000;  // under mutex_
  mutable std::mutex socketMutex_;
  std::shared_ptr<UdpSocket> socket_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(KChannel::BufferSize);  // network loop only
  std::mutex mutex_;                                                          // the four tables
  std::map<uint32_t, std::shared_ptr<KChannel>> channels_;
  std::map<uint32_t, uint32_t> kcpIds_;
  std::deque<uint32_t> removed_;
  std::map<std::string, uint32_t> waitConnect_;
  std::vector<std::shared_ptr<KChannel>> tick_;  // network loop only
  std::mutex observerMutex_;
  std::shared_ptr<const std::function<void(std::span<const uint8_t>, const sockaddr_in&)>> observer_;
};

// The text of an IPv4 end point ("127.0.0.1:4000").
std::string ToText(const sockaddr_in& a);

}  // namespace Assets::Transport::Kcp
