// The login bridge's start and answers: which kinds store their callbacks on which platform, and
// the funnel steps of the answers.
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/third_login_util.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"
#include "support/android_bridge_fake.h"

namespace velqo::test {
namespace {

using acc::Account::Third::ThirdLoginUtil;
using acc::Account::Third::ThirdUserInfo;

// Exercises the static login bridge in two ways: by calling its answer methods directly, and by a
// full trip through the native bridge fake and its message queue. A login stores its callbacks if
// its kind is offered on the platform and switched on, and a later answer reaches them by
// provider. Funnel steps and callback results are collected in vectors, so the tests compare exact
// content and order. Platform, switches and callbacks are static state, which the tests set up
// before each login.
class ThirdLogin : public AccountTest {
 protected:
  ThirdLogin() {
    acc::VQAccountApi::SetStepRecord([this](const std::string& s) { steps.push_back(s); });
  }
  // Starts a login of the kind, then delivers a success and a failure for each kind; returns what
  // reached the given callbacks.
  std::vector<std::string> Deliver(int kind) {
    // All six answers are sent whatever the kind, so one that reached the wrong provider's
    // callbacks would show as an extra entry. For kind 1 the result is "ok o-1 某人" and "failed
    // wx", which also shows that a success leaves the failure callback in place.
    std::vector<std::string> got;
    ThirdLoginUtil::Login(
        kind, [&](const ThirdUserInfo& info) { got.push_back("ok " + info.openid + " " + info.nickname); },
        [&](const std::string& text) { got.push_back("failed " + text); });
    const std::string json = R"({"openid":"o-1","nickname":"某人","headimgurl":""})";
    ThirdLoginUtil::WechatLoginSucceed(json);
    ThirdLoginUtil::QQLoginSucceed(json);
    ThirdLoginUtil::AppleLoginSucceed(json);
    ThirdLoginUtil::WechatLoginFailed("wx");
    ThirdLoginUtil::QQLoginFailed("qq");
    ThirdLoginUtil::AppleLoginFailed("apple");
    return got;
  }
  // Funnel steps in the order they were recorded; tests may add entries of their own to compare
  // the order.
  std::vector<std::string> steps;
};

TEST_F(ThirdLogin, AKindStoresItsCallbacksOnlyWhereItIsOffered) {
  struct Case {
    const char* name;
    engine::Platform platform;
    bool useWechat, useQQ;
    int kind;
    std::vector<std::string> got;
  };
  // Kinds 1, 2 and 3 are WeChat, QQ and Apple. An empty expected list means that the login stored
  // no callbacks, so all six answers went nowhere.
  const std::vector<Case> cases = {
      {"WeChat on Android", engine::Platform::Android, true, true, 1, {"ok o-1 某人", "failed wx"}},
      {"QQ on Android", engine::Platform::Android, true, true, 2, {"ok o-1 某人", "failed qq"}},
      {"Apple on Android", engine::Platform::Android, true, true, 3, {}},
      {"QQ switched off", engine::Platform::Android, true, false, 2, {}},
      {"WeChat switched off", engine::Platform::Android, false, true, 1, {}},
      {"an unknown kind", engine::Platform::Android, true, true, 4, {}},
      {"Apple on iOS", engine::Platform::IOS, true, true, 3, {"ok o-1 某人", "failed apple"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Static state outlives a case. Callbacks kept from the case before could answer in one that
    // expects nothing.
    ThirdLoginUtil::Reset();
    engine::Application::Get().set_platform(k.platform);
    ThirdLoginUtil::isUseWechat = k.useWechat;
    ThirdLoginUtil::isUseQQ = k.useQQ;
    EXPECT_EQ(Deliver(k.kind), k.got);
  }
  // Both switches are still on from the last case, so it is the platform that turns the support
  // off; the same switches give true on Android below.
  EXPECT_TRUE(ThirdLoginUtil::CheckQQSupport() == false && ThirdLoginUtil::CheckWXSupport() == false);  // iOS
  engine::Application::Get().set_platform(engine::Platform::Android);
  EXPECT_TRUE(ThirdLoginUtil::CheckQQSupport() && ThirdLoginUtil::CheckWXSupport());
}

TEST_F(ThirdLogin, AnswersRecordTheirStepsAfterTheCallback) {
  // The failure callback is null on purpose, so the WeChat failure below must cope without one.
  ThirdLoginUtil::Login(
      1, [&](const ThirdUserInfo&) { steps.push_back("callback"); }, nullptr);
  ThirdLoginUtil::WechatLoginSucceed(R"({"openid":"o-2"})");
  ThirdLoginUtil::WechatLoginFailed("x");  // no step of its own
  // The step is recorded although the text is not JSON and no QQ login was started.
  ThirdLoginUtil::QQLoginSucceed("not json");
  ThirdLoginUtil::QQLoginFailed("x");
  ThirdLoginUtil::AppleLoginSucceed("{}");
  ThirdLoginUtil::AppleLoginFailed("x");
  // The callback's own entry comes first, so the WeChat step is recorded after the callback has
  // run.
  EXPECT_EQ(steps, (std::vector<std::string>{"callback", "LoginStepWechat_6", "LoginStepQQ_1",
                                             "LoginStepQQ_-1", "LoginStepIos_1", "LoginStepIos_-1"}));
}

// Adds a bridge fake that records the native calls, and runs on Android, where both WeChat and QQ
// are offered.
class AndroidLogin : public ThirdLogin {
 protected:
  AndroidLogin() { engine::Application::Get().set_platform(engine::Platform::Android); }
  // Leaves out calls to other native classes, so a test can compare the complete list for the
  // login class.
  std::vector<std::string> LoginCalls() const {
    std::vector<std::string> out;
    for (const auto& c : fake.calls)
      if (c.className == AndroidBridgeFake::kLoginUtilClass) out.push_back(c.Text());
    return out;
  }
  AndroidBridgeFake fake;
};

TEST_F(AndroidLogin, ARoundTripThroughTheNativeClassReachesTheLoginCallback) {
  auto config = std::make_shared<acc::Common::InitializeConfig>();
  ThirdLoginUtil::isUseQQ = false;
  ThirdLoginUtil::Init(*config);
  ThirdLoginUtil::isUseQQ = true;
  ThirdLoginUtil::Init(*config);  // changes nothing
  ASSERT_EQ(fake.CallsOf("InitLogin").size(), 1u);
  // The arguments are the WeChat and QQ switches as they stood at the first Init. The second Init,
  // made with QQ on, sends no native call.
  EXPECT_EQ(fake.CallsOf("InitLogin")[0].args, (engine::NativeArgs{true, false}));

  std::vector<std::string> got;
  const auto succeed = [&](const ThirdUserInfo& info) {
    got.push_back("ok " + info.openid + " " + info.nickname);
  };
  const auto failed = [&](const std::string& text) { got.push_back("failed " + text); };
  // Apple is not offered on Android, and QQ is switched off again before its login, so neither
  // reaches the native side.
  ThirdLoginUtil::Login(3, succeed, failed);
  ThirdLoginUtil::isUseQQ = false;
  ThirdLoginUtil::Login(2, succeed, failed);
  EXPECT_EQ(LoginCalls(), std::vector<std::string>{"LoginUtil.InitLogin(bool, bool)"}) << "nothing started";

  ThirdLoginUtil::Login(1, succeed, failed);
  ASSERT_EQ(fake.CallsOf("Login").size(), 1u);
  EXPECT_EQ(fake.CallsOf("Login")[0].args, (engine::NativeArgs{int32_t{1}}));
  // The native side addresses its answer by object name and method name, and the message waits in
  // a queue until the next frame.
  engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatLoginEnd",
                                          R"({"openid":"wx-9","nickname":"小明","headimgurl":"h"})");
  EXPECT_TRUE(got.empty()) << "messages arrive with the next frame";
  Step();
  EXPECT_EQ(got, std::vector<std::string>{"ok wx-9 小明"});
  EXPECT_EQ(steps, std::vector<std::string>{"LoginStepWechat_6"});
  // No new login is started, so this failure uses the callbacks stored for the login that already
  // succeeded.
  engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatLoginFailed", "cancelled");
  Step();
  EXPECT_EQ(got.back(), "failed cancelled");
  // Messages find their receiver by this name, so the object must exist under it and sit in the
  // kept scene.
  engine::SceneObject* receiver = engine::SceneObject::Find("LoginUtil");
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->scene(), rt().keptScene());
}

TEST_F(AndroidLogin, WechatShareGoesNativeWhereSupportedAndFailsOnIOS) {
  std::vector<std::string> got;
  const auto ok = [&](const std::string& t) { got.push_back("ok " + t); };
  const auto failed = [&](const std::string& t) { got.push_back("failed " + t); };
  ThirdLoginUtil::WechatShare("/tmp/shot.png", ok, failed);
  ASSERT_EQ(fake.CallsOf("Share").size(), 1u);
  EXPECT_EQ(fake.CallsOf("Share")[0].args, (engine::NativeArgs{std::string("/tmp/shot.png")}));
  engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatShareEnd", "done");
  engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatShareFailed", "no app");
  // One frame delivers both queued messages, in the order they were sent.
  Step();
  EXPECT_EQ(got, (std::vector<std::string>{"ok done", "failed no app"}));

  engine::Application::Get().set_platform(engine::Platform::IOS);
  got.clear();
  ThirdLoginUtil::WechatShare("/tmp/shot.png", ok, failed);
  // On iOS the failure is reported within the call itself, so no frame has to pass before this
  // check.
  EXPECT_EQ(got, std::vector<std::string>{"failed 不支持微信分享"});
  // The count is still 1 from the Android share, so the iOS attempt made no native call.
  EXPECT_EQ(fake.CallsOf("Share").size(), 1u);
  ThirdLoginUtil::WechatShare("/tmp/shot.png", ok, nullptr);  // no callback: nothing
  // The application object is shared, so the platform is set back to the one this fixture runs on.
  engine::Application::Get().set_platform(engine::Platform::Android);
}

}  // namespace
}  // namespace velqo::test
