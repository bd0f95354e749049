/*
 * Moves requests out and replies in over one asynchronous socket, and tells a weakly held host
 * what happened. BeginSend builds a packet and offers it to PacketQueue, which lets one item at a
 * time reach the socket; the completion either continues that item or reports it and asks for the
 * next. BeginReceive starts a loop in which received bytes are decoded before the next read is
 * issued. Failures on either side lead to BeginDisconnect, whose completion closes the socket,
 * reports the disconnection and then fails the items still queued.
 */
#include "net/network/connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace Assets::Network {

using Utility::Logger;

namespace {

// Back-off for the queue's loops while another thread is briefly in ENQUEUE or DEQUEUE.
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Calls the context's hooked routine, if any; a copy, so the routine may unhook itself.
void Complete(SocketAsyncEventArgs& e) {
  auto fn = e.Completed;
  if (fn) fn(e);
}

// A reason of the disconnection's own: the context that carries it to the completion thread is its
// only holder, so the exception object never has holders on two threads.
std::exception_ptr OwnCopy(const std::exception_ptr& reason) {
  // Socket and codec errors keep their type, so the host can still tell them apart; other
  // exceptions keep only their message.
  if (!reason) return nullptr;
  try {
    std::rethrow_exception(reason);
  } catch (const SocketException& e) {
    return std::make_exception_ptr(SocketException(e.ErrorCode()));
  } catch (const Transport::CodecError& e) {
    return std::make_exception_ptr(Transport::CodecError(e.what()));
  } catch (const std::exception& e) {
    return std::make_exception_ptr(std::runtime_error(e.what()));
  } catch (...) {
    return std::make_exception_ptr(std::runtime_error("unknown error"));
  }
}

}  // namespace

// Code 0 gets a fixed text because the system's own wording for it varies by platform.
SocketException::SocketException(int code)
    : std::runtime_error(code == 0 ? std::string("Success") : std::system_category().message(code)),
      code_(code) {}

// ---- pool ----

std::shared_ptr<SocketAsyncEventArgs> SocketAsyncEventArgsPool::Acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!stack_.empty()) {
      auto e = std::move(stack_.back());
      stack_.pop_back();
      return e;
    }
  }
  // Allocated after the lock is released. The minimum of one byte matters for receiving: a
  // zero-length read completes with 0 bytes, which OnReceiveCompleted takes for a peer close.
  return std::make_shared<SocketAsyncEventArgs>(static_cast<size_t>(std::max(bufferSize_, 1)));
}

// The buffer keeps its size and old contents. The caller must have cleared Completed first, since
// the next user may be another connection.
void SocketAsyncEventArgsPool::Release(std::shared_ptr<SocketAsyncEventArgs> context) {
  if (!context) return;
  std::lock_guard lock(mutex_);
  if (stack_.size() >= kMaxPooled) {
    context->Dispose();
    return;
  }
  stack_.push_back(std::move(context));
}

size_t SocketAsyncEventArgsPool::pooled() const {
  std::lock_guard lock(mutex_);
  return stack_.size();
}

// ---- send queue ----

PacketQueue::PacketQueue(std::function<void(SendingItem)> sendAction) : sendAction_(std::move(sendAction)) {
  if (!sendAction_) throw std::invalid_argument("sendAction");
}

// Returns false only once the queue is closed; the item is then still the caller's to report. A
// lost compare-and-swap just reads the state again.
bool PacketQueue::TrySend(SendingItem item) {
  for (;;) {
    switch (state_.load()) {
      case IDLE:
        if (Cas(IDLE, SENDING)) {
          // Winning IDLE to SENDING makes this thread the sender, so the send starts right here on
          // the caller's thread.
          sendAction_(std::move(item));
          return true;
        }
        break;
      case SENDING:
        if (Cas(SENDING, ENQUEUE)) {
          queue_.push_back(std::move(item));
          // Going back to SENDING publishes the new item and lets waiting threads proceed.
          state_.store(SENDING);
          return true;
        }
        break;
      case CLOSED:
        return false;
      default:
        Nap();
    }
  }
}

// Called when a send has finished. With items A and B waiting, it starts A and stays in SENDING;
// once both are done, the next call finds the queue empty and returns to IDLE.
bool PacketQueue::TrySendNext() {
  for (;;) {
    switch (state_.load()) {
      case SENDING:
        if (Cas(SENDING, DEQUEUE)) {
          if (queue_.empty()) {
            state_.store(IDLE);
            return true;
          }
          SendingItem next = std::move(queue_.front());
          queue_.pop_front();
          // Set before the action runs: a completion arriving early calls TrySendNext again and
          // would otherwise nap until DEQUEUE ended.
          state_.store(SENDING);
          sendAction_(std::move(next));
          return true;
        }
        break;
      case CLOSED:
        return false;
      case IDLE:
        return true;  // nothing was in flight
      default:
        Nap();
    }
  }
}

