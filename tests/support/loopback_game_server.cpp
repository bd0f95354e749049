/*
 * Runs a scripted TCP server in which each accepted connection gets a reader thread that cuts the
 * byte stream into frames, records the requests and answers them by rule. A reply leaves on the
 * reader itself or through a queue that one writer thread empties in order of due time. mutex_
 * guards the rules, records and queue, and changed_ wakes the writer and the Wait calls. Sends run
 * without mutex_ held, under a mutex of their connection. A second class keeps a listening socket
 * with a full queue, to hold connects pending.
 */
#include "support/loopback_game_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace velqo::test {

namespace {

// Binds port 0 so that the kernel picks a free port, which getsockname then reads back for the
// caller. Throws when no listening socket can be had.
int Listen(int backlog, uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Waits for fd to be readable for up to ms; false on time-out.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

// The socket listens before the threads start, so port() is valid and a client can connect as soon
// as the constructor returns.
LoopbackGameServer::LoopbackGameServer(Layout layout) : layout_(layout) {
  listenFd_ = Listen(64, &port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
}

// The acceptor is joined first, so the copy of conns_ taken afterwards is complete. Each
// descriptor is closed only after its reader has ended, or the reader could poll a reused number.
// Queued writes that have not gone out are dropped.
LoopbackGameServer::~LoopbackGameServer() {
  stopping_ = true;
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  if (writer_.joinable()) writer_.join();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mutex_);
    conns = conns_;
  }
  for (auto& c : conns) {
    ::shutdown(c->fd, SHUT_RDWR);
    if (c->reader.joinable()) c->reader.join();
    ::close(c->fd);
  }
  ::close(listenFd_);
}

void LoopbackGameServer::AcceptLoop() {
  while (!stopping_) {
    // The short poll bounds how long the loop takes to notice stopping_.
    if (!Readable(listenFd_, 20)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without TCP_NODELAY the kernel could hold back small writes and join them, which would undo
    // the shaping into pieces.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    // The entry stays in conns_ so that it counts as accepted, but it has no reader and does not
    // raise closed_.
    if (acceptThenClose_) {
      ::close(fd);
      std::lock_guard lock(mutex_);
      conns_.push_back(conn);
      conn->fd = -1;
      conn->open = false;
      changed_.notify_all();
      continue;
    }
    // The reader is stored while mutex_ is held, so nobody finds the connection in conns_ before
    // its thread member is set.
    std::lock_guard lock(mutex_);
    conns_.push_back(conn);
    conn->reader = std::thread([this, conn] { ReadLoop(conn); });
    changed_.notify_all();
  }
}

// TCP may split or join frames, so pending carries the unfinished tail from one recv to the next.
// With two 40-byte frames and 20 further bytes in it, both frames are handled and the 20 bytes
// wait.
void LoopbackGameServer::ReadLoop(std::shared_ptr<Conn> conn) {
  std::vector<uint8_t> pending;
  uint8_t buf[65536];
  while (!stopping_) {
    if (!Readable(conn->fd, 20)) continue;
    ssize_t n = ::recv(conn->fd, buf, sizeof buf, 0);
    // Zero means the client sent its FIN or Shut ended the receiving side; a negative result is an
    // error. Either ends the reader.
    if (n <= 0) break;
    pending.insert(pending.end(), buf, buf + n);
    for (;;) {
      size_t len = FramePeer::FrameLength(pending);
      if (len == 0 || pending.size() < len) break;
      const std::span<const uint8_t> bytes(pending.data(), len);
      auto frame =
          layout_ == Layout::Older ? FramePeer::ParseOlderRequest(bytes) : FramePeer::ParseRequest(bytes);
      // The span points into pending, so the frame has to be parsed before these bytes are erased.
      pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(len));
      if (!frame) {
        ++malformed_;
        continue;
      }
      {
        // The request is recorded before it is answered, so a test that already holds the reply
        // also finds the request in Requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(*frame);
        changed_.notify_all();
      }
      Answer(conn, *frame);
    }
  }
  std::lock_guard lock(mutex_);
  // The exchange counts a connection once and also makes PushRaw pass it over from now on.
  if (conn->open.exchange(false)) ++closed_;
  changed_.notify_all();
}

// Works on a copy of the rule, so a SetRule call made meanwhile affects later requests only. A
// command without a rule of its own gets the default rule.
void LoopbackGameServer::Answer(const std::shared_ptr<Conn>& conn, const RequestFrame& request) {
  Rule rule;
  {
    std::lock_guard lock(mutex_);
    auto it = rules_.find(request.commandId);
    rule = it != rules_.end() ? it->second : defaultRule_;
  }
  if (rule.when == Rule::When::Never) return;
  std::vector<uint8_t> bytes;
  if (rule.raw) {
    bytes = *rule.raw;
  } else {
    const bool ping = request.type == 0;
    ReplySpec spec;
    spec.messageId = request.messageId;
    // Ping is tested before gzip, so a ping under a gzip rule still gets type 1 unless the rule
    // names a type.
    spec.type = rule.type ? rule.type : ping ? 1 : rule.gzip ? 6 : 3;
    spec.errorCode = rule.errorCode;
    spec.commandId = request.commandId;
    spec.payload = rule.payload ? *rule.payload : ping ? std::vector<uint8_t>() : request.PlainPayload();
    spec.gzip = rule.gzip;
    spec.timeStamp = rule.timeStamp;
    bytes = FramePeer::BuildReply(spec);
  }
  const auto delay = rule.when == Rule::When::Delay ? rule.delay : std::chrono::milliseconds(0);
  // The first copy carries no closing action, because a Close or Reset after it would cut off the
  // second.
  if (rule.when == Rule::When::Twice) Enqueue(conn, bytes, delay, Rule::After::Nothing);
  Enqueue(conn, std::move(bytes), delay, rule.after, rule.when == Rule::When::AtOnce);
}

void LoopbackGameServer::Enqueue(std::shared_ptr<Conn> conn, std::vector<uint8_t> bytes,
                                 std::chrono::milliseconds delay, Rule::After after, bool mayWriteHere) {
  std::unique_lock lock(mutex_);
  // A direct write is allowed only when nothing is queued or in progress; otherwise it could
  // overtake an earlier reply. Shaped and merged writes also have to go through the queue.
  if (mayWriteHere && delay.count() == 0 && writes_.empty() && writing_ == 0 && mergeLeft_ == 0 &&
      shapeBytes_ == 0) {
    ++writing_;
    lock.unlock();
    WriteNow(*conn, bytes);
    // The closing action comes before writing_ drops, so the writer cannot slip another write in
    // between.
    Shut(*conn, after);
    lock.lock();
    --writing_;
    changed_.notify_all();
    return;
  }
  writes_.push_back(
      {std::chrono::steady_clock::now() + delay, seq_++, std::move(conn), std::move(bytes), after});
  changed_.notify_all();
}

// Sends one queued write at a time and holds off while a reader is writing directly. The waits are
// capped at 20 ms because stopping_ is set without mutex_, so its notification can fall just
// before a wait begins.
void LoopbackGameServer::WriteLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (writes_.empty() || writing_ > 0) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      continue;
    }
    // The lowest seq wins among equal due times, which keeps writes in the order they were queued.
    auto next = std::min_element(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (next->due > std::chrono::steady_clock::now()) {
      changed_.wait_until(
          lock, std::min(next->due, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
      continue;
    }
    Write w = std::move(*next);
    writes_.erase(next);
    // After MergeNext(3) the first two writes are set aside, and the third brings mergeLeft_ to 0
    // and releases all three as one buffer. It goes to the connection of the first write, and the
    // closing action of the last one applies. Until the third is due, nothing is sent.
    if (mergeLeft_ > 0) {
      merging_.push_back(std::move(w));
      if (--mergeLeft_ > 0) continue;
      Write all = std::move(merging_.front());
      for (size_t i = 1; i < merging_.size(); ++i) {
        all.bytes.insert(all.bytes.end(), merging_[i].bytes.begin(), merging_[i].bytes.end());
        all.after = merging_[i].after;
      }
      merging_.clear();
      w = std::move(all);
    }
    // Raised before the lock is released, so a reader sees the write in progress and queues its
    // reply.
    ++writing_;
    lock.unlock();
    WriteNow(*w.conn, w.bytes);
    Shut(*w.conn, w.after);
    lock.lock();
    --writing_;
  }
}

// Sends 10 bytes with a piece size of 4 as 4, 4 and 2, pausing after the first two. The
// connection's mutex is held throughout, so pieces of two writes never mix. Empty bytes send
// nothing, which lets a queued write carry a closing action alone.
void LoopbackGameServer::WriteNow(Conn& conn, const std::vector<uint8_t>& bytes) {
  size_t piece, pauseUs;
  {
    std::lock_guard lock(mutex_);
    piece = shapeBytes_ ? shapeBytes_ : bytes.size();
    pauseUs = size_t(shapePause_.count());
  }
  std::lock_guard lock(conn.writeMutex);
  for (size_t at = 0; at < bytes.size();) {
    size_t n = std::min(piece, bytes.size() - at);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    ssize_t w = ::send(conn.fd, bytes.data() + at, n, MSG_NOSIGNAL);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    at += size_t(w);
    if (piece < bytes.size() && at < bytes.size())
      std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
  }
}

void LoopbackGameServer::Shut(Conn& conn, Rule::After how) {
  // Only the sending side is shut, so the reader goes on taking requests until the client closes
  // too.
  if (how == Rule::After::Close) {
    ::shutdown(conn.fd, SHUT_WR);
  } else if (how == Rule::After::Reset) {
    linger l{1, 0};
    ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::shutdown(conn.fd, SHUT_RD);  // the reader ends; the fd is closed (with RST) below
    // Keeps a sender on this connection from running while the descriptor is being swapped.
    std::lock_guard lock(conn.writeMutex);
    // close() with linger 0 sends RST; dup2 keeps the descriptor number valid for the reader.
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(devnull, conn.fd);
    ::close(devnull);
  }
}

void LoopbackGameServer::SetRule(int32_t commandId, Rule rule) {
  std::lock_guard lock(mutex_);
  rules_[commandId] = std::move(rule);
}

void LoopbackGameServer::SetDefaultRule(Rule rule) {
  std::lock_guard lock(mutex_);
  defaultRule_ = std::move(rule);
}

std::vector<RequestFrame> LoopbackGameServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts requests since the server started, not since this call, and returns false when the
// deadline passes first.
bool LoopbackGameServer::WaitForRequests(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return requests_.size() >= n; });
}

