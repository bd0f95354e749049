/*
 * Carries length-prefixed frames over asio sockets, splitting each channel's work between the
 * network loop and an IO strand. Start posts a connect to the strand and waits for it; success
 * calls Start again, which begins a chain of reads that feeds the parser and hands each frame to
 * OnRead. Outgoing frames go from Send into a queue while the channel's id goes into the service's
 * set, and Update drains the queues of the marked channels through StartSend. Disposing posts the
 * close to the strand, so the call returns before the socket is closed.
 */
#include "net/tcp.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <future>

#include "core/vq_debug.h"
#include "net/asio_io.h"
#include "net/byte_pool.h"
#include "net/circular_buffer.h"
#include "net/log.h"
#include "net/network_helper.h"
#include "net/packet_parser.h"

namespace Assets::Transport::Tcp {

namespace asio = boost::asio;
using asio::ip::tcp;

// Shared rather than owned outright, so a close posted by Dispose can still run after the channel
// object is gone.
struct TChannel::Impl {
  Impl(std::shared_ptr<Utility::IoThread> ioThread, int32_t prefix)
      : io(std::move(ioThread)),
        strand(asio::make_strand(io->impl().context)),
        socket(strand),
        parser(recvBuffer, prefix) {}

  std::shared_ptr<Utility::IoThread> io;  // first: outlives the socket
  asio::strand<asio::io_context::executor_type> strand;
  tcp::socket socket;  // strand only
  bool gone = false;   // strand only: disposed, the socket is closed
  // The connected socket's descriptor for the network loop's blocking sends, -1 before the
  // connect and once the strand closes the socket; a send holds the lock only for one
  // non-blocking call, so closing never waits on a full send buffer.
  std::mutex fdMutex;
  int fd = -1;
  Utility::CircularBuffer recvBuffer;  // the receive chain only
  // Works on recvBuffer, so it must stay declared after it: members are constructed in declaration
  // order.
  PacketParser parser;
  // Guards sendQueue and is held only to push or pop, so Send never waits for a socket write.
  std::mutex sendMutex;
  std::deque<std::vector<uint8_t>> sendQueue;

  // Strand: before the socket closes.
  void ForgetFd() {
    // A ::send in progress finishes before this gets the lock, and a later one reads -1. Closing
    // first would let the system give the same number to another socket while a sender still held
    // it.
    std::lock_guard lock(fdMutex);
    fd = -1;
  }

