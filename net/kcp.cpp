/*
 * Carries KCP channels over a non-blocking IPv4 UDP socket shared by a service. The service's
 * Update drains the socket, dispatches datagrams by their first byte, ticks the channels and last
 * erases the removed ones. A connecting channel sends SYN and gets its engine when the ACK brings
 * a KCP id; an accepted one has its engine from the start. MSG carries engine packets and FIN
 * announces an end. The service keeps its maps under one mutex and each channel guards its engine
 * with another; a channel may take the service's mutex while holding its own, so the reverse order
 * must be avoided.
 */
#include "net/kcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <iterator>
#include <system_error>

#include "core/vq_debug.h"
#include "net/byte_helper.h"
#include "net/byte_pool.h"
#include "net/log.h"
#include "net/network_helper.h"

namespace Assets::Transport::Kcp {

using Utility::ByteArrayPool;
using Utility::ByteHelper;
using Utility::Log;

namespace {

uint32_t Read32(std::span<const uint8_t> b, size_t at) {
  // Little-endian on every host: bytes 01 02 00 00 give 513. There is no bounds check, so the
  // caller must have made sure of at + 4 bytes.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A pooled datagram of n bytes, given back when it goes out of scope.
struct Datagram {
  explicit Datagram(size_t n) : array(ByteArrayPool::Shared().Rent(n)), size(n) {}
  ~Datagram() { ByteArrayPool::Shared().Return(std::move(array)); }
  // Limited to the size asked for, so a rented array that is longer adds nothing to the datagram.
  std::span<uint8_t> bytes() { return {array.data(), size}; }
  std::vector<uint8_t> array;
  size_t size;
};

// A KCP segment header: conv 4, cmd 1, frg 1, wnd 2, ts 4, sn 4, una 4 and len 4 bytes.
constexpr size_t kSegmentHeader = 24;

// A debug line, formatted only while logging is on, in a buffer the thread reuses (several go out
// for every datagram).
template <class... A>
void Debug(fmt::format_string<A...> format, A&&... args) {
  // Relaxed order is enough, since the flag guards no other data; a late view of it only adds or
  // omits a few lines.
  if (!VQDebug::openLog.load(std::memory_order_relaxed)) return;
  thread_local std::string line;
  line.clear();
  fmt::format_to(std::back_inserter(line), format, std::forward<A>(args)...);
  Log::Debug(line);
}

// An IPv4 end point as text ("127.0.0.1:4000") inside a debug line.
struct EndPoint {
  const sockaddr_in& address;
};

}  // namespace

}  // namespace Assets::Transport::Kcp

// The specialization has to stand outside the transport namespace, which is why that namespace is
// closed and reopened around it. EndPoint only refers to the address, and the text is made here,
// so nothing is converted while logging is off.
template <>
struct fmt::formatter<Assets::Transport::Kcp::EndPoint> : fmt::formatter<std::string_view> {
  auto format(const Assets::Transport::Kcp::EndPoint& e, fmt::format_context& ctx) const {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &e.address.sin_addr, text, sizeof text);
    return fmt::format_to(ctx.out(), "{}:{}", text, ntohs(e.address.sin_port));
  }
};

namespace Assets::Transport::Kcp {

// Also the key of waitConnect_, so one address and port must give the same text each time.
std::string ToText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Folds errno values into the two classes that callers act on: Shutdown makes SendDatagram ask for
// a new socket, and ConnectionReset makes Recv dispose of the channels. Other values pass through
// unchanged.
int SocketError::Classify(int err) {
  switch (err) {
    case EPIPE:
    case ESHUTDOWN:
    case EBADF:
      return Shutdown;
    case ECONNRESET:
    case ECONNREFUSED:
      return ConnectionReset;
    default:
      return err;
  }
}

// ---- UdpSocket ----

std::shared_ptr<UdpSocket> UdpSocket::Open(uint16_t port, bool loopbackOnly) {
  // Non-blocking, because Recv reads until the socket reports EAGAIN; a blocking socket would hang
  // Update there.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "UDP socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  socklen_t len = sizeof a;
  // getsockname reads back the port the system chose when port 0 was asked for, as RecreateSocket
  // does.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), "UDP bind");
  }
  return std::shared_ptr<UdpSocket>(new UdpSocket(fd, ntohs(a.sin_port)));
}

