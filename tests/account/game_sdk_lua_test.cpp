// A game script on the SDK facade against the Android bridge fake and the channel SDK fake; the
// native side's replies arrive as messages to "GameSDK".
#include <chrono>
#include <string>

#include "account/game_sdk.h"
#include "engine/platform/app.h"
#include "engine/platform/wall_clock.h"
#include "support/android_bridge_fake.h"
#include "support/channel_sdk_fake.h"
#include "support/lua_fixture.h"

namespace velqo::test {
namespace {

// Each test opens the Lua state, starts sdk.lua and calls functions of that script. Its callbacks
// write what they hear into the global table "got", from which the test reads the outcome, while
// the two fakes show what the facade passed on.
class GameSdkLua : public LuaTest {
 protected:
  GameSdkLua() { engine::Application::Get().set_platform(engine::Platform::Android); }

  std::string Got(const char* key) {
    auto got = lua.GetGlobal<luabind::LuaTableRef>("got");
    return got.Get<std::optional<std::string>>(key).value_or("<none>");
  }
  // Takes the same road as a message from the native side, so the test has to run a frame before
  // it looks for the result.
  void Send(const char* method, const char* text) {
    engine::NativeBridge::Get().SendMessage("GameSDK", method, text);
  }

  std::shared_ptr<ChannelSdkFake> channel = ChannelSdkFake::Install();
  AndroidBridgeFake fake;
};

// The script stores its callbacks in facades(), and the messages sent later must find them by
// method name. Store callbacks get the bare text; payment and sharing ones also get the outcome,
// so "a-ok" is heard as "true:a-ok".
TEST_F(GameSdkLua, FixedFacadesAnswerAndNativeRepliesReachTheStoredCallbacks) {
  Open();
  ASSERT_TRUE(lua.Start("sdk.lua")) << AllErrors();
  // The assert turns a false result of the script function into a script error, which makes
  // RunText fail.
  ASSERT_TRUE(RunText("facades", "assert(facades())")) << AllErrors();
  struct Reply {
    const char* method;
    const char* text;
    const char* key;
    const char* heard;
  };
  const Reply replies[] = {
      {"OnAppleStoreQueryDetailsFinish", "details", "appleQuery", "details"},
      {"OnAppleStorePurchaseFinish", "receipt", "applePurchase", "receipt"},
      {"OnGPStoreInitFinish", "ready", "gpInit", "ready"},
      {"OnGPStoreQueryDetailsFinish", "[1]", "gpQuery", "[1]"},
      {"OnGPStoreQueryPurchasesFinish", "[]", "gpPurchases", "[]"},
      {"OnGPStorePurchaseFinish", "bought", "gpPurchase", "bought"},
      {"OnGPStoreConsumeFinish", "used", "gpConsume", "used"},
      {"OnAlipayPurchaseSuccess", "a-ok", "alipay", "true:a-ok"},
      {"OnWXPayPurchaseFailed", "w-no", "wxpay", "false:w-no"},
      {"OnWxShareSuccess", "shared", "share", "true:shared"},
  };
  // All ten messages are queued before a single step, so none may be lost or reach another's
  // callback.
  for (const Reply& r : replies) Send(r.method, r.text);
  Step();
  for (const Reply& r : replies) EXPECT_EQ(Got(r.key), r.heard) << r.method;
  // The opposite outcomes arrive at the callbacks already stored for payment and sharing and
  // overwrite the earlier entries, so a callback must survive its first use.
  Send("OnAlipayPurchaseFailed", "a-no");
  Send("OnWxShareFailed", "s-no");
  Send("OnWXPayPurchaseSuccess", "w-ok");
  Step();
  EXPECT_EQ(Got("alipay"), "false:a-no");
  EXPECT_EQ(Got("share"), "false:s-no");
  EXPECT_EQ(Got("wxpay"), "true:w-ok");
  // The advertising events came through the main-thread hand-over.
  EXPECT_EQ(Got("max"), "Initialized:::1");
  EXPECT_EQ(Got("topOn"), "Initialized:::1");
  ASSERT_TRUE(RunText("show", "showAd()")) << AllErrors();
  EXPECT_EQ(Got("max"), "RewardedAdReceivedReward:::1");
  EXPECT_EQ(Got("topOn"), "RewardedAdReceivedReward:::1");
  EXPECT_TRUE(fake.calls.empty());  // none of them reaches the native side
  // Shows that each method name sent above has a receiver in the facade.
  EXPECT_FALSE(log.Contains(engine::LogType::Warning, "takes no message"));
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

TEST_F(GameSdkLua, TheChannelSdkAndTheBridgesFromAScript) {
  using namespace std::chrono;
  // With the clock fixed, the creation time of the role can be compared as exact text further
  // down.
  engine::WallClock::Get().Set(engine::WallClock::Utc(seconds(1'790'000'000)));
  // The fake reports success while the init call is still running, so the script's callback has to
  // cope with an answer that comes before the call returns.
  channel->initAnswers = {ChannelSdkFake::InitAnswer::SucceedInside};
  fake.keyboard = 2;
  // This failure is set up before the script runs, and the error list is still expected to be
  // empty at the end.
  fake.Fail(AndroidCustomer::ANDROID_UTILS_CLASS_NAME, "getNetOperator");
  Open();
  ASSERT_TRUE(lua.Start("sdk.lua")) << AllErrors();
  ASSERT_TRUE(RunText("channel", "assert(channel())")) << AllErrors();
  EXPECT_EQ(channel->loginCalls, 1);
  ASSERT_EQ(channel->roles.size(), 1u);
  EXPECT_EQ(channel->roles[0].second.roleCreateTime, "1790000000");
  EXPECT_EQ(channel->roles[0].second.gameRoleLevel, "3");
  ASSERT_EQ(channel->pays.size(), 1u);
  EXPECT_EQ(channel->pays[0].second.gameRoleName, "召唤师");
  channel->LoginSucceeds({"u9", "n", "t", 7});
  channel->SwitchesAccount();
  // The outcome is put before the order's JSON, so the script can tell a cancelled payment from a
  // finished one without reading the order.
  channel->PayCancelled({"ch", "cp-1", ""});
  EXPECT_EQ(Got("login"), R"(true:{"userId":"u9","userName":"n","token":"t","channelType":7})");
  EXPECT_EQ(Got("logout"), "Switch");
  EXPECT_EQ(Got("pay"), R"(Cancel:{"orderId":"ch","cpOrderId":"cp-1","extrasParams":""})");

  ASSERT_TRUE(RunText("bridges", "assert(bridges())")) << AllErrors();
  // The refused ping batch as a script sees it: false, and the three absent arrays arrive as nil.
  EXPECT_EQ(Got("refused"), "false:nil:nil:nil");
  Send("OnPermissionsRequest", R"({"CAMERA":false})");
  Frames(2);
  EXPECT_EQ(Got("permission"), R"({"CAMERA":false})");
  // The script joins success, addresses, delays and times with colons, so delays 0 and 50 and
  // times 30 and 30 give "0,50:30,30".
  EXPECT_EQ(Got("pings"), "true:a,b:0,50:30,30");
  const auto events = fake.CallsOf("CountlyRecordEvent");
  ASSERT_EQ(events.size(), 3u);
  // The second of the script's three events carries the table, so its second argument is the
  // native map holding level 4.
  EXPECT_EQ(fake.MapContents(std::get<engine::NativeObject>(events[1].args[1])),
            (engine::NativeMap{{"level", "4"}}));
  EXPECT_EQ(fake.CallsOf("startActivity").size(), 1u);
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

// The handlers set by failing() raise errors on purpose. Each error has to be reported once and
// must stop neither the listener nor the message queue.
TEST_F(GameSdkLua, AScriptErrorInACallbackIsReportedOnceAndTheFacadeGoesOn) {
  channel->initAnswers = {ChannelSdkFake::InitAnswer::SucceedInside};
  Open();
  ASSERT_TRUE(lua.Start("sdk.lua")) << AllErrors();
  ASSERT_TRUE(RunText("failing", "GameSDK.INSTANCE:SdkInit() assert(failing())")) << AllErrors();
  channel->LoginSucceeds({"u", "n", "t", 1});
  ASSERT_EQ(errors.size(), 1u) << AllErrors();
  EXPECT_NE(errors[0].find("login handler broke"), std::string::npos);
  // Comes from the same channel whose login handler has just failed, so it shows that the error
  // did not detach the listener.
  channel->LogsOut();  // the listener still reports
  EXPECT_EQ(Got("logout"), "Logout");
  // Both messages are handled in one step. The first one's handler raises an error, and the second
  // must still be delivered.
  Send("OnGPStorePurchaseFinish", "bought");
  Send("OnPermissionsRequest", "{}");
  Step();
  // The login error from before plus the store error; a third would mean that one of them was
  // reported twice.
  ASSERT_EQ(errors.size(), 2u) << AllErrors();
  EXPECT_NE(errors[1].find("store handler broke"), std::string::npos);
  EXPECT_TRUE(
      log.Contains(engine::LogType::Warning, "OnPermissionsRequest {}"));  // the next message still arrives
}

}  // namespace
}  // namespace velqo::test
