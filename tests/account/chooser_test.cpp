// The account chooser: its set-up from the stored accounts and the configuration, the consent gate
// on every login button, and the login button's roads.
#include <functional>
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"
#include "account/third_login_util.h"
#include "engine/platform/input.h"

namespace velqo::test {
namespace {

using acc::Common::LoginType;
using ContentType = engine::UIInputField::ContentType;

// The tests store accounts first, then initialize, then open the chooser, since its fields are set
// from the stored history, the configuration and the platform at opening. Results are read from
// the view's own members, from steps, which collects the reported login steps, and from the test
// server's requests.
class Chooser : public AccountUITest {
 protected:
  // A missing component counts as hidden, so the caller needs no null check of its own.
  bool Shown(const engine::Component* c) { return c && c->sceneObject()->activeSelf(); }
  std::string IconName() {
    engine::Sprite* s = chooser()->_iconImage->sprite();
    return s ? s->name() : "<none>";
  }
  void Agree() { acc::VQAccountManager::set_isAgreed(true); }
};

// The store function and the switches describe the state before opening, the members after them
// what the chooser must then show.
struct SetupCase {
  const char* name;
  std::function<void()> store;  // the stored accounts before the chooser opens
  engine::Platform platform;
  bool qq, weixin, taptap, closeButton;
  // expected
  std::string text;
  int accountIndex;
  bool phoneMode;
  const char* icon;
  int more;                   // 1 shown, 0 hidden, -1 as it was
  // The platform outranks the switches: in the iOS rows QQ and WeChat stay hidden although both
  // are on, and Apple shows there without a switch.
  std::vector<bool> buttons;  // phone, QQ, WeChat, Apple, TapTap
  // Depends on how many buttons are visible: 70 in the rows with four, 120 in those with two or
  // three.
  float spacing;
};

TEST_F(Chooser, SetUpFollowsTheStoredAccountsTheSwitchesAndThePlatform) {
  auto none = [] {};
  auto wechatCurrent = [this] {
    PhoneLogin("13800000001");
    ThirdLogin("oWx-1", "weixin", "小明");
  };
  // Logging out drops the current account but keeps the history. The phone login came last, so the
  // chooser offers it as entry 0, and only here does the table expect the button for more entries.
  auto historyOnly = [this] {
    ThirdLogin("oQQ-2", "qq", "QQ友");
    PhoneLogin("13800000002");
    acc::VQAccountManager::Logout();
  };
  // The WeChat login comes last, and the phone account is then made current again. The chooser
  // must follow the current account and not the latest login.
  auto phoneCurrentBehind = [this] {
    PhoneLogin("13800000003");
    ThirdLogin("oWx-3", "weixin", "阿三");
    acc::VQAccountManager::UpdateCurrentAccount(
        acc::VQAccountManager::accountList().GetAccountByID(LoginType::Phone, "13800000003"));
  };
  const auto A = engine::Platform::Android, I = engine::Platform::IOS;
  // clang-format off
  const std::vector<SetupCase> cases = {
      // name, stored, platform, QQ, WeChat, TapTap, close button:
      //   text, _accountIndex, phone mode, icon, more button, buttons (phone QQ WeChat Apple TapTap), spacing
      {"nothing stored, Android, all on", none, A, true, true, true, false,
       "", -1, true, "Textures/phone_2", 0, {true, true, true, false, true}, 70},
      {"Android without TapTap", none, A, true, true, false, false,
       "", -1, true, "Textures/phone_2", 0, {true, true, true, false, false}, 120},
      {"Android without QQ and TapTap, with a close button", none, A, false, true, false, true,
       "", -1, true, "Textures/phone_2", 0, {true, false, true, false, false}, 120},
      {"a current WeChat account", wechatCurrent, A, true, true, true, false,
       "小明", 0, false, "Textures/weixin_2", -1, {true, true, true, false, true}, 70},
      {"a history without a current account", historyOnly, A, true, true, true, false,
       "13800000002", 0, true, "Textures/phone_2", 1, {true, true, true, false, true}, 70},
      {"a current phone account behind a WeChat one", phoneCurrentBehind, A, true, true, true, false,
       "13800000003", 0, true, "Textures/phone_2", -1, {true, true, true, false, true}, 70},
      {"iOS: Apple in, QQ and WeChat out", none, I, true, true, true, false,
       "", -1, true, "Textures/phone_2", 0, {true, false, false, true, true}, 120},
      {"iOS without TapTap", none, I, true, true, false, false,
       "", -1, true, "Textures/phone_2", 0, {true, false, false, true, false}, 120},
  };
  // clang-format on
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Accounts live both in the manager and in the preferences. Clearing only one of them would
    // carry the history of one row into the next.
    acc::VQAccountManager::Reset();
    engine::Preferences::Get().DeleteAll();
    engine::Application::Get().set_platform(k.platform);
    k.store();
    Initialize([&](auto& c) {
      c.isLoginQQ = k.qq;
      c.isLoginWeixin = k.weixin;
      c.isLoginTaptap = k.taptap;
      c.isLoginCloseButton = k.closeButton;
    });
    acc::VQAccountApi::OpenAccountUI();
    auto* v = chooser();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(top(), "AccountView");
    EXPECT_EQ(Text(v->_phoneNumber.get()), k.text);
    EXPECT_EQ(v->_accountIndex, k.accountIndex);
    // In phone mode the field takes digits only, up to the 11 of a mobile number. Otherwise it
    // shows a display name such as 小明, which needs ordinary text and must not be edited, hence the
    // read-only check.
    EXPECT_EQ(v->_phoneNumber->contentType(),
              k.phoneMode ? ContentType::IntegerNumber : ContentType::Standard);
    EXPECT_EQ(v->_phoneNumber->characterLimit(), k.phoneMode ? 11 : 30);
    EXPECT_EQ(v->_phoneNumber->readOnly(), !k.phoneMode);
    EXPECT_EQ(IconName(), k.icon);
    // Rows with -1 make no statement about this button, so it is not checked for them.
    if (k.more >= 0) {
      EXPECT_EQ(Shown(v->_moreButton.get()), k.more == 1);
    }
    EXPECT_EQ(Shown(v->_closeButton.get()), k.closeButton);
    EXPECT_EQ((std::vector<bool>{Shown(v->_phoneButton.get()), Shown(v->_qqButton.get()),
                                 Shown(v->_weixinButton.get()), Shown(v->_iosButton.get()),
                                 Shown(v->_taptapButton.get())}),
              k.buttons);
    EXPECT_EQ(v->loginIconGrid->spacing().x, k.spacing);
    EXPECT_EQ(v->loginIconGrid->spacing().y, 0);
    EXPECT_FALSE(Shown(v->_scrollView.get()));
    EXPECT_FALSE(Shown(v->_hideMoreButton.get()));
  }
}

// Consent runs both ways: the toggle takes the stored value when the chooser opens, and each
// change of the toggle is written back at once.
TEST_F(Chooser, TheToggleShowsAndStoresTheConsent) {
  Initialize();
  acc::VQAccountManager::set_isAgreed(true);
  acc::VQAccountApi::OpenAccountUI();
  Step();
  auto* toggle = chooser()->_toggleButton.get();
  EXPECT_TRUE(toggle->isOn());
  toggle->set_isOn(false);
  EXPECT_FALSE(acc::VQAccountManager::isAgreed());
  // Drops what the manager holds in memory, so the next read has to come from the preferences.
  acc::VQAccountManager::Reset();
  EXPECT_FALSE(acc::VQAccountManager::isAgreed());  // stored
  toggle->set_isOn(true);
  EXPECT_TRUE(acc::VQAccountManager::isAgreed());
}

TEST_F(Chooser, WithoutConsentNoLoginButtonDoesAnything) {
  Initialize();
  acc::VQAccountManager::set_isAgreed(false);
  acc::VQAccountApi::OpenAccountUI();
  Step();
  auto* v = chooser();
  // A complete number, so that the missing consent is the only thing that can stop the login and
  // phone buttons.
  Type(v->_phoneNumber.get(), "13812345678");
  const char* names[] = {"login", "phone", "WeChat", "QQ", "Apple", "TapTap"};
  engine::UIButton* buttons[] = {v->_loginButton.get(), v->_phoneButton.get(), v->_weixinButton.get(),
                                 v->_qqButton.get(),    v->_iosButton.get(),   v->_taptapButton.get()};
  engine::Application::Get().set_platform(engine::Platform::IOS);  // the Apple button is usable on iOS only
  // The chooser was opened before the platform changed, so the Apple button is still hidden and
  // has to be shown by hand.
  v->_iosButton->sceneObject()->SetActive(true);
  engine::SceneObject* tip = v->_actionYinSiTiShi->sceneObject();
  EXPECT_FALSE(tip->activeSelf());
  for (size_t i = 0; i < std::size(buttons); ++i) {
    SCOPED_TRACE(names[i]);
    // Hidden again before each press; otherwise the tip from the previous button would satisfy the
    // check for this one.
    tip->SetActive(false);
    Press(buttons[i]);
    EXPECT_TRUE(tip->activeSelf());  // the privacy tip's way "Show"
    // Gives a login that wrongly started some frames to report a step, open a view or send a
    // request before their absence is checked.
    Frames(3);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(top(), "AccountView");
    EXPECT_EQ(activeViews(), std::vector<std::string>{"AccountView"});
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(server.requests().empty());
  }
  EXPECT_FALSE(acc::Account::Third::ThirdLoginUtil::isInited);
  // Opening the chooser again hides the tip; with consent the tip stays hidden.
  acc::VQAccountApi::OpenAccountUI();
  EXPECT_FALSE(tip->activeSelf());
  v->_toggleButton->set_isOn(true);
  // The same button that only raised the tip before now reports its first step, which shows that
  // consent was all that held it back.
  Press(v->_taptapButton.get());
  EXPECT_FALSE(tip->activeSelf());
  EXPECT_EQ(steps, std::vector<std::string>{"LoginStepTaptap_0"});
}

TEST_F(Chooser, TheLoginButtonChecksTheNumberOrResumesTheHistory) {
  Initialize();
  Agree();
  acc::VQAccountApi::OpenAccountUI();
  Step();
  auto* v = chooser();

  // Ten digits, one short of a mobile number: the dialog appears and the chooser stays on top.
  Type(v->_phoneNumber.get(), "1381234567");
  Press(v->_loginButton.get());
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title, "手机号码格式错误");
  EXPECT_EQ(dialog()->message, "请输入正确的手机号码");
  EXPECT_EQ(dialog()->positiveLabel, "确定");
  EXPECT_EQ(top(), "AccountView");
  Answer();