  // Network loop: writes the whole frame, blocking until it is out; 0 or the error number.
  int SendAll(const uint8_t* data, size_t size) {
    while (size > 0) {
      int at;
      ssize_t n;
      int error = 0;
      {
        std::lock_guard lock(fdMutex);
        at = fd;
        if (at < 0) return EBADF;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. MSG_DONTWAIT makes a full buffer return EAGAIN, so the lock
        // is released before waiting.
        n = ::send(at, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) error = errno;
      }
      if (n >= 0) {
        // A short write goes round again: with 10 bytes left and n = 6, data moves on by 6 and 4
        // remain.
        data += n;
        size -= size_t(n);
      } else if (error == EAGAIN || error == EWOULDBLOCK) {
        // Wait for room outside the lock; a close meanwhile shows at the next try.
        pollfd p{at, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else if (error != EINTR) {
        return error;
      }
    }
    return 0;
  }
};

namespace {

// Runs when the scope ends, also by a throw.
template <class F>
struct Finally {
  F f;
  ~Finally() { f(); }
};
// Lets F be deduced from the braced lambda, as Finally declares no constructor to deduce it from.
template <class F>
Finally(F) -> Finally<F>;

// Whole frame length, prefix included, from a little-endian body length. With prefix 2, the bytes
// 0x2C 0x01 give 2 + 300 = 302; a prefix other than 2 is read as 4 bytes. The packet must hold at
// least its prefix.
int32_t FrameLength(const std::vector<uint8_t>& packet, int32_t prefix) {
  if (prefix == 2) return 2 + int32_t(packet[0] | packet[1] << 8);
  return 4 + int32_t(uint32_t(packet[0]) | uint32_t(packet[1]) << 8 | uint32_t(packet[2]) << 16 |
                     uint32_t(packet[3]) << 24);
}

}  // namespace

TChannel::TChannel(const std::shared_ptr<TService>& service, std::optional<IPEndPoint> remote)
    : AChannel(service, ChannelType::Connect, std::move(remote)),
      impl_(std::make_shared<Impl>(service->io(), service->PacketSizeLength)),
      packetSizeLength_(service->PacketSizeLength) {
  std::weak_ptr<Impl> weak = impl_;
  // The handler holds Impl weakly because Impl owns the IoThread; a strong capture kept there
  // would tie the two in a cycle.
  impl_->io->OnStop(impl_, [weak] {
    if (auto impl = weak.lock())
      asio::post(impl->strand, [impl] {
        impl->gone = true;
        impl->ForgetFd();
        boost::system::error_code ec;
        impl->socket.close(ec);
      });
  });
}

TChannel::~TChannel() = default;

// Reads the count on the strand, where the buffer is used, and gives 0 if no answer comes within 5
// seconds. The promise is shared so a late handler still has one to set. Called on the strand
// itself, it would block the handler it waits for.
size_t TChannel::createdChunks() const {
  auto count = std::make_shared<std::promise<size_t>>();
  auto value = count->get_future();
  asio::post(impl_->strand, [impl = impl_, count] { count->set_value(impl->recvBuffer.createdChunks()); });
  return value.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? value.get() : 0;
}

void TChannel::Start() {
  // A channel disposed while its connect completes must not connect again: that nested connect
  // would wait out its time-out on the strand that has to run it, and hold the loop as long.
  if (Disposed()) return;
  if (!isConnected_.load()) {
    Connect();
    return;
  }
  // The exchange lets one caller start the read chain; a second chain would write into the same
  // buffer tail.
  if (!isRecving_.exchange(true)) StartRecv();
  // Frames queued before the connect were passed over by StartSend, so this mark gets them sent.
  if (auto service = std::static_pointer_cast<TService>(Service())) service->MarkNeedStartSend(Id);
}

void TChannel::Connect() {
  isConnectTimeout_.store(false);
  startConnectTime_ = std::chrono::system_clock::now();
  // With no end point, or an address that does not parse, failure is reported at once on the
  // calling thread and nothing is posted.
  if (!remoteAddress_) {
    VQDebug::LogError("TChannel[" + std::to_string(Id) + "] has no end point to connect to");
    OnConnected(false);
    return;
  }
  boost::system::error_code parseError;
  auto address = asio::ip::make_address(remoteAddress_->address, parseError);
  if (parseError) {
    VQDebug::LogError(parseError.message());
    OnConnected(false);
    return;
  }
  const tcp::endpoint endpoint(address, remoteAddress_->port);
  auto self = std::static_pointer_cast<TChannel>(shared_from_this());
  // One connect, one result: the completion and the time-out race on this claim.
  auto claim = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::promise<void>>();  // set once the attempt has ended
  auto finished = done->get_future();
  asio::post(impl_->strand, [self, claim, done, endpoint] {
    Impl& s = *self->impl_;
    boost::system::error_code ec;
    if (!s.gone) {
      s.socket.open(tcp::v4(), ec);
      if (!ec) s.socket.set_option(tcp::no_delay(true), ec);
    }
    if (s.gone || ec) {
      // Declared ahead of the report, so the waiting thread is released only after OnConnected has
      // returned or thrown.
      Finally signal{[&] { done->set_value(); }};
      if (ec) VQDebug::LogError(ec.message());
      if (!claim->exchange(true)) self->OnConnected(false);
      return;
    }
    s.socket.async_connect(endpoint, [self, claim, done](const boost::system::error_code& e) {
      Finally signal{[&] { done->set_value(); }};
      if (claim->exchange(true)) return;  // the time-out already reported failure
      Impl& s = *self->impl_;
      // A clean result is not enough: the channel may have been disposed between the completion
      // and this handler.
      if (!e && !s.gone && s.socket.is_open()) {
        {
          // Published before isConnected_ turns true, since StartSend trusts that flag and SendAll
          // fails with EBADF while fd is -1.
          std::lock_guard lock(s.fdMutex);
          s.fd = s.socket.native_handle();
        }
        // Stored before OnConnected, whose callback reads ConnectTime.
        self->connectTime_.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now() - self->startConnectTime_)
                                     .count());
        // Must precede Start, which would otherwise begin another connect instead of receiving.
        self->isConnected_.store(true);
        self->OnConnected(true);
        self->Start();
      } else {
        self->OnConnected(false);
      }
    });
  });
  // Blocks the calling thread (the network loop) for up to the time-out. A timed-out socket stays
  // connecting until the channel is disposed; its late completion finds the claim taken.
  if (finished.wait_for(std::chrono::milliseconds(ConnectTimeout())) == std::future_status::timeout &&
      !claim->exchange(true)) {
    // Reached only if the wait ran out and this thread took the claim. A completion that claims
    // first at the limit keeps its own result.
    isConnectTimeout_.store(true);
    OnConnected(false);
  }
}

void TChannel::StartRecv() {
  auto self = std::static_pointer_cast<TChannel>(shared_from_this());
  asio::post(impl_->strand, [self] {
    Impl& s = *self->impl_;
    if (s.gone) return;
    auto& buf = s.recvBuffer;
    uint8_t* at = buf.Last() + buf.LastIndex;
    // Reads land directly in the free tail of the last chunk. OnRecvComplete adds a chunk as soon
    // as one fills, because a read with no room would complete with 0 bytes and pass for a
    // disconnect.
    const size_t room = size_t(Utility::CircularBuffer::ChunkSize - buf.LastIndex);
    s.socket.async_read_some(asio::buffer(at, room), [self](const boost::system::error_code& ec, size_t n) {
      self->OnRecvComplete(n, ec.value(), ec == asio::error::eof || (!ec && n == 0));
      (void)ec;
    });
  });
}

void TChannel::OnRecvComplete(size_t transferred, int errorCode, bool eof) {
  Impl& s = *impl_;
  // Closing the socket aborts the pending read; that completion ends here and is not reported as
  // an error.
  if (s.gone) return;
  if (eof) {
    isRecving_.store(false);
    OnError(ErrorCode::ERR_PeerDisconnect);
    return;
  }
  if (errorCode != 0) {
    isRecving_.store(false);
    OnError(errorCode);
    return;
  }
  auto& buf = s.recvBuffer;
  buf.LastIndex += int32_t(transferred);
  if (buf.LastIndex == Utility::CircularBuffer::ChunkSize) {
    buf.AddLast();
    buf.LastIndex = 0;
  }
  try {
    // One read may bring several frames or part of one. The loop delivers the complete ones, and
    // the rest waits in the buffer for the next read.
    while (s.parser.Parse()) {
      std::vector<uint8_t> packet = s.parser.GetPacket();
      try {
        // The inner try confines a throwing handler to its own frame; a throw from the parser
        // reaches the outer catch, which ends receiving. The span points into packet, so it is
        // valid only until the array is returned to the pool.
        OnRead(std::span<const uint8_t>(packet.data(), size_t(FrameLength(packet, packetSizeLength_))));
      } catch (...) {
        Utility::Log::Error(std::current_exception());
      }
      Utility::ByteArrayPool::Shared().Return(std::move(packet));
      if (s.gone) return;
    }
  } catch (const std::exception& e) {
    Utility::Log::Error(std::string_view(e.what()));
    isRecving_.store(false);
    OnError(ErrorCode::ERR_SocketError);
    return;
  }
  if (s.gone) return;
  // Keeps the channel alive while the read is pending. The next read is issued only here, after
  // parsing, so the buffer and parser need no lock.
  auto self = std::static_pointer_cast<TChannel>(shared_from_this());
  uint8_t* at = buf.Last() + buf.LastIndex;
  const size_t room = size_t(Utility::CircularBuffer::ChunkSize - buf.LastIndex);
  s.socket.async_read_some(asio::buffer(at, room), [self](const boost::system::error_code& ec, size_t n) {
    self->OnRecvComplete(n, ec.value(), ec == asio::error::eof || (!ec && n == 0));
  });
}

void TChannel::Send(std::vector<uint8_t> frame) {
  if (Disposed()) return;
  {
    std::lock_guard lock(impl_->sendMutex);
    impl_->sendQueue.push_back(std::move(frame));
  }
  // Marked after the push: a tick falling between the two in the other order would use up the mark
  // on an empty queue.
  if (auto service = std::static_pointer_cast<TService>(Service())) service->MarkNeedStartSend(Id);
}

void TChannel::StartSend() {
  if (!isConnected_.load()) return;  // the connect marks the channel again
  for (;;) {
    std::vector<uint8_t> frame;
    {
      std::lock_guard lock(impl_->sendMutex);
      if (impl_->sendQueue.empty()) break;
      isSending_.store(true);
      // Taken out before it is written, so a frame cut off by an error is not retried.
      frame = std::move(impl_->sendQueue.front());
      impl_->sendQueue.pop_front();
    }
    // A blocking send on this thread, straight to the socket (receives stay on the strand).
    if (const int error = impl_->SendAll(frame.data(), frame.size())) {
      VQDebug::LogError(boost::system::error_code(error, boost::system::system_category()).message());
      isSending_.store(false);
      OnError(ErrorCode::ERR_SocketError);
      return;
    }
  }
  isSending_.store(false);
}

void TChannel::Dispose() {
  if (Disposed()) return;
  AChannel::Dispose();
  isConnected_.store(false);
  // Posted because the socket belongs to the strand, while Dispose may run on another thread. A
  // send still in progress stops with EBADF at its next try.
  asio::post(impl_->strand, [impl = impl_] {
    impl->gone = true;
    impl->ForgetFd();
    boost::system::error_code ec;
    if (impl->socket.is_open()) impl->socket.close(ec);
    if (ec) Utility::Log::Error(ec.message());
  });
}

// ---- TService ----

std::shared_ptr<TService> TService::Create(int32_t packetSizeLength, std::shared_ptr<Utility::IoThread> io) {
  if (!io) io = Utility::NetIoService::Get();
  return std::shared_ptr<TService>(new TService(packetSizeLength, std::move(io)));
}

TService::TService(int32_t packetSizeLength, std::shared_ptr<Utility::IoThread> io)
    : PacketSizeLength(packetSizeLength), io_(std::move(io)) {}

TService::~TService() = default;

// The service must already be owned by a shared_ptr, as shared_from_this requires; Create ensures
// that. The channel is registered before it connects, so Update can find it by id.
std::shared_ptr<AChannel> TService::Add(std::optional<IPEndPoint> endPoint) {
  auto channel =
      std::make_shared<TChannel>(std::static_pointer_cast<TService>(shared_from_this()), std::move(endPoint));
  std::lock_guard lock(channelsMutex_);
  channels_[channel->Id] = channel;
  return channel;
}

std::shared_ptr<AChannel> TService::ConnectChannel(const IPEndPoint& endPoint) { return Add(endPoint); }

std::shared_ptr<AChannel> TService::ConnectChannel(const std::string& address) {
  return Add(Utility::NetworkHelper::ToIPEndPoint(address));
}

std::shared_ptr<AChannel> TService::GetChannel(uint32_t id) {
  std::lock_guard lock(channelsMutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

void TService::Remove(uint32_t channelId) {
  // This relies on gone being declared above the lock, since locals are destroyed in reverse
  // order.
  std::shared_ptr<TChannel> gone;  // released outside the lock
  std::lock_guard lock(channelsMutex_);
  auto it = channels_.find(channelId);
  if (it == channels_.end()) return;
  gone = std::move(it->second);
  channels_.erase(it);
}

void TService::MarkNeedStartSend(uint32_t id) {
  {
    std::lock_guard lock(needSendMutex_);
    // A set, so three sends before a tick cost one StartSend, which drains the whole queue.
    needStartSend_.insert(id);
  }
  NotifyWork();
}

void TService::Update() {
  updateIds_.clear();
  {
    std::lock_guard lock(needSendMutex_);
    // Copied and cleared so the lock is not held during blocking sends; marks made meanwhile wait
    // for the next tick.
    updateIds_.assign(needStartSend_.begin(), needStartSend_.end());
    needStartSend_.clear();
  }
  for (uint32_t id : updateIds_) {
    auto channel = std::static_pointer_cast<TChannel>(GetChannel(id));
    if (!channel || channel->isSending()) continue;
    // Caught per channel, so one failure does not keep the remaining ids from being served.
    try {
      channel->StartSend();
    } catch (const std::exception& e) {
      VQDebug::LogError(e.what());
    } catch (...) {
      VQDebug::LogError("unknown exception");
    }
  }
}

void TService::Dispose() {
  if (Disposed()) return;
  AService::Dispose();
  std::vector<std::shared_ptr<TChannel>> snapshot;
  {
    std::lock_guard lock(channelsMutex_);
    // Copied so that channels are disposed without channelsMutex_ held; a call back into Remove or
    // GetChannel would need that non-recursive lock.
    for (auto& [id, c] : channels_) snapshot.push_back(c);
  }
  for (auto& c : snapshot) c->Dispose();
}

}  // namespace Assets::Transport::Tcp
