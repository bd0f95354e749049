#pragma once
// One logical connection of the older layer to an address and port: requests with a retry
// count, pings, an optional heartbeat, and the script handlers of broadcasts and the
// disconnection. Every script callback runs on the main thread through TaskFactory. Times are
// the engine's real time since start-up, in seconds.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/network/host.h"

namespace Assets::Network {

class Session : public std::enable_shared_from_this<Session> {
 public:
  using OnSendResponse =
      std::function<void(int32_t messageId, std::vector<uint8_t> data, int64_t responseTime)>;
  using OnSendFailed = std::function<void(int32_t messageId, int32_t errorCode, int64_t responseTime)>;
  using OnBroadcast = std::function<void(int32_t commandId, std::vector<uint8_t> data)>;
  using OnDisconnected = std::function<void(int32_t errorCode)>;

  Session(std::string ip, int32_t port, std::shared_ptr<Network::Host> host,
          std::shared_ptr<Interface::IConnection> connection = nullptr);

  // Main thread.
  OnBroadcast OnBroadcastEvent;
  OnDisconnected OnDisconnectedEvent;

  const std::shared_ptr<Network::Host>& host() const { return host_; }
  std::shared_ptr<Interface::IConnection> Connection() const;
  void SetConnection(std::shared_ptr<Interface::IConnection> connection);
  const std::string Ip;
  const int32_t Port;
  int32_t UserId = 0;
  std::string Token;
  float AutoPingTime = 0;  // seconds; 0 switches the heartbeat off

  void SetAuth(int32_t userId, std::string token);
  // Throws std::logic_error when the session has no connection.
  int32_t Request(int32_t commandId, std::vector<uint8_t> data, int32_t retryTimes, OnSendResponse onResponse,
                  OnSendFailed onFailed);
  int32_t Request(std::shared_ptr<Interface::IRequest> request, OnSendResponse onResponse,
                  OnSendFailed onFailed);
  void SendPing(OnSendResponsedHandler onResponse, OnSendFailedHandler onError);
  void Update();
  void RegisterBroadcastHandler(OnBroadcast handler);
  void RegisterDisconnectHandler(OnDisconnected handler);
  int64_t ConnectTime() const;
  bool Active() const;
  std::string Key() const { return Ip + ":" + std::to_string(Port); }

  // Any thread: hand-overs to the main thread.
  void TriggerBroadcast(std::shared_ptr<Interface::IResponse> broadcast);
  void TriggerDisconnectEvent(int32_t code);

  double lastPingTime() const { return _lastPingTime; }
  double lastSendPingTime() const { return _lastSendPingTime.load(); }

 private:
  int32_t Send(std::shared_ptr<Interface::IRequest> request, OnSendResponse onResponse,
               OnSendFailed onFailed);
  static double Now();

  std::shared_ptr<Network::Host> host_;
  mutable std::mutex connectionMutex_;  // replaced by a reconnect on an IO thread
  std::shared_ptr<Interface::IConnection> connection_;
  std::atomic<int32_t> _messageId{0};
  std::atomic<double> _lastSendPingTime{0};
  double _lastPingTime;
  bool _isPingOverTime = false;
};

}  // namespace Assets::Network
