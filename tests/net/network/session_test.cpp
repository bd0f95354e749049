// Sessions, the host's matching, time-outs and reconnects, the manager's connects and heartbeat.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/network_helper.h"
#include "net/session_manager.h"
#include "tests/net/network/session_fixture.h"

namespace {

using namespace Assets::Network;
using velqo::test::Bytes;
using velqo::test::FaultySocket;
using velqo::test::FramePeer;
using velqo::test::LoopbackGameServer;
using Rule = LoopbackGameServer::Rule;

// Runs the older session layer against a real loopback server while the test thread plays the main
// loop. A test connects through the manager, sends requests and then pumps frames, because
// replies, failures and disconnects reach their callbacks only as frames run. Server rules set per
// command decide whether a request is answered, refused or ignored. Each callback writes into an
// Outcome that the test inspects afterwards, and the frames the server recorded show what was
// really sent. Timing checks mostly use the manual clock, so long time-outs pass quickly.
struct Outcome {
  int calls = 0;
  int32_t id = 0, code = 0;
  int64_t ms = 0;
  std::vector<uint8_t> data;
};

// The closure keeps a reference, so the Outcome must outlive the pending request. Calls are
// counted rather than flagged, so that a second delivery shows up in the test.
Session::OnSendResponse Ok(Outcome& o) {
  return [&o](int32_t id, std::vector<uint8_t> data, int64_t ms) {
    ++o.calls;
    o.id = id;
    o.data = std::move(data);
    o.ms = ms;
  };
}
// It shares the counter with Ok: when one Outcome is given to both, calls is the total of
// successes and failures.
Session::OnSendFailed Failed(Outcome& o) {
  return [&o](int32_t id, int32_t code, int64_t ms) {
    ++o.calls;
    o.id = id;
    o.code = code;
    o.ms = ms;
  };
}

// The server still records the request but sends no reply, which leaves the client's time-out as
// the only way for it to end.
Rule Never() {
  Rule r;
  r.when = Rule::When::Never;
  return r;
}

class OlderSession : public velqo::test::OlderSessionTest {};

// Requests and pings draw message ids from one counter per session: the request gets 1, so the
// ping gets 2. On the wire they differ by type, 5 for a request and 0 for a ping, and the answer
// to a ping has type 1.
TEST_F(OlderSession, FirstRequestIsOneAndAPingTakesTheNext) {
  auto s = Connect();
  Outcome ok, failed;
  EXPECT_EQ(s->Request(7, Bytes("hello"), 0, Ok(ok), Failed(failed)), 1);
  std::shared_ptr<Interface::IResponse> pong;
  s->SendPing([&](std::shared_ptr<Interface::IResponse> r) { pong = r; }, nullptr);
  // Both answers are awaited together, since nothing here depends on which arrives first.
  ASSERT_TRUE(Pump([&] { return ok.calls == 1 && pong; }));
  EXPECT_EQ(ok.id, 1);
  EXPECT_EQ(ok.data, Bytes("hello"));
  EXPECT_GE(ok.ms, 0);
  EXPECT_EQ(failed.calls, 0);
  EXPECT_EQ(pong->MessageId(), 2);
  EXPECT_EQ(int(pong->messageType()), 1);
  auto sent = server->Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, 5);
  EXPECT_EQ(sent[1].type, 0);
  EXPECT_EQ(sent[1].messageId, 2);
}

TEST_F(OlderSession, AuthAndServerErrors) {
  auto s = Connect();
  s->SetAuth(42, "secret-token");
  Rule err;
  err.errorCode = -7;
  server->SetRule(8, err);
  Outcome ok, failed;
  s->Request(8, Bytes("x"), 0, Ok(ok), Failed(failed));
  ASSERT_TRUE(Pump([&] { return failed.calls == 1; }));
  EXPECT_EQ(failed.code, -7);
  // A refusal is still a reply, so it carries a measured time of zero or more; failures without a
  // reply report -1 instead.
  EXPECT_GE(failed.ms, 0);
  EXPECT_EQ(ok.calls, 0);
  EXPECT_EQ(server->Requests()[0].userId, 42);
  EXPECT_EQ(server->Requests()[0].token, "secret-token");
  // The token goes out with the request, but no log line may contain it.
  for (auto& e : log.Events()) EXPECT_EQ(e.message.find("secret-token"), std::string::npos);
}

