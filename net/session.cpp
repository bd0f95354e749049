/*
 * Matches requests to replies by message id and hands the results to the main thread. A request is
 * numbered, encoded, registered in pending_ and then sent; a reply, a time-out or Dispose takes it
 * out again under pendingMutex_, and whichever removes it completes it. Replies with id 0 are
 * pushes and go to the broadcast callback. Heartbeats use the same request path, and the times and
 * failure counts they leave behind feed Active.
 */
#include "net/session.h"

#include "engine/base/runtime.h"
#include "engine/platform/wall_clock.h"
#include "net/log.h"
#include "net/main_thread_context.h"
#include "net/net_io.h"

namespace Assets::Transport {

namespace {

std::atomic<int32_t> g_messageId{0};

int64_t MillisSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int32_t Session::NextMessageId() {
  // Wraps in unsigned arithmetic, so INT32_MAX is followed by INT32_MIN without overflow.
  int32_t prev = g_messageId.fetch_add(1);
  return static_cast<int32_t>(static_cast<uint32_t>(prev) + 1u);
}

void Session::ResetMessageIdForTests() { g_messageId.store(0); }

// The posted lambdas own copies of the callback and its values, so they can run after the item is
// gone. An error code above 0 picks the error callback, otherwise the success callback gets the
// data, empty when the reply has none.
void Session::RequestItem::Invoke(const std::shared_ptr<Interface::IResponse>& reply) {
  if (reply) {
    const int32_t id = MessageId;
    const int64_t responseTime = reply->ResponeTime();
    if (reply->ErrorCode() > 0) {
      if (ErrorCallback)
        Utility::MainThreadContext::Post([cb = ErrorCallback, id, code = reply->ErrorCode(), responseTime] {
          cb(id, code, responseTime);
        });
    } else if (ResponseCallback) {
      const std::vector<uint8_t>* d = reply->Data();
      std::vector<uint8_t> data = d ? *d : std::vector<uint8_t>();
      Utility::MainThreadContext::Post(
          [cb = ResponseCallback, id, data = std::move(data), responseTime] { cb(id, data, responseTime); });
    }
  }
  if (done_.exchange(true)) return;
  CancelTimer();
}

// The timer already runs when it is stored here, so a reply may complete the item before that.
// Invoke sets done_ and then reads timer_, while this stores timer_ and then reads done_, so at
// least one of them sees the other and cancels.
void Session::RequestItem::SetTimer(std::shared_ptr<void> timer) {
  {
    std::lock_guard lock(timerMutex_);
    timer_ = std::move(timer);
  }
  if (done_.load()) CancelTimer();  // the reply came first
}

void Session::RequestItem::CancelTimer() {
  std::shared_ptr<void> t;
  {
    std::lock_guard lock(timerMutex_);
    // Copied out so that Cancel runs without timerMutex_ held.
    t = timer_;
  }
  if (t) std::static_pointer_cast<Utility::IoThread::Timer>(t)->Cancel();
}

Session::Session(std::shared_ptr<AChannel> channel) : channel_(std::move(channel)) {
  // Without a runtime io_ stays null and Register starts no time-outs, and NowSeconds falls back
  // to NowMilliseconds.
  if (engine::Runtime::TryGet()) {
    io_ = Utility::NetIoService::Get();
    clock_ = &engine::WallClock::Get();
  }
}

Session::~Session() {
  for (auto& [id, item] : pending_) item->CancelTimer();
}

int32_t Session::NowSeconds() const {
  int64_t ms = clock_ ? clock_->unixMilliseconds() : NowMilliseconds();
  return static_cast<int32_t>(ms / 1000);
}

int32_t Session::Request(int32_t commandId, std::optional<std::vector<uint8_t>> data,
                         OnResponseSuccess onSuccess, OnResponseError onError) {
  return RequestWithTimeOut(commandId, std::move(data), std::move(onSuccess), std::move(onError), -1);
}

int32_t Session::RequestWithTimeOut(int32_t commandId, std::optional<std::vector<uint8_t>> data,
                                    OnResponseSuccess onSuccess, OnResponseError onError, int32_t timeOut) {
  RequestZip request(0, commandId, std::move(data));
  return Request(request, std::move(onSuccess), std::move(onError), timeOut);
}

int32_t Session::Request(Interface::IRequest& request, OnResponseSuccess onSuccess, OnResponseError onError,
                         int32_t timeOut) {
  const int32_t id = NextMessageId();
  request.SetMessageId(id);
  const MessageType type = request.messageType();
  if (type == MessageType::Request || type == MessageType::RequestZip) {
    std::lock_guard lock(authMutex_);
    // Credentials go only on these two request types, and only once SetAuth has given a positive
    // user id; pings go without.
    if (userId_ > 0) {
      request.SetUserId(userId_);
      request.SetToken(token_);
    }
  }
  // Encoded before it is registered: a request that cannot be encoded raises its error and leaves
  // nothing pending (a pending item would time out and fail a healthy session).
  std::vector<uint8_t> frame = codec_.EncodeRequest(request);
  auto item = std::make_shared<RequestItem>();
  item->MessageId = id;
  item->SentTime = std::chrono::steady_clock::now();
  item->ErrorCallback = std::move(onError);
  item->ResponseCallback = std::move(onSuccess);
  // Registered before sending, because a reply on another thread may come at once and must find
  // its item.
  Register(item, timeOut, type == MessageType::Ping);
  if (channel_) channel_->Send(std::move(frame));
  return id;
}

void Session::Register(const std::shared_ptr<RequestItem>& item, int32_t timeOut, bool isPing) {
  std::shared_ptr<RequestItem> dropped;
  {
    std::lock_guard lock(pendingMutex_);
    auto& slot = pending_[item->MessageId];
    // An older item still waiting under the same id ends without a callback.
    if (slot && slot != item) slot->Invoke(nullptr);
    slot = item;
    if (isPing) {
      pendingPings_.push_back(item->MessageId);
      // A server that never answers pings must not grow this map without end.
      while (pendingPings_.size() > kMaxPendingPings) {
        auto it = pending_.find(pendingPings_.front());
        pendingPings_.pop_front();
        // Answered pings leave pending_ but stay in pendingPings_, so the oldest id may have no
        // item any more. With 64 ids kept, the 65th ping pushes out the first.
        if (it != pending_.end()) {
          dropped = it->second;
          pending_.erase(it);
          dropped->Invoke(nullptr);
        }
      }
    }
  }
  // Only -1 takes the session's Timeout; if that is 0 or below, no timer starts either.
  if (timeOut == -1) timeOut = Timeout.load();
  if (timeOut <= 0 || !io_) return;
  // Weak references keep a running timer from holding the session or the item alive.
  std::weak_ptr<Session> weak = weak_from_this();
  std::weak_ptr<RequestItem> weakItem = item;
  auto timer = io_->StartTimer(std::chrono::milliseconds(timeOut), [weak, weakItem, id = item->MessageId] {
    auto self = weak.lock();
    auto it = weakItem.lock();
    if (self && it) self->OnTimeout(id, it);
  });
  item->SetTimer(std::move(timer));
}

void Session::OnTimeout(int32_t id, const std::shared_ptr<RequestItem>& item) {
  {
    std::lock_guard lock(pendingMutex_);
    auto it = pending_.find(id);
    // The item is compared as well as the id, since the id may meanwhile belong to another
    // request.
    if (it == pending_.end() || it->second != item) return;  // the reply won
    pending_.erase(it);
  }
  // The request's own error callback is not called; the time-out is reported through the channel
  // service's error callback, for the channel as a whole.
  item->done_.store(true);
  auto channel = channel_;
  if (!channel) return;
  Utility::MainThreadContext::Post([channel] {
    auto service = channel->Service();
    if (!service) return;
    if (auto cb = service->ErrorCallback()) (*cb)(*channel, ErrorCode::ERR_SocketTimeout);
  });
}

void Session::SetAuth(int32_t userId, std::optional<std::string> token) {
  std::lock_guard lock(authMutex_);
  userId_ = userId;
  token_ = std::move(token);
}

void Session::SendPing(OnResponseSuccess onSuccess, OnResponseError onError) {
  Ping ping;
  // Time-out 0 means no timer, so an unanswered ping does not fail the session; Register's cap
  // limits how many wait.
  Request(ping, std::move(onSuccess), std::move(onError), 0);
}

void Session::AutoSendPing() {
  const int32_t now = NowSeconds();
  if (!IsConnected.load() || now < nextPingTime_.load()) return;
  // Moved on before sending, so the next ticks do not send again: at second 1000 with an interval
  // of 60, the next ping is due at 1060. Matched replies push it further, so a busy session rarely
  // pings.
  nextPingTime_.store(now + AutoPingTime.load());
  std::weak_ptr<Session> weak = weak_from_this();
  SendPing(
      [weak](int32_t, const std::vector<uint8_t>&, int64_t) {
        if (auto self = weak.lock()) self->failedPings_.store(0);
      },
      [weak, now](int32_t, int32_t, int64_t) {
        auto self = weak.lock();
        if (!self) return;
        // fetch_add returns the old count, so the first failure logs Times[0]. The second one
        // brings the count to 2 and makes Active false.
        int32_t before = self->failedPings_.fetch_add(1);
        Utility::Log::Warning("AutoSendPing Failed Session[" + std::to_string(self->Id()) + "] Time[" +
                              std::to_string(now) + "] Times[" + std::to_string(before) + "]");
      });
}

bool Session::Active() const {
  if (failedPings_.load() > 1) return false;
  if (!channel_ || channel_->Disposed()) return false;
  const int32_t max = MaxResponseTime.load();
  if (max == 0) return true;
  // With a maximum of 30 and a last response at 1000, the session is active through 1030 and no
  // longer at 1031. The sum is 64-bit so that a large maximum cannot overflow.
  return static_cast<int64_t>(NowSeconds()) <= static_cast<int64_t>(lastResponseTime_.load()) + max;
}

void Session::Start() {
  if (channel_) channel_->Start();
  const int32_t now = NowSeconds();
  nextPingTime_.store(now + AutoPingTime.load());
  // Counts as a first response, so Active measures silence from the start and not from 0.
  lastResponseTime_.store(now);
}

void Session::BindBroadcastCallback(OnBroadcast cb) { onBroadcast_ = std::move(cb); }

void Session::BindDisconnectedCallback(OnDisconnected cb) { onDisconnected_ = std::move(cb); }

void Session::ReleaseCallbacks() {
  onBroadcast_ = nullptr;
  onDisconnected_ = nullptr;
}

void Session::OnResponse(const std::shared_ptr<Interface::IResponse>& reply) {
  if (!reply) return;
  const int32_t now = NowSeconds();
  if (reply->MessageId() != 0) {
    std::shared_ptr<RequestItem> item;
    {
      // Finding and erasing under one lock settles the race with OnTimeout: the loser finds no
      // item and leaves.
      std::lock_guard lock(pendingMutex_);
      auto it = pending_.find(reply->MessageId());
      if (it == pending_.end()) return;  // timed out, dropped or never ours
      item = std::move(it->second);
      pending_.erase(it);
    }
    nextPingTime_.store(now + AutoPingTime.load());
    lastResponseTime_.store(now);
    // Set before Invoke, which reads it for the callbacks.
    reply->SetResponeTime(MillisSince(item->SentTime));
    item->Invoke(reply);
    return;
  }
  // A push proves the connection alive but, unlike a matched reply, does not postpone the next
  // ping.
  lastResponseTime_.store(now);
  const std::vector<uint8_t>* d = reply->Data();
  std::vector<uint8_t> data = d ? *d : std::vector<uint8_t>();
  Utility::MainThreadContext::Post(
      [self = shared_from_this(), commandId = reply->CommandId(), data = std::move(data)] {
        if (self->onBroadcast_) self->onBroadcast_(commandId, data);
      });
}

void Session::Dispose() {
  if (disposed_.exchange(true)) return;
  std::unordered_map<int32_t, std::shared_ptr<RequestItem>> items;
  {
    std::lock_guard lock(pendingMutex_);
    // Swapped out so that the items are completed without holding the lock; a reply arriving later
    // finds nothing pending and is ignored.
    items.swap(pending_);
    pendingPings_.clear();
  }
  for (auto& [id, item] : items) item->Invoke(nullptr);
  if (channel_) channel_->Dispose();
}

size_t Session::pendingCount() const {
  std::lock_guard lock(pendingMutex_);
  return pending_.size();
}

}  // namespace Assets::Transport
