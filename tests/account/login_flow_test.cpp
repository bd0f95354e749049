// The login flow from the chooser to the success view, resuming stored accounts, the failure roads
// and the WeChat answer.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"
#include "account/third_login_util.h"

namespace velqo::test {
namespace {

using acc::Common::LoginType;
using Fault = AccountTestServer::Fault;

// A failed ASSERT inside a helper leaves only the helper, not the test that called it, so a test
// goes on after a broken PhoneRoad and reports its own failures as well.
class LoginFlow : public AccountUITest {
 protected:
  // The phone road: chooser, number, the code the server sent, the login button.
  void PhoneRoad(const std::string& number, std::optional<std::string> code = std::nullopt) {
    // The road goes through the widgets themselves. It ends with the press of the login button, so
    // the caller decides how far the login then runs.
    Step();
    ASSERT_EQ(top(), "AccountView");
    chooser()->_toggleButton->set_isOn(true);  // the player agrees
    Type(chooser()->_phoneNumber.get(), number);
    // The number may already have a code from an earlier login. The old one is kept so that the
    // wait below ends when a new code appears, not merely when some code exists.
    const std::string old = server.IssuedCode(number);
    Press(chooser()->_loginButton.get());
    PumpUntil([&] { return server.IssuedCode(number) != old; });
    Step();
    ASSERT_EQ(top(), "LoginView");
    Step();
    // Unless the caller passes a code of its own, the newest one is read from the server at the
    // moment of typing.
    Type(phoneView()->_inputCode.get(), code.value_or(server.IssuedCode(number)));
    Press(phoneView()->_btnLogin.get());
  }
  // Later matches overwrite earlier ones, so this returns the body of the latest vqaccount
  // request, or an empty text when there was none.
  std::string VqAccountBody() {
    std::string body;
    for (const auto& r : server.requests())
      if (r.path == "/account/vqaccount") body = r.body;
    return body;
  }
};

TEST_F(LoginFlow, APhoneLoginOfARealNameAccountEndsInTheSuccessView) {
  const std::string vqId = ServerPhoneAccount("13812345678");
  // The diagnostic lines are switched on and the secret is given a text that is easy to search
  // for; the log check at the end of the test needs both.
  Initialize([](auto& c) {
    c.verbose = true;
    c.WX_IOS_AppSecret = "wx-secret-5e1d";
  });
  std::vector<bool> visible;
  acc::VQAccountApi::SetLoginUIVisibleListener([&](bool v) { visible.push_back(v); });
  std::string topAtLogin;
  // This first listener fails the test if it is ever called: a second ShowLogin must replace it,
  // not add to it.
  acc::VQAccountApi::ShowLogin([&](const std::string&, const std::string&) { ADD_FAILURE() << "replaced"; });
  // The steps and the top view are copied inside the callback because both change afterwards;
  // reading them later could not show the order of callback and steps.
  acc::VQAccountApi::ShowLogin([&](const std::string& id, const std::string& sign) {
    logins.push_back({id, sign});
    stepsAtLogin = steps;
    topAtLogin = top();
  });
  PhoneRoad("13812345678");
  EXPECT_EQ(top(), "LoadingView");
  EXPECT_EQ(Text(loadingView()->_displayName.get()), "138****5678");
  PumpUntil([&] { return !logins.empty(); });

  // This must stop the test when it fails, as the lines below read logins[0].
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].first, vqId);
  EXPECT_EQ(logins[0].second, server.AccountById(vqId)->sign);
  EXPECT_EQ(topAtLogin, "SuccessView");
  EXPECT_EQ(stepsAtLogin.back(), "AccountSuccess");  // before "LoginEnd"
  // The whole list is compared, so a missing, repeated or reordered step fails. "AccountSuccess"
  // was the last entry when the callback ran, and "LoginEnd" follows once it has returned.
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepPhone_1", "LoginStepPhone_2", "LoginStepPhone_3",
                                             "LoginStepPhone_100", "AccountSuccess", "LoginEnd"}));
  EXPECT_EQ(Text(successView()->_displayName.get()), "138****5678，欢迎您进入游戏！");
  EXPECT_TRUE(acc::VQAccountApi::isUserLoginIn());
  EXPECT_EQ(acc::VQAccountApi::accountId(), vqId);
  // The code is stored with the account; the server's figures arrived.
  EXPECT_EQ(acc::VQAccountManager::current()->code(), server.IssuedCode("13812345678"));
  EXPECT_EQ(acc::VQAccountManager::current()->userExtraData().birth, "19900101");
  EXPECT_EQ(engine::Preferences::Get().GetString("_anti_addiction_holiday_" + acc::Utils::currentYear()),
            "0101,1001");
  EXPECT_EQ(engine::Preferences::Get().GetString("_anti_addiction_un_holiday_" + acc::Utils::currentYear()),
            "0928");

  // The canvas closes 2 s later, unnoticed by the dropped listener; resuming does nothing now.
  Seconds(1.8);
  // The two waits bracket the closing time: the canvas is still there after 1.8 s and gone after
  // 1.8 + 0.4 = 2.2 s.
  EXPECT_TRUE(acc::VQAccountCanvas::isActive());
  Seconds(0.4);
  EXPECT_FALSE(acc::VQAccountCanvas::isActive());
  EXPECT_EQ(visible, std::vector<bool>{true});
  acc::VQAccountApi::ResumeLoginUI();
  EXPECT_FALSE(acc::VQAccountCanvas::isActive());
  EXPECT_EQ(logins.size(), 1u);

  // The diagnostic lines were on; no secret reached the console.
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "POST: "));
  // Each message is searched for the signing key, the WeChat secret and the sign handed to the
  // login listener. The check above makes sure that there are request lines to search.
  for (const auto& e : log.Events())
    for (const std::string& secret : {server.appKey(), std::string("wx-secret-5e1d"), logins[0].second})
      EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
}

