/*
 * Lets a test drive a connection over a real socket and watch what it reports. RecordingHost
 * creates the connection, and its callbacks turn into ConnEvent records in one list guarded by a
 * mutex. WaitFor blocks on that list, so a test waits for an event before checking its details.
 * FaultySocket sits between the connection and the real socket and changes only sends. Its
 * settings are atomics, so a test can flip them while other threads are sending.
 */
#pragma once
// Test kit of the older session layer: a host that records every connection event, and a socket
// wrapper that forces failures and partial transfers on a real socket.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/network/connection.h"
#include "net/network/socket.h"

namespace velqo::test {

// A null pointer gives "", the same text as an exception with an empty message, and anything not
// derived from std::exception gives "?".
inline std::string ExceptionText(std::exception_ptr e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "?";
  }
}

// Forwards to a real socket, with failures on demand.
class FaultySocket : public Assets::Network::IAsyncSocket {
 public:
  explicit FaultySocket(std::shared_ptr<IAsyncSocket> inner) : inner_(std::move(inner)) {}
  // Counts down once per throwing call: with 2, two calls throw and the third goes on to the other
  // checks.
  std::atomic<int> throwOnSend{0};         // the next n send starts throw
  // Stays in force until set back to 0, unlike the throw counter and the hold flag.
  std::atomic<int> failSendWith{0};        // every send completes with this error, nothing sent
  // 0 means no limit.
  std::atomic<size_t> maxChunk{0};         // each send transfers at most k bytes
  std::atomic<bool> holdFirstSend{false};  // the first send waits for ReleaseHeld

  // Completes the held send with zero bytes, whatever the error, since its data never reached the
  // inner socket. The completion is taken out under the lock but posted after it, and with no send
  // held nothing happens.
  void ReleaseHeld(int error) {
    Completion done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(held_);
    }
    if (done) inner_->Post([done, error] { done(error, 0); });
  }

  // The checks run in a fixed order: throw, fail, hold, then shorten. A send that fails through
  // failSendWith therefore leaves holdFirstSend set for a later one.
  void SendAsync(const uint8_t* data, size_t count, Completion done) override {
    // A throwing start never calls done, so the caller learns of the failure from the exception
    // alone.
    if (throwOnSend > 0) {
      --throwOnSend;
      throw std::runtime_error("forced send start failure");
    }
    if (int e = failSendWith.load()) {
      inner_->Post([done = std::move(done), e] { done(e, 0); });
      return;
    }
    // exchange reads and clears the flag in one step, so two sends racing here cannot both be
    // held.
    if (holdFirstSend.exchange(false)) {
      std::lock_guard lock(mutex_);
      held_ = std::move(done);
      return;
    }
    // With maxChunk 3 and 10 bytes to send, the inner socket is given the first 3, and the caller
    // has to send the other 7 itself.
    if (size_t k = maxChunk.load(); k && count > k) count = k;
    inner_->SendAsync(data, count, std::move(done));
  }
  void ReceiveAsync(uint8_t* data, size_t count, Completion done) override {
    inner_->ReceiveAsync(data, count, std::move(done));
  }
  void DisconnectAsync(Completion done) override { inner_->DisconnectAsync(std::move(done)); }
  void Shutdown() override { inner_->Shutdown(); }
  void Close() override { inner_->Close(); }
  Assets::Network::IPEndPoint LocalEndPoint() const override { return inner_->LocalEndPoint(); }
  Assets::Network::IPEndPoint RemoteEndPoint() const override { return inner_->RemoteEndPoint(); }
  void SetOptions(const Assets::Network::SocketOptions& o) override { inner_->SetOptions(o); }
  void Post(std::function<void()> fn) override { inner_->Post(std::move(fn)); }

 private:
  std::shared_ptr<IAsyncSocket> inner_;
  // Guards held_ only.
  std::mutex mutex_;
  Completion held_;
};

// One record shape serves all kinds; fields a kind does not use keep their defaults.
struct ConnEvent {
  std::string kind;  // "send", "reply", "disconnected", "error"
  int32_t code = 0;  // send code, or reply type
  int32_t messageId = 0;
  int32_t commandId = 0;
  int32_t errorCode = 0;
  std::vector<uint8_t> data;
  std::string text;  // reason or error
  // Set by "disconnected" alone, to tell a null reason from one whose text is empty.
  bool hasReason = false;
};

// Must be owned by a shared_ptr: NewConnection calls shared_from_this, which throws
// std::bad_weak_ptr otherwise.
class RecordingHost : public Assets::Network::Interface::IConnectionHost,
                      public std::enable_shared_from_this<RecordingHost> {
 public:
  explicit RecordingHost(int32_t saeBufferSize = 8192)
      : saeBufferSize_(saeBufferSize), pool_(saeBufferSize) {}

  int32_t SocketBufferSize() const override { return 8192; }
  int32_t SaeBufferSize() const override { return saeBufferSize_; }
  std::shared_ptr<Assets::Network::Interface::IConnection> NewConnection(
      std::shared_ptr<Assets::Network::IAsyncSocket> socket) override {
    // The counter is raised before use, so the first connection gets id 1001. The host keeps no
    // reference to it, which is why RemoveConnection has nothing to do.
    return Assets::Network::Connection::Create(++nextId_, std::move(socket), shared_from_this());
  }
  void RemoveConnection(int64_t) override {}
  void DisconnectAll() override {}
  Assets::Network::Interface::ISocketAsyncEventArgsPool& SaePool() override { return pool_; }

  void OnSendCallback(Assets::Network::Interface::IConnection&,
                      std::shared_ptr<Assets::Network::Interface::IRequest> request, int32_t code) override {
    Add({.kind = "send", .code = code, .messageId = request->MessageId()});
  }
  void OnMessageReceived(Assets::Network::Interface::IConnection&,
                         std::shared_ptr<Assets::Network::Interface::IResponse> r) override {
    Add({.kind = "reply",
         .code = static_cast<int32_t>(r->messageType()),
         .messageId = r->MessageId(),
         .commandId = r->CommandId(),
         .errorCode = r->ErrorCode(),
         .data = r->Data()});
  }
  void OnDisconnected(Assets::Network::Interface::IConnection&, std::exception_ptr reason) override {
    Add({.kind = "disconnected", .text = ExceptionText(reason), .hasReason = reason != nullptr});
  }
  void OnConnectionError(Assets::Network::Interface::IConnection&, std::exception_ptr error) override {
    Add({.kind = "error", .text = ExceptionText(error)});
  }

  // Returns a copy, so a test can walk it while new events are being added.
  std::vector<ConnEvent> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<ConnEvent> Of(const std::string& kind) const {
    std::vector<ConnEvent> out;
    for (auto& e : Events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // Waits (5 s at most) until n events of the kind were recorded.
  bool WaitFor(const std::string& kind, size_t n = 1) {
    std::unique_lock lock(mutex_);
    // Counts the whole list on each wake-up, so events recorded before the call count too. After
    // one reply has been seen, waiting for another needs n = 2. A timeout returns false.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      size_t k = 0;
      for (auto& e : events_) k += e.kind == kind;
      return k >= n;
    });
  }

 private:
  void Add(ConnEvent e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    // Wakes all waiters, as they may be waiting for different kinds.
    changed_.notify_all();
  }
  int32_t saeBufferSize_;
  Assets::Network::SocketAsyncEventArgsPool pool_;
  std::atomic<int64_t> nextId_{1000};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConnEvent> events_;
};

}  // namespace velqo::test
