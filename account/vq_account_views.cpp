// The chooser, the phone login view, the loading view and the success view.
#include <algorithm>
#include <cmath>

#include "account/account_utils.h"
#include "account/holiday_cache.h"
#include "account/third_login_util.h"
#include "account/vq_account_api.h"
#include "account/vq_account_network.h"
#include "account/vq_account_view.h"
#include "account/vq_success_view.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/utf.h"
#include "engine/content/resources.h"
#include "engine/content/texture.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem {

using Common::LoginType;
using Common::RecordStepName;
using engine::Utf16ToUtf8;
using engine::Utf8ToUtf16;

namespace {

const engine::Registrar kRegister([] {
  engine::Register<VQAccountView>("VQAccountView")
      .Base<View>()
      .Field("_phoneNumber", &VQAccountView::_phoneNumber)
      .Field("_loginButton", &VQAccountView::_loginButton)
      .Field("_toggleButton", &VQAccountView::_toggleButton)
      .Field("_actionYinSiTiShi", &VQAccountView::_actionYinSiTiShi)
      .Field("_phoneButton", &VQAccountView::_phoneButton)
      .Field("_qqButton", &VQAccountView::_qqButton)
      .Field("_weixinButton", &VQAccountView::_weixinButton)
      .Field("_iosButton", &VQAccountView::_iosButton)
      .Field("_taptapButton", &VQAccountView::_taptapButton)
      .Field("_moreButton", &VQAccountView::_moreButton)
      .Field("_hideMoreButton", &VQAccountView::_hideMoreButton)
      .Field("_scrollView", &VQAccountView::_scrollView)
      .Field("_samplerList", &VQAccountView::_samplerList)
      .Field("_newTrans", &VQAccountView::_newTrans)
      .Field("_button1", &VQAccountView::_button1)
      .Field("_button2", &VQAccountView::_button2)
      .Field("_closeButton", &VQAccountView::_closeButton)
      .Field("_iconImage", &VQAccountView::_iconImage)
      .Field("loginIconGrid", &VQAccountView::loginIconGrid);
  engine::Register<VQAccountLoginView>("VQAccountLoginView")
      .Base<View>()
      .Field("_title", &VQAccountLoginView::_title)
      .Field("_message", &VQAccountLoginView::_message)
      .Field("_inputMobile", &VQAccountLoginView::_inputMobile)
      .Field("_inputCode", &VQAccountLoginView::_inputCode)
      .Field("_btnLogin", &VQAccountLoginView::_btnLogin)
      .Field("_btnLoginLabel", &VQAccountLoginView::_btnLoginLabel)
      .Field("_btnClose", &VQAccountLoginView::_btnClose)
      .Field("_btnGetCode", &VQAccountLoginView::_btnGetCode)
      .Field("_labelGetCode", &VQAccountLoginView::_labelGetCode);
  engine::Register<VQAccountLoadingView>("VQAccountLoadingView")
      .Base<View>()
      .Field("_displayName", &VQAccountLoadingView::_displayName)
      .Field("_btnChangeAccount", &VQAccountLoadingView::_btnChangeAccount)
      .Field("_circle", &VQAccountLoadingView::_circle);
  engine::Register<VQSuccessView>("VQSuccessView")
      .Base<View>()
      .Field("_displayName", &VQSuccessView::_displayName);
});

void SetText(engine::UIText* text, std::string_view utf8) {
  if (text) text->set_text(Utf8ToUtf16(utf8));
}

std::string TextOf(engine::UIInputField* field) { return field ? Utf16ToUtf8(field->text()) : std::string(); }

void SetShown(engine::Component* c, bool shown) {
  if (c) c->sceneObject()->SetActive(shown);
}

void OnClick(engine::UIButton* button, std::function<void()> action) {
  if (button) button->onClick().AddListener(std::move(action));
}

void ShowDialog(std::string title, std::string message, std::string button,
                std::function<void()> onPositive = {}) {
  engine::AlertDialogs::Get().Show(
      {std::move(title), std::move(message), std::move(button), "", std::move(onPositive), nullptr});
}

float Now() { return static_cast<float>(engine::Runtime::Get().realtimeSinceStartup()); }

std::string Step(const char* prefix, const char* number) { return std::string(prefix) + number; }

}  // namespace

// ---- chooser ----