UdpSocket::~UdpSocket() { Close(); }

void UdpSocket::Close() {
  // The exchange gives the descriptor to one caller only, so a repeated or parallel Close cannot
  // close a number the system has since reused.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

int UdpSocket::SendTo(const sockaddr_in& to, std::span<const uint8_t> bytes) {
  // A forced error is used up by the call that reads it, and nothing is sent. Zero means none is
  // set.
  if (const int forced = forcedSend_.exchange(0)) return forced;
  const int fd = fd_.load();
  if (fd < 0) return EBADF;
  // MSG_NOSIGNAL suppresses SIGPIPE, so a failure comes back as an errno value that Classify can
  // sort.
  const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n < 0 ? errno : 0;
}

// Returns the bytes stored or a negated errno. Zero is an empty datagram, which UDP allows, and
// not an end of stream.
int UdpSocket::RecvFrom(std::span<uint8_t> buffer, sockaddr_in& from, bool& truncated) {
  truncated = false;
  if (const int forced = forcedRecv_.exchange(0)) return -forced;
  const int fd = fd_.load();
  if (fd < 0) return -EBADF;
  socklen_t len = sizeof from;
  // MSG_TRUNC: the datagram's real length, so one longer than the buffer is seen as such.
  const ssize_t n =
      ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return -errno;
  truncated = size_t(n) > buffer.size();
  // With MSG_TRUNC n can exceed the buffer: 1500 bytes into 1024 give truncated = true and a
  // result of 1024.
  return int(std::min<ssize_t>(n, ssize_t(buffer.size())));
}

// A forced receive error counts as something to read, so that a reader comes to fetch it.
bool UdpSocket::Available() const { return forcedRecv_.load() != 0 || Wait(0); }

bool UdpSocket::Wait(int ms) const {
  const int fd = fd_.load();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // POLLERR counts too, since a pending socket error is collected by a receive call.
  return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLIN | POLLERR)) != 0;
}

void UdpSocket::WaitOr(int wakeFd, int ms) const {
  // The wake descriptor comes first, so that with a closed socket the count of 1 still covers it.
  pollfd p[2] = {{wakeFd, POLLIN, 0}, {fd_.load(), POLLIN, 0}};
  ::poll(p, p[1].fd < 0 ? 1 : 2, ms);
}

// ---- KChannel ----

KChannel::KChannel(const std::shared_ptr<KService>& service, std::shared_ptr<UdpSocket> socket,
                   std::optional<IPEndPoint> remote)
    : AChannel(service, ChannelType::Connect, std::move(remote)),
      socket_(std::move(socket)),
      createTime_(std::chrono::system_clock::now()) {
  // An IPv6 or unreadable address leaves hasRemote_ false without throwing; Start reports it
  // later. The engine is not made here, because its KCP id comes with the ACK.
  if (remoteAddress_ && !remoteAddress_->isV6) {
    remote_.sin_family = AF_INET;
    remote_.sin_port = htons(remoteAddress_->port);
    hasRemote_ = inet_pton(AF_INET, remoteAddress_->address.c_str(), &remote_.sin_addr) == 1;
  }
  if (remoteAddress_) remoteText_ = remoteAddress_->ToString();
}

KChannel::KChannel(const std::shared_ptr<KService>& service, std::shared_ptr<UdpSocket> socket,
                   const sockaddr_in& remote, uint32_t kcpId, uint32_t remoteChannelId)
    : AChannel(service, ChannelType::Accept, std::nullopt),
      socket_(std::move(socket)),
      kcp_(std::make_unique<KcpCore>(kcpId, this)),
      connected_(true),
      lastRecvTime_(std::chrono::system_clock::now()),
      createTime_(lastRecvTime_),
      kcpId_(kcpId),
      remoteChannelId_(remoteChannelId),
      remote_(remote),
      hasRemote_(true) {
  // The accepting side has chosen the KCP id itself, so its engine exists from construction. The
  // address comes from the SYN's source and is turned into text for the base class and the log.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
  remoteAddress_ = IPEndPoint{text, ntohs(remote.sin_port), false};
  remoteText_ = remoteAddress_->ToString();
  ApplyChannelSettings(*kcp_);
}

