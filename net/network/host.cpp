/*
 * Numbers and stores connections, keeps a table of requests awaiting an answer, and turns
 * connection events into request callbacks or session events. Send files a request in the table,
 * then hands it to the connection. The reply, the time-out and a failed send each have to take the
 * item out of the table first, and only the one that gets it may complete the request. A failed
 * send may instead go through Send again on the session's new connection.
 */
#include "net/network/host.h"

#include "net/network/session.h"
#include "net/network/session_manager.h"
#include "net/network/task_factory.h"

namespace Assets::Network {

using Utility::DateTimeEx;
using Utility::Logger;
using Utility::TaskFactory;

namespace {

int64_t NowMs() { return DateTimeEx::ToMillisecondsSinceEpoch(DateTimeEx::UtcNow()); }

}  // namespace

// ---- pending requests ----

void RequestQueue::TryAdd(Interface::IConnection& conn, std::shared_ptr<Interface::IRequest> request,
                          OnSendResponsedHandler onResponse, OnSendFailedHandler onFailed) {
  auto item = std::make_shared<RequestItem>();
  item->ConnectionId = conn.ConnectionId();
  item->Request = std::move(request);
  item->SentTime = DateTimeEx::UtcNow();
  item->OnFailed = std::move(onFailed);
  item->OnResponse = std::move(onResponse);
  {
    std::lock_guard lock(mutex_);
    auto& byId = _dict[item->ConnectionId];
    if (!byId.emplace(item->Request->MessageId(), item).second) return;  // an id already pending
  }
  if (!_enableTimeOut) return;
  // The timer holds the queue weakly, so a waiting time-out does not keep it alive, but the item
  // strongly, because RemoveIfSame compares the pointer. A Timeout of 2500 waits 2 seconds, as the
  // division drops the rest.
  TaskFactory::QueueOnMainThread(
      [weak = weak_from_this(), item] {
        auto self = weak.lock();
        if (self && self->RemoveIfSame(item) && item->OnFailed) item->OnFailed(Constants::ErrorCode_11, -1);
      },
      _host.Timeout / 1000);
}

// Looks the item up by its ids but removes it only if it is the same object, so a stale timer
// cannot take out another request filed under those ids. False keeps the timer silent.
bool RequestQueue::RemoveIfSame(const std::shared_ptr<RequestItem>& item) {
  std::lock_guard lock(mutex_);
  auto c = _dict.find(item->ConnectionId);
  if (c == _dict.end()) return false;
  auto it = c->second.find(item->Request->MessageId());
  if (it == c->second.end() || it->second != item) return false;
  c->second.erase(it);
  return true;
}

// Drops what is pending on a connection without calling the callbacks; the timers of those items
// later find nothing to remove.
void RequestQueue::TryRemove(int64_t connectionId) {
  std::lock_guard lock(mutex_);
  _dict.erase(connectionId);
}

std::shared_ptr<RequestItem> RequestQueue::TryRemove(int64_t connectionId, int32_t messageId) {
  std::lock_guard lock(mutex_);
  auto c = _dict.find(connectionId);
  if (c == _dict.end()) return nullptr;
  auto it = c->second.find(messageId);
  if (it == c->second.end()) return nullptr;
  auto item = std::move(it->second);
  c->second.erase(it);
  return item;
}

size_t RequestQueue::size() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& [id, m] : _dict) n += m.size();
  return n;
}

// ---- host ----

std::shared_ptr<Host> Host::Create(int32_t socketBufferSize, int32_t saeBufferSize, int32_t timeout,
                                   std::shared_ptr<Utility::NetworkIo> io) {
  // The queue needs a reference to the host, so it is added in a second step. A shared_ptr must
  // own it, or weak_from_this in TryAdd would be empty and no time-out would fire.
  auto host = std::shared_ptr<Host>(new Host(socketBufferSize, saeBufferSize, timeout, std::move(io)));
  host->_requestQueue = std::make_shared<RequestQueue>(*host, true);
  return host;
}

Host::Host(int32_t socketBufferSize, int32_t saeBufferSize, int32_t timeout,
           std::shared_ptr<Utility::NetworkIo> io)
    : Timeout(timeout),
      socketBufferSize_(socketBufferSize),
      saeBufferSize_(saeBufferSize),
      saePool_(saeBufferSize),
      io_(std::move(io)) {}

Host::~Host() = default;

void Host::SetSocketWrapper(
    std::function<std::shared_ptr<IAsyncSocket>(std::shared_ptr<IAsyncSocket>)> wrap) {
  std::lock_guard lock(wrapMutex_);
  wrap_ = std::move(wrap);
}

void Host::Send(Interface::IConnection& conn, std::shared_ptr<Interface::IRequest> request,
                OnSendResponsedHandler onResponse, OnSendFailedHandler onFailed) {
  // The item must be filed before sending starts, or a quick reply or failure would not find it.
  _requestQueue->TryAdd(conn, request, std::move(onResponse), std::move(onFailed));
  conn.BeginSend(std::move(request));
}