  // A new number: the phone view, which asks for a code at once.
  Type(v->_phoneNumber.get(), "13812345678");
  Press(v->_loginButton.get());
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepPhone_1", "LoginStepPhone_2"}));
  EXPECT_EQ(top(), "LoginView");
  EXPECT_EQ(Text(phoneView()->_inputMobile.get()), "13812345678");
  // The code request travels to the test server, so the test waits until a code was issued. The
  // count after it shows that opening the phone view asks once and not twice.
  PumpUntil([&] { return !server.IssuedCode("13812345678").empty(); });
  EXPECT_EQ(server.RequestCount("smscode"), 1u);
}

// A number in the history becomes the current account and is checked locally, or at the server when
// the configuration says so.
TEST_F(Chooser, ANumberInTheHistoryIsResumed) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote check" : "local check");
    acc::VQAccountManager::Reset();
    engine::Preferences::Get().DeleteAll();
    steps.clear();
    PhoneLogin("13800000011");
    ThirdLogin("oWx-11", "weixin", "小李");
    // Taken after the two logins above, so that the later comparison counts only requests caused
    // by the resume.
    const size_t logins = server.RequestCount("vqaccount");
    Initialize([&](auto& c) { c.isCheckAccountNetwork = remote; });
    Agree();
    acc::VQAccountApi::OpenAccountUI();
    Step();
    auto* v = chooser();
    // The chooser opened on the WeChat account, with an entry selected and the field read-only.
    // Both are undone so that a number can be typed as by a user.
    v->_accountIndex = -1;
    v->_phoneNumber->set_readOnly(false);
    Type(v->_phoneNumber.get(), "13800000011");
    Press(v->_loginButton.get());
    EXPECT_EQ(acc::VQAccountManager::current()->idValue(), "13800000011");
    EXPECT_EQ(top(), "LoadingView");
    // The loading view masks the middle four digits: 13800000011 becomes 138****0011.
    EXPECT_EQ(Text(loadingView()->_displayName.get()), "138****0011");
    PumpUntil([&] { return !steps.empty(); });
    EXPECT_EQ(server.RequestCount("vqaccount"), logins + (remote ? 1 : 0));
    EXPECT_EQ(steps.front(), remote ? "LoginStepPhone_100" : "AccountSuccess");
    acc::VQAccountApi::CloseUI();
  }
}

