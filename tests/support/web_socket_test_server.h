#pragma once
// A WebSocket game server on 127.0.0.1 (ephemeral port, its own IO thread, Beast): checks each
// upgrade request, then serves request frames through FramePeer with the rules of
// LoopbackGameServer, one binary message per reply. Modes give the faults a client must survive.
// Every wait has a deadline; the destructor closes every connection and joins the thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/frame_peer.h"
#include "support/loopback_game_server.h"

namespace velqo::test {

class TestCa;

class WebSocketTestServer {
 public:
  enum class Mode {
    Serve,
    Refuse,          // answers the upgrade with 403
    CloseAfterOpen,  // a close frame with closeCode right after the open
    AbortAfterOpen,  // resets the TCP connection right after the open
    NeverFinish,     // reads the upgrade request and never answers
    WrongAcceptKey,  // answers 101 with a wrong Sec-WebSocket-Accept
    TextAfterOpen,   // sends the text message "hello" after the open, then serves
  };
  struct Options {
    Mode mode = Mode::Serve;
    uint16_t closeCode = 1000;
    size_t fragmentBytes = 0;     // above 0: replies go out in fragments of this size
    const TestCa* tls = nullptr;  // wss with this CA's server certificate
  };
  using Rule = LoopbackGameServer::Rule;

  // What the server saw of one upgrade request.
  struct Upgrade {
    std::string target, upgrade, connection, key, version;
    bool valid = false;  // Upgrade websocket, Connection upgrade, a 16-byte key, version 13
  };

  WebSocketTestServer();
  explicit WebSocketTestServer(Options options);
  ~WebSocketTestServer();
  WebSocketTestServer(const WebSocketTestServer&) = delete;
  WebSocketTestServer& operator=(const WebSocketTestServer&) = delete;

  uint16_t port() const;
  // "ws://127.0.0.1:<port>/game" (wss with tls).
  std::string url() const;

  void SetRule(int32_t commandId, Rule rule);
  void SetDefaultRule(Rule rule);

  std::vector<RequestFrame> Requests() const;
  std::vector<Upgrade> Upgrades() const;
  bool WaitForRequests(size_t n, std::chrono::milliseconds deadline);
  bool WaitForOpen(size_t n, std::chrono::milliseconds deadline);    // upgrades accepted
  bool WaitForClosed(size_t n, std::chrono::milliseconds deadline);  // open connections ended
  size_t malformedCount() const;        // binary messages that were no request frame
  std::vector<int> CloseCodes() const;  // of the close frames clients sent

  // To every open connection.
  void Push(const ReplySpec& frame);
  void PushRaw(std::vector<uint8_t> bytes);
  void PushText(std::string text);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace velqo::test