KChannel::~KChannel() = default;

// Runs f under the engine lock and counts the nesting. A callback inside f may dispose of the
// channel while engine code is still on the stack, so Dispose parks the engine in retired_ and the
// outermost call frees it, after an exception too. HandleConnnect calls Send from inside f, so the
// lock must allow the same thread in again.
template <class F>
void KChannel::WithEngine(F&& f) {
  std::lock_guard lock(engineMutex_);
  ++depth_;
  try {
    f();
  } catch (...) {
    if (--depth_ == 0) retired_.reset();
    throw;
  }
  if (--depth_ == 0) retired_.reset();
}

std::shared_ptr<UdpSocket> KChannel::socket() const {
  // Hands out a shared owner, so the socket object outlives a send even if SetSocket swaps it
  // meanwhile.
  std::lock_guard lock(socketMutex_);
  return socket_;
}

void KChannel::SetSocket(std::shared_ptr<UdpSocket> socket) {
  std::lock_guard lock(socketMutex_);
  if (socket_) socket_ = std::move(socket);  // a disposed channel has let go of it
}

bool KChannel::IsRemote(const sockaddr_in& from) const {
  // Both sides are in network byte order, so no conversion is needed. Address and port must both
  // match.
  return hasRemote_ && from.sin_addr.s_addr == remote_.sin_addr.s_addr && from.sin_port == remote_.sin_port;
}

const std::string& KChannel::RemoteText() const { return remoteText_; }

void KChannel::SendDatagram(std::span<const uint8_t> bytes) {
  if (!hasRemote_) throw std::runtime_error("KChannel[" + std::to_string(Id) + "] has no IPv4 end point");
  auto sock = socket();
  if (!sock) return;
  int err = sock->SendTo(remote_, bytes);
  // The failed socket is passed along so that the service replaces it once: a second channel
  // failing on the same socket finds a newer one in place. The channel's socket is then read again
  // and the datagram is tried one more time.
  if (err != 0 && SocketError::Classify(err) == SocketError::Shutdown) {
    if (auto service = std::static_pointer_cast<KService>(Service())) {
      service->RecreateSocket(sock);
      if ((sock = socket())) err = sock->SendTo(remote_, bytes);
    }
  }
  // Any other failure loses the datagram; the engine's retransmission covers data.
  if (err != 0) Log::Debug("Udp send error[" + std::to_string(err) + "] to[" + RemoteText() + "]");
}

void KChannel::Start() {
  bool hasEngine = false;
  WithEngine([&] {
    hasEngine = kcp_ != nullptr;
    if (!hasEngine) lastRecvTime_ = std::chrono::system_clock::now();
  });
  // An engine means that the channel was accepted or its ACK has arrived, so no SYN is due.
  if (hasEngine || Disposed()) return;
  if (!hasRemote_) {
    Log::Error("KChannel[" + std::to_string(Id) + "] has no IPv4 end point to connect to");
    channelType_.store(ChannelType::Close);
    OnConnected(false);
    return;
  }
  try {
    // One type byte and the 4-byte local id, the exact 5 bytes that Dispatch demands of a SYN.
    Datagram d(5);
    d.bytes()[0] = KcpProtocolType::SYN;
    ByteHelper::WriteTo(d.bytes(), 1, Id);
    SendDatagram(d.bytes());
    Log::Debug("Send connect to clientId[" + std::to_string(Id) + "]server[" + RemoteText() + "]");
  } catch (const std::exception& e) {
    Log::Error(e);
    OnError(ErrorCode::ERR_SocketCantSend);
  }
}

