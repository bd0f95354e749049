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