// Waits out ENQUEUE and DEQUEUE, so the items are not taken while another thread edits them. The
// former state tells the caller whether a send was still in flight.
PacketQueue::CloseResult PacketQueue::Close() {
  for (;;) {
    const int32_t s = state_.load();
    if (s == IDLE || s == SENDING) {
      if (Cas(s, CLOSED)) {
        CloseResult r{s, std::vector<SendingItem>(std::make_move_iterator(queue_.begin()),
                                                  std::make_move_iterator(queue_.end()))};
        queue_.clear();
        return r;
      }
    } else if (s == CLOSED) {
      return {CLOSED, std::nullopt};
    } else {
      Nap();
    }
  }
}

// Buffer is a view and not a copy, so the bytes must outlive this object. The null check lets
// SetReadlength call the handler unguarded.
MessageReceivedEventArgs::MessageReceivedEventArgs(std::span<const uint8_t> buffer,
                                                   MessageProcessHandler handler)
    : Buffer(buffer), handler_(std::move(handler)) {
  if (!handler_) throw std::invalid_argument("handler");
}

// ---- connection ----

std::shared_ptr<Connection> Connection::Create(int64_t connectionId, std::shared_ptr<IAsyncSocket> socket,
                                               const std::shared_ptr<Interface::IConnectionHost>& host) {
  if (!socket) throw std::invalid_argument("socket");
  if (!host) throw std::invalid_argument("host");
  // The constructor is private, which rules out make_shared.
  return std::shared_ptr<Connection>(new Connection(connectionId, std::move(socket), host));
}

Connection::Connection(int64_t connectionId, std::shared_ptr<IAsyncSocket> socket,
                       const std::shared_ptr<Interface::IConnectionHost>& host)
    : latestActiveTicks_(Utility::DateTimeEx::UtcNow().ticks),
      messageBufferSize_(std::max(host->SaeBufferSize(), 1)),
      host_(host),
      socket_(std::move(socket)),
      receiveBuffer_(kInitialReceiveBuffer),
      connectionId_(connectionId) {
  saeSend_ = host->SaePool().Acquire();
  // Captures a raw this: shared_from_this() is not available in a constructor, and a shared
  // pointer would form a cycle through the context. Each pending operation holds the connection
  // instead.
  saeSend_->Completed = [this](SocketAsyncEventArgs& e) { OnSendCompleted(e); };
  saeReceive_ = host->SaePool().Acquire();
  saeReceive_->Completed = [this](SocketAsyncEventArgs& e) { OnReceiveCompleted(e); };
  sendingQueue_ = std::make_unique<PacketQueue>([this](SendingItem item) { StartSend(std::move(item)); });
  // Read once, so the end points can be queried after the socket has closed.
  local_ = socket_->LocalEndPoint();
  remote_ = socket_->RemoteEndPoint();
}

Connection::~Connection() = default;

Utility::DateTime Connection::LatestActiveTime() const {
  return {latestActiveTicks_.load(), Utility::DateTimeKind::Utc};
}

void Connection::Touch() { latestActiveTicks_.store(Utility::DateTimeEx::UtcNow().ticks); }

void Connection::BeginSend(std::shared_ptr<Interface::IRequest> request) {
  SendingItem item{request, requestProtocol_.Build(*request)};
  // A copy goes to the queue, which keeps item intact for the report if the queue is closed.
  if (!sendingQueue_->TrySend(item)) Report(item, Constants::ErrorCode_14);
}

void Connection::StartSend(SendingItem item) {
  currentItem_ = std::move(item);
  SendChunk();
}

void Connection::SendChunk() {
  if (!saeSend_) {  // released after a failure; the item waits for the close
    return;
  }
  const auto& payload = currentItem_.Packet->Payload();
  const int32_t sent = currentItem_.Packet->SentSize();
  // A large packet goes out in pieces: with a 4096-byte limit, a payload of 10000 is sent as 4096,
  // 4096 and 1808.
  const int32_t count = std::min(static_cast<int32_t>(payload.size()) - sent, messageBufferSize_);
  if (static_cast<int32_t>(saeSend_->Buffer.size()) < count) saeSend_->Buffer.resize(size_t(count));
  std::memcpy(saeSend_->Buffer.data(), payload.data() + sent, size_t(count));
  saeSend_->SetBuffer(0, count);
  ContinueSend();
}