void KChannel::SendAck() {
  std::lock_guard lock(engineMutex_);
  if (Disposed() || ackSent_ >= MaxAcks) return;
  // Counted before the send, so a failed attempt also uses up one of MaxAcks.
  ++ackSent_;
  try {
    // 1 + 3 * 4 bytes: the KCP id, the peer's id, then the local id. Dispatch on the other side
    // reads them as kcpId, receiver and sender, so the order must stay.
    Datagram d(13);
    d.bytes()[0] = KcpProtocolType::ACK;
    ByteHelper::WriteTo(d.bytes(), 1, KcpId());
    ByteHelper::WriteTo(d.bytes(), 5, RemoteChannelId());
    ByteHelper::WriteTo(d.bytes(), 9, Id);
    SendDatagram(d.bytes());
    Log::Debug("Send ack to clientId[" + std::to_string(RemoteChannelId()) + "]serverId[" +
               std::to_string(Id) + "]kcpId[" + std::to_string(KcpId()) + "]");
  } catch (const std::exception& e) {
    Log::Error(e);
    OnError(ErrorCode::ERR_SocketCantSend);
  }
}

void KChannel::SendFin() {
  // 1 + 2 * 4 bytes. The receiver finds its channel by the KCP id and then compares the local id
  // with the sender it knows.
  Datagram d(9);
  d.bytes()[0] = KcpProtocolType::FIN;
  ByteHelper::WriteTo(d.bytes(), 1, KcpId());
  ByteHelper::WriteTo(d.bytes(), 5, Id);
  SendDatagram(d.bytes());
  Log::Debug("Post disconnect to localId[" + std::to_string(Id) + "]kcpId[" + std::to_string(KcpId()) + "]");
}

void KChannel::HandleConnnect(uint32_t kcpId, uint32_t remoteChannelId) {
  WithEngine([&] {
    // A repeated ACK stops here; a new engine would lose the sequence state and queued data of the
    // running one.
    if (connected_.load() || Disposed()) return;
    kcp_ = std::make_unique<KcpCore>(kcpId, this);
    ApplyChannelSettings(*kcp_);
    kcpId_.store(kcpId);
    // Both ids are stored before connected_ is set and OnConnected runs, so the callback sees a
    // complete channel.
    remoteChannelId_.store(remoteChannelId);
    connected_.store(true);
    lastRecvTime_ = std::chrono::system_clock::now();
    OnConnected(true);
    // Frames queued before the ACK go out in the order they were given. The engine is checked on
    // each turn, because the callback or a failed Send may have disposed of the channel.
    while (!waitSend_.empty() && kcp_) {
      WaitSendBuffer w = std::move(waitSend_.front());
      waitSend_.pop_front();
      w.Bytes.resize(size_t(w.Length));
      Send(std::move(w.Bytes));
    }
  });
}

// Errors are noted inside the engine scope and raised after it, so that OnError does not run
// within the lock taken here. Before the connection a frame is queued; afterwards it goes to the
// engine.
void KChannel::Send(std::vector<uint8_t> frame) {
  int32_t error = 0;
  WithEngine([&] {
    // The test is strict, so a backlog of exactly MaxWaitSend still takes another frame.
    if (kcp_ && kcp_->WaitSnd() > MaxWaitSend) {
      error = ErrorCode::ERR_KcpWaitSendSizeTooLarge;
      return;
    }
    if (!connected_.load()) {
      if (Disposed()) return;
      // Taken before the move, after which the size of frame can no longer be relied on.
      const auto length = int32_t(frame.size());
      waitSend_.push_back({std::move(frame), length});
      return;
    }
    if (Disposed() || !kcp_) return;
    // A frame after a pause (nothing queued or in flight) goes out at once; behind others it
    // waits for the flush that sends them.
    const bool idle = kcp_->WaitSnd() == 0;
    // idle must be read before this call, since the call itself adds to WaitSnd.
    const int n = kcp_->Send(frame);
    if (n < 0) {
      Log::Error(std::string_view("Kcp send error"));
      error = ErrorCode::ERR_KcpSendFailed;
      return;
    }
    Debug("Kcp send data[{}] size[{}]", frame.size(), n);
    if (!kcp_) return;
    if (idle) {
      kcp_->FlushNow(std::chrono::system_clock::now());
    } else {
      kcp_->Update(std::chrono::system_clock::now());
    }
  });
  if (error) OnError(error);
}

int KChannel::WaitSnd() {
  int n = 0;
  WithEngine([&] { n = kcp_ ? kcp_->WaitSnd() : 0; });
  return n;
}

