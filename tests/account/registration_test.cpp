// Real-name registration: the reminder, the registration form with its checks and server answers,
// a new phone account's funnel through registration, and the loading view's change of account.
#include <optional>
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"
#include "account/vq_anti_views.h"

namespace velqo::test {
namespace {

using acc::VQAccountApi;
using acc::VQAccountManager;

// Drives a player without a real name through the reminder, the form, the check request and the
// bind request, up to the success view or back to the chooser. The test server plays the other
// side: faults make it refuse a request, and its request counters show how far a submission got.
// Time is stepped by hand, so tests pass the loading view's delay with a fixed number of seconds
// and then pump until a reply has taken effect. The reported steps are compared as a sequence,
// which makes their order part of what is tested.
const char* kValidId = "11010519491231002X";

// A business refusal as the server answers it.
AccountTestServer::Fault Refusal(const std::string& errmsg) {
  // The errcode stays 0 in a refusal, so only errmsg tells it from a success. Refusal("novqid")
  // yields {"errcode":0,"errmsg":"novqid","timestamp":0}. The text is inserted without escaping,
  // so it must not contain quotes or backslashes.
  return AccountTestServer::Fault::Raw(R"({"errcode":0,"errmsg":")" + errmsg + R"(","timestamp":0})");
}

class Registration : public AccountUITest {
 protected:
  acc::VQAntiReminderView* reminderView() { return ViewNamed<acc::VQAntiReminderView>("AntiReminderView"); }
  acc::VQAntiRegisterView* registerView() { return ViewNamed<acc::VQAntiRegisterView>("AntiRegisterView"); }
  // Reads the spinner's background object, which is active only while loading is shown.
  bool Spinning() { return registerView()->_circleBg->activeSelf(); }
  // The ID number goes into the field named _inputCode.
  void Fill(const std::string& id, const std::string& name) {
    Type(registerView()->_inputCode.get(), id);
    Type(registerView()->_inputName.get(), name);
  }
  size_t Requests() { return server.RequestCount("checkrealname") + server.RequestCount("vqbindrealname"); }
};

TEST_F(Registration, TheFormChecksItsInputAndFollowsTheServersAnswers) {
  struct Case {
    const char* name;
    std::string id, realName;
    // An empty optional leaves the server's normal answer in place for that request.
    std::optional<AccountTestServer::Fault> check, bind;
    std::string title, message;  // the dialog, "" for none
    size_t checks, binds;
    std::string top;
    bool accountKept;
    // The marker "<bound>" stands for an ID the server creates during the row, which can therefore
    // be read only afterwards.
    std::string realNameId;  // of the current account after the answer
  };
  // The rows stop one stage later each time, as the counts show: bad input sends nothing (0, 0), a
  // refused check never reaches the bind (1, 0), and a refused bind has used both requests (1, 1).
  // Success must stay last, because it binds the server's account to a real name and a later row
  // would log in as a registered user.
  const Case cases[] = {
      {"a malformed ID",
       "11010519491231002Y",
       "张三",
       {},
       {},
       "身份证号错误",
       "请输入正确的身份证号",
       0,
       0,
       "AntiRegisterView",
       true,
       ""},
      {"a blank name",
       kValidId,
       "  ",
       {},
       {},
       "名字错误",
       "请输入正确的名字",
       0,
       0,
       "AntiRegisterView",
       true,
       ""},
      {"the check refused",
       kValidId,
       "张三",
       Refusal("idcheckerror"),
       {},
       "认证失败",
       "身份信息认证失败",
       1,
       0,
       "AntiRegisterView",
       true,
       ""},
      {"the bind refused",
       kValidId,
       "张三",
       {},
       Refusal("norealnameid"),
       "认证绑定失败",
       "身份认证信息异常",
       1,
       1,
       "AntiRegisterView",
       true,
       ""},
      {"the bind refused with novqid",
       kValidId,
       "张三",
       {},
       Refusal("novqid"),
       "认证绑定失败",
       "当前的登录帐号已失效，请重新登录",
       1,
       1,
       "AccountView",
       false,
       ""},
      {"success", kValidId, "张三", {}, {}, "", "", 1, 1, "LoadingView", true, "<bound>"},
  };
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row logs in with the same number, since the end of the previous row logged out and the
    // novqid row also removes the account.
    PhoneLogin("13812345678");
    const std::string vqId = VQAccountManager::currentAccountId();
    ASSERT_FALSE(VQAccountManager::isRealNameUser());
    if (c.check) server.SetFault("checkrealname", *c.check);
    if (c.bind) server.SetFault("vqbindrealname", *c.bind);
    // The server's counters run on across rows, so each row compares differences from these
    // starting values.
    const size_t checksBefore = server.RequestCount("checkrealname");
    const size_t bindsBefore = server.RequestCount("vqbindrealname");
    const int dialogsBefore = engine::AlertDialogs::Get().shownCount();
    steps.clear();

    VQAccountApi::OpenAntiRegisterUI();
    ASSERT_EQ(top(), "AntiRegisterView");
    EXPECT_FALSE(Spinning());
    EXPECT_EQ(steps, std::vector<std::string>{"AuthenticationShow"});
    Step();
    Fill(c.id, c.realName);
    Press(registerView()->_bindButton.get());
    if (c.checks > 0) {
      EXPECT_TRUE(Spinning()) << "while the server answers";
    }
    // A failure raises a dialog and success changes the view, so either one ends the wait.
    PumpUntil([&] {
      return engine::AlertDialogs::Get().shownCount() > dialogsBefore || top() != "AntiRegisterView";
    });
    Step();
    EXPECT_EQ(server.RequestCount("checkrealname") - checksBefore, c.checks);
    EXPECT_EQ(server.RequestCount("vqbindrealname") - bindsBefore, c.binds);
    if (c.title.empty()) {
      EXPECT_EQ(engine::AlertDialogs::Get().shownCount(), dialogsBefore);
    } else {
      ASSERT_EQ(engine::AlertDialogs::Get().shownCount(), dialogsBefore + 1);
      EXPECT_EQ(dialog()->title, c.title);
      EXPECT_EQ(dialog()->message, c.message);
      EXPECT_EQ(dialog()->positiveLabel, "确定");
      Answer();
    }
    EXPECT_FALSE(Spinning());
    EXPECT_EQ(top(), c.top);
    // Only novqid drops the account from the saved list. The other refusals leave the player on
    // the form, able to try again.
    EXPECT_EQ(VQAccountManager::accountList().GetAccountByVQID(vqId) != nullptr, c.accountKept);
    if (c.realNameId == "<bound>") {
      const auto account = server.AccountById(vqId);
      ASSERT_TRUE(account);
      EXPECT_FALSE(account->realNameId.empty());
      // The server's record is the reference: the same ID must reach the current account in memory
      // and the stored preferences.
      EXPECT_EQ(VQAccountManager::current()->realNameId(), account->realNameId);
      EXPECT_NE(PreferencesText().find(account->realNameId), std::string::npos) << "saved";
      EXPECT_EQ(steps, (std::vector<std::string>{"AuthenticationShow", "AuthenticationSuccess"}));
      // The local check runs again: the user data, then the success view.
      Seconds(2);
      PumpUntil([&] { return top() == "SuccessView"; });
      EXPECT_EQ(steps.back(), "LoginEnd");
    } else if (c.accountKept) {
      EXPECT_EQ(VQAccountManager::current()->realNameId(), "");
    } else {
      EXPECT_EQ(VQAccountManager::current(), nullptr);
    }
    // Faults last until cleared, and one left over would refuse the next row's requests.
    server.ClearFault("checkrealname");
    server.ClearFault("vqbindrealname");
    VQAccountManager::Logout();
    VQAccountApi::CloseUI();
  }
}

TEST_F(Registration, TheReminderComesFirstWhenConfigured) {
  Initialize([](acc::Common::InitializeConfig& c) { c.isShowAuthenticationReminder = true; });
  PhoneLogin("13812345678");
  VQAccountApi::OpenLoadingUIByLocalCheck();
  Seconds(2);
  ASSERT_EQ(top(), "AntiReminderView");
  EXPECT_EQ(activeViews(), std::vector<std::string>{"AntiReminderView"});
  // Showing the reminder does not count as showing the form. AuthenticationShow is reported only
  // after its button is pressed.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "AuthenticationShow"), 0);
  Press(reminderView()->_btnLogin.get());
  EXPECT_EQ(top(), "AntiRegisterView");
  EXPECT_EQ(steps.back(), "AuthenticationShow");

  // The spinner turns only while its background shows.
  engine::Transform* circle = registerView()->_circle.get();
  // The rotation is compared across one frame with loading shown, then across one with it hidden.
  // Exact equality is enough for the second, as nothing should touch the rotation.
  registerView()->ShowLoading();
  engine::Quaternion before = circle->localRotation();
  Step();
  EXPECT_FALSE(circle->localRotation() == before);
  registerView()->HideLoading();
  before = circle->localRotation();
  Step();
  EXPECT_TRUE(circle->localRotation() == before);
}

TEST_F(Registration, AUserDataReplyWithoutRealNameSendsThePlayerToRegistration) {
  Initialize();
  ServerPhoneAccount("13812345678", "rn-7");
  PhoneLogin("13812345678");
  ASSERT_TRUE(VQAccountManager::isRealNameUser());
  // The real name is removed on the server only, so the local account still looks registered and
  // it is the user data reply that sends the player to the form.
  server.EditAccount(VQAccountManager::currentAccountId(),
                     [](AccountTestServer::Account& a) { a.realNameId = ""; });
  VQAccountApi::OpenLoadingUIByLocalCheck();
  Seconds(2);
  PumpUntil([&] { return server.RequestCount("getdata") == 1; });
  // The request is counted before its reply has been handled, so a little more time is needed for
  // the view to change.
  Seconds(0.5);
  EXPECT_EQ(top(), "AntiRegisterView");
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "LoginEnd"), 0);
  EXPECT_TRUE(logins.empty());
}