void VQAccountView::OnStart() {
  OnClick(_loginButton.get(), [this] {
    if (CheckAgreed()) loginBtnClick();
  });
  if (engine::UIToggle* toggle = _toggleButton.get())
    toggle->onValueChanged().AddListener([](bool on) { VQAccountManager::set_isAgreed(on); });
  OnClick(_moreButton.get(), [this] { showScrollView(); });
  OnClick(_hideMoreButton.get(), [this] {
    SetShown(_scrollView.get(), false);
    SetShown(_hideMoreButton.get(), false);
  });
  OnClick(_closeButton.get(), [] {
    if (VQAccountCanvas* canvas = VQAccountCanvas::instance()) canvas->SetCanvasActive(false);
  });
  OnClick(_button1.get(),
          [] { engine::Application::Get().OpenURL(VQAccountApi::pageHost + "/user_agreement.html"); });
  OnClick(_button2.get(),
          [] { engine::Application::Get().OpenURL(VQAccountApi::pageHost + "/privacy_policy.html"); });
  if (engine::UIInputField* input = _phoneNumber.get())
    input->onEndEdit().AddListener([this](const std::u16string&) { _accountIndex = -1; });
  OnClick(_phoneButton.get(), [this] {
    if (!CheckAgreed()) return;
    VQAccountApi::PhoneLogin(TextOf(_phoneNumber.get()), false);
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "0"));
  });
  OnClick(_weixinButton.get(), [this] {
    if (!CheckAgreed()) return;
    VQAccountApi::WechatLoginStart();
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepWechat, "0"));
  });
  OnClick(_qqButton.get(), [this] {
    if (!CheckAgreed()) return;
    VQAccountApi::QQLoginStart();
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepQQ, "0"));
  });
  OnClick(_iosButton.get(), [this] {
    if (!CheckAgreed()) return;
    VQAccountApi::AppleLoginStart();
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepIos, "0"));
  });
  OnClick(_taptapButton.get(), [this] {
    if (!CheckAgreed()) return;
    VQAccountApi::TaptapLoginStart();
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepTaptap, "0"));
  });
}

bool VQAccountView::CheckAgreed() {
  engine::UIToggle* toggle = _toggleButton.get();
  if (toggle ? toggle->isOn() : VQAccountManager::isAgreed()) return true;
  if (VelqoUI::ActionSelector* tip = _actionYinSiTiShi.get()) tip->Select("Show");
  return false;
}

void VQAccountView::InitializeOnOpen() {
  if (engine::UIToggle* toggle = _toggleButton.get())
    toggle->SetIsOnWithoutNotify(VQAccountManager::isAgreed());
  SetShown(_actionYinSiTiShi.get(), false);
  SetShown(_scrollView.get(), false);
  SetShown(_hideMoreButton.get(), false);

  const VQAccountList& history = VQAccountManager::accountList();
  std::string text;
  if (VQAccountManager::isLogin()) {
    VQAccountPtr current = VQAccountManager::current();
    text = current->displayName();
    currnetType = current->loginType();
    _accountIndex = history.GetAccountIndexByVQID(current->vqId());
  } else if (history.isEmpty()) {
    SetShown(_moreButton.get(), false);
    _accountIndex = -1;
    currnetType = LoginType::Phone;
  } else {
    const VQAccountPtr& first = history.histroyAccounts().front();
    text = first->displayName();
    currnetType = first->loginType();
    _accountIndex = 0;
    SetShown(_moreButton.get(), true);
  }
  ShowIcon();
  ApplyInputMode();
  SetInputText(text);
  SetShown(_closeButton.get(), VQAccountApi::config && VQAccountApi::config->isLoginCloseButton);
  LayoutLoginButtons();
}

void VQAccountView::ShowIcon() {
  if (engine::UIImage* icon = _iconImage.get())
    icon->set_sprite(engine::Resources::Load<engine::Sprite>(Utils::GetIconImageName(currnetType)));
}

void VQAccountView::ApplyInputMode() {
  engine::UIInputField* input = _phoneNumber.get();
  if (!input) return;
  using ContentType = engine::UIInputField::ContentType;
  const bool phone = _accountIndex < 0 || currnetType == LoginType::Phone;
  input->set_contentType(phone ? ContentType::IntegerNumber : ContentType::Standard);
  input->set_characterLimit(phone ? 11 : 30);
  input->set_readOnly(!phone);
}

void VQAccountView::SetInputText(const std::string& text) {
  if (engine::UIInputField* input = _phoneNumber.get()) input->set_text(Utf8ToUtf16(text));
}

