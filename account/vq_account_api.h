#pragma once
// The account system's static state and the operations behind `VqManager`: the login flow from
// the chooser through the server login and the real-name check to the user data and the login
// callback, on the account canvas's views. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_common.h"
#include "account/login_confirm.h"
#include "account/vq_account.h"
#include "account/vq_account_loading_view.h"
#include "account/vq_account_login_view.h"
#include "account/vq_account_network.h"
#include "engine/base/component.h"

namespace VQ::AccountSystem {

// What asks for a real-name verification.
enum class RealNameTriggerType : int32_t { Default = 0, TimeLimit = 1, PayLimit = 2 };

class VQAccountApi {
 public:
  using LoginCallback = std::function<void(const std::string& vqId, const std::string& sign)>;
  using VisibleCallback = std::function<void(bool)>;
  using StepCallback = std::function<void(const std::string&)>;
  using Limits = Common::AntiAddictionMetaConfigs::Limits;

  // The host of the user-agreement and privacy-policy pages (host + "/user_agreement.html",
  // host + "/privacy_policy.html"); a setting of the application.
  static inline std::string pageHost = "https://www.velqo.com";

  static inline LoginCallback onAccountLogin;
  static inline VisibleCallback onUIVisibleChanged;
  static inline VisibleCallback onLimitUIVisibleChanged;
  // The configuration Initialize took; none before.
  static inline std::shared_ptr<Common::InitializeConfig> config;
  // The active limits: the configuration's own object, or the defaults.
  static inline std::shared_ptr<Limits> _limits;
  static inline bool _isLoginSuccess = false;
  static inline StepCallback stepRecordCallback;

  static void Initialize(std::shared_ptr<Common::InitializeConfig> cfg);
  // Holds only this callback; resumes the current account when configured so, else the chooser.
  static void ShowLogin(LoginCallback callback);
  static void OpenAccountUI();
  // Reopens the chooser until a login succeeded.
  static void ResumeLoginUI();
  static void TryLogin(Common::LoginType loginType, const std::string& id);
  static void PhoneLogin(const std::string& phone, bool isNeedSend);
  static void WechatLoginStart();
  static void QQLoginStart();
  static void AppleLoginStart();
  // Starts no login.
  static void TaptapLoginStart();
  static void OpenLoadingUIByRecheck();
  static void OpenLoadingUIByLocalCheck();
  // False when the view is not found.
  static bool OpenPhoneLoginUI(const VQAccountLoginView::OpenOptions& options);
  static bool OpenLoadingUI(const VQAccountLoadingView::LoadingOptions& options);
  static bool OpenSuccessUI();
  static void OpenAntiReminderUI();
  static void OpenAntiRegisterUI();
  // The consent view, landscape or portrait as the screen is; callback runs on consent.
  static void OpenPolicyUI(std::function<void()> callback);
  // The login callback with the current account's vqId and sign; the visibility listener is
  // dropped.
  static void LoginSuccess();
  static void CloseUI();
  static void Logout();
  static void DeleteByVqId(std::string_view vqId);
  static VQAccountPtr GetCurrnetAccount();
  // The current vqId, "" when none.
  static std::string accountId();
  static bool isLogin();
  static bool isUserLoginIn();

  static void SetLoginUIVisibleListener(VisibleCallback callback);
  static void SetLimitUIVisibleListener(VisibleCallback callback);
  static void SetStepRecord(StepCallback callback);
  static void RecordStep(const std::string& step);

  using PayCallback = std::function<void(bool)>;

  // The current account's payment against its band's limits (Unknown without an account).
  static Common::PayLimitResult CheckPayLimit(int32_t payAmount);
  static int32_t GetMaxPayAmountPerTransaction(UserType type);
  static int32_t GetMaxPayAmountPerMonth(UserType type);
  // None calls back true at once; otherwise the notice, and false when the player confirms it.
  static void CheckPayLimitWithDialog(int32_t payAmount, PayCallback callback);
  static void PaySuccess(int32_t payAmount);
  // Uploads the figures; a successful reply updates the current account's (none: nothing sent).
  static void SyncUserData(int32_t addSecond, int32_t addPay);

