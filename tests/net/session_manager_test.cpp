// The session manager end to end against the loopback game server; the test thread runs frames.
#include <gtest/gtest.h>

#include <thread>

#include "account/game_reporter.h"
#include "core/game_local_db.h"
#include "engine/base/scene_object.h"
#include "engine/platform/wall_clock.h"
#include "net/main_thread_context.h"
#include "net/session_manager.h"
#include "net/tcp.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/loopback_game_server.h"
#include "support/pump.h"

namespace {

using namespace Assets::Transport;
using namespace std::chrono_literals;
using velqo::test::BacklogFullListener;
using velqo::test::Bytes;
using velqo::test::LoopbackGameServer;
using velqo::test::PumpUntil;
using Rule = LoopbackGameServer::Rule;

// Drives the session manager with its real loop and real sockets. The loop does the network work
// in the background and hands the results to the main thread, where they run only when the test
// steps a frame. The fixture turns each callback into a line in events, so a test can compare the
// exact sequence, and also notes whether each ran on the main thread. Tests wait with PumpUntil
// for something to happen, then use Settle to show that nothing more follows.
class SessionManagerTest : public velqo::test::EngineTest {
 protected:
  SessionManagerTest() {
    manager = SessionManager::INSTANCE();
    manager->SetDelayTime(1);
  }
  // Destroys the manager while the server and the event list still exist, as its callbacks write
  // to this fixture. INSTANCE may return null here.
  void TearDown() override {
    if (SessionManager* m = SessionManager::INSTANCE()) engine::DestroyImmediate(m->sceneObject());
    EngineTest::TearDown();
  }
  // Records a callback, checking it runs on the main thread.
  void Note(std::string e) {
    events.push_back(std::move(e));
    // Once false it stays false, so a single check at the end covers every callback.
    onMain = onMain && rt().isMainThread();
  }
  // A negative time changes the text, so the ordinary comparison of events also catches it.
  SessionManager::OnConnectSuccess Ok() {
    return [this](const std::shared_ptr<Session>& s, int64_t ms) {
      Note("connected " + std::to_string(s->Id()) + (ms >= 0 ? "" : " bad time"));
    };
  }
  SessionManager::OnConnectFailed Fail() {
    return [this](int32_t code) { Note("failed " + std::to_string(code)); };
  }
  // Binding after ConnectAsync misses nothing: callbacks run in frames, and no frame runs before
  // this function returns.
  std::shared_ptr<Session> Connect(const std::string& address, int32_t type = 0, int32_t timeout = 0) {
    auto s = manager->ConnectAsync(type, address, Ok(), Fail(), timeout);
    s->BindDisconnectedCallback([this](int32_t code) { Note("disconnected " + std::to_string(code)); });
    return s;
  }
  // Waits for the first new event of any kind; a failed connect also ends the wait and then shows
  // up in events.
  std::shared_ptr<Session> Connected() {
    auto s = Connect(server.address());
    size_t before = events.size();
    EXPECT_TRUE(PumpUntil(
        rt(), [&] { return events.size() > before; }, 5));
    return s;
  }
  // The sleep gives the background loop real time to work, and the step delivers what it queued.
  void Settle(int frames = 5) {
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_for(2ms);
      Step();
    }
  }

  LoopbackGameServer server;
  SessionManager* manager = nullptr;
  std::vector<std::string> events;
  bool onMain = true;
};

TEST_F(SessionManagerTest, ConnectReturnsAtOnceAndAnEarlyRequestIsAnswered) {
  auto s = Connect(server.address());
  EXPECT_GT(s->Id(), 1000u);
  EXPECT_EQ(manager->Get(s->Id()), s);
  std::string reply;
  // Sent before the connection is up: the session has to hold the request until the connect
  // completes.
  s->Request(
      12, Bytes("ping me"),
      [&](int32_t, const std::vector<uint8_t>& d, int64_t) {
        reply.assign(d.begin(), d.end());
        onMain = onMain && rt().isMainThread();
      },
      nullptr);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !reply.empty(); }, 5));
  EXPECT_EQ(reply, "ping me");
  // Exactly one event: the early request causes neither a second connect nor a failure.
  EXPECT_EQ(events, std::vector<std::string>{"connected " + std::to_string(s->Id())});
  EXPECT_TRUE(onMain);
  EXPECT_EQ(manager->waitingCount(), 0u) << "a task leaves the waiting map with its result";
}

