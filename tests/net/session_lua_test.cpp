// A script drives a session through its bindings; replies are fed as a server would send them.
#include <gtest/gtest.h>

#include "net/main_thread_context.h"
#include "net/session.h"
#include "support/frame_peer.h"
#include "support/lua_fixture.h"
#include "support/memory_channel.h"

namespace {

using namespace Assets::Transport;
using velqo::test::FramePeer;

// Lets a Lua script own the conversation while the test plays the server on an in-memory channel.
// The script's setup configures the session and sends two requests, whose frames the test parses
// from the channel. Replies are then fed in from another thread and a push from the script itself,
// and a frame is run before the script's log is read. At the end the script disposes the session,
// and the channel must go with it.
class SessionLuaTest : public velqo::test::LuaTest {};

TEST_F(SessionLuaTest, ScriptRequestsAndReceives) {
  Open();
  // The main-thread context is set up before the session exists, because replies arriving on
  // another thread must find their way back to it.
  Utility::MainThreadContext::Initialize();
  Step();
  auto service = velqo::test::MemoryService::Create();
  auto channel = service->NewChannel();
  auto session = std::make_shared<Session>(channel);
  ASSERT_TRUE(RunText("main.lua", "S = require('session')")) << AllErrors();
  auto S = lua.GetGlobal<luabind::LuaTableRef>("S");
  // Returns the message ids of the two requests; the replies below must carry the same ids to
  // reach the right callbacks.
  auto [okId, errId] = S.Invoke<std::tuple<int, int>>("setup", session);
  EXPECT_TRUE(S.Get<bool>("sameObject"));
  EXPECT_EQ(session->Timeout.load(), 2500);
  EXPECT_EQ(session->AutoPingTime.load(), 15);

  auto sent = channel->Sent();
  ASSERT_EQ(sent.size(), 2u);
  auto first = FramePeer::ParseRequest(sent[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->messageId, okId);
  EXPECT_EQ(first->commandId, 101);
  EXPECT_EQ(first->userId, 77);
  EXPECT_EQ(first->token, "lua-token");
  EXPECT_EQ(std::string(first->payload.begin(), first->payload.end()), "hello");

  // From the IO side, as a channel delivers them.
  std::thread([&] {
    // Real frames are built and decoded here, so the gzip payload of the type 6 reply is unpacked
    // by the codec and not by the test.
    GameCodec codec;
    session->OnResponse(codec.DecodeResponse(FramePeer::BuildReply({.messageId = okId,
                                                                    .type = 6,
                                                                    .commandId = 101,
                                                                    .payload = velqo::test::Bytes("world"),
                                                                    .gzip = true})));
    session->OnResponse(codec.DecodeResponse(
        FramePeer::BuildReply({.messageId = errId, .type = 3, .errorCode = 42, .commandId = 102})));
  }).join();
  // Through the bound entry, as bytes.
  ASSERT_TRUE(RunText("push.lua", R"(
    local frame = string.pack("<i4i4i4i4i4i4", 24, 0, 4, 0, 55, 4) .. "news"
    S.session:OnResponse(frame)
  )")) << AllErrors();
  // The replies came from another thread, so a frame has to run before their results are checked.
  Step();
  auto logged = S.Get<std::vector<std::string>>("log");
  // The push was fed last but is logged first: the script passed it in on the main thread, while
  // both replies came from outside it.
  EXPECT_EQ(logged, (std::vector<std::string>{"push 55 news", "ok " + std::to_string(okId) + " world integer",
                                              "err " + std::to_string(errId) + " 42"}));

  auto [before, after, timeout, ping] = S.Invoke<std::tuple<bool, bool, int, int>>("finish");
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_TRUE(session->Disposed());
  EXPECT_TRUE(channel->Disposed());
  Step();
  logged = S.Get<std::vector<std::string>>("log");
  // Checked with ASSERT because the next line indexes the fourth entry.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[3], "missing payload false Request data is missing");
}

}  // namespace
