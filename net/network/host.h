#pragma once
// The older layer's host: makes the connections, hears their events, matches replies to pending
// requests, times requests out on the main thread and reconnects a session after a failed send.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "net/network/connection.h"

namespace Assets::Network {

using OnSendResponsedHandler = std::function<void(std::shared_ptr<Interface::IResponse> response)>;
using OnSendFailedHandler = std::function<void(int32_t errorCode, int64_t responseTime)>;

class Host;

struct RequestItem {
  int64_t ConnectionId = 0;
  std::shared_ptr<Interface::IRequest> Request;
  Utility::DateTime SentTime;
  OnSendFailedHandler OnFailed;
  OnSendResponsedHandler OnResponse;
};

// Pending requests by connection id, then message id. A time-out check is a main-thread action
// after Timeout / 1000 whole seconds; removal comes first, so a reply and a time-out never both
// complete one request.
class RequestQueue : public std::enable_shared_from_this<RequestQueue> {
 public:
  RequestQueue(Host& host, bool enableTimeOut) : _host(host), _enableTimeOut(enableTimeOut) {}
  void TryAdd(Interface::IConnection& conn, std::shared_ptr<Interface::IRequest> request,
              OnSendResponsedHandler onResponse, OnSendFailedHandler onFailed);
  void TryRemove(int64_t connectionId);
  std::shared_ptr<RequestItem> TryRemove(int64_t connectionId, int32_t messageId);
  size_t size() const;

 private:
  bool RemoveIfSame(const std::shared_ptr<RequestItem>& item);
  Host& _host;
  mutable std::mutex mutex_;
  std::map<int64_t, std::map<int32_t, std::shared_ptr<RequestItem>>> _dict;
  bool _enableTimeOut;
};

class Host : public Interface::IConnectionHost, public std::enable_shared_from_this<Host> {
 public:
  // The IO context is the layer's (two threads at least: a reconnect blocks one).
  static std::shared_ptr<Host> Create(int32_t socketBufferSize, int32_t saeBufferSize, int32_t timeout,
                                      std::shared_ptr<Utility::NetworkIo> io);
  ~Host() override;

  const int32_t Timeout;  // ms

  void Send(Interface::IConnection& conn, std::shared_ptr<Interface::IRequest> request,
            OnSendResponsedHandler onResponse, OnSendFailedHandler onFailed);

  int32_t SocketBufferSize() const override { return socketBufferSize_; }
  int32_t SaeBufferSize() const override { return saeBufferSize_; }
  std::shared_ptr<Interface::IConnection> NewConnection(std::shared_ptr<IAsyncSocket> socket) override;
  void RemoveConnection(int64_t connectionId) override;
  void DisconnectAll() override;
  Interface::ISocketAsyncEventArgsPool& SaePool() override { return saePool_; }

  void OnSendCallback(Interface::IConnection& conn, std::shared_ptr<Interface::IRequest> request,
                      int32_t errorCode) override;
  void OnMessageReceived(Interface::IConnection& conn,
                         std::shared_ptr<Interface::IResponse> response) override;
  void OnDisconnected(Interface::IConnection& conn, std::exception_ptr reason) override;
  void OnConnectionError(Interface::IConnection& conn, std::exception_ptr error) override;

  Utility::NetworkIo& io() { return *io_; }
  const std::shared_ptr<Utility::NetworkIo>& ioShared() const { return io_; }
  RequestQueue& requests() { return *_requestQueue; }
  size_t connectionCount() const;

  // Tests: every new connection's socket passes through this first (forced failures).
  void SetSocketWrapper(std::function<std::shared_ptr<IAsyncSocket>(std::shared_ptr<IAsyncSocket>)> wrap);

 private:
  Host(int32_t socketBufferSize, int32_t saeBufferSize, int32_t timeout,
       std::shared_ptr<Utility::NetworkIo> io);

  std::atomic<int64_t> _connectionId{1000};
  std::shared_ptr<RequestQueue> _requestQueue;
  mutable std::mutex dictMutex_;
  std::map<int64_t, std::shared_ptr<Interface::IConnection>> _dict;
  int32_t socketBufferSize_, saeBufferSize_;
  SocketAsyncEventArgsPool saePool_;
  std::shared_ptr<Utility::NetworkIo> io_;
  std::mutex wrapMutex_;
  std::function<std::shared_ptr<IAsyncSocket>(std::shared_ptr<IAsyncSocket>)> wrap_;
};

}  // namespace Assets::Network
