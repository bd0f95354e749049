// The WebSocket transport through the session manager against WebSocketTestServer, and the
// channel against an echo server we did not write (python3-websockets).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/platform/web_socket.h"
#include "net/session_manager.h"
#include "net/web_socket.h"
#include "support/engine_fixture.h"
#include "support/pump.h"
#include "support/test_ca.h"
#include "support/web_socket_test_server.h"

namespace {

using namespace Assets::Transport;
using namespace std::chrono_literals;
using velqo::test::Bytes;
using velqo::test::PumpUntil;
using velqo::test::TestCa;
using Server = velqo::test::WebSocketTestServer;
using Mode = Server::Mode;
using Rule = Server::Rule;

class WebSocketTest : public velqo::test::EngineTest {
 protected:
  WebSocketTest() {
    manager = SessionManager::INSTANCE();
    manager->SetDelayTime(1);
  }
  void TearDown() override {
    // The trust file is static, so a value set by the TLS test would otherwise carry over to the
    // tests after it.
    engine::WebSocket::SetTrustFile("");
    // The manager outlives a single test unless its object is destroyed, so sessions could leak
    // into the next one.
    if (SessionManager* m = SessionManager::INSTANCE()) engine::DestroyImmediate(m->sceneObject());
    EngineTest::TearDown();
  }
  // Connect results and disconnects all pass through here, which gives one ordered list and one
  // thread check that stays false after the first miss.
  void Note(std::string e) {
    events.push_back(std::move(e));
    onMain = onMain && rt().isMainThread();
  }
  std::shared_ptr<Session> Connect(const std::string& url, int32_t timeout = 0) {
    auto s = manager->ConnectAsync(
        int32_t(SessionManager::TransportType::WebSocket), url,
        [this](const std::shared_ptr<Session>&, int64_t ms) { Note("connected " + std::to_string(ms)); },
        [this](int32_t code) { Note("failed " + std::to_string(code)); }, timeout);
    // No frame runs between ConnectAsync and this binding, so the callback is in place before the
    // test pumps anything.
    s->BindDisconnectedCallback([this](int32_t code) { Note("disconnected " + std::to_string(code)); });
    return s;
  }
  std::shared_ptr<Session> Connected(const std::string& url) {
    auto s = Connect(url);
    EXPECT_TRUE(PumpUntil(
        rt(), [&] { return !events.empty(); }, 5));
    EXPECT_EQ(events, std::vector<std::string>{"connected 0"});
    // Leaves the list empty, so the caller sees only what happens after the connect.
    events.clear();
    return s;
  }
  // Runs frames a little longer, so a stray late callback would show.
  void Settle(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      // Stepping alone takes hardly any time. The short sleep lets the server and network threads
      // work between frames.
      std::this_thread::sleep_for(2ms);
      Step();
    }
  }
  // Makes a request look synchronous by running frames until one of the two callbacks has come. An
  // error comes back as text such as "error 11", so a failed comparison shows the code.
  std::string Ask(Session& s, int32_t command, std::vector<uint8_t> payload) {
    std::string reply;
    bool done = false;
    s.Request(
        command, std::move(payload),
        [&](int32_t, const std::vector<uint8_t>& d, int64_t) {
          reply.assign(d.begin(), d.end());
          done = true;
        },
        [&](int32_t, int32_t code, int64_t) {
          reply = "error " + std::to_string(code);
          done = true;
        });
    EXPECT_TRUE(PumpUntil(
        rt(), [&] { return done; }, 5));
    return reply;
  }

  SessionManager* manager = nullptr;
  std::vector<std::string> events;
  bool onMain = true;
};

