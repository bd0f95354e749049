#pragma once
// One connected socket of the older layer: a send queue that keeps one send in flight, chunked
// sends, a receive loop that keeps partial frames, and the events reported to the host.
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "net/network/protocol.h"
#include "net/network/socket.h"

namespace Assets::Network {

// A failed socket operation (or a peer close, code 0) as a disconnection reason.
class SocketException : public std::runtime_error {
 public:
  explicit SocketException(int code);
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// The record of one socket operation: a buffer with a region, the outcome, a user token and a
// completion routine.
class SocketAsyncEventArgs {
 public:
  explicit SocketAsyncEventArgs(size_t bufferSize = 0) : Buffer(bufferSize), Count(int32_t(bufferSize)) {}
  std::vector<uint8_t> Buffer;
  int32_t Offset = 0;
  int32_t Count = 0;
  int32_t BytesTransferred = 0;
  int32_t SocketError = 0;
  std::exception_ptr UserToken;
  std::function<void(SocketAsyncEventArgs&)> Completed;
  void SetBuffer(int32_t offset, int32_t count) {
    Offset = offset;
    Count = count;
  }
  void Dispose() {
    disposed_.store(true);
    Completed = nullptr;
    std::vector<uint8_t>().swap(Buffer);
  }
  bool IsDisposed() const { return disposed_.load(); }

 private:
  std::atomic<bool> disposed_{false};
};

namespace Interface {

class ISocketAsyncEventArgsPool {
 public:
  virtual ~ISocketAsyncEventArgsPool() = default;
  virtual std::shared_ptr<SocketAsyncEventArgs> Acquire() = 0;
  virtual void Release(std::shared_ptr<SocketAsyncEventArgs> context) = 0;
};

class IConnection {
 public:
  virtual ~IConnection() = default;
  virtual int64_t ConnectionId() const = 0;
  virtual Utility::DateTime LatestActiveTime() const = 0;
  virtual bool Active() const = 0;
  virtual int64_t ConnectTime() const = 0;
  virtual void SetConnectTime(int64_t ms) = 0;
  virtual IPEndPoint LocalEndPoint() const = 0;
  virtual IPEndPoint RemoteEndPoint() const = 0;
  virtual void BeginSend(std::shared_ptr<IRequest> request) = 0;
  virtual void BeginReceive() = 0;
  virtual void BeginDisconnect(std::exception_ptr reason) = 0;
};

class IConnectionEvent {
 public:
  virtual ~IConnectionEvent() = default;
  virtual void OnSendCallback(IConnection& conn, std::shared_ptr<IRequest> request, int32_t errorCode) = 0;
  virtual void OnMessageReceived(IConnection& conn, std::shared_ptr<IResponse> response) = 0;
  virtual void OnDisconnected(IConnection& conn, std::exception_ptr reason) = 0;
  virtual void OnConnectionError(IConnection& conn, std::exception_ptr error) = 0;
};

class IConnectionHost : public IConnectionEvent {
 public:
  virtual int32_t SocketBufferSize() const = 0;
  virtual int32_t SaeBufferSize() const = 0;
  virtual std::shared_ptr<IConnection> NewConnection(std::shared_ptr<IAsyncSocket> socket) = 0;
  virtual void RemoveConnection(int64_t connectionId) = 0;
  virtual void DisconnectAll() = 0;
  virtual ISocketAsyncEventArgsPool& SaePool() = 0;
};

}  // namespace Interface

// Released contexts are kept on a stack for reuse; from kMaxPooled on they are disposed.
class SocketAsyncEventArgsPool : public Interface::ISocketAsyncEventArgsPool {
 public:
  static constexpr size_t kMaxPooled = 10000;
  explicit SocketAsyncEventArgsPool(int32_t messageBufferSize) : bufferSize_(messageBufferSize) {}
  std::shared_ptr<SocketAsyncEventArgs> Acquire() override;
  void Release(std::shared_ptr<SocketAsyncEventArgs> context) override;
  size_t pooled() const;

 private:
  int32_t bufferSize_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SocketAsyncEventArgs>> stack_;
};

// One send in flight; every state change is a compare-and-swap, and the thread that moved the
// queue to ENQUEUE or DEQUEUE is the only one touching the items (others sleep 1 ms meanwhile).
class PacketQueue {
 public:
  static constexpr int32_t IDLE = 1;
  static constexpr int32_t SENDING = 2;
  static constexpr int32_t ENQUEUE = 3;
  static constexpr int32_t DEQUEUE = 4;
  static constexpr int32_t CLOSED = 5;

