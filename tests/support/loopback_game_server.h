#pragma once
// A game server on 127.0.0.1 (ephemeral port) speaking the frame through FramePeer: records every
// request and answers by rules keyed by command id (pings are command 0). Its own threads: one
// accepting, one reading per connection, one writing (delays, shaping, merging). Every wait has a
// deadline; the destructor closes everything and joins every thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/frame_peer.h"

namespace velqo::test {

class LoopbackGameServer {
 public:
  struct Rule {
    enum class When { AtOnce, Delay, Never, Twice };
    When when = When::AtOnce;
    std::chrono::milliseconds delay{0};
    int32_t type = 0;  // reply type; 0 picks Pong for pings, ResponseZip when gzip, else Response
    int32_t errorCode = 0;
    bool gzip = false;
    std::optional<int64_t> timeStamp;
    std::optional<std::vector<uint8_t>> payload;  // else the request's own (plain) payload
    std::optional<std::vector<uint8_t>> raw;      // these bytes instead of a reply
    enum class After { Nothing, Close, Reset };
    After after = After::Nothing;
  };

  // Which request layout the server reads: the transport layer's or the older layer's.
  enum class Layout { Current, Older };
  explicit LoopbackGameServer(Layout layout = Layout::Current);
  ~LoopbackGameServer();
  LoopbackGameServer(const LoopbackGameServer&) = delete;
  LoopbackGameServer& operator=(const LoopbackGameServer&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  void SetRule(int32_t commandId, Rule rule);
  void SetDefaultRule(Rule rule);

  std::vector<RequestFrame> Requests() const;
  bool WaitForRequests(size_t n, std::chrono::milliseconds deadline);
  size_t connectionCount() const;  // accepted so far
  size_t closedCount() const;      // connections the client closed
  bool WaitForConnections(size_t n, std::chrono::milliseconds deadline);
  bool WaitForClosed(size_t n, std::chrono::milliseconds deadline);

  // To every open connection.
  void Push(const ReplySpec& frame);
  void PushRaw(std::vector<uint8_t> bytes);
  void CloseAll();  // FIN
  void ResetAll();  // RST (linger 0)

  // Every later write in k-byte pieces with a pause between them (0: whole writes).
  void SetWriteShaping(size_t k, std::chrono::microseconds pause = std::chrono::microseconds(200));
  // The next n frames go out as one write.
  void MergeNext(size_t n);
  // Every later connection is closed (FIN) as soon as it is accepted; it still counts as accepted.
  void SetAcceptThenClose(bool on);
  // Frames of requests that did not parse (kept out of Requests()).
  size_t malformedCount() const;

 private:
  struct Conn {
    int fd = -1;
    std::thread reader;
    std::atomic<bool> open{true};
    std::mutex writeMutex;
  };
  struct Write {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;
    std::shared_ptr<Conn> conn;
    std::vector<uint8_t> bytes;
    Rule::After after;
  };

  void AcceptLoop();
  void ReadLoop(std::shared_ptr<Conn> conn);
  void WriteLoop();
  void Answer(const std::shared_ptr<Conn>& conn, const RequestFrame& request);
  // A reply due at once, with nothing queued or being written and no shaping or merging, is
  // written by the calling reader itself (one hand-over less per round trip).
  void Enqueue(std::shared_ptr<Conn> conn, std::vector<uint8_t> bytes, std::chrono::milliseconds delay,
               Rule::After after, bool mayWriteHere = false);
  void WriteNow(Conn& conn, const std::vector<uint8_t>& bytes);
  static void Shut(Conn& conn, Rule::After how);

  Layout layout_;
  std::atomic<bool> acceptThenClose_{false};
  std::atomic<size_t> malformed_{0};
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::thread writer_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int32_t, Rule> rules_;
  Rule defaultRule_;
  std::vector<RequestFrame> requests_;
  std::vector<std::shared_ptr<Conn>> conns_;
  size_t closed_ = 0;
  std::vector<Write> writes_;
  uint64_t seq_ = 0;
  size_t shapeBytes_ = 0;
  std::chrono::microseconds shapePause_{0};
  size_t mergeLeft_ = 0;
  std::vector<Write> merging_;
  size_t writing_ = 0;  // writes taken off the queue or written by a reader, not yet done
};

// A listener whose backlog is full, so a further connect to it stays pending (its SYN unanswered)
// without leaving this machine. Release() accepts the backlog so pending connects can complete.
class BacklogFullListener {
 public:
  BacklogFullListener();
  ~BacklogFullListener();
  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void Release();

 private:
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
  std::atomic<bool> released_{false};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<int> accepted_;
  std::mutex mutex_;
};

}  // namespace velqo::test
