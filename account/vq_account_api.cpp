/*
 * Runs the login flow as calls that each pick a view, have the canvas show it and then hand it its
 * options. A chosen account or a finished third-party login leads to the loading view, and
 * LoginSuccess ends the flow by reporting the current account to the stored callback. State is
 * static: the callbacks, the configuration, the active limits and the success flag, all shared
 * with the play-time and payment checks. Calls that open a view go through Start first, so the
 * visibility listener hears of the canvas even when Initialize never ran.
 */
#include "account/vq_account_api.h"

#include "account/third_login_util.h"
#include "account/vq_account_canvas.h"
#include "account/vq_account_network.h"
#include "account/vq_account_view.h"
#include "account/vq_anti_views.h"
#include "account/vq_policy_view.h"
#include "account/vq_success_view.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"

namespace VQ::AccountSystem {

using Account::Third::ThirdLoginUtil;
using Account::Third::ThirdUserInfo;
using Common::LoginType;
using Common::RecordStepName;
using LoadingType = VQAccountLoadingView::LoadingType;

namespace {

VQAccountCanvas* Canvas() { return VQAccountCanvas::GetInstance(); }

// Creates and stores a default configuration on first use, so callers need no null test. After
// Reset the next call here leaves config set again, with default values.
Common::InitializeConfig& Config() {
  if (!VQAccountApi::config) VQAccountApi::config = std::make_shared<Common::InitializeConfig>();
  return *VQAccountApi::config;
}

// The flags and Init come before Login, and are set from the current configuration on each start,
// so a later Initialize takes effect at the next login. The user's openid becomes the loading
// view's id value, with an empty code, and the remote check runs on it. On failure nothing is
// opened or reported, and the view on screen stays.
void ThirdLoginStart(int kind, LoginType loginType) {
  const auto& config = Config();
  ThirdLoginUtil::isUseQQ = config.isLoginQQ;
  ThirdLoginUtil::isUseWechat = config.isLoginWeixin;
  ThirdLoginUtil::Init(config);
  ThirdLoginUtil::Login(
      kind,
      [loginType](const ThirdUserInfo& info) {
        VQAccountApi::OpenLoadingUI(
            {LoadingType::LoadingWithRemoteCheck, loginType, info.openid, "", info.nickname});
      },
      [](const std::string&) {});
}

}  // namespace

// Adds the canvas listeners once per process. They look up onUIVisibleChanged when the event is
// raised, so a listener set later is heard and one set to null is silent. Each calls a local copy,
// because the listener may replace or clear the static function while it is running.
void VQAccountApi::Start() {
  if (_started) return;
  _started = true;
  VQAccountCanvas::onCanvasOpen.AddListener([] {
    if (auto listener = onUIVisibleChanged) listener(true);
  });
  VQAccountCanvas::onCanvasClose.AddListener([] {
    if (auto listener = onUIVisibleChanged) listener(false);
  });
}

// Keeps the caller's object rather than a copy: an empty platform is filled in there, and the
// limits object inside it becomes the active one. Without limits in cfg, defaults replace whatever
// limits were active before.
void VQAccountApi::Initialize(std::shared_ptr<Common::InitializeConfig> cfg) {
  Start();
  if (!cfg) cfg = std::make_shared<Common::InitializeConfig>();
  config = cfg;
  if (cfg->platform.empty()) cfg->platform = engine::PlatformName(engine::Application::Get().platform());
  LogUtil::verbose = cfg->verbose;
  VQAccountNetwork::Setup(cfg->url, cfg->appId, cfg->appKey);
  _limits = cfg->limits ? cfg->limits : std::make_shared<Limits>();
}

void VQAccountApi::ShowLogin(LoginCallback callback) {
  Start();
  // From here isUserLoginIn() is false, even with an account still logged in, until LoginSuccess
  // runs. The timer routine therefore only polls in the meantime.
  _isLoginSuccess = false;
  onAccountLogin = std::move(callback);
  if (VQAccountManager::isLogin() && Config().isAutoLogin) {
    if (Config().isCheckAccountNetwork)
      OpenLoadingUIByRecheck();
    else
      OpenLoadingUIByLocalCheck();
  } else {
    OpenAccountUI();
  }
}

void VQAccountApi::OpenAccountUI() {
  Start();
  VQAccountCanvas* canvas = Canvas();
  if (!canvas) return;
  if (auto* view = canvas->OpenView<VQAccountView>("AccountView")) view->InitializeOnOpen();
}

// Does nothing after a success, so a late call cannot bring the chooser back over a running game.
void VQAccountApi::ResumeLoginUI() {
  if (!_isLoginSuccess) OpenAccountUI();
}

void VQAccountApi::TryLogin(LoginType loginType, const std::string& id) {
  VQAccountList& history = VQAccountManager::accountList();
  if (VQAccountPtr account = history.GetAccountByID(loginType, id)) {
    // Must precede the loading view, whose options are read from the current account.
    VQAccountManager::UpdateCurrentAccount(account);
    if (Config().isCheckAccountNetwork)
      OpenLoadingUIByRecheck();
    else
      OpenLoadingUIByLocalCheck();
    return;
  }
  // A phone number missing from the history can still log in by code, so it goes on to the phone
  // view with sending requested. Other login types have no such way in and get the expiry dialog.
  if (loginType == LoginType::Phone) {
    RecordStep(std::string(RecordStepName::LoginStepPhone) + "1");
    PhoneLogin(id, true);
    return;
  }
  engine::AlertDialogs::Get().Show({"用户登录", "登录数据已逾期，请重新登录", "确定", "", nullptr, nullptr});
}

void VQAccountApi::PhoneLogin(const std::string& phone, bool isNeedSend) {
  VQAccountLoginView::OpenOptions options;
  options.phoneNum = phone;
  options.isNeedSend = isNeedSend;
  OpenPhoneLoginUI(options);
}

void VQAccountApi::WechatLoginStart() { ThirdLoginStart(ThirdLoginUtil::kWechat, LoginType::WeiXin); }
void VQAccountApi::QQLoginStart() { ThirdLoginStart(ThirdLoginUtil::kQQ, LoginType::QQ); }
void VQAccountApi::AppleLoginStart() { ThirdLoginStart(ThirdLoginUtil::kApple, LoginType::Ios); }
void VQAccountApi::TaptapLoginStart() {}

namespace {

// Without a current account only the loading type is set and the other options keep their
// defaults.
void OpenLoadingForCurrent(LoadingType type) {
  VQAccountPtr account = VQAccountManager::current();
  VQAccountLoadingView::LoadingOptions options;
  options.loadingType = type;
  if (account) {
    options.loginType = account->loginType();
    options.idValue = account->idValue();
    options.code = account->code();
    options.displayName = account->displayName();
  }
  VQAccountApi::OpenLoadingUI(options);
}

}  // namespace

void VQAccountApi::OpenLoadingUIByRecheck() { OpenLoadingForCurrent(LoadingType::LoadingWithRemoteCheck); }
void VQAccountApi::OpenLoadingUIByLocalCheck() { OpenLoadingForCurrent(LoadingType::LoadingWithLocalCheck); }

// Pushes, so the view underneath stays on the stack and the canvas's Back can return to it.
// OpenAccountUI and the policy and anti-addiction views use OpenView instead, which drops the
// stack.
bool VQAccountApi::OpenPhoneLoginUI(const VQAccountLoginView::OpenOptions& options) {
  Start();
  VQAccountCanvas* canvas = Canvas();
  auto* view = canvas ? canvas->PushView<VQAccountLoginView>("LoginView") : nullptr;
  if (!view) return false;
  view->InitializeForOpen(options);
  return true;
}

bool VQAccountApi::OpenLoadingUI(const VQAccountLoadingView::LoadingOptions& options) {
  Start();
  VQAccountCanvas* canvas = Canvas();
  auto* view = canvas ? canvas->PushView<VQAccountLoadingView>("LoadingView") : nullptr;
  if (!view) return false;
  view->InitializeOnOpen(options);
  return true;
}

bool VQAccountApi::OpenSuccessUI() {
  Start();
  VQAccountCanvas* canvas = Canvas();
  auto* view = canvas ? canvas->PushView<VQSuccessView>("SuccessView") : nullptr;
  if (!view) return false;
  view->InitializeOnOpen();
  return true;
}

void VQAccountApi::OpenAntiReminderUI() {
  // With the reminder switched off the flow goes straight to the registration view.
  if (!Config().isShowAuthenticationReminder) {
    OpenAntiRegisterUI();
    return;
  }
  Start();
  VQAccountCanvas* canvas = Canvas();
  if (auto* view = canvas ? canvas->OpenView<VQAntiReminderView>("AntiReminderView") : nullptr)
    view->InitializeOnOpen();
}

void VQAccountApi::OpenAntiRegisterUI() {
  Start();
  VQAccountCanvas* canvas = Canvas();
  if (auto* view = canvas ? canvas->OpenView<VQAntiRegisterView>("AntiRegisterView") : nullptr)
    view->InitializeOnOpen();
}

void VQAccountApi::OpenPolicyUI(std::function<void()> callback) {
  Start();
  const auto& app = engine::Application::Get();
  // A square screen counts as portrait: 1000 by 1000 fails the test and takes the second name.
  // Either name must match a child of the canvas exactly.
  const char* name = app.screenWidth() > app.screenHeight() ? "PolicyView" : "PolicyView_Vertial";
  VQAccountCanvas* canvas = Canvas();
  if (auto* view = canvas ? canvas->OpenView<VQPolicyView>(name) : nullptr)
    view->InitializeOnOpen(std::move(callback));
}

// The callback runs before the flag is set, so isUserLoginIn() is not yet true inside it after a
// ShowLogin. Dropping the visibility listener means that closing the canvas afterwards is not
// reported. onAccountLogin stays stored, so a second call reports again.
void VQAccountApi::LoginSuccess() {
  VQAccountPtr account = VQAccountManager::current();
  if (auto callback = onAccountLogin) {
    if (account)
      callback(account->vqId(), account->sign());
    else
      callback("", "");
  }
  onUIVisibleChanged = nullptr;
  _isLoginSuccess = true;
}

void VQAccountApi::CloseUI() {
  // Uses instance() so that closing never creates a canvas. The view stack is left as it is.
  if (VQAccountCanvas::isActive()) VQAccountCanvas::instance()->Close();
}

void VQAccountApi::Logout() { VQAccountManager::Logout(); }
void VQAccountApi::DeleteByVqId(std::string_view vqId) { VQAccountManager::DeleteByVqId(vqId); }
VQAccountPtr VQAccountApi::GetCurrnetAccount() { return VQAccountManager::current(); }
std::string VQAccountApi::accountId() { return VQAccountManager::currentAccountId(); }
bool VQAccountApi::isLogin() { return VQAccountManager::isLogin(); }
// Both halves count: isLogin() can already hold before any login flow has finished, which is what
// ShowLogin's automatic login relies on.
bool VQAccountApi::isUserLoginIn() { return _isLoginSuccess && isLogin(); }

void VQAccountApi::SetLoginUIVisibleListener(VisibleCallback callback) {
  Start();
  onUIVisibleChanged = std::move(callback);
}
void VQAccountApi::SetLimitUIVisibleListener(VisibleCallback callback) {
  onLimitUIVisibleChanged = std::move(callback);
}
void VQAccountApi::SetStepRecord(StepCallback callback) { stepRecordCallback = std::move(callback); }

void VQAccountApi::RecordStep(const std::string& step) {
  if (auto callback = stepRecordCallback) callback(step);
}

// Writes into the active limits in place, so when they came from the configuration its own object
// changes too. An empty description brings back the built-in text instead of leaving the previous
// server text.
void VQAccountApi::UpdateLimitConfig(const RemoteLimitConfig& remote) {
  if (!_limits) _limits = std::make_shared<Limits>();
  Limits& l = *_limits;
  l.TeenPayLimit = remote.payLimit815;
  l.TeenMonthPayLimit = remote.payMonthLimit815;
  l.YoungPayLimit = remote.payLimit1617;
  l.YoungMonthPayLimit = remote.payMonthLimit1617;
  l.weekendDay = remote.dayOfWeek;
  l.AvaliableTimeStart = remote.avaliableTimeStart;
  l.AvaliableTimeEnd = remote.avaliableTimeEnd;
  Common::AntiAddictionMetaConfigs::DesChildLimit =
      remote.descOfLimit.empty() ? Common::AntiAddictionMetaConfigs::kDesChildLimit : remote.descOfLimit;
}

// Leaves _started set on purpose of the canvas events: their listeners are still attached, and
// running Start again would add them twice and report each change twice.
void VQAccountApi::Reset() {
  onAccountLogin = nullptr;
  onUIVisibleChanged = nullptr;
  onLimitUIVisibleChanged = nullptr;
  config.reset();
  _limits.reset();
  _isLoginSuccess = false;
  stepRecordCallback = nullptr;
  timerLimitCallback = nullptr;
  _isOnline = false;
  _lastOnlineSecondsAddTime = MinDateTime();
  _behaviour = nullptr;
  _accountLoginConfirmers.clear();
  Common::AntiAddictionMetaConfigs::DesChildLimit = Common::AntiAddictionMetaConfigs::kDesChildLimit;
  ThirdLoginUtil::Reset();
}

// The exception code is tested first and wins over any message. Messages must match whole and in
// the same case; anything else gives an empty string.
std::string VQAccountApi::GetErrorStrings(int errorCode, std::string_view errorMsg) {
  if (errorCode == static_cast<int>(ResultCode::Exception)) return "服务器数据异常";
  if (errorMsg == "notype") return "暂时不支持当前的登录方式";
  if (errorMsg == "codeerror") return "验证码已失效，请重新获取";
  if (errorMsg == "checkerror" || errorMsg == "idcheckerror" || errorMsg == "iderror")
    return "身份信息认证失败";
  if (errorMsg == "novqid" || errorMsg == "nouser") return "当前的登录帐号已失效，请重新登录";
  if (errorMsg == "norealnameid") return "身份认证信息异常";
  if (errorMsg == "alisenderror") return "获取验证码失败，请稍后再试";
  return "";
}

}  // namespace VQ::AccountSystem