// One row of the resume table. The flags autoLogin and remote become isAutoLogin and
// isCheckAccountNetwork, and wechat picks the kind of account that is stored. An empty body also
// states that no login request may be sent.
struct ResumeCase {
  const char* name;
  bool autoLogin, remote, wechat;
  const char* view;  // the first view
  std::string body;  // the login request sent, "" for none
};

TEST_F(LoginFlow, AStoredAccountIsResumedAsConfigured) {
  // clang-format off
  const std::vector<ResumeCase> cases = {
      {"no automatic login: the chooser", false, true, false, "AccountView", ""},
      {"phone, local check", true, false, false, "LoadingView", ""},
      {"phone, remote check with the stored code", true, true, false, "LoadingView",
       R"({"appId":"vq-test-app","id":"13800000021","code":"<code>","type":"phone","platform":"Android"})"},
      {"WeChat, local check", true, false, true, "LoadingView", ""},
      {"WeChat, remote check with its open id", true, true, true, "LoadingView",
       R"({"appId":"vq-test-app","id":"oWx-21","code":"","type":"weixin","platform":"Android"})"},
  };
  // clang-format on
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Both the accounts in memory and the stored preferences are emptied, so that no row can
    // resume the account of the row before.
    acc::VQAccountManager::Reset();
    engine::Preferences::Get().DeleteAll();
    if (k.wechat)
      ThirdLogin("oWx-21", "weixin", "小王");
    else
      PhoneLogin("13800000021");
    acc::VQAccountManager::Reset();  // a new start reads the stored account
    // Counted only after the account has been set up, so that requests from the set-up do not pass
    // for requests of the resumed login.
    const size_t before = server.RequestCount("vqaccount");
    Initialize([&](auto& c) {
      c.isAutoLogin = k.autoLogin;
      c.isCheckAccountNetwork = k.remote;
    });
    Login();
    EXPECT_EQ(top(), k.view);
    // That nothing is sent can only be seen by waiting: half a second gives an unwanted request
    // time to reach the server.
    if (k.body.empty()) {
      Seconds(0.5);
      EXPECT_EQ(server.RequestCount("vqaccount"), before);
    } else {
      PumpUntil([&] { return server.RequestCount("vqaccount") == before + 1; });
      // The server issues the code at run time, so the table holds a six-character placeholder
      // that is filled in here. The comparison is then exact, including the order of the keys.
      std::string body = k.body;
      if (auto at = body.find("<code>"); at != std::string::npos)
        body.replace(at, 6, server.IssuedCode("13800000021"));
      EXPECT_EQ(VqAccountBody(), body);
    }
    // A WeChat name is shown as it is, while a phone number is masked: 13800000021 becomes
    // 138****0021.
    if (std::string(k.view) == "LoadingView") {
      EXPECT_EQ(Text(loadingView()->_displayName.get()), k.wechat ? "小王" : "138****0021");
    }
    // The view is closed so that the next row starts without the canvas of this one.
    acc::VQAccountApi::CloseUI();
  }
}