size_t LoopbackGameServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return conns_.size();
}

size_t LoopbackGameServer::closedCount() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool LoopbackGameServer::WaitForConnections(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return conns_.size() >= n; });
}

bool LoopbackGameServer::WaitForClosed(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return closed_ >= n; });
}

void LoopbackGameServer::Push(const ReplySpec& frame) { PushRaw(FramePeer::BuildReply(frame)); }

// Copies the list because Enqueue locks mutex_ itself. Pushes always take the queue, so they stay
// behind writes that were due earlier.
void LoopbackGameServer::PushRaw(std::vector<uint8_t> bytes) {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mutex_);
    conns = conns_;
  }
  for (auto& c : conns)
    if (c->open) Enqueue(c, bytes, std::chrono::milliseconds(0), Rule::After::Nothing);
}

// Queues an empty write per connection, so the FIN follows what is already due. A reply delayed
// beyond it finds the sending side shut.
void LoopbackGameServer::CloseAll() {
  std::lock_guard lock(mutex_);
  for (auto& c : conns_)
    writes_.push_back({std::chrono::steady_clock::now(), seq_++, c, {}, Rule::After::Close});
  changed_.notify_all();
}

void LoopbackGameServer::ResetAll() {
  std::lock_guard lock(mutex_);
  for (auto& c : conns_)
    writes_.push_back({std::chrono::steady_clock::now(), seq_++, c, {}, Rule::After::Reset});
  changed_.notify_all();
}