uint32_t KChannel::Retransmissions() {
  uint32_t n = 0;
  // Zero also without an engine, so the count is gone after Dispose.
  WithEngine([&] { n = kcp_ ? kcp_->xmit : 0; });
  return n;
}

// Puts the type and the local id before an engine packet. The payload starts at byte 5 with the
// KCP id, where Dispatch reads it; a packet of a bare 24-byte header makes 29 bytes, the least a
// MSG may have.
void KChannel::Output(BufferOwner buffer, int avalidLength) {
  try {
    const size_t count = size_t(std::max(avalidLength, 0));
    Datagram d(count + 5);
    d.bytes()[0] = KcpProtocolType::MSG;
    ByteHelper::WriteTo(d.bytes(), 1, Id);
    ByteHelper::WriteTo(d.bytes(), 5, std::span<const uint8_t>(buffer.Memory().first(count)));
    SendDatagram(d.bytes());
    Debug("Send data to server[{}] channel[{}]data[{}]", RemoteText(), KcpId(), count);
  } catch (const std::exception& e) {
    // Given back before OnError, so the buffer is returned whatever the error handler does.
    buffer.Dispose();
    Log::Error(e);
    OnError(ErrorCode::ERR_SocketCantSend);
    return;
  }
  buffer.Dispose();
}

BufferOwner KChannel::RentBuffer(int length) { return RecycleBuffer(length); }

void KChannel::Update() {
  if (Disposed()) return;
  int32_t error = 0;
  bool timedOut = false;
  WithEngine([&] {
    // Checked again under the lock, because another thread may have disposed of the channel since
    // the first test.
    if (Disposed()) return;
    if (connected_.load()) {
      if (!kcp_) return;
      try {
        kcp_->Update(std::chrono::system_clock::now());
      } catch (const std::exception& e) {
        Log::Error(e);
        error = ErrorCode::ERR_SocketError;
      }
      return;
    }
    if (channelType() != ChannelType::Connect) return;
    // Counted from the channel's construction and not from the SYN, so a late Start leaves less
    // time for the ACK.
    const auto age = std::chrono::system_clock::now() - createTime_;
    if (age > std::chrono::milliseconds(ConnectTimeout())) {
      // Changing the type makes the test above stop the next tick, so a time-out is reported once.
      channelType_.store(ChannelType::Close);
      timedOut = true;
    }
  });
  if (error) OnError(error);
  if (timedOut) OnConnected(false);
}

void KChannel::Input(std::span<const uint8_t> bytes) {
  WithEngine([&] {
    if (Disposed() || !kcp_) return;
    connected_.store(true);
    kcp_->Input(bytes);
    Debug("Kcp input data[{}] offset[5] size[{}]", bytes.size(), bytes.size());
    // One datagram can complete several messages, so reading goes on until none is left. The
    // engine is checked each time round, because OnRead may dispose of the channel.
    for (;;) {
      if (Disposed() || !kcp_) return;
      auto [buffer, size] = kcp_->TryRecv();
      Debug("Kcp try recv buff[{}] size[{}] ", buffer.Memory().size(), size);
      if (size <= 0) return;
      kcp_->Update(std::chrono::system_clock::now());
      lastRecvTime_ = std::chrono::system_clock::now();
      // Whatever the reader throws is logged, so the buffer is still given back and later messages
      // are still delivered.
      try {
        OnRead(std::span<const uint8_t>(buffer.Memory().first(size_t(size))));
      } catch (...) {
        Log::Error(std::current_exception());
      }
      buffer.Dispose();
    }
  });
}

void KChannel::OnPeerFin() {
  // Set before OnError, so that a Dispose which follows does not answer the peer's FIN with its
  // own.
  finReceived_.store(true);
  OnError(ErrorCode::ERR_PeerDisconnect);
}

