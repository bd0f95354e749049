// A script connects over KCP, asks, and hears a push through the session manager's bindings.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "net/session_manager.h"
#include "support/kcp_test_peer.h"
#include "support/lua_fixture.h"
#include "support/pump.h"

namespace {

using namespace std::chrono_literals;

class KcpLuaTest : public velqo::test::LuaTest {
 protected:
  // The manager's scene object goes first and the base fixture after it. INSTANCE() may give null,
  // as when a test ends before a manager was made, and then there is nothing to destroy.
  void TearDown() override {
    if (auto* m = Assets::Transport::SessionManager::INSTANCE()) engine::DestroyImmediate(m->sceneObject());
    LuaTest::TearDown();
  }
};

TEST_F(KcpLuaTest, ScriptConnectsOverKcp) {
  velqo::test::KcpTestPeer peer;
  Open();
  ASSERT_TRUE(RunText("main.lua", "M = require('kcp_manager')")) << AllErrors();
  auto M = lua.GetGlobal<luabind::LuaTableRef>("M");
  // Reads the script's log table afresh at each call, so a wait that polls it sees lines added
  // while it pumps.
  auto has = [&](const std::string& line) {
    auto l = M.Get<std::vector<std::string>>("log");
    return std::find(l.begin(), l.end(), line) != l.end();
  };
  const auto id = M.Invoke<uint32_t>("connect", int(peer.port()));
  EXPECT_GT(id, 1000u);
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return has("reply question"); }, 5))
      << AllErrors();
  EXPECT_TRUE(has("connected true 0 true"));
  ASSERT_TRUE(peer.WaitForRequests(1, 5s));
  EXPECT_EQ(peer.Requests()[0].token, "script-token");
  velqo::test::ReplySpec push;
  push.type = 4;
  push.commandId = 8;
  push.payload = velqo::test::Bytes("hello all");
  // Pushed once the reply is in the log and the peer has the request, so the connection is known
  // to work both ways.
  peer.Push(push);
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return has("push 8 hello all"); }, 5));
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
