// A script connects, asks, hears a push and hangs up through the session manager's bindings.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "net/session_manager.h"
#include "support/loopback_game_server.h"
#include "support/lua_fixture.h"
#include "support/pump.h"

namespace {

using namespace std::chrono_literals;
using velqo::test::LoopbackGameServer;

// Runs a whole client conversation from Lua against the loopback server. The script connects,
// sends a request, hears a push and finally removes its session, and notes each event in a log
// table. The test pumps frames until an expected line shows up there, so it depends on the
// script's wording but seldom on the order of events.
class SessionManagerLuaTest : public velqo::test::LuaTest {
 protected:
  // The manager goes before the base fixture takes down the engine and the script state its
  // callbacks use. It may already be gone, hence the check.
  void TearDown() override {
    if (auto* m = Assets::Transport::SessionManager::INSTANCE()) engine::DestroyImmediate(m->sceneObject());
    LuaTest::TearDown();
  }
};

TEST_F(SessionManagerLuaTest, ScriptTalksToAGameServer) {
  LoopbackGameServer server;
  Open();
  ASSERT_TRUE(RunText("main.lua", "M = require('manager')")) << AllErrors();
  auto M = lua.GetGlobal<luabind::LuaTableRef>("M");
  // The table is read again on each call, because script callbacks keep adding to it while frames
  // run.
  auto log = [&] { return M.Get<std::vector<std::string>>("log"); };
  auto has = [&](const std::string& line) {
    auto l = log();
    return std::find(l.begin(), l.end(), line) != l.end();
  };
  const auto id = M.Invoke<uint32_t>("connect", int(server.port()));
  EXPECT_GT(id, 1000u);
  // Waits for both lines, in whichever order they come.
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return has("reply question") && has("second connected"); }, 5))
      << AllErrors();
  EXPECT_TRUE(has("connected true integer"));
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  auto req = server.Requests()[0];
  EXPECT_EQ(req.userId, 9);
  EXPECT_EQ(req.token, "script-token");
  velqo::test::ReplySpec push;
  push.type = 4;
  push.commandId = 8;
  push.payload = velqo::test::Bytes("hello all");
  server.Push(push);
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return has("push 8 hello all"); }, 5));
  M.Invoke("findAndRemove");
  // Code 1 is the one the script removes its session with, and it arrives on a later frame.
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return has("disconnected 1 " + std::to_string(id)); }, 5));
  EXPECT_TRUE(has("found first"));
  EXPECT_TRUE(has("gone true"));
  // An error inside a script callback would not fail the calls above by itself, so the collected
  // errors are checked last.
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