  static Common::TimeLimitResult CheckTimeLimit();
  // The notice of the band and the hour; a timer check inside the window stays silent.
  static void CheckTimeLimitWithDialog(PayCallback callback, bool isTimerCheck);
  // Strictly inside the play window, to the whole second.
  static bool isChildAvaliableTime();
  static bool isAvaliableDay();
  // Whether one of weekendDay's first three "|"-separated entries, as a whole integer, leaves
  // weekday (Sunday 0 ... Saturday 6) modulo 7, sign kept; other entries match no day.
  static bool MatchesWeekday(std::string_view weekendDay, int weekday);
  static bool isHoliday();
  static bool isUnHoliday();
  // Seconds until the window's end, 0 past it.
  static int32_t getChildLeftAvaliableTime();
  // The current account's band; Unknown without one.
  static UserType currentUserType();
  static Limits& limits();

  // The timer routine's component on "AntiAddictionBehaviour", kept across scene loads: a pause
  // ends the online count and uploads it, a resume starts it anew, quitting uploads it.
  class AntiAddictionBehaviour : public engine::Component {
   protected:
    void OnAppPause(bool paused) override;
    void OnAppQuit() override;
    void OnDestroy() override;
  };

  static inline VisibleCallback timerLimitCallback;
  // Stores the callback and (re)starts the timer routine: each turn, after a login, waits the
  // band's interval in real time, uploads the seconds played and checks the hour silently inside
  // the window; without a login it looks again after 5 s.
  static void StartTimelimitCounter(VisibleCallback callback);
  static AntiAddictionBehaviour* EnsureBehaviour();
  // Starts the online count when it is not running.
  static void Online();
  // With a current account: uploads the count and stops it.
  static void Offline();
  // Uploads the whole seconds since the count started, unless none.
  static void UpdateOnlineTime();
  static bool isOnline() { return _isOnline; }

  // The server's limits into the active limits and the notice text.
  static void UpdateLimitConfig(const RemoteLimitConfig& remote);

  // The text a dialog shows for a failed request; "" when the failure has none.
  static std::string GetErrorStrings(int errorCode, std::string_view errorMsg);

  struct RealNameVerifyResult {
    ResultCode code = ResultCode::Success;
  };
  struct RealNameVerifyOptions {
    std::string message;
    std::function<void(const RealNameVerifyResult&)> onComplete;
  };

  // True when the current account's fractional age is at least ageLimit; false without a current
  // account or without a recorded birthday.
  static bool CheckAgePass(float ageLimit);

  // Login confirmers, asked in registration order.
  static void RegisterLoginConfirmer(AccountLoginConfirmer confirmer);
  // Removes the first registered copy of confirmer.
  static void UnregisterLoginConfirmer(const AccountLoginConfirmer& confirmer);
  // Runs the registered confirmers from the first: each Pass moves to the next, Success or Cancel
  // goes to confirmAction at once and ends the chain; past the last one confirmAction gets Pass.
  // A confirmer may answer later; an answer after the chain ended does nothing.
  static void TestAccountLoginConfirm(std::string preAccountId, std::string targetAccountId,
                                      ConfirmLoginAction confirmAction);

  // Back to the state at start (a restart of the system).
  static void Reset();

 private:
  static inline std::vector<AccountLoginConfirmer> _accountLoginConfirmers;
  static void Start();
  static inline bool _started = false;
  static inline bool _isOnline = false;
  static inline DateTime _lastOnlineSecondsAddTime = MinDateTime();
  static inline engine::Ref<AntiAddictionBehaviour> _behaviour;
};

}  // namespace VQ::AccountSystem