void Connection::ContinueSend() {
  try {
    auto e = saeSend_;
    socket_->SendAsync(e->Buffer.data() + e->Offset, size_t(e->Count),
                       [self = shared_from_this(), e](int error, size_t n) {
                         e->SocketError = error;
                         e->BytesTransferred = static_cast<int32_t>(n);
                         Complete(*e);
                       });
  } catch (...) {
    auto ex = std::current_exception();
    // Held from starting the disconnection until the failed item is reported, which makes
    // OnDisconnectCompleted wait before telling the host.
    std::lock_guard failing(failMutex_);
    BeginDisconnect(ex);
    // Copied first, because ReleaseSend clears currentItem_.
    SendingItem item = currentItem_;
    ReleaseSend();
    Report(item, Constants::ErrorCode_03);
    if (auto host = host_.lock()) host->OnConnectionError(*this, ex);
  }
}

void Connection::OnSendCompleted(SocketAsyncEventArgs& e) {
  if (e.SocketError != 0) {
    std::lock_guard failing(failMutex_);
    BeginDisconnect(std::make_exception_ptr(SocketException(e.SocketError)));
    SendingItem item = currentItem_;
    ReleaseSend();
    Report(item, Constants::ErrorCode_13);
    return;
  }
  auto& packet = *currentItem_.Packet;
  packet.SetSentSize(packet.SentSize() + e.BytesTransferred);
  // The socket took only part of the chunk. If 1000 of 4096 bytes went out, the region moves to
  // offset 1000 with 3096 left, and the same buffer is sent on.
  if (e.BytesTransferred < e.Count) {
    e.SetBuffer(e.Offset + e.BytesTransferred, e.Count - e.BytesTransferred);
    ContinueSend();
    return;
  }
  if (!packet.IsSent()) {
    SendChunk();
    return;
  }
  SendingItem item = std::move(currentItem_);
  currentItem_ = {};
  Report(item, Constants::ErrorCode_Sucessful);
  // False means the queue was closed during this send. The close left the context alone because it
  // was in use, so it is released here.
  if (!sendingQueue_->TrySendNext()) ReleaseSend();
}

// A failed packet goes back to zero bytes sent, while a success counts as activity. If the host is
// gone, the report is dropped.
void Connection::Report(const SendingItem& item, int32_t code) {
  if (code != 0)
    item.Packet->SetSentSize(0);
  else
    Touch();
  if (auto host = host_.lock()) host->OnSendCallback(*this, item.Request, code);
}

void Connection::ReleaseSend() {
  currentItem_ = {};
  if (!saeSend_) return;
  // The routine holds a raw pointer to this connection, so it must be gone before the pool hands
  // the context to someone else.
  saeSend_->Completed = nullptr;
  if (auto host = host_.lock()) host->SaePool().Release(saeSend_);
  saeSend_.reset();
}

void Connection::BeginReceive() {
  int32_t expected = 0;
  // The flag is never reset, so there is at most one receive loop per connection and repeated
  // calls do nothing.
  if (!isReceiving_.compare_exchange_strong(expected, 1)) return;
  StartReceive();
}

void Connection::StartReceive() {
  if (!saeReceive_) return;
  auto e = saeReceive_;
  size_t count = e->Buffer.size();
  // With a frame pending, take no more than its rest, so the stream never outgrows one frame.
  if (tsStream_ && tsStream_->size() >= 4) {
    int32_t L;
    std::memcpy(&L, tsStream_->data(), 4);
    // L excludes its own 4 bytes. With 10 bytes pending and L = 100, the frame needs 104, so at
    // most 94 more are read. An L outside the range leaves the read uncapped and is left to the
    // parser.
    if (L >= 20 && L <= ResponseProtocol::MaxLength && size_t(L) + 4 > tsStream_->size())
      count = std::min(count, size_t(L) + 4 - tsStream_->size());
  }
  e->SetBuffer(0, static_cast<int32_t>(count));
  try {
    socket_->ReceiveAsync(e->Buffer.data(), count, [self = shared_from_this(), e](int error, size_t n) {
      e->SocketError = error;
      e->BytesTransferred = static_cast<int32_t>(n);
      Complete(*e);
    });
  } catch (...) {
    auto ex = std::current_exception();
    BeginDisconnect(ex);
    ReleaseReceive();
    if (auto host = host_.lock()) host->OnConnectionError(*this, ex);
  }
}

