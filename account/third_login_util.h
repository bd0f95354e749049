#pragma once
// WeChat, QQ and Apple login handed to the platform side, and its answers turned into a
// ThirdUserInfo for the login flow. Here: the static state, the set-up, the start with its kind
// rules and the answer handlers; the platform calls and messages join them. Main thread only.
#include <functional>
#include <string>
#include <string_view>

#include "account/account_common.h"
#include "account/plain_json.h"

namespace VQ::AccountSystem::Account::Third {

struct ThirdUserInfo {
  std::string openid;
  std::string nickname;
  std::string headimgurl;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
};

class ThirdLoginUtil {
 public:
  using SucceedAction = std::function<void(const ThirdUserInfo&)>;
  using FailedAction = std::function<void(const std::string&)>;

  // Login kinds of Login (not LoginType's numbers).
  static constexpr int kWechat = 1, kQQ = 2, kApple = 3;

  static inline bool isUseWechat = true;
  static inline bool isUseQQ = true;
  static inline SucceedAction wechatLoginSucceedAction, qqLoginSucceedAction, appleLoginSucceedAction;
  static inline FailedAction wechatLoginFailedAction, qqLoginFailedAction, appleLoginFailedAction;
  static inline bool isInited = false;

  // "IOS" in an iOS build, else "Android".
  static std::string platform();

  // Once per run; later calls change nothing.
  static void Init(const Common::InitializeConfig& config);
  // Stores the callbacks of an enabled kind (WeChat and QQ while switched on; Apple only on iOS)
  // and starts that login; any other kind does nothing.
  static void Login(int kind, SucceedAction succeed, FailedAction failed);

  // Answers of the platform side: the user's JSON, or a failure text.
  static void WechatLoginSucceed(std::string_view json);
  static void QQLoginSucceed(std::string_view json);
  static void AppleLoginSucceed(std::string_view json);
  static void WechatLoginFailed(const std::string& message);
  static void QQLoginFailed(const std::string& message);
  static void AppleLoginFailed(const std::string& message);

  // Where WeChat is supported the Android side shares the image; elsewhere the failure callback
  // hears "不支持微信分享".
  static void WechatShare(const std::string& imgPath, FailedAction succeed, FailedAction failed);

  // True on every platform but iOS.
  static bool CheckQQSupport();
  static bool CheckWXSupport();

  // Back to the state at start (a restart of the system).
  static void Reset();
};

}  // namespace VQ::AccountSystem::Account::Third
