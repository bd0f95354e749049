#pragma once
// Types the account system shares with the scripts' configuration: login kinds, age bands, dates,
// the limits for minors and the configuration record that `VqManager.Initialize` takes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace VQ::AccountSystem {

// Misuse of the account system (a request before the server is configured, an operation that
// needs a login); the message is the system's fixed text.
class AccountException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A local date and time without a zone.
using DateTime = std::chrono::local_time<std::chrono::milliseconds>;
// 0001-01-01 00:00: "no date known".
inline DateTime MinDateTime() { return DateTime{std::chrono::local_days{std::chrono::year{1} / 1 / 1}}; }
// 9999-12-31 23:59:59.999, the last date that stored and server texts can name.
inline DateTime MaxDateTime() {
  return DateTime{std::chrono::local_days{std::chrono::year{10000} / 1 / 1}} - std::chrono::milliseconds{1};
}

enum class UserType : int32_t { Unknown = 0, Child = 1, Teen = 2, Young = 3, Adult = 4 };

namespace Common {

enum class LoginType : int32_t { Unknow = -1, WeiXin = 0, QQ = 1, Ios = 2, Phone = 3, Taptap = 4 };

class AntiAddictionMetaConfigs {
 public:
  // The limits for minors; a new record holds the built-in defaults.
  struct Limits {
    std::string weekendDay = "5|6|7";    // allowed weekdays, "|"-separated (7 is Sunday)
    int32_t AvaliableTimeStart = 72000;  // seconds after local midnight
    int32_t AvaliableTimeEnd = 75600;
    int32_t TeenPayLimit = 5000;  // fen
    int32_t TeenMonthPayLimit = 20000;
    int32_t YoungPayLimit = 10000;
    int32_t YoungMonthPayLimit = 40000;
  };

  // The notice of a minor outside the play window ({0}: the age band's text); the server's user
  // data may replace it.
  static constexpr const char* kDesChildLimit =
      "<color=#FFFFFF00>缩进</"
      "color>您属于{0}未成年人，已经被纳入防沉迷系统。根据国家新闻出版署《关于防止未成年人"
      "沉迷网络游戏的通知》和《关于进一步严格管理切实防止未成年人沉迷网络游戏的通知》，仅周五、周六、周日和法"
      "定节假日"
      "每日20时至21时可进行游戏，此时段本游戏将无法为您提供游戏服务。";
  static inline std::string DesChildLimit = kDesChildLimit;

  // A child below the play age ("12" as the texts say; the Child band ends at 8).
  static inline std::string DesChild12Limit =
      "<color=#FFFFFF00>缩进</color>您属于未满12周岁未成年人，本游戏不为未满12周岁未成年人提供游戏服务。";
  // A minor inside the window: {0} the band's text, {1} minutes left, {2} and {3} the limits in yuan.
  static inline std::string DesChildWarning =
      "您属于{0}未成年人，已经被纳入防沉迷系统。根据国家新闻出版署《关于防止未成年人沉迷网络游戏的通知》和《"
      "关于进一步严格管理切实防止未成年人沉迷网络游戏的通知》，仅周五、周六、周日和法定节假日每日20时至21时可"
      "进"
      "行游戏，目前游戏剩余{1}分钟。充值金额单次不得高于{2}元人民币，每月累计充值金额不得高于{3}元人民币。";
  // The bands' texts, indexed by UserType.
  static inline std::string DescUserAgeList[5] = {"", "未满12周岁", "12周岁以上未满16周岁",
                                                  "16周岁以上未满18周岁", ""};
  static constexpr const char* DesPayLimitChild =
      "您属于未满12周岁未成年人，已被纳入防沉迷系统。本游戏不为未满12周岁的用户提供游戏充值服务。";
  // {0} and {1} the band's ages, {2} and {3} the limits in yuan.
  static constexpr const char* DesPayLimit =
      "您属于{0}周岁以上未满{1}周岁未成年人，已经被纳入防沉迷系统。充值金额单次不得高于{2}"
      "元人民币，每月累计充值"
      "金额不得高于{3}元人民币。";
  // A payment of an account without a real-name verification.
  static constexpr const char* DesPayNotRealName =
      "您尚未完成实名认证，根据国家相关规定，需完成实名认证后才能充值。";
  static constexpr const char* DesTitle = "系统提示";
};

enum class PayLimitType : int32_t {
  None = 0,
  NotRealName = 1,
  Child = 2,
  ExceedPerTransaction = 3,
  ExceedPerMonth = 4
};

struct PayLimitResult {
  UserType userType = UserType::Unknown;
  PayLimitType type = PayLimitType::None;
  int32_t totalPaidMonth = 0;  // fen
};

enum class TimelimitStatus : int32_t { None = 0, Limit = 1 };

struct TimeLimitResult {
  UserType userType = UserType::Unknown;
  // Judged afresh on each read: the window and the day as they are now.
  TimelimitStatus status() const;
};

// The login funnel's step names; the prefixes take the stage's number.
struct RecordStepName {
  static constexpr const char* UserTermsShow = "UserTermsShow";
  static constexpr const char* RefuseUserTerms = "RefuseUserTerms";
  static constexpr const char* AgreeUserTerms = "AgreeUserTerms";
  static constexpr const char* AccountSuccess = "AccountSuccess";
  static constexpr const char* AuthenticationShow = "AuthenticationShow";
  static constexpr const char* AuthenticationSuccess = "AuthenticationSuccess";
  static constexpr const char* LoginEnd = "LoginEnd";
  static constexpr const char* SwitchAccount = "SwitchAccount";
  static constexpr const char* LoginStepWechat = "LoginStepWechat_";
  static constexpr const char* LoginStepQQ = "LoginStepQQ_";
  static constexpr const char* LoginStepPhone = "LoginStepPhone_";
  static constexpr const char* LoginStepIos = "LoginStepIos_";
  static constexpr const char* LoginStepTaptap = "LoginStepTaptap_";
};

// What the scripts configure before the first login. The app key and the WeChat app secret are
// held as given and never written to a log.
struct InitializeConfig {
  std::string url;
  std::string appId;
  std::string appKey;
  bool verbose = false;
  bool isCheckAccountNetwork = false;
  bool isAutoLogin = false;
  int32_t timerInterval = 900;
  int32_t teenTimerInterval = 10;
  std::shared_ptr<AntiAddictionMetaConfigs::Limits> limits;  // none: the built-in defaults
  bool isLoginQQ = true;
  bool isLoginWeixin = true;
  bool isLoginTaptap = true;
  std::string Taptap_ClintID;
  bool isLoginCloseButton = false;
  bool isShowAuthenticationReminder = false;
  std::string WX_IOS_AppId;
  std::string WX_IOS_AppSecret;
  std::string gameName = "本游戏";
  std::string platform;  // sent with every login
};

}  // namespace Common
}  // namespace VQ::AccountSystem
