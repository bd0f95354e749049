/*
 * Gives each request its message id, sends it through the host and brings the answers, broadcasts
 * and disconnects back to the main thread. Update sends a ping after a quiet spell and asks the
 * manager to disconnect when nothing has come back for too long. A disconnect event, queued by the
 * host, runs the handler and then has the manager forget the session. Two times drive this: the
 * last send and the last sign of life.
 */
#include "net/network/session.h"

#include <exception>
#include <stdexcept>

#include "engine/base/runtime.h"
#include "net/network/session_manager.h"
#include "net/network/task_factory.h"

namespace Assets::Network {

using Utility::TaskFactory;

double Session::Now() {
  engine::Runtime* rt = engine::Runtime::TryGet();
  return rt ? rt->realtimeSinceStartup() : 0;
}

Session::Session(std::string ip, int32_t port, std::shared_ptr<Network::Host> host,
                 std::shared_ptr<Interface::IConnection> connection)
    : Ip(std::move(ip)),
      Port(port),
      host_(std::move(host)),
      connection_(std::move(connection)),
      _lastPingTime(Now()) {}

std::shared_ptr<Interface::IConnection> Session::Connection() const {
  std::lock_guard lock(connectionMutex_);
  // Hands out a shared_ptr copy, so a reconnect on another thread can swap the connection while
  // the caller still uses the old one.
  return connection_;
}

void Session::SetConnection(std::shared_ptr<Interface::IConnection> connection) {
  std::lock_guard lock(connectionMutex_);
  connection_ = std::move(connection);
}

void Session::SetAuth(int32_t userId, std::string token) {
  UserId = userId;
  Token = std::move(token);
}

int32_t Session::Request(int32_t commandId, std::vector<uint8_t> data, int32_t retryTimes,
                         OnSendResponse onResponse, OnSendFailed onFailed) {
  auto request = std::make_shared<Network::Request>(0, commandId, std::move(data), retryTimes);
  request->SetUserId(UserId);
  request->SetToken(Token);
  return Send(std::move(request), std::move(onResponse), std::move(onFailed));
}

int32_t Session::Request(std::shared_ptr<Interface::IRequest> request, OnSendResponse onResponse,
                         OnSendFailed onFailed) {
  // User id and token stay as the caller set them; only the message id is overwritten in Send.
  if (!request) throw std::invalid_argument("request is null");
  return Send(std::move(request), std::move(onResponse), std::move(onFailed));
}

int32_t Session::Send(std::shared_ptr<Interface::IRequest> request, OnSendResponse onResponse,
                      OnSendFailed onFailed) {
  auto conn = Connection();
  if (!conn) throw std::logic_error("Session " + Key() + " has no connection");
  // Pings draw from the same counter, so they cannot clash with requests in the host's table. A
  // resend by the host keeps this id, so the callbacks report the one returned here.
  const int32_t id = ++_messageId;
  request->SetMessageId(id);
  // An ordinary request also puts off the next automatic ping.
  _lastSendPingTime.store(Now());
  auto self = shared_from_this();
  host_->Send(
      *conn, std::move(request),
      [self, id, onResponse](std::shared_ptr<Interface::IResponse> reply) {
        TaskFactory::QueueOnMainThread([self, id, onResponse, reply] {
          // Failures refresh this time as well: what counts is that the request was completed, not
          // how.
          self->_lastPingTime = Now();
          if (onResponse) onResponse(id, reply->Data(), reply->ResponeTime());
        });
      },
      [self, id, onFailed](int32_t code, int64_t ms) {
        TaskFactory::QueueOnMainThread([self, id, onFailed, code, ms] {
          self->_lastPingTime = Now();
          if (onFailed) onFailed(id, code, ms);
        });
      });
  return id;
}

void Session::SendPing(OnSendResponsedHandler onResponse, OnSendFailedHandler onError) {
  auto conn = Connection();
  if (!conn) throw std::logic_error("Session " + Key() + " has no connection");
  auto ping = std::make_shared<Ping>(++_messageId);
  host_->Send(
      *conn, std::move(ping),
      [onResponse](std::shared_ptr<Interface::IResponse> reply) {
        TaskFactory::QueueOnMainThread([onResponse, reply] {
          if (onResponse) onResponse(reply);
        });
      },
      [onError](int32_t code, int64_t ms) {
        TaskFactory::QueueOnMainThread([onError, code, ms] {
          if (onError) onError(code, ms);
        });
      });
}

void Session::Update() {
  if (!Active() || AutoPingTime == 0) return;
  const double now = Now();
  if (now >= _lastSendPingTime.load() + AutoPingTime) {
    _lastSendPingTime.store(now);
    // Weak, so that an unanswered ping does not keep the session alive, unlike the requests in
    // Send.
    std::weak_ptr<Session> weak = weak_from_this();
    SendPing(
        [weak](std::shared_ptr<Interface::IResponse> reply) {
          auto self = weak.lock();
          if (self && reply->messageType() == MessageType::Pong) self->_lastPingTime = Now();
        },
        [weak](int32_t, int64_t) {
          if (auto self = weak.lock()) self->_lastPingTime = Now();
        });
  }
  // With AutoPingTime 5 a ping goes out 5 seconds after the last send, and the session counts as
  // lost after 5 * 2 + 10 = 20 seconds without a sign of life.
  if (now >= _lastPingTime + AutoPingTime * 2 + 10) {
    _isPingOverTime = true;
    if (SessionManager* m = SessionManager::Current()) m->TryDisConnect(shared_from_this());
  }
}

void Session::RegisterBroadcastHandler(OnBroadcast handler) { OnBroadcastEvent = std::move(handler); }
void Session::RegisterDisconnectHandler(OnDisconnected handler) { OnDisconnectedEvent = std::move(handler); }

int64_t Session::ConnectTime() const {
  auto conn = Connection();
  return conn ? conn->ConnectTime() : 0;
}

bool Session::Active() const {
  auto conn = Connection();
  return conn && conn->Active();
}

void Session::TriggerBroadcast(std::shared_ptr<Interface::IResponse> broadcast) {
  TaskFactory::QueueOnMainThread([self = shared_from_this(), broadcast] {
    // Without a handler the broadcast does not count as a sign of life either.
    if (!self->OnBroadcastEvent) return;  // dropped
    self->_lastPingTime = Now();
    auto handler = self->OnBroadcastEvent;  // the handler may replace itself
    handler(broadcast->CommandId(), broadcast->Data());
  });
}

void Session::TriggerDisconnectEvent(int32_t code) {
  TaskFactory::QueueOnMainThread([self = shared_from_this(), code]() mutable {
    // Zero turns Update off, so no more pings or time-out checks follow.
    self->AutoPingTime = 0;
    if (self->_isPingOverTime) {
      // A disconnect that Update asked for may arrive as a plain close; the flag makes the handler
      // see 03 instead.
      code = Constants::ErrorCode_03;
      self->_isPingOverTime = false;
    }
    // Taken out before the call, so a second disconnect event finds no handler unless a new one
    // has been registered.
    OnDisconnected handler = std::move(self->OnDisconnectedEvent);
    self->OnDisconnectedEvent = nullptr;
    self->OnBroadcastEvent = nullptr;
    std::exception_ptr error;
    try {
      if (handler) handler(code);
    } catch (...) {
      error = std::current_exception();  // the session is still forgotten
    }
    if (SessionManager* m = SessionManager::Current()) m->Destroy(self);
    // Rethrown only after Destroy, so a throwing handler still surfaces without leaving the
    // session with the manager.
    if (error) std::rethrow_exception(error);
  });
}

}  // namespace Assets::Network