std::shared_ptr<Interface::IConnection> Host::NewConnection(std::shared_ptr<IAsyncSocket> socket) {
  {
    std::lock_guard lock(wrapMutex_);
    if (wrap_) socket = wrap_(std::move(socket));
  }
  socket->SetOptions({true, true, socketBufferSize_});
  const int64_t id = ++_connectionId;
  auto conn = Connection::Create(id, std::move(socket), shared_from_this());
  std::lock_guard lock(dictMutex_);
  _dict[id] = conn;
  return conn;
}

void Host::RemoveConnection(int64_t connectionId) {
  {
    std::lock_guard lock(dictMutex_);
    _dict.erase(connectionId);
  }
  _requestQueue->TryRemove(connectionId);
}

void Host::DisconnectAll() {
  // Copies the list first, because a disconnect can end in RemoveConnection, which would deadlock
  // on dictMutex_ if it ran on this thread.
  std::vector<std::shared_ptr<Interface::IConnection>> all;
  {
    std::lock_guard lock(dictMutex_);
    for (auto& [id, c] : _dict) all.push_back(c);
  }
  for (auto& c : all) c->BeginDisconnect(nullptr);
}

size_t Host::connectionCount() const {
  std::lock_guard lock(dictMutex_);
  return _dict.size();
}

void Host::OnMessageReceived(Interface::IConnection& conn, std::shared_ptr<Interface::IResponse> response) {
  // Broadcasts have message id 0 and answer no request, so they bypass the table. BroadcastV2
  // reports this type too.
  if (response->messageType() == MessageType::Broadcast) {
    if (auto session = SessionManager::StaticTryGetSession(conn.ConnectionId()))
      session->TriggerBroadcast(response);
    return;
  }
  auto item = _requestQueue->TryRemove(conn.ConnectionId(), response->MessageId());
  if (!item) {
    Logger::Default().LogError("Responsed. Can't find requestitem with {0}, {1},CommandId:{2}",
                               {std::to_string(conn.ConnectionId()), std::to_string(response->MessageId()),
                                std::to_string(response->CommandId())});
    return;
  }
  // Milliseconds since TryAdd: filed at 1000 and answered at 1250 gives 250. Set before either
  // callback reads it.
  response->SetResponeTime(NowMs() - DateTimeEx::ToMillisecondsSinceEpoch(item->SentTime));
  if (response->ErrorCode() != 0) {
    if (item->OnFailed) item->OnFailed(response->ErrorCode(), response->ResponeTime());
  } else if (item->OnResponse) {
    item->OnResponse(std::move(response));
  }
}

void Host::OnSendCallback(Interface::IConnection& conn, std::shared_ptr<Interface::IRequest> request,
                          int32_t errorCode) {
  // After a successful send the item stays in the table to wait for its reply.
  if (errorCode == 0 || !request) return;
  const int64_t connId = conn.ConnectionId();
  const int32_t messageId = request->MessageId();
  // Taking the item also silences this attempt's timer; a resend files a new item with its own.
  auto item = _requestQueue->TryRemove(connId, messageId);
  if (!item) {
    Logger::Default().LogError("SentFailed. Can't find requestitem with {0}, {1}",
                               {std::to_string(connId), std::to_string(messageId)});
    return;
  }
  auto session = SessionManager::StaticTryGetSession(connId);
  if (!session) {
    if (item->OnFailed) item->OnFailed(errorCode, -1);
    Logger::Default().LogError("Can't find target session binded to connnection {0}.",
                               {std::to_string(connId)});
    return;
  }
  if (!SessionManager::StaticReAllocateConnection(session)) {
    if (item->OnFailed) item->OnFailed(errorCode, -1);
    Logger::Default().LogError("Reallocate session failed.");
    return;
  }
  // Counted after the reconnect, so the session gets its connection back even when the request has
  // no tries left. With MaxTryTimes 2 and a count from 0, a request is sent at most three times.
  if (request->TryTimes() < request->MaxTryTimes()) {
    request->SetTryTimes(request->TryTimes() + 1);
    if (auto next = session->Connection()) {
      Send(*next, request, item->OnResponse, item->OnFailed);
      return;
    }
  }
  if (item->OnFailed) item->OnFailed(Constants::ErrorCode_12, -1);
  Logger::Default().LogError(
      "RequestItem with {0}, {1} retry more than {2} times.",
      {std::to_string(connId), std::to_string(messageId), std::to_string(request->TryTimes())});
}

void Host::OnConnectionError(Interface::IConnection& conn, std::exception_ptr) {
  if (auto session = SessionManager::StaticTryGetSession(conn.ConnectionId()))
    session->TriggerDisconnectEvent(Constants::ErrorCode_02);
  RemoveConnection(conn.ConnectionId());
}

void Host::OnDisconnected(Interface::IConnection& conn, std::exception_ptr reason) {
  // No exception means a plain close, code 01; otherwise 03. The session only queues the event, so
  // removal does not wait for the handler.
  if (auto session = SessionManager::StaticTryGetSession(conn.ConnectionId()))
    session->TriggerDisconnectEvent(reason ? Constants::ErrorCode_03 : Constants::ErrorCode_01);
  RemoveConnection(conn.ConnectionId());
}

}  // namespace Assets::Network