// The examples of the channel's contract, one server mode each.
TEST_F(WebSocketTest, ConnectOutcomesAndDisconnectCodes) {
  struct Case {
    const char* name;
    Server::Options options;
    int32_t timeout;
    // Sends a request in the same frame as the connect, before the channel can be open.
    bool requestAtOnce;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"served", {}, 0, false, {"connected 0"}},
      // The handshake never finishes, so the request surely comes before any open.
      {"request before the open", {Mode::NeverFinish}, 0, true, {"disconnected 10"}},
      {"server closes with 1000", {Mode::CloseAfterOpen, 1000}, 0, false, {"connected 0", "disconnected 5"}},
      {"server closes with 4001", {Mode::CloseAfterOpen, 4001}, 0, false, {"connected 0", "disconnected 5"}},
      {"upgrade refused", {Mode::Refuse}, 0, false, {"failed 2"}},
      {"wrong accept key", {Mode::WrongAcceptKey}, 0, false, {"failed 2"}},
      {"handshake never finished", {Mode::NeverFinish}, 300, false, {"failed 2"}},
      {"abort after open", {Mode::AbortAfterOpen}, 0, false, {"connected 0", "disconnected 4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    Server server(c.options);
    const auto started = std::chrono::steady_clock::now();
    auto s = Connect(server.url(), c.timeout);
    // Sending before the open ends the attempt with a disconnect of code 10, and no "failed" event
    // comes beside it.
    if (c.requestAtOnce) s->Request(5, Bytes("too early"), nullptr, nullptr);
    // Waits for at least the expected number of events. The exact comparison after Settle then
    // also catches one too many.
    ASSERT_TRUE(PumpUntil(
        rt(), [&] { return events.size() >= c.expected.size(); }, 5));
    Settle();
    EXPECT_EQ(events, c.expected);
    if (c.timeout > 0) {
      // Only the lower bound is checked, so a slow machine cannot fail this while a timeout that
      // fires early does.
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(c.timeout));
    }
    EXPECT_EQ(manager->waitingCount(), 0u);
    // Any last event other than the connect means the session has ended, and the manager must have
    // let go of it.
    if (c.expected.back() != "connected 0") {
      EXPECT_EQ(manager->Get(s->Id()), nullptr);
    }
    manager->Remove(s->Id(), 0);  // before its server goes
  }
  EXPECT_TRUE(onMain);
}

TEST_F(WebSocketTest, TheUpgradeRequestIsARealOne) {
  Server server;
  auto s = Connected(server.url());
  const auto upgrades = server.Upgrades();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_TRUE(upgrades[0].valid);
  EXPECT_EQ(upgrades[0].target, "/game");
  EXPECT_EQ(upgrades[0].version, "13");
  // The key is 16 bytes in base64, which is 24 characters with padding.
  EXPECT_EQ(upgrades[0].key.size(), 24u);
  EXPECT_EQ(s->Channel()->TypeName(), std::string("WChannel"));
  EXPECT_EQ(s->ConnectTime(), 0);
}

TEST_F(WebSocketTest, BadAddressesRaiseToTheCaller) {
  // Each address breaks one rule: no scheme, another scheme, a single slash, a missing host, ports
  // 0, 65536 and 8x, a space, user info, and an unclosed bracket.
  for (const char* url :
       {"127.0.0.1:80", "http://127.0.0.1/x", "ws:/127.0.0.1", "ws://", "ws://:80/", "ws://127.0.0.1:0/",
        "ws://127.0.0.1:65536/", "ws://127.0.0.1:8x/", "ws://a b/", "ws://user@127.0.0.1/", "ws://[::1/"}) {
    SCOPED_TRACE(url);
    // The exception comes out of the call itself, and no session may stay behind, as the count
    // after the loop shows.
    EXPECT_THROW(Connect(url), std::invalid_argument);
    EXPECT_THROW(manager->CreateWebSocket(url), std::invalid_argument);
  }
  EXPECT_EQ(manager->sessionCount(), 0u);
  auto service = manager->Service(SessionManager::TransportType::WebSocket);
  // A WebSocket address needs a scheme and a path, so the overload taking a bare end point is
  // refused.
  EXPECT_THROW(service->ConnectChannel(IPEndPoint{"127.0.0.1", 80}), std::logic_error);
  // Created but never started: nothing connects it.
  Server server;
  auto s = manager->CreateWebSocket(server.url());
  // Gives a wrongly started connect time to reach the server before its upgrades are counted.
  Settle();
  EXPECT_FALSE(s->Channel()->Connected());
  EXPECT_EQ(server.Upgrades().size(), 0u);
}