void KChannel::Dispose() {
  // Only the first caller goes on; a nested or parallel call returns at once.
  if (disposing_.exchange(true)) return;
  AChannel::Dispose();
  // A FIN needs an error, a peer that has not sent its own FIN and a known KCP id. It goes out
  // three times because UDP may lose it and nothing confirms it, and it must precede the release
  // of the socket below.
  if (Error() > 0 && !finReceived_.load() && kcpId_.load() != 0) {
    for (int i = 0; i < 3; ++i) {
      try {
        SendFin();
      } catch (const std::exception& e) {
        Log::Debug(e.what());
      }
    }
  }
  {
    std::lock_guard lock(engineMutex_);
    connected_.store(false);
    if (kcp_) {
      kcp_->Dispose();
      // Parked and not freed, since this call may come from a callback of the same engine. At
      // depth 0 no engine call is running and it can go at once.
      retired_ = std::move(kcp_);
    }
    waitSend_.clear();
    if (depth_ == 0) retired_.reset();
  }
  std::lock_guard lock(socketMutex_);
  socket_.reset();
}

// ---- KService ----

std::shared_ptr<KService> KService::Create(uint16_t port, bool loopbackOnly) {
  return std::shared_ptr<KService>(new KService(UdpSocket::Open(port, loopbackOnly), loopbackOnly));
}

KService::KService(std::shared_ptr<UdpSocket> socket, bool loopbackOnly)
    : loopbackOnly_(loopbackOnly), socket_(std::move(socket)) {}

KService::~KService() = default;

std::shared_ptr<UdpSocket> KService::socket() const {
  std::lock_guard lock(socketMutex_);
  return socket_;
}

uint16_t KService::localPort() const {
  auto s = socket();
  return s ? s->LocalPort() : 0;
}

void KService::SetRecvObserver(std::function<void(std::span<const uint8_t>, const sockaddr_in&)> fn) {
  auto p = fn ? std::make_shared<const std::function<void(std::span<const uint8_t>, const sockaddr_in&)>>(
                    std::move(fn))
              : nullptr;
  // The lock is declared after p and so is released first; the old observer, now in p, is
  // destroyed outside it.
  std::lock_guard lock(observerMutex_);
  observer_.swap(p);
}

size_t KService::channelCount() {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

std::shared_ptr<AChannel> KService::ConnectChannel(const IPEndPoint& endPoint) {
  auto channel =
      std::make_shared<KChannel>(std::static_pointer_cast<KService>(shared_from_this()), socket(), endPoint);
  {
    std::lock_guard lock(mutex_);
    channels_[channel->Id] = channel;
  }
  NotifyWork();
  return channel;
}

std::shared_ptr<AChannel> KService::ConnectChannel(const std::string& address) {
  auto endPoint = Utility::NetworkHelper::ToIPEndPoint(address);
  if (!endPoint) {
    // An address that does not parse still gives a channel, without an end point. Its Start then
    // reports OnConnected(false), so the caller handles it like any failed connection.
    auto channel = std::make_shared<KChannel>(std::static_pointer_cast<KService>(shared_from_this()),
                                              socket(), std::nullopt);
    std::lock_guard lock(mutex_);
    channels_[channel->Id] = channel;
    return channel;
  }
  return ConnectChannel(*endPoint);
}

std::shared_ptr<KChannel> KService::Find(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  if (it == channels_.end()) return nullptr;
  // A removed channel stays in the map until the end of Update; this test hides it from lookups
  // until then.
  for (uint32_t r : removed_)
    if (r == id) return nullptr;
  return it->second;
}

std::shared_ptr<AChannel> KService::GetChannel(uint32_t id) { return Find(id); }

std::shared_ptr<KChannel> KService::GetKChannel(uint32_t kcpId) {
  uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = kcpIds_.find(kcpId);
    if (it == kcpIds_.end()) return nullptr;
    id = it->second;
  }
  return Find(id);
}

// Drops the routes at once but leaves the channel itself for Update to erase. With its
// waitConnect_ entry gone, the same end point can connect again straight away.
void KService::Remove(uint32_t channelId) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(channelId);
  if (it == channels_.end()) return;
  removed_.push_back(channelId);
  for (auto k = kcpIds_.begin(); k != kcpIds_.end();)
    k = k->second == channelId ? kcpIds_.erase(k) : std::next(k);
  for (auto w = waitConnect_.begin(); w != waitConnect_.end();)
    w = w->second == channelId ? waitConnect_.erase(w) : std::next(w);
}

