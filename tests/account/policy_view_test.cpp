// The consent view: the form for the screen's orientation, the platform's label with the game's
// name, consent, refusal and the page buttons.
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"
#include "account/vq_policy_view.h"

namespace velqo::test {
namespace {

using acc::VQAccountApi;
using acc::VQAccountManager;

// Opens the consent view for a chosen screen size and platform, then checks what it shows, reports
// and stores. Opening sets both values first, because they decide which form and which label
// appear, and it counts runs of the consent callback. Buttons are pressed through the fixture, and
// the results are read from the reported steps, the dialog, the runtime's quit flag and the list
// of opened pages.
class Consent : public AccountUITest {
 protected:
  acc::VQPolicyView* Open(int width, int height, engine::Platform platform) {
    engine::Application::Get().SetScreenSize(width, height);
    engine::Application::Get().set_platform(platform);
    VQAccountApi::OpenPolicyUI([this] { ++consents; });
    Step();
    // Null when there is no canvas or the current view is of another type, so callers assert on
    // the result before using it.
    auto* v = canvas() ? dynamic_cast<acc::VQPolicyView*>(canvas()->currentView()) : nullptr;
    return v;
  }
  // Looks at the whole parent chain, so a label under an inactive parent counts as hidden, as does
  // a null component.
  static bool Shown(const engine::Component* c) { return c && c->sceneObject()->activeInHierarchy(); }
  int consents = 0;
};

TEST_F(Consent, TheFormAndLabelFollowScreenAndPlatform) {
  struct Case {
    const char* name;
    int width, height;
    engine::Platform platform;
    std::string view;
    bool ios;
    std::string text;
  };
  // Orientation picks the view and platform picks the label and its wording, so the four rows
  // cover each pairing of the two.
  const Case cases[] = {
      {"landscape Android", 2160, 1080, engine::Platform::Android, "PolicyView", false,
       "欢迎来到星之塔！请阅读并同意用户协议和隐私政策。"},
      {"portrait Android", 1080, 1920, engine::Platform::Android, "PolicyView_Vertial", false,
       "欢迎来到星之塔！请阅读并同意用户协议和隐私政策。"},
      {"landscape iOS", 2160, 1080, engine::Platform::IOS, "PolicyView", true,
       "欢迎使用星之塔！请阅读并同意《用户协议》与《隐私政策》。"},
      {"portrait iOS", 1080, 1920, engine::Platform::IOS, "PolicyView_Vertial", true,
       "欢迎使用星之塔！请阅读并同意《用户协议》与《隐私政策》。"},
  };
  Initialize([](acc::Common::InitializeConfig& c) { c.gameName = "星之塔"; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so the check below proves that one opening reports UserTermsShow
    // exactly once.
    steps.clear();
    acc::VQPolicyView* v = Open(c.width, c.height, c.platform);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(top(), c.view);
    // The previous row's form must be gone: going from landscape to portrait leaves
    // PolicyView_Vertial as the sole active view.
    EXPECT_EQ(activeViews(), std::vector<std::string>{c.view});
    EXPECT_EQ(Shown(v->_textLabel_ios.get()), c.ios);
    EXPECT_EQ(Shown(v->_textLabel_android.get()), !c.ios);
    EXPECT_EQ(Text(c.ios ? v->_textLabel_ios.get() : v->_textLabel_android.get()), c.text);
    EXPECT_EQ(steps, std::vector<std::string>{"UserTermsShow"});
  }
  // Opened again, the label is formatted from its template text, not from the last text shown.
  Initialize([](acc::Common::InitializeConfig& c) { c.gameName = "新名字"; });
  // The last row already showed this form with the old name. Formatting that shown text again
  // would keep the old name, because its placeholder has been replaced.
  acc::VQPolicyView* v = Open(1080, 1920, engine::Platform::IOS);
  EXPECT_EQ(Text(v->_textLabel_ios.get()), "欢迎使用新名字！请阅读并同意《用户协议》与《隐私政策》。");
  for (const auto& e : log.Events())
    EXPECT_TRUE(e.type != engine::LogType::Error && e.type != engine::LogType::Warning) << e.message;
}

TEST_F(Consent, YesStoresTheConsentAndNoAsksBeforeQuitting) {
  Initialize();
  // Starts from no consent, so the true read after the press can come only from the Yes button.
  VQAccountManager::set_isAgreed(false);
  acc::VQPolicyView* v = Open(2160, 1080, engine::Platform::Android);
  ASSERT_NE(v, nullptr);
  steps.clear();
  Press(v->_yesBtn.get());
  EXPECT_TRUE(VQAccountManager::isAgreed());
  EXPECT_EQ(consents, 1);
  EXPECT_EQ(steps, std::vector<std::string>{"AgreeUserTerms"});

  steps.clear();
  Press(v->_noBtn.get());
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title, "用户协议和隐私政策提示");
  EXPECT_EQ(dialog()->message, "你确定要拒绝用户协议和隐私政策吗？拒绝后将直接退出游戏客户端。");
  EXPECT_EQ(dialog()->positiveLabel, "狠心离开");
  EXPECT_EQ(dialog()->negativeLabel, "返回");
  // Going back reports no step, requests no quit and leaves the view open, so No can be pressed
  // again on the same view.
  Answer(engine::DialogButton::Negative);
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(runtime().quitRequested());
  EXPECT_EQ(top(), "PolicyView");

  Press(v->_noBtn.get());
  Answer(engine::DialogButton::Positive);
  EXPECT_EQ(steps, std::vector<std::string>{"RefuseUserTerms"});
  EXPECT_TRUE(runtime().quitRequested());
  // Still 1 from the Yes press: neither of the two refusals ran the consent callback.
  EXPECT_EQ(consents, 1);
}

TEST_F(Consent, ThePageButtonsOpenTheConfiguredHost) {
  Initialize();
  const std::string host = VQAccountApi::pageHost;
  VQAccountApi::pageHost = "https://pages.example.test";
  acc::VQPolicyView* v = Open(2160, 1080, engine::Platform::Android);
  ASSERT_NE(v, nullptr);
  for (auto* b :
       {v->_button1_android.get(), v->_button2_android.get(), v->_button1_ios.get(), v->_button2_ios.get()}) {
    // The buttons of the other platform are set up too, though hidden here.
    b->sceneObject()->SetActive(true);
    Press(b);
  }
  // The list keeps the order of the presses, Android's pair and then that of iOS. In both pairs
  // the first button opens the agreement and the second the privacy policy.
  EXPECT_EQ(engine::Application::Get().openedUrls(),
            (std::vector<std::string>{"https://pages.example.test/user_agreement.html",
                                      "https://pages.example.test/privacy_policy.html",
                                      "https://pages.example.test/user_agreement.html",
                                      "https://pages.example.test/privacy_policy.html"}));
  VQAccountApi::pageHost = host;
}

}  // namespace
}  // namespace velqo::test
