// Scripts build the older layer's message objects and read replies through the bindings.
#include <gtest/gtest.h>

#include <tuple>

#include "net/network/messages.h"
#include "support/frame_peer.h"
#include "support/lua_fixture.h"

namespace {

using namespace Assets::Network;

// Calls three functions of one Lua module, each returning its results as a single array that the
// test compares slot by slot. One covers messages built in Lua, one a reply made in C++ and handed
// over, one a broadcast obtained with no C++ argument.
class OlderMessagesLuaTest : public velqo::test::LuaTest {};

TEST_F(OlderMessagesLuaTest, ScriptBuildsRequestsAndReadsReplies) {
  Open();
  ASSERT_TRUE(RunText("main.lua", "M = require('older_messages')")) << AllErrors();
  auto M = lua.GetGlobal<luabind::LuaTableRef>("M");

  // The slot numbers are a contract with the script: adding or moving a value there shifts all the
  // later indexes here.
  auto built = M.Invoke<luabind::LuaTableRef>("build");
  EXPECT_EQ(built.Get<int>(1), 7);
  EXPECT_EQ(built.Get<int>(2), 1201);
  EXPECT_EQ(built.Get<std::string>(3), "payload");
  EXPECT_EQ(built.Get<int>(4), 3);
  EXPECT_EQ(built.Get<int>(5), 0);
  EXPECT_EQ(built.Get<int>(6), 55);
  EXPECT_EQ(built.Get<std::string>(7), "tok");
  EXPECT_EQ(built.Get<int>(8), 5);  // RequestV2
  EXPECT_EQ(built.Get<int>(9), 9);
  EXPECT_EQ(built.Get<int>(10), 0);
  EXPECT_EQ(built.Get<int>(11), 0);
  EXPECT_EQ(built.Get<int>(12), 0);  // Ping
  EXPECT_EQ(built.Get<int>(13), 0);
  EXPECT_EQ(built.Get<int>(14), 1202);
  EXPECT_EQ(built.Get<std::string>(15), "two");
  EXPECT_EQ(built.Get<int>(16), 0);
  EXPECT_EQ(built.Get<int>(17), 4);

  // The payload goes in zipped, yet slot 4 must read "gz body", so a script sees the unpacked
  // bytes. Slot 5 is the type, 6, and slot 6 the 35 set just below.
  auto reply =
      std::make_shared<ResponseV2>(21, 1201, 0, velqo::test::FramePeer::Gzip(velqo::test::Bytes("gz body")));
  reply->SetResponeTime(35);
  auto read = M.Invoke<luabind::LuaTableRef>("read", reply);
  EXPECT_EQ(read.Get<int>(1), 21);
  EXPECT_EQ(read.Get<int>(2), 1201);
  EXPECT_EQ(read.Get<int>(3), 0);
  EXPECT_EQ(read.Get<std::string>(4), "gz body");
  EXPECT_EQ(read.Get<int>(5), 6);
  EXPECT_EQ(read.Get<int>(6), 35);

  auto made = M.Invoke<luabind::LuaTableRef>("made");
  EXPECT_EQ(made.Get<int>(1), 4);  // BroadcastV2 reads as Broadcast
  EXPECT_EQ(made.Get<int>(2), 0);
  EXPECT_EQ(made.Get<std::string>(3), "pushed");
  EXPECT_EQ(made.Get<int>(4), 12);
  EXPECT_EQ(made.Get<int>(5), 4);
  EXPECT_EQ(made.Get<int>(6), 1);
}

}  // namespace