// One row of the failure table. Each row uses one cause, either a fault at an endpoint or the
// network switched off. Title and message are compared exactly, so an empty message means that the
// dialog shows none.
struct FailureCase {
  const char* name;
  bool wechat;
  const char* faultAt;  // the endpoint that answers errcode 2, "" for none
  bool network;         // the device goes offline
  const char* title;
  const char* message;
  const char* next;  // the view after the dialog's button
  bool accountStays;
  bool recheck;  // isCheckAccountNetwork afterwards (the login roads start with it set)
};

TEST_F(LoginFlow, FailureRoads) {
  // clang-format off
  const std::vector<FailureCase> cases = {
      {"phone login refused", false, "vqaccount",
       false, "登录错误", "登录失败，服务器数据异常。", "LoginView", true, true},
      {"WeChat login refused", true, "vqaccount",
       false, "登录错误", "登录失败，服务器数据异常。", "AccountView", true, true},
      {"phone user data refused", false, "getdata",
       false, "用户数据获取失败", "服务器数据异常", "LoginView", true, true},
      {"WeChat user data refused", true, "getdata",
       false, "用户数据获取失败", "服务器数据异常", "AccountView", false, true},
      {"WeChat user data with the network off", true, "",
       true, "用户数据获取失败", "", "AccountView", true, true},
  };
  // clang-format on
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    acc::VQAccountManager::Reset();
    engine::Preferences::Get().DeleteAll();
    // Faults and reachability outlast a row, so both are put back before the set-up, which needs a
    // working server.
    for (const char* e : AccountTestServer::kEndpoints) server.ClearFault(e);
    engine::Application::Get().set_internetReachability(engine::Reachability::ReachableViaLocalAreaNetwork);
    // A stored real-name account, resumed by remote check (a login, then the user data) or, for the
    // user-data roads, by local check.
    std::string vqId;
    // The WeChat account first has to exist at the server before it can be given a real-name id.
    // The second login comes after that edit, so that the locally stored account has the id too.
    // The phone account is created with its id and needs one login.
    if (k.wechat) {
      vqId = ThirdLogin("oWx-31", "weixin", "小赵", false).result.vqId;
      server.EditAccount(vqId, [](auto& a) { a.realNameId = "rn-31"; });
      ThirdLogin("oWx-31", "weixin", "小赵");
    } else {
      vqId = ServerPhoneAccount("13800000031", "rn-31");
      PhoneLogin("13800000031");
    }
    // The set-up is checked here, because an account without a real-name id takes the road to
    // registration instead.
    ASSERT_TRUE(acc::VQAccountManager::isRealNameUser());
    // The road is read from the row's name: a row without the words "login refused" runs with the
    // local check. Keep the words when renaming a login row.
    const bool loginRoad = std::string(k.name).find("login refused") != std::string::npos;
    auto config = Initialize([&](auto& c) {
      c.isAutoLogin = true;
      c.isCheckAccountNetwork = loginRoad;
    });
    // The failure is armed only now, after the set-up logins, which would otherwise run into it
    // themselves. An empty faultAt sets no fault.
    if (*k.faultAt) server.SetFault(k.faultAt, Fault::ServerError(2, "oops"));
    if (k.network) engine::Application::Get().set_internetReachability(engine::Reachability::NotReachable);
    const size_t codes = server.RequestCount("smscode");
    Login();
    PumpUntil([&] { return dialog() != nullptr; });
    // The lines below dereference the dialog, so the test must stop here if the wait ended without
    // one.
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title, k.title);
    EXPECT_EQ(dialog()->message, k.message);
    Answer();
    Step();
    EXPECT_EQ(top(), k.next);
    // The player returns to the number already filled in. The short wait gives a code request time
    // to show up, and the count taken before the login must not have changed.
    if (std::string(k.next) == "LoginView") {
      EXPECT_EQ(Text(phoneView()->_inputMobile.get()), "13800000031");
      Seconds(0.3);
      EXPECT_EQ(server.RequestCount("smscode"), codes);  // no code sent
    }
    // Just one row loses its account: WeChat user data refused by the server. The same step
    // failing because the network is off keeps it.
    EXPECT_EQ(acc::VQAccountManager::accountList().GetAccountByVQID(vqId) != nullptr, k.accountStays);
    // The user-data rows start with this flag off and still expect it on, so a failure there makes
    // the next login check at the server.
    EXPECT_EQ(config->isCheckAccountNetwork, k.recheck);
    EXPECT_TRUE(logins.empty());
    acc::VQAccountApi::CloseUI();
  }
  // The last row leaves the device offline, and the application object is reached through Get() by
  // other code too, so the setting is put back.
  engine::Application::Get().set_internetReachability(engine::Reachability::ReachableViaLocalAreaNetwork);
}