void VQAccountView::LayoutLoginButtons() {
  const Common::InitializeConfig defaults;
  const Common::InitializeConfig& config = VQAccountApi::config ? *VQAccountApi::config : defaults;
  const bool iOS = engine::Application::Get().platform() == engine::Platform::IOS;
  int count = 1;  // the phone button
  SetShown(_phoneButton.get(), true);
  const bool qq = config.isLoginQQ && Account::Third::ThirdLoginUtil::CheckQQSupport();
  const bool weixin = config.isLoginWeixin && Account::Third::ThirdLoginUtil::CheckWXSupport();
  SetShown(_qqButton.get(), qq);
  SetShown(_weixinButton.get(), weixin);
  SetShown(_taptapButton.get(), config.isLoginTaptap);
  SetShown(_iosButton.get(), iOS);
  count += int(qq) + int(weixin) + int(config.isLoginTaptap);
  float spacing;
  if (iOS) {
    if (count >= 4) {
      spacing = 40;
    } else {
      ++count;
      spacing = count == 4 ? 70 : 120;
    }
  } else {
    spacing = count == 4 ? 70 : 120;
  }
  if (engine::UIGridLayoutGroup* grid = loginIconGrid.get()) grid->set_spacing({spacing, 0});
}

void VQAccountView::loginBtnClick() {
  const auto& entries = VQAccountManager::accountList().histroyAccounts();
  if (_accountIndex >= 0 && static_cast<size_t>(_accountIndex) < entries.size()) {
    VQAccountPtr entry = entries[static_cast<size_t>(_accountIndex)];
    VQAccountApi::TryLogin(entry->loginType(), entry->idValue());
    return;
  }
  const std::string number = TextOf(_phoneNumber.get());
  if (Utils::CheckPhoneNumberFormat(number))
    VQAccountApi::TryLogin(LoginType::Phone, number);
  else
    ShowDialog("手机号码格式错误", "请输入正确的手机号码", "确定");
}

// ---- phone login ----

void VQAccountLoginView::OnStart() {
  OnClick(_btnLogin.get(), [this] { Login(); });
  OnClick(_btnClose.get(), [] {
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "-1"));
    VQAccountApi::OpenAccountUI();
  });
  OnClick(_btnGetCode.get(), [this] { GetSmsCode(); });
  for (engine::UIInputField* input : {_inputMobile.get(), _inputCode.get()})
    if (input)
      input->onValueChanged().AddListener([this](const std::u16string&) { UpdateLoginButtonStatus(); });
}

void VQAccountLoginView::OnEnable() {
  if (isCountingDown())
    StartCountdown(_requestCodeCDEndTime - Now());
  else
    EnableGetCode();
}

bool VQAccountLoginView::isCountingDown() const { return _requestCodeCDEndTime > Now(); }

void VQAccountLoginView::InitializeForOpen(const OpenOptions& options) {
  _options = options;
  SetText(_title.get(), "账号登录");
  SetText(_message.get(), "通过手机号，登录沃岚游戏通行证");
  SetText(_btnLoginLabel.get(), "立即登录");
  if (engine::UIInputField* input = _inputMobile.get()) input->set_text(Utf8ToUtf16(options.phoneNum));
  if (options.isNeedSend && Utils::CheckPhoneNumberFormat(options.phoneNum) && !isCountingDown())
    GetSmsCode();
  UpdateLoginButtonStatus();
}

void VQAccountLoginView::GetSmsCode() {
  VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "2"));
  const std::string number = TextOf(_inputMobile.get());
  if (!Utils::CheckPhoneNumberFormat(number)) return;
  StartCountdown(kCountdownSeconds);
  engine::Ref<VQAccountLoginView> self(this);
  VQAccountNetwork::RequestSMSVerifyCode(number, [self](const CommonResponse& reply) {
    if (reply.isSuccess()) return;
    VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "-2"));
    if (VQAccountLoginView* view = self.get()) view->EnableGetCode();
    const std::string code = std::to_string(static_cast<int>(reply.errcode));
    engine::Console::Error(VQDebug::Format("get verify code failed :{0},{1}", {code, reply.errmsg}));
    ShowDialog("获取验证码失败", VQAccountApi::GetErrorStrings(static_cast<int>(reply.errcode), reply.errmsg),
               "确定");
  });
}

