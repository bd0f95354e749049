#pragma once
// The scripts' entry to the older layer: a component on a scene object "SessionManager" (kept
// across scene loads) that opens sessions, synchronously or on a thread per attempt, keeps them
// by connection id and by "address:port", runs their heartbeat once a second and closes them at
// quit. Look-ups go by component type (the transport layer's manager has an object of the same
// name).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "engine/base/component.h"
#include "net/network/session.h"

namespace Assets::Network {

class SessionManager : public engine::Component {
 public:
  static inline const int32_t SocketBufferSize = 8192;
  static inline const int32_t SaeBufferSize = 8192;
  static inline const int32_t SessionTimeout = 8000;  // ms

  using OnConnectSuccess = std::function<void(std::shared_ptr<Session> session, int64_t connectTime)>;
  using OnConnectFailed = std::function<void(int32_t errorCode)>;

  // Main thread: the manager, made with TaskFactory on first use.
  static SessionManager* Instance();
  // The manager or none.
  static SessionManager* Current();

  // The registered session, or a new one opened with a blocking connect (false when that fails;
  // the session is still handed out). Throws std::out_of_range for a port outside 0 to 65535.
  bool TryConnect(const std::string& ip, int32_t port, std::shared_ptr<Session>& session);
  // overTime in ms, 0 for SessionTimeout. Throws std::invalid_argument without onSuccess.
  void TryConnectAsync(const std::string& ip, int32_t port, OnConnectSuccess onSuccess,
                       OnConnectFailed onFailed, int32_t overTime);
  void TryDisConnect(const std::shared_ptr<Session>& session);
  void Destroy(const std::shared_ptr<Session>& session);
  void Close();

  std::shared_ptr<Host> ConnectionHost() const;
  size_t sessionCount() const;
  std::shared_ptr<Session> SessionAt(const std::string& ip, int32_t port) const;
  // Tests: another host (another request time-out) for sessions opened from now on.
  void ReplaceHost(std::shared_ptr<Host> host);

  // Any thread; none or false without a manager.
  static std::shared_ptr<Session> StaticTryGetSession(int64_t connectionId);
  static std::shared_ptr<Interface::IConnection> StaticAllocateConnection(const std::string& ip,
                                                                          int32_t port);
  static bool StaticReAllocateConnection(const std::shared_ptr<Session>& session);

  struct Core;

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnAppQuit() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace Assets::Network