TEST_F(LoginFlow, AWeChatAnswerOpensTheLoadingViewAndLogsInAtTheServer) {
  Initialize();
  // The agreement is set directly here, where PhoneRoad switches the toggle in the chooser.
  acc::VQAccountManager::set_isAgreed(true);
  Login();
  Step();
  Press(chooser()->_weixinButton.get());
  EXPECT_EQ(steps, std::vector<std::string>{"LoginStepWechat_0"});
  EXPECT_TRUE(acc::Account::Third::ThirdLoginUtil::isInited);
  // The answer of the WeChat app is played by calling the success handler with the JSON text of a
  // user record. The press above has only recorded step 0.
  acc::Account::Third::ThirdUserInfo info{"oWx-41", "微信用户", "https://example.invalid/a.png"};
  acc::Account::Third::ThirdLoginUtil::WechatLoginSucceed(acc::PlainJson::Dump(info.ToJson()));
  EXPECT_EQ(top(), "LoadingView");
  EXPECT_EQ(Text(loadingView()->_displayName.get()), "微信用户");
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepWechat_0", "LoginStepWechat_6"}));
  PumpUntil([&] { return server.RequestCount("vqaccount") == 1; });
  // The open id from the answer is sent as the id, and the code stays empty because this road has
  // none.
  EXPECT_EQ(VqAccountBody(),
            R"({"appId":"vq-test-app","id":"oWx-41","code":"","type":"weixin","platform":"Android"})");
  PumpUntil([&] { return steps.size() == 3; });
  EXPECT_EQ(steps.back(), "LoginStepWechat_100");
  EXPECT_EQ(acc::VQAccountManager::current()->displayName(), "微信用户");
  // Without a real-name id the flow goes to registration, not to success.
  PumpUntil([&] { return top() == "AntiRegisterView"; });
  // The list ends with "AuthenticationShow" and has no "LoginEnd": the account is accepted, but
  // the login is not finished, so the listener must not have been called.
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepWechat_0", "LoginStepWechat_6", "LoginStepWechat_100",
                                             "AccountSuccess", "AuthenticationShow"}));
  EXPECT_TRUE(logins.empty());
}

