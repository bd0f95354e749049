// The TCP channel and service against the loopback game server; the test thread plays the network
// loop (Start, Update) and records every callback with its thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <numeric>
#include <thread>

#include "net/byte_pool.h"
#include "net/network_helper.h"
#include "net/tcp.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/loopback_game_server.h"

namespace {

using namespace Assets::Transport;
using namespace std::chrono_literals;
using Tcp::TChannel;
using Tcp::TService;
using velqo::test::BacklogFullListener;
using velqo::test::Bytes;
using velqo::test::FramePeer;
using velqo::test::LoopbackGameServer;
using Rule = LoopbackGameServer::Rule;

// Raw client sockets for the kit's own checks.
int RawConnect(uint16_t port, bool blocking = true) {
  // Without blocking, connect returns before the handshake is done, and the caller has to poll for
  // POLLOUT to learn whether it finished.
  int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// Reads what arrives within ms, as the sizes of the single reads.
std::vector<size_t> ReadPieces(int fd, size_t total, int ms) {
  std::vector<size_t> pieces;
  size_t got = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  uint8_t buf[65536];
  while (got < total && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // Polling in slices of 20 ms lets the loop look at its deadline again while nothing arrives.
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A closed or failed connection ends the reading early, so the sizes can add up to less than
    // total.
    if (n <= 0) break;
    pieces.push_back(size_t(n));
    got += size_t(n);
  }
  return pieces;
}

// Builds a request by hand, without the codec under test. The parts are id, the constant 5,
// command, payload size, payload, user id 8, token size, token "abc" and the time 1234.
std::vector<uint8_t> RequestBytes(int32_t id, int32_t cmd, std::string_view payload) {
  std::vector<uint8_t> f;
  auto put = [&](uint64_t v, int w) {
    // Writes the low byte first: 40 in four bytes becomes 28 00 00 00 in hex.
    for (int i = 0; i < w; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  // The prefix does not count its own four bytes. Six 4-byte fields and the 8-byte time make 32,
  // plus payload and the 3-byte token, so "hello" gives 40 and a frame of 44 bytes.
  put(32 + payload.size() + 3, 4);
  put(uint32_t(id), 4);
  put(5, 4);
  put(uint32_t(cmd), 4);
  put(payload.size(), 4);
  f.insert(f.end(), payload.begin(), payload.end());
  put(8, 4);
  put(3, 4);
  f.insert(f.end(), {'a', 'b', 'c'});
  put(1234, 8);
  return f;
}

TEST(LoopbackKitTest, RecordsShapesResetsAndFillsBacklog) {
  LoopbackGameServer server;
  server.SetRule(9, Rule{.payload = std::vector<uint8_t>(100, 'z')});
  int fd = RawConnect(server.port());
  auto frame = RequestBytes(41, 9, "hello");
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  auto r = server.Requests()[0];
  EXPECT_EQ(r.messageId, 41);
  EXPECT_EQ(r.commandId, 9);
  EXPECT_EQ(r.userId, 8);
  EXPECT_EQ(r.token, "abc");
  EXPECT_EQ(r.timeStamp, 1234);
  EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "hello");
  // The 100 payload bytes come with 24 bytes of framing.
  auto reply = ReadPieces(fd, 124, 5000);
  EXPECT_EQ(std::accumulate(reply.begin(), reply.end(), size_t(0)), 124u);

  // Seven bytes to a write split the 124-byte reply into 17 full writes and a rest of 5, so only
  // the last piece may be no multiple of 7.
  server.SetWriteShaping(7, 2000us);
  ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  auto pieces = ReadPieces(fd, 124, 5000);
  // A slow reader may take two shaped writes at once, never part of one.
  ASSERT_GE(pieces.size(), 3u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i] % 7, 0u) << i;

  server.ResetAll();
  uint8_t b;
  // Waits for the reset to arrive, so that recv reports it rather than blocking.
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 5000);
  errno = 0;
  EXPECT_EQ(::recv(fd, &b, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  ::close(fd);

  BacklogFullListener full;
  int pending = RawConnect(full.port(), false);
  // The control case: a connect to a listening server becomes writable quickly, so a missing
  // POLLOUT on the other socket does mean an unfinished handshake.
  int fine = RawConnect(server.port(), false);
  pollfd ps[2] = {{pending, POLLOUT, 0}, {fine, POLLOUT, 0}};
  ::poll(&ps[1], 1, 2000);
  EXPECT_TRUE(ps[1].revents & POLLOUT);
  std::this_thread::sleep_for(200ms);
  ::poll(&ps[0], 1, 0);
  EXPECT_FALSE(ps[0].revents & POLLOUT) << "still pending after 200 ms";
  ::close(pending);
  ::close(fine);
}

// Callbacks of the service, with the thread each came on.
struct Recorder {
  // Guards the three vectors below, which callbacks fill from other threads while the test thread
  // waits or reads.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::vector<std::vector<uint8_t>> frames;
  // Filled by the read callback alone, with one entry for each frame. Connect and error events
  // leave no thread here.
  std::vector<std::thread::id> threads;

  // The callbacks keep a raw pointer to this recorder, so it must stay alive for as long as the
  // service can call them.
  void Bind(AService& s) {
    s.BindConnectedCallback([this](AChannel&, bool ok) { Add(ok ? "connected" : "connect failed"); });
    s.BindErrorCallback([this](AChannel&, int32_t code) { Add("error " + std::to_string(code)); });
    s.BindReadCallback([this](AChannel&, std::span<const uint8_t> f) {
      std::lock_guard l(m);
      // The span is copied, so the recorded frame does not depend on the channel's buffer after
      // the callback returns.
      frames.emplace_back(f.begin(), f.end());
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    });
  }
  void Add(std::string e) {
    std::lock_guard l(m);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  bool WaitFrames(size_t n, std::chrono::milliseconds d = 5s) {
    std::unique_lock l(m);
    // The predicate is tested before the first wait, so frames that arrived earlier are counted.
    // The result is false when the time runs out.
    return cv.wait_for(l, d, [&] { return frames.size() >= n; });
  }
  bool WaitEvents(size_t n, std::chrono::milliseconds d = 5s) {
    std::unique_lock l(m);
    return cv.wait_for(l, d, [&] { return events.size() >= n; });
  }
  std::vector<std::string> Events() {
    // Returns a copy made under the lock, so the caller can compare it while further events come
    // in.
    std::lock_guard l(m);
    return events;
  }
};

class TcpTest : public velqo::test::EngineTest {
 protected:
  TcpTest() {
    service = TService::Create(4);
    rec.Bind(*service);
  }
  void TearDown() override {
    // rec is declared after service and so is destroyed first, while the callbacks point into it.
    // The service is therefore disposed here, with both still alive.
    service->Dispose();
    EngineTest::TearDown();
  }
  // Usable for the first connect of a test only, because it looks at the first recorded event.
  std::shared_ptr<TChannel> Connected(const std::string& address) {
    auto c = std::static_pointer_cast<TChannel>(service->ConnectChannel(address));
    c->Start();
    EXPECT_TRUE(rec.WaitEvents(1));
    EXPECT_EQ(rec.Events().at(0), "connected");
    return c;
  }

  LoopbackGameServer server;
  std::shared_ptr<TService> service;
  Recorder rec;
};

std::vector<uint8_t> Frame(int32_t id, int32_t cmd, size_t n) {
  velqo::test::ReplySpec s;
  s.messageId = id;
  s.commandId = cmd;
  // The fill letter follows the id, 'b' for 1 and 'c' for 2, so neighbouring frames differ in
  // content as well as in header.
  s.payload.assign(n, uint8_t('a' + id % 26));
  return FramePeer::BuildReply(s);
}

TEST_F(TcpTest, QueuedFramesGoOutInOrderAfterTheConnect) {
  // The server only records here and sends no replies that could mix with what is checked.
  server.SetDefaultRule(Rule{.when = Rule::When::Never});
  auto c = std::static_pointer_cast<TChannel>(service->ConnectChannel(server.address()));
  for (int i = 1; i <= 5; ++i) c->Send(RequestBytes(i, 100 + i, "q"));
  service->Update();  // not connected: the frames wait
  c->Start();         // blocks until connected
  EXPECT_EQ(rec.Events(), std::vector<std::string>{"connected"});
  EXPECT_GE(c->ConnectTime(), 0);
  // The first Update after the connect is the one that sends the five waiting frames, in the order
  // they were queued.
  service->Update();
  ASSERT_TRUE(server.WaitForRequests(5, 5s));
  auto reqs = server.Requests();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reqs[i].messageId, i + 1);
}

TEST_F(TcpTest, SplitMergedAndLargestFramesAreDeliveredOnTheIoThread) {
  auto c = Connected(server.address());
  ASSERT_TRUE(server.WaitForConnections(1, 5s));  // pushes go to connections accepted so far
  // With one byte to a write even the length prefix arrives in pieces, and the channel has to put
  // it together.
  server.SetWriteShaping(1, 0us);
  auto one = Frame(1, 1, 40);
  server.PushRaw(one);
  ASSERT_TRUE(rec.WaitFrames(1));
  server.SetWriteShaping(0);
  // The count matches the fifty pushes that follow, whose frames are to arrive joined.
  server.MergeNext(50);
  // Payload sizes run from 0 to 49 * 37 = 1813 bytes, so a frame with an empty payload is among
  // them.
  for (int i = 0; i < 50; ++i) server.PushRaw(Frame(i + 2, 2, size_t(i * 37)));
  ASSERT_TRUE(rec.WaitFrames(51));
  // 1048560 bytes after the prefix, the parser's largest.
  std::vector<uint8_t> big(4 + 1048560, 'B');
  // Little-endian 0x000FFFF0, which is 1048560. The prefix leaves out its own four bytes, hence
  // the 4 added to the vector's size.
  big[0] = 0xF0, big[1] = 0xFF, big[2] = 0x0F, big[3] = 0;
  server.PushRaw(big);
  ASSERT_TRUE(rec.WaitFrames(52, 10s));
  // Still just the connect: none of these frames, the largest included, raised an error.
  EXPECT_EQ(rec.Events().size(), 1u);
  std::lock_guard l(rec.m);
  EXPECT_TRUE(rec.frames[0] == one);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(rec.frames[size_t(i) + 1] == Frame(i + 2, 2, size_t(i * 37))) << i;
  EXPECT_EQ(rec.frames[51].size(), big.size());
  EXPECT_TRUE(rec.frames[51] == big);
  for (auto t : rec.threads) EXPECT_NE(t, std::this_thread::get_id());
}

// Each case gets its own server, service and recorder, so the second event can only be the failure
// the case has caused.
TEST_F(TcpTest, ErrorCodeTable) {
  struct Case {
    const char* name;
    std::function<void(LoopbackGameServer&)> act;
    std::string want;
  };
  std::vector<Case> cases = {
      {"peer close", [](LoopbackGameServer& s) { s.CloseAll(); }, "error 5"},
      {"reset", [](LoopbackGameServer& s) { s.ResetAll(); }, "error 104"},
      {"bad prefix",
       [](LoopbackGameServer& s) {
         // A prefix announcing one byte, followed by that byte. The frame is complete but its
         // length is refused, which gives 4.
         s.PushRaw({1, 0, 0, 0, 9});
       },
       "error 4"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackGameServer s;
    auto svc = TService::Create(4);
    Recorder r;
    r.Bind(*svc);
    auto ch = std::static_pointer_cast<TChannel>(svc->ConnectChannel(s.address()));
    ch->Start();
    // The acts work on accepted connections. The client can be connected before the server has
    // accepted, so this wait comes first.
    ASSERT_TRUE(s.WaitForConnections(1, 5s));
    c.act(s);
    ASSERT_TRUE(r.WaitEvents(2));
    EXPECT_EQ(r.Events()[1], c.want);
    if (c.want == "error 104") {
      // A send after the receive reported the reset fails too.
      ch->Send(RequestBytes(1, 1, "after"));
      // The failing send may need several updates to show, so each round sends again and waits up
      // to 20 ms for the third event.
      for (int i = 0; i < 50 && r.Events().size() < 3; ++i) {
        svc->Update();
        r.WaitEvents(3, 20ms);
        ch->Send(RequestBytes(1, 1, "after"));
      }
      ASSERT_GE(r.Events().size(), 3u);
      // The failed send is reported as 4, not as the 104 that the receive gave.
      EXPECT_EQ(r.Events()[2], "error 4");
    }
    svc->Dispose();
  }
}

TEST_F(TcpTest, RefusedAndTimedOutConnectsFailOnce) {
  auto refused =
      service->ConnectChannel("127.0.0.1:" + std::to_string(velqo::test::HttpServer::UnusedPort()));
  // Start returns only when the connect is decided, so the event can be checked without waiting.
  refused->Start();
  EXPECT_EQ(rec.Events(), std::vector<std::string>{"connect failed"});

  BacklogFullListener full;
  auto slow = service->ConnectChannel(full.address());
  slow->SetConnectTimeout(300);
  const auto t0 = std::chrono::steady_clock::now();
  slow->Start();
  // The lower bound shows that the channel used its whole timeout rather than failing for some
  // other reason at once.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_EQ(rec.Events(), (std::vector<std::string>{"connect failed", "connect failed"}));
  full.Release();  // the kernel's retried SYN now completes, about a second later
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(rec.Events().size(), 2u) << "no second result for one connect";

  // The second address would reach the server, yet the connect is expected to fail: the first
  // address decides and the others are not tried.
  Utility::NetworkHelper::SetResolver([](const std::string&) {
    return std::vector<std::string>{"::1", "127.0.0.1"};
  });
  auto v6 = service->ConnectChannel("v6first.test:" + std::to_string(server.port()));
  // The resolver is static state shared with other tests, so it is put back as soon as the channel
  // exists.
  Utility::NetworkHelper::SetResolver(nullptr);
  v6->Start();
  EXPECT_EQ(rec.Events().size(), 3u);
  EXPECT_EQ(rec.Events().back(), "connect failed");
}

TEST_F(TcpTest, NoAllocationPerFrameInTheSteadyState) {
  auto c = Connected(server.address());
  ASSERT_TRUE(server.WaitForConnections(1, 5s));
  auto send = [&](int n, int seed) {
    std::vector<uint8_t> burst;
    for (int i = 0; i < n; ++i) {
      // Sizes are spread over 0 to 2999: with seed 1, frame 0 has 1 byte and frame 1 has 7920 %
      // 3000 = 1920.
      auto f = Frame(i, 3, size_t((i * 7919 + seed) % 3000));
      burst.insert(burst.end(), f.begin(), f.end());
    }
    server.PushRaw(std::move(burst));
  };
  send(2000, 1);  // warm-up: chunks and arrays of every size class
  ASSERT_TRUE(rec.WaitFrames(2000, 10s));
  // Both counters are read after the warm-up, so only arrays and chunks created by the later
  // bursts could change them.
  const size_t arrays = Utility::ByteArrayPool::Shared().createdCount();
  const size_t chunks = c->createdChunks();
  {
    std::lock_guard l(rec.m);
    // Clearing makes WaitFrames count from zero again, so it waits for 5 * 2000 frames. The thread
    // list is not cleared, which is why it reserves 2000 more.
    rec.frames.clear();
    rec.frames.reserve(10000);
    rec.threads.reserve(12000);
  }
  // The same seed repeats the warm-up's sizes. Other sizes could need arrays the pool has not made
  // yet.
  for (int k = 0; k < 5; ++k) send(2000, 1);
  ASSERT_TRUE(rec.WaitFrames(10000, 20s));
  EXPECT_EQ(Utility::ByteArrayPool::Shared().createdCount(), arrays);
  EXPECT_EQ(c->createdChunks(), chunks);
}

}  // namespace