TEST_F(WebSocketTest, FramesBothWays) {
  Server server;
  // The fixed seed makes the bytes the same in each run. Random bytes hardly compress, so the
  // reply stays large on the wire even with gzip.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(200 * 1024);
  for (auto& b : noise) b = uint8_t(rng());
  server.SetRule(30, Rule{.gzip = true, .payload = noise});
  server.SetRule(31, Rule{.raw = Bytes("not a frame at all")});
  auto s = Connected(server.url());
  std::vector<std::string> pushes;
  s->BindBroadcastCallback([&](int32_t cmd, const std::vector<uint8_t>& d) {
    pushes.push_back(std::to_string(cmd) + " " + std::string(d.begin(), d.end()));
  });
  // No rule is set for command 12, and the server then answers with the request's own payload.
  EXPECT_EQ(Ask(*s, 12, Bytes("question")), "question");
  const std::string big = Ask(*s, 30, Bytes("zip"));
  EXPECT_EQ(big, std::string(noise.begin(), noise.end()));
  ASSERT_TRUE(server.WaitForRequests(2, 5s));
  EXPECT_EQ(server.Requests()[0].commandId, 12);
  // Types 4 and 7 must both arrive as broadcasts, here with commands 44 and 47.
  for (int32_t type : {4, 7}) server.Push({.type = type, .commandId = 40 + type, .payload = Bytes("all")});
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return pushes.size() == 2; }, 5));
  EXPECT_EQ(pushes, (std::vector<std::string>{"44 all", "47 all"}));
  // A message that does not decode is logged; the session stays.
  s->Request(31, Bytes("x"), nullptr, nullptr);
  server.PushText("a text message");
  // Asked after the undecodable reply and the text message, so an answer shows that neither of
  // them ended the session.
  EXPECT_EQ(Ask(*s, 12, Bytes("still here")), "still here");
  EXPECT_EQ(manager->Get(s->Id()), s);
  EXPECT_TRUE(events.empty());
}

TEST_F(WebSocketTest, FragmentedRepliesAndTextMessages) {
  std::vector<std::string> warnings;
  // The listener writes into a local vector, so it has to be removed before this test returns.
  const int id = engine::Console::AddListener([&](const engine::LogEvent& e) {
    if (e.type == engine::LogType::Warning && e.message.find("text message") != std::string::npos)
      warnings.push_back(e.message);
  });
  // With 100 bytes to a fragment the 5000-byte answer takes at least 50 of them, and it must
  // arrive as one message.
  Server server({.mode = Mode::TextAfterOpen, .fragmentBytes = 100});
  auto s = Connected(server.url());
  const std::string payload(5000, 'f');
  EXPECT_EQ(Ask(*s, 12, Bytes(payload)), payload);
  Settle();
  engine::Console::RemoveListener(id);
  EXPECT_EQ(warnings, std::vector<std::string>{"WebSocket: a text message of 5 bytes was dropped"});
  EXPECT_TRUE(events.empty());
}

TEST_F(WebSocketTest, AnOversizedMessageClosesWith1009) {
  Server server;
  // One byte over the limit, the smallest message that has to be refused.
  std::vector<uint8_t> huge(engine::WebSocket::kMaxMessageBytes + 1, 'h');
  auto s = Connected(server.url());
  server.PushRaw(huge);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !events.empty(); }, 5));
  EXPECT_EQ(events, std::vector<std::string>{"disconnected 4"});
  ASSERT_TRUE(server.WaitForClosed(1, 5s));
  // The two ends see different things: the session reports 4, while the server receives 1009, the
  // protocol's code for a message that is too big.
  EXPECT_EQ(server.CloseCodes(), std::vector<int>{1009});
}

TEST_F(WebSocketTest, SecureConnectionsVerifyTheServer) {
  TestCa ca, other("another CA");
  Server server({.tls = &ca});
  ASSERT_EQ(server.url().rfind("wss://", 0), 0u);
  // The server's certificate comes from the first authority while only the other is trusted, so
  // the connect must fail.
  engine::WebSocket::SetTrustFile(other.caFile());
  Connect(server.url());
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !events.empty(); }, 5));
  Settle();
  EXPECT_EQ(events, std::vector<std::string>{"failed 2"});
  events.clear();
  // Trusting the right authority is the only change, so the success that follows shows that the
  // failure above came from the trust check.
  engine::WebSocket::SetTrustFile(ca.caFile());
  auto s = Connected(server.url());
  EXPECT_EQ(Ask(*s, 12, Bytes("secret")), "secret");
  // The name must match too: the certificate names the address 127.0.0.1, not localhost.
  events.clear();
  // Same server, port and trusted authority as the working connect, so only the host name can make
  // this one fail.
  const std::string byOtherName = "wss://localhost:" + std::to_string(server.port()) + "/game";
  Connect(byOtherName);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return !events.empty(); }, 5));
  EXPECT_EQ(events, std::vector<std::string>{"failed 2"});
}

