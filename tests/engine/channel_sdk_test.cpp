// The channel SDK slot: nothing installed does nothing; an installed one reports to the listener.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/channel_sdk.h"
#include "support/channel_sdk_fake.h"
#include "support/engine_fixture.h"

namespace {

class ChannelSdkSlot : public velqo::test::EngineTest {};

// Records init and login in the order they arrive, while OnLogout throws so that the second test
// can see where an exception raised by a listener ends up.
struct Listener : engine::ChannelSdkListener {
  std::vector<std::string> heard;
  void OnInitSuccess() override { heard.push_back("init"); }
  void OnLoginSuccess(const engine::ChannelUser& u) override { heard.push_back("login " + u.userId); }
  void OnLogout() override { throw std::runtime_error("listener broke"); }
};

TEST_F(ChannelSdkSlot, WithNoneInstalledCallsDoNothing) {
  auto& sdk = engine::ChannelSdk::Get();
  Listener l;
  sdk.SetListener(&l);
  sdk.Init();
  sdk.Login();
  sdk.Logout();
  sdk.Exit();
  sdk.SubmitRole(engine::ChannelRoleReport::Create, {});
  sdk.Pay({}, {});
  sdk.ExitGame();
  EXPECT_FALSE(sdk.HasExitDialog());
  EXPECT_EQ(sdk.ChannelType(), 0);
  EXPECT_TRUE(l.heard.empty());
  EXPECT_TRUE(log.Events().empty());
}

TEST_F(ChannelSdkSlot, AnInstalledSdkKeepsTheListenerAndAThrowingListenerIsLogged) {
  Listener l;
  // The listener is set before anything is installed and is not set again, so hearing "init" and
  // "login u1" later proves that Install carries it over to the new SDK.
  engine::ChannelSdk::Get().SetListener(&l);
  auto fake = velqo::test::ChannelSdkFake::Install();
  EXPECT_EQ(&engine::ChannelSdk::Get(), fake.get());
  fake->initAnswers = {velqo::test::ChannelSdkFake::InitAnswer::SucceedInside};
  engine::ChannelSdk::Get().Init();
  fake->LoginSucceeds({"u1", "name", "token", 3});
  fake->LogsOut();  // the throw stays with the listener
  EXPECT_EQ(l.heard, (std::vector<std::string>{"init", "login u1"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "listener broke"));
  // Installing null brings back the do-nothing SDK, whose channel type is 0. The listener moves
  // back with it, so it need not be registered again.
  engine::ChannelSdk::Install(nullptr);
  EXPECT_EQ(engine::ChannelSdk::Get().listener(), &l);
  EXPECT_EQ(engine::ChannelSdk::Get().ChannelType(), 0);
}

}  // namespace