// Typing into the input after a history entry was selected: the edit's end drops the selection, so
// the login button takes the typed number.
TEST_F(Chooser, EndingAnEditDropsTheSelectedEntry) {
  PhoneLogin("13800000071");
  acc::VQAccountManager::Logout();
  Initialize();
  acc::VQAccountManager::set_isAgreed(true);
  acc::VQAccountApi::OpenAccountUI();
  Step();
  auto* v = chooser();
  // Makes sure there is a selection to lose; without it the -1 further down would prove nothing.
  ASSERT_EQ(v->_accountIndex, 0);
  v->_phoneNumber->ActivateInputField();
  Step();
  // One backspace for each of the 11 digits already in the field. The newline sent with the new
  // number then ends the edit, which is what drops the selection.
  for (int i = 0; i < 11; ++i) engine::Input::Get().TypeText(u"\b");
  Step();
  engine::Input::Get().TypeText(u"13800000072\n");
  Step();
  EXPECT_EQ(Text(v->_phoneNumber.get()), "13800000072");
  EXPECT_EQ(v->_accountIndex, -1);
  Press(v->_loginButton.get());
  // These are the steps of a new number. With the old selection still in place the button would
  // have resumed 13800000071.
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepPhone_1", "LoginStepPhone_2"}));
  EXPECT_EQ(Text(phoneView()->_inputMobile.get()), "13800000072");
}

// A selected entry that is no longer in the history: only a phone number can start afresh.
TEST_F(Chooser, AThirdPartyEntryNotInTheHistoryAsksToLogInAgain) {
  Initialize();
  acc::VQAccountApi::OpenAccountUI();
  // Called directly with an id that was never stored, as if the entry had vanished after being
  // selected. A third-party id gives nothing to start a new login with, so the user gets a
  // one-button dialog and stays in the chooser.
  acc::VQAccountApi::TryLogin(LoginType::WeiXin, "oWx-gone");
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title, "用户登录");
  EXPECT_EQ(dialog()->message, "登录数据已逾期，请重新登录");
  EXPECT_EQ(dialog()->positiveLabel, "确定");
  EXPECT_EQ(dialog()->negativeLabel, "");
  Answer();
  EXPECT_EQ(top(), "AccountView");
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(acc::VQAccountManager::isLogin());
}

}  // namespace
}  // namespace velqo::test