TEST_F(Registration, ANewPhoneAccountLogsInThroughRegistration) {
  Initialize();
  Login();
  Step();
  ASSERT_EQ(top(), "AccountView");
  chooser()->_toggleButton->set_isOn(true);
  Press(chooser()->_phoneButton.get());
  ASSERT_EQ(top(), "LoginView");
  Step();
  Type(phoneView()->_inputMobile.get(), "13812345678");
  Press(phoneView()->_btnGetCode.get());
  PumpUntil([&] { return !server.IssuedCode("13812345678").empty(); });
  // The code is read from the server, which issues it on request, so the wait above must come
  // first.
  Type(phoneView()->_inputCode.get(), server.IssuedCode("13812345678"));
  Press(phoneView()->_btnLogin.get());
  PumpUntil([&] { return VQAccountManager::isLogin(); });
  // The new account has no real name, so the check that follows the login ends at the registration
  // form instead of the success view.
  Seconds(2);
  ASSERT_EQ(top(), "AntiRegisterView");
  Step();
  Fill(kValidId, "张三");
  Press(registerView()->_bindButton.get());
  PumpUntil([&] { return top() == "LoadingView"; });
  Seconds(2);
  PumpUntil([&] { return !logins.empty(); });
  EXPECT_EQ(top(), "SuccessView");
  // AccountSuccess appears twice, once for the phone login and once when the check runs again
  // after the bind. LoginEnd comes only after the second.
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepPhone_0", "LoginStepPhone_2", "LoginStepPhone_3",
                                             "LoginStepPhone_100", "AccountSuccess", "AuthenticationShow",
                                             "AuthenticationSuccess", "AccountSuccess", "LoginEnd"}));
  EXPECT_EQ(logins.front().first, VQAccountManager::currentAccountId());
}

TEST_F(Registration, ChangeAccountClearsTheConsentAndOpensTheChooser) {
  Initialize();
  ServerPhoneAccount("13812345678");
  PhoneLogin("13812345678");
  // Set to true so that the false read after the press proves the button cleared the consent.
  VQAccountManager::set_isAgreed(true);
  VQAccountApi::OpenLoadingUIByLocalCheck();
  Step();
  ASSERT_EQ(top(), "LoadingView");
  EXPECT_TRUE(loadingView()->_btnChangeAccount->sceneObject()->activeSelf());
  steps.clear();
  Press(loadingView()->_btnChangeAccount.get());
  EXPECT_FALSE(VQAccountManager::isAgreed());
  EXPECT_EQ(top(), "AccountView");
  EXPECT_EQ(steps, std::vector<std::string>{"SwitchAccount"});
  // Long enough for the loading view's check to have sent its user data request, had leaving the
  // view not stopped it.
  Seconds(2);
  EXPECT_EQ(server.RequestCount("getdata"), 0u) << "the check of the loading view stopped with it";
  EXPECT_EQ(top(), "AccountView");
}

}  // namespace
}  // namespace velqo::test