// The limits of a user-data reply: an object replaces the active limits in place, its holidays are
// stored for this year and its notice text replaces the built-in one; a message that is empty or no
// JSON object leaves everything as it was, and the login still ends.
TEST_F(LoginFlow, TheUserDataLimitsReplaceTheActiveOnesOnlyWhenTheyAreAnObject) {
  using Texts = acc::Common::AntiAddictionMetaConfigs;
  // One row per reply text: msg is what the server sends as limits, and taken tells whether it may
  // replace the active ones.
  struct Case {
    const char* name;
    std::string msg;
    bool taken;
    std::string notice;  // the notice text afterwards
  };
  // The key names, including the spelling "avaliable", are those the client reads; the checks
  // below follow each value into its field, for example dayOfWeek into weekendDay.
  const std::string limits =
      R"({"holidays":["0501"],"unholidays":["0430"],"payLimit815":4000,"payMonthLimit815":15000,)"
      R"("payLimit1617":8000,"payMonthLimit1617":30000,"avaliableTimeStart":70000,"avaliableTimeEnd":74000,)"
      R"("dayOfWeek":"6|7","descOfLimit":"限时说明"})";
  const std::vector<Case> cases = {
      {"a limits object", limits, true, "限时说明"},
      {"an object without a notice text", R"({"dayOfWeek":"6|7"})", true, Texts::kDesChildLimit},
      {"empty", "", false, "之前的说明"},
      {"an array", "[1,2]", false, "之前的说明"},
      {"not JSON", "limits", false, "之前的说明"},
  };
  const std::string year = acc::Utils::currentYear();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    acc::VQAccountManager::Reset();
    engine::Preferences::Get().DeleteAll();
    logins.clear();
    steps.clear();
    // This text is static and outlives Reset and DeleteAll, so each row sets it anew. A refused
    // message must leave exactly this text.
    Texts::DesChildLimit = "之前的说明";
    ServerPhoneAccount("13800000051");
    PhoneLogin("13800000051");
    server.SetLimitsJson(k.msg);
    // The starting values differ from both the sent and the built-in ones, which tells three
    // outcomes apart: TeenPayLimit is 4000 when sent, 5000 when an object lacks the key, and 1234
    // when nothing was taken.
    auto given = std::make_shared<acc::VQAccountApi::Limits>();
    given->TeenPayLimit = 1234;
    given->weekendDay = "1|2|3";
    Initialize([&](auto& c) {
      c.isAutoLogin = true;
      c.limits = given;
    });
    Login();
    PumpUntil([&] { return !logins.empty(); });
    EXPECT_EQ(steps.back(), "LoginEnd");
    // Pointers are compared here, not contents: whoever holds the configured object sees the new
    // limits, because it is filled in place and not exchanged.
    EXPECT_EQ(acc::VQAccountApi::_limits, given);  // the configuration's own object
    EXPECT_EQ(given->TeenPayLimit, k.taken ? (k.msg == limits ? 4000 : 5000) : 1234);
    EXPECT_EQ(given->weekendDay, k.taken ? "6|7" : "1|2|3");
    if (k.msg == limits) {
      EXPECT_EQ(given->TeenMonthPayLimit, 15000);
      EXPECT_EQ(given->YoungPayLimit, 8000);
      EXPECT_EQ(given->YoungMonthPayLimit, 30000);
      EXPECT_EQ(given->AvaliableTimeStart, 70000);
      EXPECT_EQ(given->AvaliableTimeEnd, 74000);
      EXPECT_EQ(engine::Preferences::Get().GetString("_anti_addiction_holiday_" + year), "0501");
      EXPECT_EQ(engine::Preferences::Get().GetString("_anti_addiction_un_holiday_" + year), "0430");
    }
    // A refused message must not write a holiday list either; the preferences were emptied at the
    // start of the row.
    if (!k.taken) {
      EXPECT_FALSE(engine::Preferences::Get().HasKey("_anti_addiction_holiday_" + year));
    }
    EXPECT_EQ(Texts::DesChildLimit, k.notice);
    // The canvas closes 2 s after a login, so this wait lets it go before the next row logs in.
    Seconds(2.1);
  }
}

TEST_F(LoginFlow, TheSpinnerTurnsWithGameTime) {
  Initialize();
  acc::VQAccountApi::OpenLoadingUI({acc::VQAccountLoadingView::LoadingType::LoadingWithLocalCheck,
                                    LoginType::Phone, "13800000061", "", "13800000061"});
  Step();
  engine::Transform* circle = loadingView()->_circle.get();
  // The rotation is copied before the step; multiplying its inverse with the later one leaves only
  // the turn made in between, whatever the starting angle was.
  const engine::Quaternion before = circle->localRotation();
  runtime().Step(100);
  // 0.1 s of game time: 0.1 × 360 × 0.3 = 10.8 degrees about the axis facing the viewer.
  const engine::Quaternion turn = before.inverse() * circle->localRotation();
  const engine::Vector3 e = turn.eulerAngles();  // each in [0, 360)
  // Angles wrap at 360, so a tiny negative turn reads as nearly a full circle: 359.995 counts as
  // 0.005 away from zero.
  auto offZero = [](float a) { return std::min(std::fabs(a), std::fabs(360 - a)); };
  EXPECT_LT(offZero(e.x), 1e-2);
  EXPECT_LT(offZero(e.y), 1e-2);
  // The turn runs in the negative direction, so 10.8 degrees appear as 360 - 10.8 = 349.2.
  EXPECT_NEAR(e.z, 360 - 10.8, 1e-2);
}

TEST_F(LoginFlow, PhoneNamesAreMaskedWithoutReadingPastTheirEnd) {
  // The first three characters are kept, four asterisks follow, and the text goes on from the
  // eighth character. With seven characters nothing follows the asterisks, with eight only the
  // last one does, and shorter names keep what they have.
  const std::pair<const char*, const char*> cases[] = {{"13812345678", "138****5678"},
                                                       {"1381234", "138****"},
                                                       {"12", "12****"},
                                                       {"", "****"},
                                                       {"13812345", "138****5"}};
  for (const auto& [name, shown] : cases)
    EXPECT_EQ(acc::VQAccountLoadingView::MaskPhone(name), shown) << name;
}

}  // namespace
}  // namespace velqo::test