void LoopbackGameServer::SetWriteShaping(size_t k, std::chrono::microseconds pause) {
  std::lock_guard lock(mutex_);
  shapeBytes_ = k;
  shapePause_ = pause;
}

void LoopbackGameServer::SetAcceptThenClose(bool on) { acceptThenClose_ = on; }

size_t LoopbackGameServer::malformedCount() const { return malformed_; }

// Counts queue entries, whichever connection they belong to; while the count is not 0, readers
// queue their replies too.
void LoopbackGameServer::MergeNext(size_t n) {
  std::lock_guard lock(mutex_);
  mergeLeft_ = n;
}

// ---- BacklogFullListener ----

BacklogFullListener::BacklogFullListener() {
  // The kernel still completes a few connects at backlog 0, so the loop below uses up those
  // places.
  listenFd_ = Listen(0, &port_);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  // Fill the queue until a connect no longer completes at once.
  for (int i = 0; i < 16; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // A non-blocking connect turns writable once it completes. The first one still pending after
    // 100 ms shows that the queue is full, and the sockets stay open to keep it so.
    pollfd p{fd, POLLOUT, 0};
    const bool done = ::poll(&p, 1, 100) > 0;
    fillers_.push_back(fd);
    if (!done) break;
  }
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      // Until Release() nothing is accepted. Accepted sockets are then kept open to the end, so
      // clients see no close.
      if (!released_ || !Readable(listenFd_, 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard lock(mutex_);
        accepted_.push_back(fd);
      }
    }
  });
}

BacklogFullListener::~BacklogFullListener() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (int fd : fillers_) ::close(fd);
  for (int fd : accepted_) ::close(fd);
  ::close(listenFd_);
}

void BacklogFullListener::Release() { released_ = true; }

}  // namespace velqo::test