void KService::Recv() {
  for (;;) {
    // Fetched on each turn, because handling a datagram can replace the socket or dispose of the
    // service.
    auto sock = socket();
    if (!sock) return;
    sockaddr_in from{};
    bool truncated = false;
    // The socket does not block: reading until it has nothing left needs no look beforehand.
    const int n = sock->RecvFrom(buffer_, from, truncated);
    if (n < 0) {
      if (-n == EAGAIN || -n == EWOULDBLOCK) return;
      if (-n == EBADF && sock->Closed()) return;
      const int err = SocketError::Classify(-n);
      if (err == SocketError::ConnectionReset) {
        Log::Error("Udp recv error[" + std::to_string(err) + "]");
        DisposeAll();
        return;
      }
      Log::Error("Udp recv error[" + std::to_string(err) + "]");
      if (!sock->Available()) return;
      continue;
    }
    // Dispatch reads the first byte unasked, so an empty datagram must not reach it.
    if (n == 0) continue;
    if (truncated) {
      Log::Debug("Udp recv dropped a datagram longer than " + std::to_string(buffer_.size()) + " from[" +
                 ToText(from) + "]");
      continue;
    }
    Debug("Udp recv data[{}] from[{}]", n, EndPoint{from});
    const std::span<const uint8_t> bytes(buffer_.data(), size_t(n));
    std::shared_ptr<const std::function<void(std::span<const uint8_t>, const sockaddr_in&)>> observer;
    {
      std::lock_guard lock(observerMutex_);
      // Only the pointer is copied under the lock. The observer then runs outside it, may replace
      // itself and stays alive until it returns.
      observer = observer_;
    }
    if (observer) (*observer)(bytes, from);
    try {
      Dispatch(bytes, from);
    } catch (const std::exception& e) {
      Log::Error(e);
    }
  }
}

// Expects at least one byte. Each case checks the length before Read32, which does not, and
// unknown types are ignored. ACK, FIN and MSG must also come from the channel's own end point.
void KService::Dispatch(std::span<const uint8_t> bytes, const sockaddr_in& from) {
  switch (bytes[0]) {
    case KcpProtocolType::SYN: {
      if (bytes.size() != 5 || !HasAcceptCallback()) return;
      const uint32_t remoteId = Read32(bytes, 1);
      const std::string key = ToText(from);
      std::shared_ptr<KChannel> channel;
      {
        std::lock_guard lock(mutex_);
        // A SYN repeated before the first MSG makes no second channel. The entry lasts until that
        // MSG arrives or the channel is removed.
        if (waitConnect_.count(key)) {
          Log::Debug("Found same channel from[" + key + "] in waitConnectChannels");
          return;
        }
        const uint32_t kcpId = ++kcpIdCounter_;
        channel = std::make_shared<KChannel>(std::static_pointer_cast<KService>(shared_from_this()), socket(),
                                             from, kcpId, remoteId);
        // All three entries go in under one lock and before OnAccept, so the callback can already
        // look the channel up.
        channels_[channel->Id] = channel;
        waitConnect_[key] = channel->Id;
        kcpIds_[kcpId] = channel->Id;
      }
      // Runs outside mutex_, because the callback may call service methods that take it. The ACK
      // follows, so the handler has set up the channel before the peer learns its KCP id.
      OnAccept(*channel);
      channel->SendAck();
      return;
    }
    case KcpProtocolType::ACK: {
      if (bytes.size() != 13) return;
      const uint32_t kcpId = Read32(bytes, 1), receiver = Read32(bytes, 5), sender = Read32(bytes, 9);
      auto channel = Find(receiver);
      if (!channel) {
        Log::Error("Cannot find channel[" + std::to_string(receiver) + "] for ack");
        return;
      }
      if (!channel->IsRemote(from)) return;
      {
        std::lock_guard lock(mutex_);
        // Entered before HandleConnnect, so the id can already be looked up when OnConnected runs.
        kcpIds_[kcpId] = receiver;
      }
      channel->HandleConnnect(kcpId, sender);
      return;
    }
    case KcpProtocolType::FIN: {
      if (bytes.size() != 9) return;
      const uint32_t kcpId = Read32(bytes, 1), sender = Read32(bytes, 5);
      auto channel = GetKChannel(kcpId);
      if (channel && channel->IsRemote(from) && channel->RemoteChannelId() == sender) channel->OnPeerFin();
      return;
    }
    case KcpProtocolType::MSG: {
      // The sender id and the KCP id (the first segment's conv), then at least one segment header.
      if (bytes.size() < 5 + kSegmentHeader) return;
      const uint32_t sender = Read32(bytes, 1), kcpId = Read32(bytes, 5);
      Debug("Recv MSG from remote[{}]kcpId[{}]data[{}]", EndPoint{from}, kcpId, bytes.size() - 5);
      auto channel = GetKChannel(kcpId);
      if (!channel || !channel->IsRemote(from)) return;
      {
        std::lock_guard lock(mutex_);
        // A first MSG shows that the peer has the KCP id from the ACK, so the wait ends and a
        // later SYN from that end point may open a new channel. The empty test saves building the
        // key text for every datagram.
        if (!waitConnect_.empty()) {
          auto w = waitConnect_.find(ToText(from));
          if (w != waitConnect_.end() && w->second == channel->Id) waitConnect_.erase(w);
        }
      }
      // Skips the type and the sender id but keeps the KCP id, which the engine needs as conv of
      // its first segment.
      if (channel->RemoteChannelId() == sender) channel->Input(bytes.subspan(5));
      return;
    }
    default:
      return;
  }
}