// The channel against python3-websockets: handshake and framing proven against a server we did
// not write.
class PythonEcho {
 public:
  PythonEcho() {
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("velqo-ws-echo-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before the fork. The script lets the system choose a port and writes it to a second file
    // that it then renames, so a reader never finds half a number.
    std::ofstream(dir_ / "echo.py") << R"(import asyncio, sys, websockets
async def serve(ws, path=None):
    async for m in ws:
        if m == b"text":
            await ws.send("some text")
        elif m == b"fragments":
            await ws.send([b"frag", b"ment", b"ed"])
        elif m == b"close":
            await ws.close(4002, "bye")
            return
        else:
            await ws.send(m)
async def main():
    async with websockets.serve(serve, "127.0.0.1", 0, max_size=2**21) as server:
        with open(sys.argv[1] + ".tmp", "w") as f:
            f.write(str(server.sockets[0].getsockname()[1]))
        import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
        await asyncio.Future()
asyncio.run(main())
)";
    portFile_ = dir_ / "port";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/bin/python3", "python3", (dir_ / "echo.py").c_str(), portFile_.c_str(), nullptr);
      // Reached only when execl fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test process.
      _exit(127);
    }
  }
  ~PythonEcho() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process it is allowed to
    // reach.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waits for the script to end, so no zombie is left and the directory is not removed under a
      // running process.
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  // 0 when the server did not come up.
  uint16_t WaitForPort() {
    // 500 tries of 10 ms give the interpreter about five seconds to come up.
    for (int i = 0; i < 500; ++i) {
      // The file does not exist until the rename, so failing to open it just means trying again.
      if (std::ifstream f(portFile_); f) {
        int port = 0;
        if (f >> port) return uint16_t(port);
      }
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }

 private:
  std::filesystem::path dir_, portFile_;
  pid_t pid_ = -1;
};

TEST_F(WebSocketTest, TalksToAnIndependentEchoServer) {
  PythonEcho echo;
  const uint16_t port = echo.WaitForPort();
  ASSERT_NE(port, 0) << "python3 -m websockets did not start";
  auto service = WebSocket::WService::Create();
  // The service's callbacks run off the test thread, so seen is touched only under this lock.
  std::mutex mutex;
  std::vector<std::string> seen;
  auto note = [&](std::string e) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(e));
  };
  auto count = [&] {
    std::lock_guard lock(mutex);
    return seen.size();
  };
  service->BindConnectedCallback([&](AChannel&, bool ok) { note(ok ? "open" : "failed"); });
  service->BindReadCallback([&](AChannel&, std::span<const uint8_t> b) {
    // Long messages are noted by size, which keeps a failure readable: the 65536-byte echo becomes
    // "bytes 65536".
    note(b.size() > 64 ? "bytes " + std::to_string(b.size()) : std::string(b.begin(), b.end()));
  });
  service->BindErrorCallback([&](AChannel&, int32_t code) { note("error " + std::to_string(code)); });
  auto channel = service->ConnectChannel("ws://127.0.0.1:" + std::to_string(port) + "/");
  channel->Start();
  auto waitFor = [&](size_t n) {
    // count takes the lock for a moment only, so the callbacks can add entries while this loop
    // sleeps.
    for (int i = 0; i < 500 && count() < n; ++i) std::this_thread::sleep_for(10ms);
    return count() >= n;
  };
  // Nothing is sent until the channel is open, since an earlier send would end the connect.
  ASSERT_TRUE(waitFor(1));
  channel->Send(Bytes("binary"));
  channel->Send(std::vector<uint8_t>(64 * 1024, 'k'));
  channel->Send(Bytes("text"));  // answered with a text message, dropped
  channel->Send(Bytes("fragments"));
  channel->Send(Bytes("close"));
  // Six messages or events could be expected, but the text answer is dropped. That leaves the
  // open, three binary messages and the close.
  ASSERT_TRUE(waitFor(5));
  std::lock_guard lock(mutex);
  // The three fragments arrive joined as one message, and the server's close with 4002 is reported
  // as 5, like the closes in the table of outcomes.
  EXPECT_EQ(seen, (std::vector<std::string>{"open", "binary", "bytes 65536", "fragmented", "error 5"}));
}

}  // namespace
