/*
 * Shows the consent text and acts on the player's answer. OnCreate keeps both label texts as
 * templates, InitializeOnOpen fills the game name into the one for the running platform and stores
 * the callback, and the yes handler added in OnStart looks that callback up at the click. OnCreate
 * has to run before InitializeOnOpen, or the label is filled from an empty template.
 */
#include "account/vq_policy_view.h"

#include "account/vq_account.h"
#include "account/vq_account_api.h"
#include "engine/base/utf.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<VQPolicyView>(VQPolicyView::kViewName)
      .Base<View>()
      .Field("_textLabel_android", &VQPolicyView::_textLabel_android)
      .Field("_textLabel_ios", &VQPolicyView::_textLabel_ios)
      .Field("_noBtn", &VQPolicyView::_noBtn)
      .Field("_yesBtn", &VQPolicyView::_yesBtn)
      .Field("_button1_android", &VQPolicyView::_button1_android)
      .Field("_button2_android", &VQPolicyView::_button2_android)
      .Field("_button1_ios", &VQPolicyView::_button1_ios)
      .Field("_button2_ios", &VQPolicyView::_button2_ios);
});

// The text with every "{0}" replaced by value.
std::u16string FormatFirst(std::u16string text, const std::u16string& value) {
  // The search resumes behind the inserted value, so a value that itself contains "{0}" is not
  // expanded again. With "a{0}b{0}" and "XY" the first hit at 1 gives "aXYb{0}", and the next
  // search starts at 3.
  for (size_t at = text.find(u"{0}"); at != std::u16string::npos; at = text.find(u"{0}", at + value.size()))
    text.replace(at, 3, value);
  return text;
}

void OnClick(const engine::Ref<engine::UIButton>& button, std::function<void()> action) {
  if (engine::UIButton* b = button.get()) b->onClick().AddListener(std::move(action));
}

}  // namespace

void VQPolicyView::OnCreate() {
  // Taken before InitializeOnOpen overwrites the label, so that every later opening still finds
  // the "{0}" marker to replace.
  if (engine::UIText* t = _textLabel_ios.get()) iosText = t->text();
  if (engine::UIText* t = _textLabel_android.get()) androidText = t->text();
}

void VQPolicyView::OnStart() {
  engine::Ref<VQPolicyView> self(this);
  OnClick(_yesBtn, [self] {
    VQAccountManager::set_isAgreed(true);
    if (VQPolicyView* v = self.get(); v && v->yesCallback) {
      // Runs a copy, since the callback may replace yesCallback or destroy the view while it
      // executes. The agreement is already set by then.
      const auto callback = v->yesCallback;
      callback();
    }
    VQAccountApi::RecordStep(Common::RecordStepName::AgreeUserTerms);
  });
  OnClick(_noBtn, [] {
    // The refusal is recorded and the application quits only after the confirming button; the
    // other one gets no handler, so the view stays open for a new choice.
    engine::AlertDialogs::Get().Show({"用户协议和隐私政策提示",
                                      "你确定要拒绝用户协议和隐私政策吗？拒绝后将直接退出游戏客户端。",
                                      "狠心离开", "返回",
                                      [] {
                                        VQAccountApi::RecordStep(Common::RecordStepName::RefuseUserTerms);
                                        engine::Application::Get().Quit();
                                      },
                                      nullptr});
  });
  const auto agreement = [] {
    // pageHost is read at the click, not captured, so a host set after OnStart still counts.
    engine::Application::Get().OpenURL(VQAccountApi::pageHost + "/user_agreement.html");
  };
  const auto privacy = [] {
    engine::Application::Get().OpenURL(VQAccountApi::pageHost + "/privacy_policy.html");
  };
  OnClick(_button1_android, agreement);
  OnClick(_button1_ios, agreement);
  OnClick(_button2_android, privacy);
  OnClick(_button2_ios, privacy);
}

void VQPolicyView::InitializeOnOpen(std::function<void()> callback) {
  const bool ios = engine::Application::Get().platform() == engine::Platform::IOS;
  // Every platform other than iOS gets the android label.
  engine::UIText* shown = ios ? _textLabel_ios.get() : _textLabel_android.get();
  engine::UIText* hidden = ios ? _textLabel_android.get() : _textLabel_ios.get();
  if (hidden) hidden->sceneObject()->SetActive(false);
  if (shown) {
    shown->sceneObject()->SetActive(true);
    // Without a configuration the name is empty and the marker simply disappears from the text.
    const std::string gameName = VQAccountApi::config ? VQAccountApi::config->gameName : std::string();
    shown->set_text(FormatFirst(ios ? iosText : androidText, engine::Utf8ToUtf16(gameName)));
  }
  yesCallback = std::move(callback);
  VQAccountApi::RecordStep(Common::RecordStepName::UserTermsShow);
}

}  // namespace VQ::AccountSystem