void KService::Update() {
  Recv();
  tick_.clear();
  {
    std::lock_guard lock(mutex_);
    // Channels are ticked from a copy, since a tick that sends can reach RecreateSocket, which
    // takes mutex_ itself.
    for (auto& [id, c] : channels_) tick_.push_back(c);
  }
  for (auto& c : tick_) {
    try {
      c->Update();
    } catch (const std::exception& e) {
      Log::Error(e);
    }
  }
  tick_.clear();
  std::vector<std::shared_ptr<KChannel>> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  while (!removed_.empty()) {
    auto it = channels_.find(removed_.front());
    removed_.pop_front();
    // An id that was queued twice is no longer found the second time and is passed over.
    if (it != channels_.end()) {
      gone.push_back(std::move(it->second));
      channels_.erase(it);
    }
  }
}

void KService::RecreateSocket(const std::shared_ptr<UdpSocket>& failed) {
  std::shared_ptr<UdpSocket> fresh;
  {
    std::lock_guard lock(socketMutex_);
    // Another channel may already have replaced the failed socket; then there is nothing to do
    // here.
    if (socket_ != failed || Disposed()) return;
    try {
      // Port 0 lets the system pick, so the local port changes. If opening fails, the old socket
      // stays in place and the next failed send tries again.
      fresh = UdpSocket::Open(0, loopbackOnly_);
    } catch (const std::exception& e) {
      Log::Error(e);
      return;
    }
    if (socket_) socket_->Close();
    socket_ = fresh;
  }
  std::vector<std::shared_ptr<KChannel>> all;
  {
    // socketMutex_ is released by now. Dispatch calls socket() while holding mutex_, so taking the
    // two the other way round could deadlock.
    std::lock_guard lock(mutex_);
    for (auto& [id, c] : channels_) all.push_back(c);
  }
  for (auto& c : all) c->SetSocket(fresh);
  Log::Warning("Udp socket recreated on port " + std::to_string(fresh->LocalPort()));
}

void KService::DisposeAll() {
  std::vector<std::shared_ptr<KChannel>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, c] : channels_) all.push_back(c);
  }
  // Outside mutex_, because a FIN sent by Dispose can reach RecreateSocket, which locks it.
  for (auto& c : all) c->Dispose();
}

void KService::Dispose() {
  if (Disposed()) return;
  AService::Dispose();
  // Comes before the socket is closed, so that channels can still send their FINs.
  DisposeAll();
  std::lock_guard lock(socketMutex_);
  if (socket_) socket_->Close();
  socket_.reset();
}

}  // namespace Assets::Transport::Kcp
