#pragma once
// The older layer's socket seam and its IO context. Connections talk to an IAsyncSocket; the real
// one is Asio TCP (socket.cpp), and tests may wrap it to force failures. Completions never run
// inside the call that starts the operation.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Assets::Network {

struct IPEndPoint {
  std::string address;
  uint16_t port = 0;
  std::string ToString() const { return address + ":" + std::to_string(port); }
};

struct SocketOptions {
  bool noDelay = true;
  bool noLinger = true;
  int bufferSize = 8192;  // send and receive buffers
};

class IAsyncSocket {
 public:
  // error is 0 on success, else the system's error number.
  using Completion = std::function<void(int error, size_t transferred)>;
  virtual ~IAsyncSocket() = default;
  // Each throws when the operation cannot be started.
  virtual void SendAsync(const uint8_t* data, size_t count, Completion done) = 0;
  virtual void ReceiveAsync(uint8_t* data, size_t count, Completion done) = 0;
  virtual void DisconnectAsync(Completion done) = 0;
  virtual void Shutdown() = 0;  // both directions
  virtual void Close() = 0;
  virtual IPEndPoint LocalEndPoint() const = 0;
  virtual IPEndPoint RemoteEndPoint() const = 0;
  virtual void SetOptions(const SocketOptions& options) = 0;
  // Runs fn on an IO thread.
  virtual void Post(std::function<void()> fn) = 0;
};

namespace Utility {

// The layer's IO, run by kThreads threads (one IO context each, sockets spread over them): a
// reconnect after a failed send blocks the IO thread that reported it, so the others keep
// completing. Stop (or the destructor) closes nothing
// by itself: owners close their sockets first; Stop joins the threads and then drops what is left.
class NetworkIo : public std::enable_shared_from_this<NetworkIo> {
 public:
  static constexpr int kThreads = 2;
  NetworkIo();
  ~NetworkIo();
  NetworkIo(const NetworkIo&) = delete;
  NetworkIo& operator=(const NetworkIo&) = delete;

  void Post(std::function<void()> fn);
  // Blocking connect to an IP end point; null (error set to the reason) when it fails.
  std::shared_ptr<IAsyncSocket> Connect(const IPEndPoint& to, std::string* error = nullptr);

  // An asynchronous connect; done runs once on an IO thread with 0 and the socket, or an error
  // number and null. Cancel closes the attempt (done then reports the abort).
  class Attempt {
   public:
    virtual ~Attempt() = default;
    virtual void Cancel() = 0;
  };
  std::shared_ptr<Attempt> ConnectAsync(const IPEndPoint& to,
                                        std::function<void(int, std::shared_ptr<IAsyncSocket>)> done);

  // Joins the threads (idempotent; not from an IO thread).
  void Stop();
  bool onIoThread() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace Utility

}  // namespace Assets::Network