// With no pause the loop sleeps until a connect or a frame to send wakes it: requests made while
// it sleeps still go out, in order, and an idle loop does not spin.
TEST_F(SessionManagerTest, WithoutPauseWorkWakesTheLoop) {
  manager->SetDelayTime(0);
  auto s = Connected();
  std::vector<std::string> replies;
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(5ms);  // the loop is idle and asleep
    for (const char* text : {"a", "b", "c"})
      s->Request(
          12, Bytes(text),
          [&](int32_t, const std::vector<uint8_t>& d, int64_t) { replies.emplace_back(d.begin(), d.end()); },
          nullptr);
  }
  // Three rounds of three requests, so nine replies; fewer would mean that a request did not wake
  // the loop.
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return replies.size() == 9; }, 5));
  EXPECT_EQ(replies, (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "a", "b", "c"}));
  const uint64_t ticks = manager->tickCount();
  std::this_thread::sleep_for(50ms);
  // Allows up to ten ticks per millisecond over the 50 ms.
  EXPECT_LT(manager->tickCount() - ticks, 500u) << "an idle loop without a pause must not spin";
}

TEST_F(SessionManagerTest, FailedConnectsGiveOneFailureWithTwo) {
  Connect("127.0.0.1:" + std::to_string(velqo::test::HttpServer::UnusedPort()));
  BacklogFullListener full;
  // A listener with a full backlog leaves the connect pending, so the 300 ms time-out has to end
  // it. The refused port above fails by itself, yet both report 2.
  Connect(full.address(), 0, 300);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return events.size() >= 2; }, 5));
  // Twenty more frames would reveal a second failure for the same connect.
  Settle(20);
  EXPECT_EQ(events, (std::vector<std::string>{"failed 2", "failed 2"}));
  EXPECT_EQ(manager->waitingCount(), 0u);
  EXPECT_TRUE(onMain);

  events.clear();
  // Transport types outside the known range still connect to this server instead of being refused.
  for (int32_t type : {7, -1}) Connect(server.address(), type);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return events.size() >= 2; }, 5));
  for (auto& e : events) EXPECT_EQ(e.rfind("connected", 0), 0u) << e;
  // Type 2 is WebSocket: a host and port is no WebSocket URL.
  EXPECT_THROW(Connect(server.address(), 2), std::invalid_argument);
}

// Shows which code each ending reports: 0 removes without a callback, 1 is passed through, a peer
// close gives 5, a reset gives 104, which is ECONNRESET on Linux, and an expired request gives 11
// and ends the whole session.
TEST_F(SessionManagerTest, RemovalTable) {
  struct Case {
    const char* name;
    std::function<void(SessionManager&, Session&, LoopbackGameServer&)> act;
    const char* want;  // "" for no disconnected callback
  };
  server.SetRule(77, Rule{.when = Rule::When::Never});
  std::vector<Case> cases = {
      {"remove 0", [](SessionManager& m, Session& s, LoopbackGameServer&) { m.Remove(s.Id(), 0); }, ""},
      {"remove 1 twice",
       [](SessionManager& m, Session& s, LoopbackGameServer&) {
         m.Remove(s.Id(), 1);
         // The second removal of the same id must not produce a second callback.
         m.Remove(s.Id(), 1);
       },
       "disconnected 1"},
      {"peer close", [](SessionManager&, Session&, LoopbackGameServer& srv) { srv.CloseAll(); },
       "disconnected 5"},
      {"reset", [](SessionManager&, Session&, LoopbackGameServer& srv) { srv.ResetAll(); },
       "disconnected 104"},
      {"request time-out",
       [](SessionManager&, Session& s, LoopbackGameServer&) {
         // Command 77 is never answered, so the 50 ms limit expires. With both callbacks null, the
         // session's own callback is the only signal.
         s.RequestWithTimeOut(77, Bytes("x"), nullptr, nullptr, 50);
       },
       "disconnected 11"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, so CloseAll and ResetAll affect only the session under test.
    LoopbackGameServer srv;
    srv.SetRule(77, Rule{.when = Rule::When::Never});
    events.clear();
    auto s = Connect(srv.address());
    ASSERT_TRUE(PumpUntil(
        rt(), [&] { return !events.empty(); }, 5));
    // The client can see its connect succeed before the server has accepted it; closing before
    // that would find no connection to close.
    ASSERT_TRUE(srv.WaitForConnections(1, 5s));
    events.clear();
    c.act(*manager, *s, srv);
    if (*c.want) {
      ASSERT_TRUE(PumpUntil(
          rt(), [&] { return !events.empty(); }, 5));
    }
    // The callback may come before the manager lets go of the session, so the removal is awaited
    // separately.
    ASSERT_TRUE(PumpUntil(
        rt(), [&] { return !manager->Get(s->Id()); }, 5))
        << "dropped by the next tick";
    Settle();
    EXPECT_EQ(events, *c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{});
    EXPECT_TRUE(s->Disposed());
  }
  EXPECT_TRUE(onMain);
}

TEST_F(SessionManagerTest, InactiveSessionsAreDroppedWithFive) {
  engine::WallClock::Get().Set(engine::WallClock::Utc(std::chrono::milliseconds(1'800'000'000'000)));
  server.SetRule(0, Rule{.errorCode = 3});  // every Pong fails
  LoopbackGameServer quiet;
  quiet.SetRule(0, Rule{.when = Rule::When::Never});
  auto pinged = Connected();
  // An interval of 0 makes a ping due on each tick, so the failing replies come quickly.
  pinged->AutoPingTime = 0;
  auto silent = Connect(quiet.address());
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return events.size() == 2; }, 5));
  events.clear();
  rt().AdvanceClock(60'000);  // the first heartbeat is due; at 0 every tick sends one after it
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !manager->Get(pinged->Id()); }, 5));
  // Pings without any answer do not end the session at this point, although 60 s have passed;
  // failed ones ended the other.
  EXPECT_TRUE(manager->Get(silent->Id()));
  // Lowered only after the first jump, so that this session outlives it. The 31 s that follow then
  // exceed the limit of 30.
  silent->MaxResponseTime = 30;
  rt().AdvanceClock(31'000);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !manager->Get(silent->Id()); }, 5));
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"disconnected 5", "disconnected 5"}));
}

