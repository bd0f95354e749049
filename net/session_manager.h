#pragma once
// The single entry through which scripts open transport connections: one service per transport,
// a session per connection, and a network loop on a thread of its own that starts queued
// connections, sends heartbeats, drops inactive sessions and ticks the services. Connects,
// failures and disconnects reach scripts on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/base/component.h"
#include "net/session.h"

namespace Assets::Transport {

class SessionManager : public engine::Component {
 public:
  enum class TransportType : int32_t { Tcp = 0, Kcp = 1, WebSocket = 2 };
  using OnConnectSuccess = std::function<void(const std::shared_ptr<Session>& session, int64_t connectTime)>;
  using OnConnectFailed = std::function<void(int32_t error)>;

  struct ConnectionTask {
    std::shared_ptr<Session> session;
    OnConnectSuccess OnConnectedCallback;
    OnConnectFailed OnConnectFailedCallback;
  };

  // Main thread: the manager, creating the object "SessionManager" (kept across scene loads) and
  // initialising MainThreadContext when there is none.
  static SessionManager* INSTANCE();

  // Returns the session at once; the next tick starts its connection. connectTimeout in ms, 0 or
  // less for the service's. Types other than 1 and 2 use TCP. Throws for an address that cannot
  // be parsed, and for a transport this build does not have.
  std::shared_ptr<Session> ConnectAsync(int32_t type, const std::string& address,
                                        OnConnectSuccess onConnected, OnConnectFailed onFailed,
                                        int32_t connectTimeout = 0);
  std::shared_ptr<Session> ConnectAsync(bool useKcp, const std::string& ip, int32_t port,
                                        OnConnectSuccess onConnected, OnConnectFailed onFailed);
  std::shared_ptr<Session> CreateTcp(const std::string& address);
  std::shared_ptr<Session> CreateKcp(const std::string& address);
  std::shared_ptr<Session> CreateWebSocket(const std::string& address);
  std::shared_ptr<Session> Get(uint32_t id) const;
  // Ends the session; a code above 0 posts its disconnected callback.
  void Remove(uint32_t id, int32_t error);

  int32_t DelayTime() const;
  void SetDelayTime(int32_t ms);
  // The last value written (0 until then); writing copies it to every service.
  int32_t ConnectTimeout() const;
  void SetConnectTimeout(int32_t ms);
  Interface::IClientCodec& ClientCodec();

  // Tests: a service in place of the built-in one (bound to the manager's callbacks).
  void ReplaceService(TransportType type, std::shared_ptr<AService> service);
  std::shared_ptr<AService> Service(TransportType type) const;
  size_t waitingCount() const;
  size_t sessionCount() const;
  uint64_t tickCount() const;

  struct Core;

 protected:
  void OnCreate() override;
  void OnAppQuit() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace Assets::Transport
