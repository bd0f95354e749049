#pragma once
// The channel and service contract every transport builds on, and the transport's error codes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Assets::Transport {

// Codes that reach the scripts' disconnect and connect-failure callbacks. A failed TCP receive
// reports the system's socket error number instead.
struct ErrorCode {
  static constexpr int32_t ERR_Success = 0;
  static constexpr int32_t ERR_ManualDisconnect = 1;
  static constexpr int32_t ERR_ConnectFailed = 2;
  static constexpr int32_t ERR_ConnectTimeout = 3;
  static constexpr int32_t ERR_SocketError = 4;
  static constexpr int32_t ERR_PeerDisconnect = 5;
  static constexpr int32_t ERR_SocketCantSend = 10;
  static constexpr int32_t ERR_SocketTimeout = 11;
  static constexpr int32_t ERR_KcpWaitSendSizeTooLarge = 15;
  static constexpr int32_t ERR_KcpSendFailed = 16;
};

enum class ChannelType : int32_t { Connect = 0, Accept = 1, Close = 2 };

// An IP end point: an address literal (IPv4 or IPv6) and a port.
struct IPEndPoint {
  std::string address;
  uint16_t port = 0;
  bool isV6 = false;
  std::string ToString() const;
};

class AService;

class AChannel : public std::enable_shared_from_this<AChannel> {
 public:
  virtual ~AChannel() = default;
  AChannel(const AChannel&) = delete;
  AChannel& operator=(const AChannel&) = delete;

  const uint32_t Id;
  ChannelType channelType() const { return channelType_.load(); }
  // The owning service, none once it is gone.
  std::shared_ptr<AService> Service() const { return service_.lock(); }
  int32_t Error() const { return error_.load(); }
  void SetError(int32_t code) { error_.store(code); }
  const std::optional<IPEndPoint>& RemoteAddress() const { return remoteAddress_; }

  // The channel's own connect time-out when above 0, else the service's.
  int32_t ConnectTimeout() const;
  void SetConnectTimeout(int32_t ms) { connectTimeout_.store(ms); }
  int64_t ConnectTime() const { return connectTime_.load(); }
  bool Disposed() const { return disposed_.load(); }

  virtual bool Connected() const = 0;
  virtual void Start() = 0;
  virtual void Send(std::vector<uint8_t> frame) = 0;
  // Once: the service forgets the channel, the type becomes Close, Disposed is set and the warning
  // "Channel[<id>] has been disposed" is logged.
  virtual void Dispose();
  // The class name for logs ("TChannel").
  virtual const char* TypeName() const = 0;

 protected:
  AChannel(const std::shared_ptr<AService>& service, ChannelType type, std::optional<IPEndPoint> remote);

  // Forward to the service's callbacks when they are set.
  void OnConnected(bool success);
  void OnRead(std::span<const uint8_t> frame);
  void OnError(int32_t error);

  std::atomic<ChannelType> channelType_;
  std::weak_ptr<AService> service_;
  std::atomic<int32_t> error_{0};
  std::optional<IPEndPoint> remoteAddress_;
  std::atomic<int32_t> connectTimeout_{0};
  std::chrono::system_clock::time_point startConnectTime_{};
  std::atomic<int64_t> connectTime_{0};
  std::atomic<bool> disposed_{false};
};

class AService : public std::enable_shared_from_this<AService> {
 public:
  using AcceptCallbackFn = std::function<void(AChannel&)>;
  using ConnectedCallbackFn = std::function<void(AChannel&, bool)>;
  using ErrorCallbackFn = std::function<void(AChannel&, int32_t)>;
  using ReadCallbackFn = std::function<void(AChannel&, std::span<const uint8_t>)>;

  virtual ~AService() = default;

  // Process-wide channel ids: the first is 1001, none is reused.
  static uint32_t NextChannelId();

  std::atomic<int32_t> ConnectTimeout{10000};

  void BindAcceptCallback(AcceptCallbackFn fn);
  void BindConnectedCallback(ConnectedCallbackFn fn);
  void BindErrorCallback(ErrorCallbackFn fn);
  void BindReadCallback(ReadCallbackFn fn);
  void OnAccept(AChannel& channel);
  bool HasAcceptCallback() const;
  // Called (any thread) when the service has work for its next Update, e.g. a frame to send; the
  // network loop uses it to tick at once instead of polling.
  void BindWorkCallback(std::function<void()> fn);
  void NotifyWork() const;

  // The callbacks as now bound (any thread); empty when unset.
  std::shared_ptr<const ConnectedCallbackFn> ConnectedCallback() const;
  std::shared_ptr<const ErrorCallbackFn> ErrorCallback() const;
  std::shared_ptr<const ReadCallbackFn> ReadCallback() const;

  bool Disposed() const { return disposed_.load(); }

  virtual std::shared_ptr<AChannel> ConnectChannel(const IPEndPoint& endPoint) = 0;
  virtual std::shared_ptr<AChannel> ConnectChannel(const std::string& address) = 0;
  virtual std::shared_ptr<AChannel> GetChannel(uint32_t id) = 0;
  virtual void Remove(uint32_t channelId) = 0;
  virtual void Update() = 0;
  virtual void Dispose() { disposed_.store(true); }

 protected:
  AService() = default;

 private:
  mutable std::mutex callbackMutex_;
  std::shared_ptr<const AcceptCallbackFn> accept_;
  std::shared_ptr<const ConnectedCallbackFn> connected_;
  std::shared_ptr<const ErrorCallbackFn> error_;
  std::shared_ptr<const ReadCallbackFn> read_;
  std::shared_ptr<const std::function<void()>> work_;
  std::atomic<bool> disposed_{false};
};

}  // namespace Assets::Transport