  struct CloseResult {
    int32_t BeforeState = CLOSED;
    std::optional<std::vector<SendingItem>> Items;  // none when closed before
  };

  explicit PacketQueue(std::function<void(SendingItem)> sendAction);  // null throws
  bool TrySend(SendingItem item);
  bool TrySendNext();
  CloseResult Close();
  int32_t state() const { return state_.load(); }

 private:
  bool Cas(int32_t from, int32_t to) { return state_.compare_exchange_strong(from, to); }
  std::atomic<int32_t> state_{IDLE};
  std::deque<SendingItem> queue_;
  // Kept until the queue goes (a close may meet a thread still inside it).
  std::function<void(SendingItem)> sendAction_;
};

class MessageReceivedEventArgs {
 public:
  using MessageProcessHandler = std::function<void(std::span<const uint8_t>, int32_t)>;
  MessageReceivedEventArgs(std::span<const uint8_t> buffer, MessageProcessHandler handler);  // null throws
  std::span<const uint8_t> Buffer;
  void SetReadlength(int32_t count) { handler_(Buffer, count); }

 private:
  MessageProcessHandler handler_;
};

class Connection : public Interface::IConnection, public std::enable_shared_from_this<Connection> {
 public:
  static constexpr int32_t kInitialReceiveBuffer = 8192;
  // Takes two contexts from the host's pool; does not start receiving. Null socket or host throws.
  static std::shared_ptr<Connection> Create(int64_t connectionId, std::shared_ptr<IAsyncSocket> socket,
                                            const std::shared_ptr<Interface::IConnectionHost>& host);
  ~Connection() override;

  int64_t ConnectionId() const override { return connectionId_; }
  Utility::DateTime LatestActiveTime() const override;
  bool Active() const override { return active_.load() == 1; }
  int64_t ConnectTime() const override { return connectTime_.load(); }
  void SetConnectTime(int64_t ms) override { connectTime_.store(ms); }
  IPEndPoint LocalEndPoint() const override { return local_; }
  IPEndPoint RemoteEndPoint() const override { return remote_; }
  void BeginSend(std::shared_ptr<Interface::IRequest> request) override;
  void BeginReceive() override;
  void BeginDisconnect(std::exception_ptr reason) override;

  int32_t sendQueueState() const { return sendingQueue_ ? sendingQueue_->state() : PacketQueue::CLOSED; }

 private:
  Connection(int64_t connectionId, std::shared_ptr<IAsyncSocket> socket,
             const std::shared_ptr<Interface::IConnectionHost>& host);
  void StartSend(SendingItem item);
  void SendChunk();
  void ContinueSend();
  void OnSendCompleted(SocketAsyncEventArgs& e);
  void Report(const SendingItem& item, int32_t code);
  void ReleaseSend();
  void StartReceive();
  void OnReceiveCompleted(SocketAsyncEventArgs& e);
  // False when the connection stopped receiving.
  bool Decode(std::span<const uint8_t> view);
  void ReleaseReceive();
  void OnDisconnectCompleted(SocketAsyncEventArgs& e);
  void Touch();

  std::mutex failMutex_;  // held while a failed send is reported
  std::atomic<int32_t> active_{1};
  std::atomic<int64_t> latestActiveTicks_;
  int32_t messageBufferSize_;
  std::weak_ptr<Interface::IConnectionHost> host_;
  std::shared_ptr<IAsyncSocket> socket_;
  std::shared_ptr<SocketAsyncEventArgs> saeSend_, saeReceive_;
  SendingItem currentItem_;
  std::unique_ptr<PacketQueue> sendingQueue_;
  std::unique_ptr<std::vector<uint8_t>> tsStream_;
  std::atomic<int32_t> isReceiving_{0};
  std::vector<uint8_t> receiveBuffer_;
  RequestProtocol requestProtocol_;
  ResponseProtocol responseProtocol_;
  int64_t connectionId_;
  std::atomic<int64_t> connectTime_{0};
  IPEndPoint local_, remote_;
};

}  // namespace Assets::Network