void Connection::OnReceiveCompleted(SocketAsyncEventArgs& e) {
  // Zero bytes without an error is the peer closing, reported as a SocketException with code 0.
  if (e.SocketError != 0 || e.BytesTransferred <= 0) {
    BeginDisconnect(std::make_exception_ptr(SocketException(e.SocketError)));
    ReleaseReceive();
    return;
  }
  const size_t k = size_t(e.BytesTransferred);
  std::span<const uint8_t> view;
  if (tsStream_ && !tsStream_->empty()) {
    tsStream_->insert(tsStream_->end(), e.Buffer.data(), e.Buffer.data() + k);
    if (receiveBuffer_.size() < tsStream_->size()) receiveBuffer_.resize(tsStream_->size());
    // Parsing works on a copy because Decode may assign the unread tail back to tsStream_, and a
    // vector must not be assigned from a range within itself.
    std::memcpy(receiveBuffer_.data(), tsStream_->data(), tsStream_->size());
    view = std::span<const uint8_t>(receiveBuffer_.data(), tsStream_->size());
  } else {
    if (receiveBuffer_.size() < k) receiveBuffer_.resize(k);
    std::memcpy(receiveBuffer_.data(), e.Buffer.data(), k);
    view = std::span<const uint8_t>(receiveBuffer_.data(), k);
  }
  if (Decode(view)) StartReceive();
}

// Handles every whole frame in the view. With 300 bytes holding two 120-byte frames, it consumes
// 120 twice, then gets 0 for the remaining 60 and keeps them in tsStream_ for the next read.
bool Connection::Decode(std::span<const uint8_t> view) {
  for (;;) {
    Touch();
    int32_t consumed = 0;
    std::shared_ptr<Interface::IResponse> reply;
    try {
      reply = responseProtocol_.Parse(view, consumed);
    } catch (...) {
      // The whole view is dropped and nothing more is received: the error is reported once.
      auto ex = std::current_exception();
      if (auto host = host_.lock()) host->OnConnectionError(*this, ex);
      BeginDisconnect(ex);
      ReleaseReceive();
      return false;
    }
    if (reply)
      if (auto host = host_.lock()) host->OnMessageReceived(*this, std::move(reply));
    if (consumed == 0) {
      if (!tsStream_) {
        tsStream_ = std::make_unique<std::vector<uint8_t>>();
        tsStream_->reserve(size_t(messageBufferSize_));
      }
      tsStream_->assign(view.begin(), view.end());
      return true;
    }
    if (size_t(consumed) == view.size()) {
      if (tsStream_) tsStream_->clear();
      return true;
    }
    if (consumed < 0 || size_t(consumed) > view.size())
      throw std::logic_error("readlength less than 0 or greater than payload.Count.");
    view = view.subspan(size_t(consumed));
  }
}

// Also drops any partial frame. The null context afterwards makes StartReceive return at once.
void Connection::ReleaseReceive() {
  if (!saeReceive_) return;
  saeReceive_->Completed = nullptr;
  if (auto host = host_.lock()) host->SaePool().Release(saeReceive_);
  saeReceive_.reset();
  tsStream_.reset();
}

void Connection::BeginDisconnect(std::exception_ptr reason) {
  int32_t expected = 1;
  // Only the first caller gets past this, so the disconnection completes once and its reason is
  // the first one given.
  if (!active_.compare_exchange_strong(expected, 0)) return;
  auto e = std::make_shared<SocketAsyncEventArgs>();
  e->UserToken = OwnCopy(reason);
  e->Completed = [self = shared_from_this()](SocketAsyncEventArgs& args) {
    self->OnDisconnectCompleted(args);
  };
  try {
    socket_->Shutdown();
    socket_->DisconnectAsync([e](int error, size_t) {
      e->SocketError = error;
      Complete(*e);
    });
  } catch (const std::exception& ex) {
    Logger::Default().LogError(ex.what());
    // Posted rather than called directly: the send failure paths come here holding failMutex_,
    // which OnDisconnectCompleted locks too. The host still hears of the disconnection when the
    // shutdown fails.
    socket_->Post([e] { Complete(*e); });
  }
}

void Connection::OnDisconnectCompleted(SocketAsyncEventArgs& e) {
  try {
    socket_->Close();
  } catch (const std::exception& ex) {
    Logger::Default().LogError(ex.what());
  }
  std::exception_ptr reason = std::move(e.UserToken);
  e.Dispose();  // unhooks the routine (this call runs on a copy of it)
  // A failed send that began this disconnection is reported (and its reconnect done) first.
  { std::lock_guard failing(failMutex_); }
  auto host = host_.lock();
  if (host) host->OnDisconnected(*this, reason);
  PacketQueue::CloseResult closed = sendingQueue_->Close();
  // Items is empty if the queue was closed before, so it must not be dereferenced.
  if (closed.BeforeState == PacketQueue::CLOSED) return;
  for (const SendingItem& item : *closed.Items) Report(item, Constants::ErrorCode_04);
  // From IDLE no completion will come to release the send context. From SENDING the send in flight
  // does it, through its failure path or a false TrySendNext.
  if (closed.BeforeState == PacketQueue::IDLE) ReleaseSend();
}

}  // namespace Assets::Network
