#pragma once
// A connection to a game server as the scripts hold it: numbers requests, keeps them until their
// reply, fails the whole session when one is overdue, sends heartbeats, judges whether the
// connection is still alive, and hands every reply, push and disconnect to callbacks on the main
// thread. Shared ownership: the manager, pending timers (weakly) and scripts hold it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/channel.h"
#include "net/codec.h"

namespace engine {
class WallClock;
}

namespace Assets::Transport {

namespace Utility {
class IoThread;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  using OnResponseSuccess =
      std::function<void(int32_t messageId, const std::vector<uint8_t>& data, int64_t responseTime)>;
  using OnResponseError = std::function<void(int32_t messageId, int32_t errorCode, int64_t responseTime)>;
  using OnBroadcast = std::function<void(int32_t commandId, const std::vector<uint8_t>& data)>;
  using OnDisconnected = std::function<void(int32_t errorCode)>;

  struct RequestItem {
    int32_t MessageId = 0;
    std::chrono::steady_clock::time_point SentTime;
    OnResponseError ErrorCallback;
    OnResponseSuccess ResponseCallback;
    // Posts the callback the reply calls for (none without a reply), then completes the item once.
    void Invoke(const std::shared_ptr<Interface::IResponse>& reply);
    bool completed() const { return done_.load(); }

   private:
    friend class Session;
    void SetTimer(std::shared_ptr<void> timer);
    void CancelTimer();
    std::atomic<bool> done_{false};
    std::mutex timerMutex_;
    std::shared_ptr<void> timer_;  // the time-out racing the reply
  };

  // Pings kept waiting for their Pong at most; older ones are dropped (a Pong for one is ignored).
  static constexpr size_t kMaxPendingPings = 64;

  // Main thread: takes the runtime's IO thread and wall clock.
  explicit Session(std::shared_ptr<AChannel> channel);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Process-wide message id counter: the next id is one more (wrapping past INT32_MAX).
  static int32_t NextMessageId();
  // Tests only: the next id becomes 1 again.
  static void ResetMessageIdForTests();

  std::atomic<int32_t> Timeout{5000};
  std::atomic<int32_t> AutoPingTime{60};
  std::atomic<int32_t> MaxResponseTime{0};
  std::atomic<bool> IsConnected{false};

  const std::shared_ptr<AChannel>& Channel() const { return channel_; }
  uint32_t Id() const { return channel_ ? channel_->Id : 0; }
  int64_t ConnectTime() const { return channel_ ? channel_->ConnectTime() : 0; }
  bool Disposed() const { return disposed_.load(); }
  void SetDisposed(bool v) { disposed_.store(v); }

  // Returns the message id. timeOut in ms: -1 for Timeout, 0 or below for none. Throws CodecError
  // when the request cannot be encoded (nothing stays pending then).
  int32_t Request(int32_t commandId, std::optional<std::vector<uint8_t>> data, OnResponseSuccess onSuccess,
                  OnResponseError onError);
  int32_t RequestWithTimeOut(int32_t commandId, std::optional<std::vector<uint8_t>> data,
                             OnResponseSuccess onSuccess, OnResponseError onError, int32_t timeOut);
  int32_t Request(Interface::IRequest& request, OnResponseSuccess onSuccess, OnResponseError onError,
                  int32_t timeOut);
  void SetAuth(int32_t userId, std::optional<std::string> token);
  void SendPing(OnResponseSuccess onSuccess, OnResponseError onError);

  // One heartbeat check (the network loop runs the same on every tick).
  void Update() { AutoSendPing(); }
  void AutoSendPing();
  bool Active() const;
  // Starts the channel and the heartbeat clock (network loop).
  void Start();

  void BindBroadcastCallback(OnBroadcast cb);
  void BindDisconnectedCallback(OnDisconnected cb);
  // The disconnected callback as bound now (main thread).
  const OnDisconnected& DisconnectedCallback() const { return onDisconnected_; }
  // Lets go of the script callbacks (broadcast and disconnected).
  void ReleaseCallbacks();

  // One decoded reply; any thread. Null does nothing.
  void OnResponse(const std::shared_ptr<Interface::IResponse>& reply);
  // Ends the session once: pending items end without callbacks, the channel is disposed.
  void Dispose();

  // Introspection for tests and logs.
  size_t pendingCount() const;
  int32_t nextPingTime() const { return nextPingTime_.load(); }
  int32_t lastResponseTime() const { return lastResponseTime_.load(); }
  int32_t failedPingCount() const { return failedPings_.load(); }

 private:
  int32_t NowSeconds() const;
  void Register(const std::shared_ptr<RequestItem>& item, int32_t timeOut, bool isPing);
  void OnTimeout(int32_t id, const std::shared_ptr<RequestItem>& item);

  GameCodec codec_;
  std::shared_ptr<AChannel> channel_;
  std::shared_ptr<Utility::IoThread> io_;
  engine::WallClock* clock_ = nullptr;

  mutable std::mutex authMutex_;
  int32_t userId_ = 0;
  std::optional<std::string> token_;

  std::atomic<bool> disposed_{false};
  mutable std::mutex pendingMutex_;
  std::unordered_map<int32_t, std::shared_ptr<RequestItem>> pending_;
  std::deque<int32_t> pendingPings_;  // oldest first

  OnBroadcast onBroadcast_;        // main thread
  OnDisconnected onDisconnected_;  // main thread

  std::atomic<int32_t> nextPingTime_{0};
  std::atomic<int32_t> lastResponseTime_{0};
  std::atomic<int32_t> failedPings_{0};
};

}  // namespace Assets::Transport