TEST_F(SessionManagerTest, RepliesBroadcastsAndBadFrames) {
  auto s = Connected();
  std::vector<std::string> got;
  auto ok = [&](int32_t, const std::vector<uint8_t>& d, int64_t) {
    got.push_back("ok " + std::string(d.begin(), d.end()));
  };
  // Keeps the code in the text, so the final comparison shows which requests failed and why.
  auto err = [&](int32_t, int32_t code, int64_t) { got.push_back("err " + std::to_string(code)); };
  s->BindBroadcastCallback([&](int32_t cmd, const std::vector<uint8_t>& d) {
    got.push_back("push " + std::to_string(cmd) + " " + std::string(d.begin(), d.end()));
  });
  server.SetRule(1, Rule{.errorCode = 9});
  // A negative code counts as success in this layer: the request is expected to give "ok b", while
  // the code 9 above gives "err 9".
  server.SetRule(2, Rule{.errorCode = -3});
  server.SetRule(3, Rule{.gzip = true, .payload = std::vector<uint8_t>(3000, 'z')});
  // One request at a time, each awaited before the next, keeps the order of got fixed.
  s->Request(1, Bytes("a"), ok, err);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return got.size() == 1; }, 5));
  s->Request(2, Bytes("b"), ok, err);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return got.size() == 2; }, 5));
  s->Request(3, Bytes("c"), ok, err);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return got.size() == 3; }, 5));
  velqo::test::ReplySpec push;
  push.type = 7;
  push.commandId = 66;
  push.payload = Bytes("zipped news");
  push.gzip = true;
  server.Push(push);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return got.size() == 4; }, 5));
  // A frame the codec refuses is logged; the session stays up.
  server.PushRaw({19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The raw frame above is 4 + 19 = 23 bytes, one short of the 24-byte header. This one is well
  // formed but has an unknown type, so the two are refused for different reasons.
  push.type = 9;
  push.gzip = false;
  server.Push(push);
  // Frames on one connection arrive in order, so this reply proves that both bad frames have been
  // read and the session still works.
  s->Request(4, Bytes("still"), ok, err);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return got.size() == 5; }, 5));
  EXPECT_EQ(got, (std::vector<std::string>{"err 9", "ok b", "ok " + std::string(3000, 'z'),
                                           "push 66 zipped news", "ok still"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Bad protocol") ||
              log.Contains(engine::LogType::Error, "Bad protocol"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Bad message type: 9") ||
              log.Contains(engine::LogType::Error, "Bad message type: 9"));
  EXPECT_FALSE(s->Disposed());
}

// A service whose tick throws once.
class ThrowingService : public AService {
 public:
  static std::shared_ptr<ThrowingService> Create() {
    return std::shared_ptr<ThrowingService>(new ThrowingService);
  }
  // No channel is ever needed from this service; the loop only has to tick it.
  std::shared_ptr<AChannel> ConnectChannel(const IPEndPoint&) override { return nullptr; }
  std::shared_ptr<AChannel> ConnectChannel(const std::string&) override { return nullptr; }
  std::shared_ptr<AChannel> GetChannel(uint32_t) override { return nullptr; }
  void Remove(uint32_t) override {}
  void Update() override {
    // exchange returns the old value, so the first tick throws and later ones do nothing.
    if (!thrown.exchange(true)) throw std::runtime_error("tick went wrong");
  }
  std::atomic<bool> thrown{false};
};

TEST_F(SessionManagerTest, LoopExceptionIsReportedOnceAndTicksGoOn) {
  velqo::test::HttpServer http;
  http.Route("POST", "/report", velqo::test::HttpServer::Response::Text("ok"));
  // The report address is global, so the test clears it again at the end.
  GameReporter::HttpReportUrl = http.url("/report");
  GameLocalDB::INSTANCE()->SetValue("DeviceID", "device-42");
  auto session = Connected();
  // Placed in the Kcp slot so that the TCP session connected above keeps its own service.
  manager->ReplaceService(SessionManager::TransportType::Kcp, ThrowingService::Create());
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return http.RequestCount("/report") == 1; }, 10));
  std::string reply;
  // A reply to a request made after the exception shows that the loop still serves the other
  // transport.
  session->Request(
      5, Bytes("after"),
      [&](int32_t, const std::vector<uint8_t>& d, int64_t) { reply.assign(d.begin(), d.end()); }, nullptr);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !reply.empty(); }, 5));
  auto body = http.requests().at(0).body;
  // The body is form-encoded: %5b and %5d are brackets and each plus is a space, which gives
  // "[tick went wrong]".
  EXPECT_NE(body.find("stack=%5btick+went+wrong%5d"), std::string::npos) << body;
  EXPECT_NE(body.find("device=device-42"), std::string::npos) << body;
  EXPECT_EQ(http.RequestCount("/report"), 1u);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Session Manager Loop Exception tick went wrong"));
  GameReporter::HttpReportUrl.clear();
}

