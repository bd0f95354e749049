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
};

// What the scripts configure before the first login.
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