TEST_F(OlderSession, SilentRequestFailsWithElevenAfterTheHostsTimeout) {
  // The host is replaced before Connect, so the session is made with the 1000 ms time-out in
  // place. The new host goes on using the old one's IO object.
  manager->ReplaceHost(Host::Create(8192, 8192, 1000, manager->ConnectionHost()->ioShared()));
  server->SetDefaultRule(Never());
  auto s = Connect();
  Outcome ok, failed;
  const int32_t id = s->Request(9, Bytes("?"), 0, Ok(ok), Failed(failed));
  const double t0 = now();
  ASSERT_TRUE(Pump([&] { return failed.calls > 0; }));
  // The failure may come up to two 16 ms frames after the time-out, so the limit is 1.032 s; the
  // tiny extra term absorbs rounding.
  EXPECT_LE(now() - t0, 1.0 + 2 * 0.016 + 1e-9);
  EXPECT_EQ(failed.code, 11);
  EXPECT_EQ(failed.ms, -1);
  // A reply arriving later is logged and reaches no callback.
  server->Push({.messageId = id, .type = 3, .commandId = 9});
  ASSERT_TRUE(Pump(
      [&] { return log.Contains(engine::LogType::Warning, "[ERR]Responsed. Can't find requestitem with"); }));
  // More frames run after the warning, so a callback wrongly queued for the late reply would still
  // be counted below.
  Run(100);
  EXPECT_EQ(ok.calls + failed.calls, 1);
}

// Uses the manager's default host, whose time-out is coarser than the one in the test above: it
// fires somewhere between 7 and 8 s. With 50 ms frames and two frames of slack the upper limit
// becomes 8.1 s.
TEST_F(OlderSession, SlowManagersTimeoutIsSevenToEightSeconds) {
  server->SetDefaultRule(Never());
  auto s = Connect();
  Outcome failed;
  s->Request(9, Bytes("?"), 0, nullptr, Failed(failed));
  const double t0 = now();
  ASSERT_TRUE(Pump([&] { return failed.calls > 0; }, 50));
  EXPECT_GE(now() - t0, 7.0);
  EXPECT_LE(now() - t0, 8.0 + 2 * 0.05 + 1e-9);
  EXPECT_EQ(failed.code, 11);
}

// Each failed send is followed by a reconnect, the last one included. The server therefore sees
// the first connection plus one for each of retryTimes + 1 sends: 2 retries give 4 accepts, 0
// retries give 2. Only then does the request fail, with code 12.
TEST_F(OlderSession, FailedSendsReconnectAndResendThenFailWithTwelve) {
  struct Case {
    int32_t retryTimes;
    size_t accepts;
  } cases[] = {{2, 4}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryTimes);
    // A fresh server per case starts the connection count at zero.
    server = std::make_unique<LoopbackGameServer>(LoopbackGameServer::Layout::Older);
    // The wrapper must be set before Connect. It also wraps the sockets made by reconnects, so no
    // resend can succeed.
    manager->ConnectionHost()->SetSocketWrapper([](std::shared_ptr<IAsyncSocket> inner) {
      auto f = std::make_shared<FaultySocket>(inner);
      f->failSendWith = ECONNRESET;
      return f;
    });
    auto s = Connect();
    Outcome ok, failed;
    s->Request(5, Bytes("again"), c.retryTimes, Ok(ok), Failed(failed));
    ASSERT_TRUE(Pump([&] { return failed.calls > 0; }));
    EXPECT_EQ(failed.code, 12);
    EXPECT_EQ(failed.ms, -1);
    EXPECT_TRUE(server->WaitForConnections(c.accepts, std::chrono::seconds(5)));
    EXPECT_EQ(server->connectionCount(), c.accepts);
    EXPECT_TRUE(s->Active());  // the last connection is the session's
    manager->ConnectionHost()->SetSocketWrapper(nullptr);
    // The session is closed and some frames run before the next case replaces the server.
    manager->TryDisConnect(s);
    Run(100);
  }
}

