// The platform's WebSocket client against the WebSocket test server: URLs, events and bounds.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/platform/web_socket.h"
#include "support/engine_fixture.h"
#include "support/frame_peer.h"
#include "support/web_socket_test_server.h"

namespace {

using engine::WebSocket;
using namespace std::chrono_literals;
using Server = velqo::test::WebSocketTestServer;

TEST(WebSocketUrl, ParsesWsAndWss) {
  struct Case {
    std::string url;
    bool secure;
    std::string host;
    uint16_t port;
    std::string target;
  };
  for (const Case& c : std::vector<Case>{
           {"ws://127.0.0.1:9000/game", false, "127.0.0.1", 9000, "/game"},
           {"WSS://example.org", true, "example.org", 443, "/"},
           {"ws://h?x=1#frag", false, "h", 80, "/?x=1"},
           {"wss://[::1]:8443/a/b?c", true, "::1", 8443, "/a/b?c"},
           {"ws://h:65535", false, "h", 65535, "/"},
       }) {
    SCOPED_TRACE(c.url);
    const auto u = WebSocket::ParseUrl(c.url);
    EXPECT_EQ(u.secure, c.secure);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.target, c.target);
  }
}

// Socket events arrive on another thread, so the handlers set by Record append to a list under the
// mutex, and the test body blocks on the condition variable instead of pumping frames.
class WebSocketClient : public velqo::test::EngineTest {
 protected:
  void Record(WebSocket& ws) {
    ws.SetOnOpen([this] { Note("open"); });
    ws.SetOnMessage([this](std::vector<uint8_t> m) { Note("message " + std::to_string(m.size())); });
    ws.SetOnClosed(
        [this](int code, std::string reason) { Note("closed " + std::to_string(code) + " " + reason); });
    ws.SetOnError([this](std::string) { Note("error"); });
  }
  void Note(std::string e) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
      // Latches: a single event on the main thread keeps it true.
      onMain = onMain || rt().isMainThread();
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once.
    changed.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock lock(mutex);
    // The predicate looks at the total count, so events that came before the wait count too; false
    // means five seconds passed without reaching n.
    return changed.wait_for(lock, 5s, [&] { return events.size() >= n; });
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool onMain = false;
};

TEST_F(WebSocketClient, EventsOnTheIoThread) {
  Server server({.mode = Server::Mode::CloseAfterOpen, .closeCode = 4001});
  auto ws = WebSocket::Create(server.url());
  Record(*ws);
  EXPECT_FALSE(ws->IsOpen());
  ws->Send({1, 2, 3});  // not open: dropped
  ws->Open(2000);
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(Events(), (std::vector<std::string>{"open", "closed 4001 closed by the server"}));
  EXPECT_FALSE(ws->IsOpen());
  EXPECT_FALSE(onMain) << "events are raised on the client's IO thread";
}

TEST_F(WebSocketClient, MessagesUpToTheBoundAndNothingAfterClose) {
  Server server;
  auto ws = WebSocket::Create(server.url());
  Record(*ws);
  ws->Open(2000);
  ASSERT_TRUE(WaitFor(1));
  ASSERT_TRUE(ws->IsOpen());
  // A message of exactly the maximum size must still arrive whole.
  server.PushRaw(std::vector<uint8_t>(WebSocket::kMaxMessageBytes, 'm'));
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(Events()[1], "message 1048576");
  ws->Close();
  server.PushRaw({1});
  ASSERT_TRUE(server.WaitForClosed(1, 5s));
  // A missing event cannot be waited for, so a late one gets a short while to show up.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Events().size(), 2u) << "no event after Close";
  EXPECT_EQ(server.CloseCodes(), std::vector<int>{1000});
}

TEST_F(WebSocketClient, ConnectTimeOutCoversTheUpgrade) {
  Server server({.mode = Server::Mode::NeverFinish});
  auto ws = WebSocket::Create(server.url());
  std::string error;
  ws->SetOnError([&](std::string e) {
    {
      std::lock_guard lock(mutex);
      // Stored before Note, so the text is in place by the time WaitFor returns.
      error = e;
    }
    Note("error");
  });
  const auto start = std::chrono::steady_clock::now();
  ws->Open(200);
  ASSERT_TRUE(WaitFor(1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(error, "connect timed out");
}

}  // namespace
