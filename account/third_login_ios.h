#pragma once
// The iOS side of the login bridge on the scene object "LoginUtil": the WeChat web login against
// the WeChat open API once the native side delivers the authorisation code, and the result of
// Apple sign-in. The open id and tokens kept between the steps are never logged.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/third_login_util.h"
#include "engine/base/component.h"
#include "engine/platform/native_bridge.h"

namespace VQ::AccountSystem::Account::Third {

// What Apple sign-in hands back: an error text (empty on success) and the user's info.
struct AppleSignInResult {
  std::string error;
  std::string userId;
  std::string displayName;
};

class ThirdLoginUtilIOS : public engine::Component, public engine::MessageReceiver {
 public:
  using Action = std::function<void(const std::string&)>;
  static constexpr const char* kObjectName = "LoginUtil";

  // The WeChat open API's base address, a setting of the application.
  static inline std::string apiBaseUrl = "https://api.weixin.qq.com";

  static inline Action wechatLoginSucceedAction, wechatLoginFailedAction;
  static inline Action wechatShareSucceedAction, wechatShareFailedAction;
  static inline Action qqLoginSucceedAction, qqLoginFailedAction;
  static inline Action appleLoginSucceedAction, appleLoginFailedAction;
  static inline std::string WXAppId, WXAppSecret, openId, accessToken, refreshToken;

  static ThirdLoginUtilIOS* INSTANCE();

  // The iOS starts are the platform port's: these do nothing.
  void Init(bool, bool) {}
  void Login(int) {}
  static bool CheckQQSupport() { return false; }
  static bool CheckWXSupport() { return false; }
  // Keeps the two share callbacks only.
  void WechatShare(const std::string& path, Action succeed, Action failed);

  // WechatLoginEnd(code) starts the web login; the other messages go to their stored callbacks.
  bool ReceiveMessage(std::string_view method, const std::string& argument) override;

  // The web login's four requests (each a GET with one attempt).
  void WechatGetToken(const std::string& appId, const std::string& appSecret, const std::string& code);
  void WechatCheckToken();
  void WechatRefreshToken();
  void WechatGetInfo();

  // The replies' readers: none for text that is no JSON object or lacks a text field the step
  // needs (the user info's open id is left empty).
  struct WechatTokens {
    std::string openid, access_token, refresh_token;
  };
  static std::optional<WechatTokens> ReadTokenReply(std::string_view text);
  static std::optional<int64_t> ReadCheckReply(std::string_view text);
  static std::optional<ThirdUserInfo> ReadUserInfoReply(std::string_view text);

  // Sign-in's result: the error text to the failure callback, else the user to the success callback
  // (a missing display name becomes the id's first five characters and "***").
  void AppleOnLogin(const AppleSignInResult& result);

  static void Reset();

 protected:
  void OnDestroy() override;

 private:
  void WechatLoginEnd(const std::string& code);
  static void Fail(int step);
  static inline engine::Ref<ThirdLoginUtilIOS> _instance;
};

}  // namespace VQ::AccountSystem::Account::Third