// Finds a local port on which nothing listens. Binding with port 0 lets the system pick a free
// one, getsockname reads it back, and closing the socket leaves connects to it refused.
uint16_t RefusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST_F(OlderSession, Connects) {
  {
    SCOPED_TRACE("TryConnect twice gives one session, a new one after its disconnect event");
    auto a = Connect();
    auto b = Connect();
    EXPECT_EQ(a, b);
    // -1 means that no event has come yet, as none of the expected codes is negative.
    int code = -1;
    a->RegisterDisconnectHandler([&](int32_t c) { code = c; });
    manager->TryDisConnect(a);
    ASSERT_TRUE(Pump([&] { return code != -1; }));
    EXPECT_EQ(code, 1);
    auto c = Connect();
    EXPECT_NE(c, a);
    manager->TryDisConnect(c);
    // The registry must be empty before the next block, or TryConnectAsync would hand back the
    // registered session at once.
    ASSERT_TRUE(Pump([&] { return manager->sessionCount() == 0; }));
  }
  {
    SCOPED_TRACE("TryConnectAsync: a new session on a later frame, then the registered one at once");
    std::shared_ptr<Session> got;
    manager->TryConnectAsync(
        "127.0.0.1", server->port(), [&](std::shared_ptr<Session> s, int64_t) { got = s; },
        [](int32_t) { ADD_FAILURE(); }, 0);
    // Even a local connect reports its success on a later frame, not inside the call.
    EXPECT_FALSE(got);
    ASSERT_TRUE(Pump([&] { return got != nullptr; }));
    EXPECT_TRUE(got->Active());
    EXPECT_GE(got->ConnectTime(), 0);
    std::shared_ptr<Session> again;
    manager->TryConnectAsync(
        "127.0.0.1", server->port(), [&](std::shared_ptr<Session> s, int64_t) { again = s; }, nullptr, 0);
    EXPECT_EQ(again, got);  // before it returned
    manager->TryDisConnect(got);
    ASSERT_TRUE(Pump([&] { return manager->sessionCount() == 0; }));
  }
  // The resolver is global state, so it is put back at the end of the test. An empty list stands
  // for a name that does not resolve.
  Assets::Transport::Utility::NetworkHelper::SetResolver(
      [](const std::string& host) -> std::vector<std::string> {
        if (host == "game.test") return {"127.0.0.1"};
        return {};
      });
  velqo::test::BacklogFullListener full;
  // Expected codes: 5 when the address or port cannot be used, 1 when the peer refuses, 2 when
  // overTime runs out first.
  struct Case {
    const char* name;
    std::string ip;
    int32_t port;
    int32_t overTime;
    int32_t code;
  } cases[] = {
      {"an address that does not resolve", "nowhere.test", 80, 0, 5},
      {"a port out of range", "127.0.0.1", 70000, 0, 5},
      {"a refused port", "127.0.0.1", RefusedPort(), 0, 1},
      {"the full listener with overTime 1500", "127.0.0.1", full.port(), 1500, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t code = -1;
    bool success = false;
    const auto start = std::chrono::steady_clock::now();
    manager->TryConnectAsync(
        c.ip, c.port, [&](std::shared_ptr<Session>, int64_t) { success = true; },
        [&](int32_t e) { code = e; }, c.overTime);
    EXPECT_EQ(code, -1);  // never on the caller's frame
    ASSERT_TRUE(Pump([&] { return code != -1 || success; }));
    EXPECT_FALSE(success);
    EXPECT_EQ(code, c.code);
    if (c.code == 2) {
      // Measured in real time; 1400 instead of 1500 leaves 100 ms for timer differences.
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    }
  }
  {
    SCOPED_TRACE("a name resolves through the resolver");
    std::shared_ptr<Session> s;
    EXPECT_TRUE(manager->TryConnect("game.test", server->port(), s));
    EXPECT_TRUE(s->Active());
    std::shared_ptr<Session> none;
    EXPECT_FALSE(manager->TryConnect("nowhere.test", 1, none));
    EXPECT_FALSE(manager->TryConnect("127.0.0.1", RefusedPort(), none));
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Can't connect to 127.0.0.1:"));
    // The blocking call throws for a port out of range, whereas the asynchronous one reported
    // 70000 through its callback with code 5.
    EXPECT_THROW(manager->TryConnect("127.0.0.1", 65536, none), std::out_of_range);
    EXPECT_THROW(manager->TryConnectAsync("127.0.0.1", 1, nullptr, nullptr, 0), std::invalid_argument);
  }
  Assets::Transport::Utility::NetworkHelper::SetResolver(nullptr);
}

// Builds a complete 24-byte frame. The length field holds 20 because it does not count its own 4
// bytes, and the type at offset 8 is 9. The decoder thus has a whole frame to read and refuses its
// content.
std::vector<uint8_t> BadFrame() {
  std::vector<uint8_t> f(24, 0);
  const int32_t L = 20, type = 9;
  std::memcpy(f.data(), &L, 4);
  std::memcpy(f.data() + 8, &type, 4);
  return f;
}

// Each way of ending a session must give its code exactly once, clear both handlers and take the
// session out of the manager.
TEST_F(OlderSession, DisconnectCodes) {
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<Session>&)> act;
    int32_t code;
  } cases[] = {
      {"a decode error", [this](auto&) { server->PushRaw(BadFrame()); }, 2},
      {"a peer close", [this](auto&) { server->CloseAll(); }, 3},
      {"TryDisConnect", [this](auto& s) { manager->TryDisConnect(s); }, 1},
      {"the silence limit",
       [this](auto& s) {
         // The limit is then 5 * 2 + 10 = 20 s. The clock jumps 21 s in one go, so no frame runs
         // in between that could send a ping and hear an answer.
         s->AutoPingTime = 5;
         rt().AdvanceClock(21000);  // frames stopped for longer than 5 * 2 + 10 s
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server = std::make_unique<LoopbackGameServer>(LoopbackGameServer::Layout::Older);
    auto s = Connect();
    std::vector<int32_t> codes;
    s->RegisterDisconnectHandler([&](int32_t code) { codes.push_back(code); });
    // Registered only so that its removal on disconnect can be checked.
    s->RegisterBroadcastHandler([](int32_t, std::vector<uint8_t>) {});
    c.act(s);
    ASSERT_TRUE(Pump([&] { return !codes.empty(); }));
    // Extra frames give a second disconnect event time to appear.
    Run(200);
    EXPECT_EQ(codes, std::vector<int32_t>{c.code});
    EXPECT_FALSE(s->OnBroadcastEvent);
    EXPECT_FALSE(s->OnDisconnectedEvent);
    EXPECT_EQ(manager->sessionCount(), 0u);
  }
}

TEST_F(OlderSession, HeartbeatPingsAfterAutoPingTime) {
  auto s = Connect();
  s->AutoPingTime = 5;
  Outcome ok;
  s->Request(3, Bytes("r"), 0, Ok(ok), nullptr);
  const double sentAt = s->lastSendPingTime();
  ASSERT_TRUE(Pump([&] { return ok.calls == 1; }));
  auto pings = [&] {
    size_t n = 0;
    for (auto& f : server->Requests()) n += f.type == 0;
    return n;
  };
  // Stops 0.1 s short of the due time, when no ping may have gone out yet.
  Run((sentAt + 4.9 - now()) * 1000, 50);
  EXPECT_EQ(pings(), 0u);
  Run(1200, 50);  // the next once-a-second pass after 5 s
  // Two requests are expected: the ordinary one and the ping.
  ASSERT_TRUE(server->WaitForRequests(2, std::chrono::seconds(5)));
  EXPECT_EQ(pings(), 1u);
  EXPECT_GE(s->lastSendPingTime(), sentAt + 5);
  // The 5 s interval, up to 1 s until the next pass, and 0.1 s for two frames of 50 ms make 6.1 s.
  EXPECT_LT(s->lastSendPingTime(), sentAt + 6.1);
}

TEST_F(OlderSession, UnansweredPingsKeepTheSession) {
  server->SetRule(0, Never());
  auto s = Connect();
  s->AutoPingTime = 5;
  int disconnects = 0;
  s->RegisterDisconnectHandler([&](int32_t) { ++disconnects; });
  Run(45000, 100);  // each ping fails with 11 after 8 s, which counts as heard
  EXPECT_EQ(disconnects, 0);
  EXPECT_TRUE(s->Active());
  size_t pings = 0;
  for (auto& f : server->Requests()) pings += f.type == 0;
  // With passes once a second, pings are at most about 6 s apart, so 45 s hold at least 7.
  EXPECT_GE(pings, 7u);
}

TEST_F(OlderSession, BroadcastHandlersAndDestroy) {
  auto s = Connect();
  std::vector<std::string> got;
  s->RegisterBroadcastHandler([&](int32_t, std::vector<uint8_t>) { got.push_back("first"); });
  // Registering replaces the earlier handler instead of adding to it, so "first" never appears.
  s->RegisterBroadcastHandler([&](int32_t cmd, std::vector<uint8_t> d) {
    got.push_back("second " + std::to_string(cmd) + " " + std::string(d.begin(), d.end()));
  });
  server->Push({.type = 7, .commandId = 30, .payload = Bytes("zipped push"), .gzip = true});
  ASSERT_TRUE(Pump([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<std::string>{"second 30 zipped push"});
  // A null handler clears the registration, and later pushes are dropped.
  s->RegisterBroadcastHandler(nullptr);
  server->Push({.type = 4, .commandId = 31, .payload = Bytes("dropped")});
  Run(200);
  EXPECT_EQ(got.size(), 1u);

  // Destroy: pending requests get no callback, the connection stays open.
  server->SetDefaultRule(Never());
  Outcome o;
  // Both callbacks share one Outcome, so zero calls proves that neither ran.
  const int32_t id = s->Request(4, Bytes("pending"), 0, Ok(o), Failed(o));
  // The request must have reached the server before Destroy, so that it is truly pending.
  ASSERT_TRUE(server->WaitForRequests(1, std::chrono::seconds(5)));
  manager->Destroy(s);
  EXPECT_EQ(manager->sessionCount(), 0u);
  server->Push({.messageId = id, .type = 3, .commandId = 4});
  // 9 s exceeds the default time-out of at most 8 s, so a request still being tracked would have
  // failed by now.
  Run(9000, 100);  // past the time-out too
  EXPECT_EQ(o.calls, 0);
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(server->closedCount(), 0u);
  manager->TryDisConnect(s);
}

// The two layers have separate singletons. Their scene objects carry the same name, so a lookup by
// name could not tell them apart; the test compares the pointers.
TEST_F(OlderSession, BothManagersCoexist) {
  auto* transport = Assets::Transport::SessionManager::INSTANCE();
  EXPECT_EQ(SessionManager::Instance(), manager);
  EXPECT_EQ(transport->sceneObject()->name(), "SessionManager");
  EXPECT_EQ(manager->sceneObject()->name(), "SessionManager");
  EXPECT_NE(transport->sceneObject(), manager->sceneObject());
  EXPECT_TRUE(Connect()->Active());
}

}  // namespace
