#pragma once
// The platform's WebSocket client (Boost Beast, kept out of this header). One client per URL,
// ws or wss only. Open, message, closed and error events are raised on the client's IO thread
// (one per runtime, shared by every client); after Close, or once the handle is destroyed, no
// further event is raised.
//
//   auto ws = engine::WebSocket::Create("wss://example.org/game");
//   ws->SetOnMessage([](std::vector<uint8_t> bytes) { ... });  // IO thread
//   ws->Open(10000);
//   ws->Send(frame);  // one binary message
//
// Bounds: an incoming message may hold at most kMaxMessageBytes (a larger one closes the
// connection with 1009 and raises the error event); fragmented messages are reassembled; pings
// are answered; a text message is dropped with a warning. Sends are queued, one write in flight.
//
// Trust: wss verifies the server's certificate chain and host name against the system's trust
// store, or against the PEM file set by SetTrustFile (configuration). Verification cannot be
// switched off.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class WebSocket {
 public:
  static constexpr size_t kMaxMessageBytes = 1024 * 1024;

  struct Url {
    bool secure = false;
    std::string host;  // without brackets for IPv6 literals
    uint16_t port = 0;
    std::string target;  // path and query, "/" at least
  };
  // Parses an absolute ws or wss URL; throws std::invalid_argument otherwise.
  static Url ParseUrl(const std::string& url);

  // Main thread (the IO thread belongs to the runtime). Throws std::invalid_argument for a URL
  // that is not an absolute ws or wss URL.
  static std::unique_ptr<WebSocket> Create(const std::string& url);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Set before Open.
  void SetOnOpen(std::function<void()> fn);
  void SetOnMessage(std::function<void(std::vector<uint8_t>)> fn);
  void SetOnClosed(std::function<void(int code, std::string reason)> fn);
  void SetOnError(std::function<void(std::string message)> fn);

  // Any thread; once. The time-out covers name resolution, the TCP connect, TLS and the upgrade;
  // when it runs out the error event reports "connect timed out". 0 or less waits for ever.
  void Open(int connectTimeoutMs);
  // Any thread: queues one binary message; dropped while not open.
  void Send(std::vector<uint8_t> message);
  // Any thread: a normal close (1000) when open, else the connection attempt ends.
  void Close();
  bool IsOpen() const;
  const Url& url() const { return url_; }

  // Configuration: a PEM file of trusted certificates for wss in place of the system's trust
  // store; empty (the default) uses the system's. Read at each Open.
  static void SetTrustFile(std::string path);
  static std::string TrustFile();

  struct Impl;

 private:
  WebSocket(Url url, std::shared_ptr<Impl> impl);
  Url url_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace engine