TEST_F(SessionManagerTest, QuitDisposesEverythingAndANewManagerWorks) {
  EXPECT_EQ(manager->ConnectTimeout(), 0);
  manager->SetConnectTimeout(1234);
  EXPECT_EQ(manager->ConnectTimeout(), 1234);
  // The time-out set on the manager must also reach its transport service, since that is what
  // opens the connections.
  EXPECT_EQ(manager->Service(SessionManager::TransportType::Tcp)->ConnectTimeout.load(), 1234);
  auto a = Connected();
  auto b = Connected();
  // Both connections must be accepted before quitting, or the count of closed ones could fall
  // short.
  ASSERT_TRUE(server.WaitForConnections(2, 5s));
  events.clear();
  rt().Quit();
  ASSERT_TRUE(server.WaitForClosed(2, 5s));
  // Read only after the server has seen both closes; an unchanged count after more frames shows
  // that the loop has stopped.
  const uint64_t ticks = manager->tickCount();
  Settle();
  EXPECT_EQ(manager->tickCount(), ticks);
  EXPECT_TRUE(a->Disposed() && b->Disposed());
  // Quitting disposes sessions without telling their owners, unlike a removal with a code.
  EXPECT_TRUE(events.empty());

  engine::DestroyImmediate(manager->sceneObject());
  // The old pointer is invalid once its scene object is destroyed, so it is fetched again. The
  // delay belongs to the manager and has to be set anew.
  manager = SessionManager::INSTANCE();
  manager->SetDelayTime(1);
  auto c = Connected();
  EXPECT_EQ(events, std::vector<std::string>{"connected " + std::to_string(c->Id())});
}

TEST_F(SessionManagerTest, ARemovedSessionIsReleasedWithItsCallbacks) {
  std::weak_ptr<Session> watch;
  {
    auto s = Connected();
    watch = s;
    // The usual script form: the callback captures its own session.
    s->BindDisconnectedCallback([this, s](int32_t code) {
      Note("disconnected " + std::to_string(code) + " " + std::to_string(s->Id()));
    });
    manager->Remove(s->Id(), 1);
  }
  // Two events: the connect, then the disconnect, which still reads the id from the captured
  // session.
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return events.size() == 2; }, 5));
  Settle();
  // The local pointer left its scope above, so a live session here would mean that the manager or
  // the callback still holds it.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
