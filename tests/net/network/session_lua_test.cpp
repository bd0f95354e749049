// A script opens older sessions, sends requests and handles broadcasts and the disconnection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/network/session_manager.h"
#include "support/frame_peer.h"
#include "support/loopback_game_server.h"
#include "support/lua_fixture.h"

namespace {

using velqo::test::LoopbackGameServer;

// Runs a Lua script against a loopback game server and judges it by the lines it logs. The
// script's callbacks append to S.log, and PumpFor steps frames until an expected line appears. S
// must therefore be loaded before any helper is used. The test goes through connecting, requests,
// a broadcast and a disconnect, then asynchronous connects.
class OlderSessionLuaTest : public velqo::test::LuaTest {
 protected:
  std::vector<std::string> Log() {
    auto t = lua.GetGlobal<luabind::LuaTableRef>("S").Get<luabind::LuaTableRef>("log");
    std::vector<std::string> out;
    for (int i = 1; i <= static_cast<int>(t.Length()); ++i) out.push_back(t.Get<std::string>(i));
    return out;
  }
  bool Has(const std::string& line) {
    auto l = Log();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // The limit is real time, not stepped time. Each turn runs a frame and then sleeps briefly so
  // that other threads can make progress.
  bool PumpFor(const std::string& line) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Has(line)) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "no line \"" << line << "\"";
        return false;
      }
      Step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
};

uint16_t RefusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname
  // then reads it back. The socket never listens and is closed, so a connection to that port is
  // refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST_F(OlderSessionLuaTest, ScriptConnectsRequestsAndDisconnects) {
  LoopbackGameServer server(LoopbackGameServer::Layout::Older);
  Open();
  ASSERT_TRUE(RunText("main.lua", "S = require('older_session')")) << AllErrors();
  auto S = lua.GetGlobal<luabind::LuaTableRef>("S");
  // The tuple order must match the order of the script's return values.
  auto [ok, id, id2, reqId, active, autoPing, same] =
      S.Invoke<std::tuple<bool, int, int, int, bool, double, bool>>("connect", int(server.port()));
  EXPECT_TRUE(ok);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(id2, 2);
  EXPECT_EQ(reqId, 2);
  EXPECT_TRUE(active);
  EXPECT_EQ(autoPing, 30);
  EXPECT_TRUE(same);
  ASSERT_TRUE(PumpFor("ok 1 hello integer"));
  ASSERT_TRUE(PumpFor("ok2 2 built"));
  ASSERT_TRUE(PumpFor("pong 3 1"));
  // Read only after all three answers were logged, so each request has surely reached the server.
  auto sent = server.Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].userId, 12);
  EXPECT_EQ(sent[0].token, "lua-token");
  EXPECT_EQ(sent[1].userId, 0);  // a script-built request carries its own authentication

  server.Push({.type = 4, .commandId = 40, .payload = velqo::test::Bytes("news")});
  ASSERT_TRUE(PumpFor("push 40 news"));
  S.Invoke<void>("disconnect");
  ASSERT_TRUE(PumpFor("disconnected 1"));

  // Two connects are tried, one to the running server and one to a port with no listener, and each
  // must log its own outcome.
  S.Invoke<void>("async", int(server.port()), int(RefusedPort()));
  ASSERT_TRUE(PumpFor("async ok true integer"));
  ASSERT_TRUE(PumpFor("refused 1"));
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