void VQAccountLoginView::UpdateLoginButtonStatus() {
  if (engine::UIButton* button = _btnLogin.get())
    button->set_interactable(Utils::CheckPhoneNumberFormat(TextOf(_inputMobile.get())) &&
                             Utils::CheckCodeFormat(TextOf(_inputCode.get())));
}

void VQAccountLoginView::EnableGetCode() {
  SetText(_labelGetCode.get(), "获取验证码");
  if (engine::UIButton* button = _btnGetCode.get()) button->set_interactable(true);
  _requestCodeCDEndTime = std::min(_requestCodeCDEndTime, Now());
  StopAllRoutines();
}

void VQAccountLoginView::StartCountdown(float deltaSeconds) {
  StopAllRoutines();
  if (sceneObject()->activeInHierarchy()) StartRoutine(Countdown(deltaSeconds));
}

engine::Routine VQAccountLoginView::Countdown(float deltaSeconds) {
  if (engine::UIButton* button = _btnGetCode.get()) button->set_interactable(false);
  _requestCodeCDEndTime = Now() + deltaSeconds;
  for (;;) {
    if (deltaSeconds <= 0) {
      SetText(_labelGetCode.get(), "获取验证码");
      if (engine::UIButton* button = _btnGetCode.get()) button->set_interactable(true);
      co_return;
    }
    SetText(_labelGetCode.get(),
            VQDebug::Format("{0}秒后重新获取", {std::to_string(static_cast<int>(std::floor(deltaSeconds)))}));
    deltaSeconds -= 1;
    co_await engine::WaitSeconds{1};
  }
}

void VQAccountLoginView::Login() {
  VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "3"));
  const std::string number = TextOf(_inputMobile.get());
  VQAccountApi::OpenLoadingUI({VQAccountLoadingView::LoadingType::LoadingWithRemoteCheck, LoginType::Phone,
                               number, TextOf(_inputCode.get()), number});
}

// ---- loading ----

std::string VQAccountLoadingView::MaskPhone(const std::string& name) {
  const std::u16string s = Utf8ToUtf16(name);
  std::u16string out = s.substr(0, std::min<size_t>(3, s.size()));
  out += u"****";
  if (s.size() > 7) out += s.substr(7);
  return Utf16ToUtf8(out);
}

std::string VQAccountLoadingView::ThirdTypeName(LoginType type) {
  switch (type) {
    case LoginType::WeiXin:
      return "weixin";
    case LoginType::QQ:
      return "qq";
    case LoginType::Ios:
      return "ios";
    case LoginType::Taptap:
      return "taptap";
    default:
      return "";
  }
}

namespace {

// The step prefix of a third-party login type, none for others.
const char* ThirdStepPrefix(LoginType type) {
  switch (type) {
    case LoginType::WeiXin:
      return RecordStepName::LoginStepWechat;
    case LoginType::QQ:
      return RecordStepName::LoginStepQQ;
    case LoginType::Ios:
      return RecordStepName::LoginStepIos;
    case LoginType::Taptap:
      return RecordStepName::LoginStepTaptap;
    default:
      return nullptr;
  }
}

void ShowLoginError(const CommonResponse& reply) {
  const std::string text = VQAccountApi::GetErrorStrings(static_cast<int>(reply.errcode), reply.errmsg);
  ShowDialog("登录错误", VQDebug::Format("登录失败，{0}。", {text}), "返回");
}

}  // namespace

void VQAccountLoadingView::OnStart() {
  OnClick(_btnChangeAccount.get(), [] {
    VQAccountManager::set_isAgreed(false);
    VQAccountApi::OpenAccountUI();
    VQAccountApi::RecordStep(RecordStepName::SwitchAccount);
  });
  SetShown(_btnChangeAccount.get(), true);
}

void VQAccountLoadingView::Spin(engine::Transform* circle) {
  if (!circle) return;
  const float degrees = engine::Runtime::Get().deltaTime() * 360.f * 0.3f;
  circle->set_localRotation(circle->localRotation() * engine::Quaternion::AngleAxis(degrees, {0, 0, -1}));
}

void VQAccountLoadingView::OnUpdate() { Spin(_circle.get()); }

void VQAccountLoadingView::InitializeOnOpen(const LoadingOptions& options) {
  StopAllRoutines();
  SetText(_displayName.get(),
          options.loginType == LoginType::Phone ? MaskPhone(options.displayName) : options.displayName);
  if (options.loadingType == LoadingType::LoadingWithLocalCheck)
    StartRoutine(CheckAfterDelay());
  else
    RemoteCheck(options);
}

