// Scripts use the WebSocket transport and Http through the bindings.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/scene_object.h"
#include "net/session_manager.h"
#include "support/http_server.h"
#include "support/lua_fixture.h"
#include "support/pump.h"
#include "support/web_socket_test_server.h"

namespace {

using namespace std::chrono_literals;

class WebSocketLuaTest : public velqo::test::LuaTest {
 protected:
  void TearDown() override {
    // The session manager's object goes while the Lua state is still there, before the base
    // fixture tears down. There may be no instance, hence the check.
    if (auto* m = Assets::Transport::SessionManager::INSTANCE()) engine::DestroyImmediate(m->sceneObject());
    LuaTest::TearDown();
  }
  // Compares whole lines and reads the script's log afresh on each call, so it can serve as a pump
  // condition.
  bool Has(const std::string& line) {
    auto l = lua.GetGlobal<luabind::LuaTableRef>("M").Get<std::vector<std::string>>("log");
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  std::string Log() {
    std::string all;
    for (auto& l : lua.GetGlobal<luabind::LuaTableRef>("M").Get<std::vector<std::string>>("log"))
      all += l + "\n";
    return all;
  }
};

TEST_F(WebSocketLuaTest, ScriptExchangesARequestOverWebSocket) {
  velqo::test::WebSocketTestServer server;
  Open();
  // Has and Log read the global M, so the script that sets it has to run first.
  ASSERT_TRUE(RunText("main.lua", "M = require('web_socket')")) << AllErrors();
  auto M = lua.GetGlobal<luabind::LuaTableRef>("M");
  M.Invoke("connect", server.url());
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return Has("reply over websocket"); }, 5))
      << Log() << AllErrors();
  EXPECT_TRUE(Has("connected true 0")) << Log();
  M.Invoke("badUrl");
  // Checked without running a frame, so the script has to learn of the bad address during the call
  // itself.
  EXPECT_TRUE(Has("bad url false true")) << Log();
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

TEST_F(WebSocketLuaTest, ScriptChainsAnHttpPost) {
  velqo::test::HttpServer server;
  server.Route("POST", "/p", velqo::test::HttpServer::Response::Text("answer"));
  Open();
  ASSERT_TRUE(RunText("main.lua", "M = require('web_socket')")) << AllErrors();
  lua.GetGlobal<luabind::LuaTableRef>("M").Invoke("post", server.url("/p"));
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return Has("http 200 false answer"); }, 5))
      << Log() << AllErrors();
  // Looked for only after the answer has arrived, when a listener still attached would have had
  // its chance to run.
  EXPECT_FALSE(Has("removed listener ran"));
  EXPECT_TRUE(Has("modes 01012 utf-8")) << Log();
  EXPECT_TRUE(Has("encoding false true")) << Log();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "text/plain");
  // The expected body contains zero bytes, so its length of 8 is given. Built from the literal
  // alone, the string would end at the first zero.
  EXPECT_EQ(requests[0].body, std::string("\0c\0a\0f\0\xE9", 8));
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
