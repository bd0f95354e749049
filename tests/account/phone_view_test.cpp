// The phone login view: the SMS code request, its countdown on real time, refusals, and the login
// button's state.
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"

namespace velqo::test {
namespace {

class PhoneView : public AccountUITest {
 protected:
  // The chooser, then a new number typed and logged in: the phone view asks for a code.
  void OpenWithNumber(const std::string& number) {
    acc::VQAccountManager::set_isAgreed(true);
    acc::VQAccountApi::OpenAccountUI();
    Step();
    Type(chooser()->_phoneNumber.get(), number);
    Press(chooser()->_loginButton.get());
    Step();
  }
  std::string CodeLabel() { return Text(phoneView()->_labelGetCode.get()); }
  bool CodeButtonUsable() { return phoneView()->_btnGetCode->interactable(); }
};

TEST_F(PhoneView, TheCodeRequestIsSignedAndCountsDownSecondBySecond) {
  Initialize();
  OpenWithNumber("13812345678");
  ASSERT_EQ(top(), "LoginView");
  auto* v = phoneView();
  EXPECT_EQ(Text(v->_title.get()), "账号登录");
  EXPECT_EQ(Text(v->_message.get()), "通过手机号，登录沃岚游戏通行证");
  EXPECT_EQ(Text(v->_btnLoginLabel.get()), "立即登录");
  PumpUntil([&] { return server.RequestCount("smscode") == 1; });
  const auto request = server.requests().back();
  EXPECT_EQ(request.path, "/account/smscode");
  EXPECT_EQ(request.body, R"({"appId":"vq-test-app","phone":"13812345678"})");
  EXPECT_EQ(request.Header("Authorization"), server.SignatureOf(request.body));
  PumpUntil([&] { return !server.IssuedCode("13812345678").empty(); });

  // Second by second on the clock; the button is unusable meanwhile.
  std::vector<std::string> labels{CodeLabel()};
  for (int i = 0; i < 3; ++i) {
    runtime().Step(1000);
    labels.push_back(CodeLabel());
  }
  // The label counts from the moment of the request, whatever frames passed while it was sent.
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_TRUE(labels[0] == "60秒后重新获取" || labels[0] == "59秒后重新获取") << labels[0];
  const int first = std::stoi(labels[0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(labels[i], std::to_string(first - i) + "秒后重新获取");
  EXPECT_FALSE(CodeButtonUsable());
  Press(v->_btnGetCode.get());  // refused while counting down
  Step();
  EXPECT_EQ(server.RequestCount("smscode"), 1u);

  // Leaving at about 20 s and returning: the countdown resumes with what is left, no code is sent.
  while (runtime().realtimeSinceStartup() < v->_requestCodeCDEndTime - 40) runtime().Step(100);
  Press(v->_btnClose.get());
  EXPECT_EQ(top(), "AccountView");
  EXPECT_FALSE(v->sceneObject()->activeSelf());
  Seconds(5);
  Type(chooser()->_phoneNumber.get(), "13812345678");
  Press(chooser()->_loginButton.get());  // a new number again: the view would send at once
  EXPECT_EQ(top(), "LoginView");
  Step();
  EXPECT_TRUE(CodeLabel() == "35秒后重新获取" || CodeLabel() == "34秒后重新获取") << CodeLabel();
  Seconds(1);
  EXPECT_EQ(server.RequestCount("smscode"), 1u);
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepPhone_1", "LoginStepPhone_2", "LoginStepPhone_-1",
                                             "LoginStepPhone_1"}));

  // The countdown's end makes the button usable again.
  Seconds(36);
  EXPECT_EQ(CodeLabel(), "获取验证码");
  EXPECT_TRUE(CodeButtonUsable());
  Press(v->_btnGetCode.get());
  PumpUntil([&] { return server.RequestCount("smscode") == 2; });
}

TEST_F(PhoneView, ARefusedCodeRequestEndsTheCountdownAndSaysWhy) {
  Initialize();
  server.SetFault("smscode", AccountTestServer::Fault::ServerError(4, "alisenderror"));
  OpenWithNumber("13812345678");
  EXPECT_FALSE(CodeButtonUsable());
  PumpUntil([&] { return dialog() != nullptr; });
  EXPECT_EQ(dialog()->title, "获取验证码失败");
  EXPECT_EQ(dialog()->message, "获取验证码失败，请稍后再试");
  EXPECT_EQ(dialog()->positiveLabel, "确定");
  EXPECT_EQ(steps, (std::vector<std::string>{"LoginStepPhone_1", "LoginStepPhone_2", "LoginStepPhone_-2"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "get verify code failed :4,alisenderror"));
  EXPECT_EQ(CodeLabel(), "获取验证码");
  EXPECT_TRUE(CodeButtonUsable());
  Answer();
  // Asking again at once is possible; the view coming back does not resume a countdown.
  server.ClearFault("smscode");
  Press(phoneView()->_btnGetCode.get());
  PumpUntil([&] { return !server.IssuedCode("13812345678").empty(); });
  EXPECT_FALSE(CodeButtonUsable());
}

TEST_F(PhoneView, TheLoginButtonIsUsableForANumberAndASixDigitCode) {
  Initialize();
  acc::VQAccountLoginView::OpenOptions options;
  acc::VQAccountApi::OpenPhoneLoginUI(options);
  Step();
  auto* v = phoneView();
  struct Case {
    const char* number;
    const char* code;
    bool usable;
  };
  const Case cases[] = {
      {"13812345678", "600001", true},  {"13812345678", "000000", true},
      {"1381234567", "600001", false},  {"138123456789", "600001", false},
      {"13812345678", "60000", false},  {"13812345678", "6000011", false},
      {"13812345678", "abcdef", false}, {"", "", false},
      {"13812345678", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " / " + c.code);
    v->_inputMobile->set_readOnly(false);
    Type(v->_inputMobile.get(), c.number);
    Type(v->_inputCode.get(), c.code);
    EXPECT_EQ(v->_btnLogin->interactable(), c.usable);
  }
  EXPECT_FALSE(acc::Utils::CheckCodeFormat("99999999999"));
  EXPECT_TRUE(acc::Utils::CheckCodeFormat("-12345"));  // a 32-bit integer as text
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velqo::test