void VQAccountLoadingView::RemoteCheck(const LoadingOptions& options) {
  engine::Ref<VQAccountLoadingView> self(this);
  if (options.loginType == LoginType::Phone) {
    VQAccountManager::LoginPhone(
        options.idValue, options.code, [self, options](const AccountResponse& reply) {
          if (reply.isSuccess()) {
            VQAccountManager::LoginPhoneSuccess(reply, options.code);
            VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "100"));
            if (VQAccountLoadingView* view = self.get(); view && view->sceneObject()->activeInHierarchy())
              view->StartRoutine(view->CheckAfterDelay());
            return;
          }
          VQAccountApi::RecordStep(Step(RecordStepName::LoginStepPhone, "-100"));
          ShowLoginError(reply);
          VQAccountApi::PhoneLogin(options.idValue, false);
        });
    return;
  }
  VQAccountManager::LoginThird(
      options.idValue, options.code, ThirdTypeName(options.loginType),
      [self, options](const AccountResponse& reply) {
        const char* prefix = ThirdStepPrefix(options.loginType);
        if (reply.isSuccess()) {
          VQAccountManager::LoginThirdSuccess(reply, options.code, options.displayName);
          if (VQAccountLoadingView* view = self.get(); view && view->sceneObject()->activeInHierarchy())
            view->StartRoutine(view->CheckAfterDelay());
          if (prefix) VQAccountApi::RecordStep(Step(prefix, "100"));
          return;
        }
        ShowLoginError(reply);
        if (prefix) VQAccountApi::RecordStep(Step(prefix, "-100"));
        VQAccountApi::OpenAccountUI();
      });
}

engine::Routine VQAccountLoadingView::CheckAfterDelay() {
  co_await engine::WaitSeconds{kCheckDelaySeconds};
  RealNameCheck();
}

void VQAccountLoadingView::RealNameCheck() {
  VQAccountApi::RecordStep(RecordStepName::AccountSuccess);
  if (VQAccountManager::isRealNameUser())
    RequestUserData();
  else
    VQAccountApi::OpenAntiReminderUI();
}

void VQAccountLoadingView::RequestUserData() {
  VQAccountNetwork::GetUserData(VQAccountManager::currentAccountId(), [](const GetUserDataResponse& reply) {
    VQAccountPtr account = VQAccountManager::current();
    if (reply.isSuccess()) {
      if (account) account->UpdateExtraData(reply.result);
      // A message that is no limits object leaves the limits and holidays as they are.
      RemoteLimitConfig remote;
      if (remote.FromJsonText(reply.msg)) {
        HolidayCache::Update(remote.holidays, remote.unholidays);
        VQAccountApi::UpdateLimitConfig(remote);
      }
      if (!VQAccountManager::isRealNameUser()) {
        VQAccountApi::OpenAntiReminderUI();
        return;
      }
      VQAccountApi::OpenSuccessUI();
      VQAccountApi::LoginSuccess();
      VQAccountApi::RecordStep(RecordStepName::LoginEnd);
      return;
    }
    // Only a failure the server answered drops a third-party account; a network failure keeps it.
    const bool answered = reply.errcode != ResultCode::NetworkError;
    ShowDialog("用户数据获取失败",
               VQAccountApi::GetErrorStrings(static_cast<int>(reply.errcode), reply.errmsg), "确定",
               [account, answered] {
                 if (account && account->loginType() == LoginType::Phone) {
                   VQAccountApi::PhoneLogin(account->idValue(), false);
                 } else {
                   if (account && answered) VQAccountManager::DeleteByVqId(account->vqId());
                   VQAccountApi::OpenAccountUI();
                 }
                 if (VQAccountApi::config) VQAccountApi::config->isCheckAccountNetwork = true;
               });
  });
}

// ---- success ----

void VQSuccessView::InitializeOnOpen() {
  StopAllRoutines();
  VQAccountPtr account = VQAccountManager::current();
  std::string name = account ? account->displayName() : std::string();
  if (account && account->loginType() == LoginType::Phone) name = VQAccountLoadingView::MaskPhone(name);
  SetText(_displayName.get(), name + kWelcome);
  StartRoutine(CloseLater());
}

engine::Routine VQSuccessView::CloseLater() {
  co_await engine::WaitSeconds{kCloseDelaySeconds};
  if (VQAccountCanvas* canvas = VQAccountCanvas::instance()) canvas->SetCanvasActive(false);
}

}  // namespace VQ::AccountSystem
