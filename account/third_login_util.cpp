/*
 * Sits between the login flow and the platform bridges. Init points the bridge's callbacks at the
 * handlers here, Login stores the caller's callbacks and, off iOS, starts the bridge, and the
 * matching handler later parses the answer and calls what was stored. The state is static with one
 * callback pair per kind, so a new Login of a kind replaces the earlier pair. Init has to come
 * before Login, since it is what connects the bridge's answers to these handlers.
 */
#include "account/third_login_util.h"

#include "account/third_login_android.h"
#include "account/third_login_ios.h"
#include "account/vq_account_api.h"
#include "engine/platform/app.h"

namespace VQ::AccountSystem::Account::Third {

using PlainJson::Read;

PlainJson::Writer ThirdUserInfo::ToJson() const {
  PlainJson::Writer j = PlainJson::Writer::object();
  j["openid"] = openid;
  j["nickname"] = nickname;
  j["headimgurl"] = headimgurl;
  return j;
}

void ThirdUserInfo::FromJson(const PlainJson::Reader& j) {
  Read(j, "openid", openid);
  Read(j, "nickname", nickname);
  Read(j, "headimgurl", headimgurl);
}

namespace {

bool IsIOS() { return engine::Application::Get().platform() == engine::Platform::IOS; }

// Text that does not parse as an object gives an info with empty fields, and the success callback
// still runs with it.
ThirdUserInfo ReadInfo(std::string_view json) {
  ThirdUserInfo info;
  if (auto j = PlainJson::ParseObject(json)) info.FromJson(*j);
  return info;
}

}  // namespace

std::string ThirdLoginUtil::platform() { return IsIOS() ? "IOS" : "Android"; }

void ThirdLoginUtil::Init(const Common::InitializeConfig& config) {
  if (isInited) return;
  if (IsIOS()) {
    ThirdLoginUtilIOS::INSTANCE();
    // The lambdas look up the stored callbacks only when an answer arrives, so Init can run before
    // any Login has set them.
    ThirdLoginUtilIOS::wechatLoginSucceedAction = [](const std::string& json) { WechatLoginSucceed(json); };
    ThirdLoginUtilIOS::wechatLoginFailedAction = [](const std::string& text) { WechatLoginFailed(text); };
    ThirdLoginUtilIOS::qqLoginSucceedAction = [](const std::string& json) { QQLoginSucceed(json); };
    ThirdLoginUtilIOS::qqLoginFailedAction = [](const std::string& text) { QQLoginFailed(text); };
    ThirdLoginUtilIOS::appleLoginSucceedAction = [](const std::string& json) { AppleLoginSucceed(json); };
    ThirdLoginUtilIOS::appleLoginFailedAction = [](const std::string& text) { AppleLoginFailed(text); };
    ThirdLoginUtilIOS::WXAppId = config.WX_IOS_AppId;
    ThirdLoginUtilIOS::WXAppSecret = config.WX_IOS_AppSecret;
  } else {
    // No Apple callbacks are wired on this side, because Login turns kApple away off iOS.
    ThirdLoginUtilAndroid* android = ThirdLoginUtilAndroid::INSTANCE();
    ThirdLoginUtilAndroid::wechatLoginSucceedAction = [](const std::string& json) {
      WechatLoginSucceed(json);
    };
    ThirdLoginUtilAndroid::wechatLoginFailedAction = [](const std::string& text) { WechatLoginFailed(text); };
    ThirdLoginUtilAndroid::qqLoginSucceedAction = [](const std::string& json) { QQLoginSucceed(json); };
    ThirdLoginUtilAndroid::qqLoginFailedAction = [](const std::string& text) { QQLoginFailed(text); };
    // Comes after the callbacks are set, so an answer during the bridge's start already finds
    // them. The switches are passed as they stand now.
    android->Init(isUseWechat, isUseQQ);
  }
  isInited = true;
}

// A refused kind neither stores nor calls the callbacks: with isUseQQ false, kind 2 fails all
// three tests and returns, and the caller hears nothing.
void ThirdLoginUtil::Login(int kind, SucceedAction succeed, FailedAction failed) {
  if (kind == kQQ && isUseQQ) {
    qqLoginSucceedAction = std::move(succeed);
    qqLoginFailedAction = std::move(failed);
  } else if (kind == kWechat && isUseWechat) {
    wechatLoginSucceedAction = std::move(succeed);
    wechatLoginFailedAction = std::move(failed);
  } else if (kind == kApple && IsIOS()) {
    appleLoginSucceedAction = std::move(succeed);
    appleLoginFailedAction = std::move(failed);
    return;  // the iOS start is the platform port's
  } else {
    return;
  }
  // On iOS the authorisation starts outside this system; its code arrives as a message.
  if (!IsIOS()) ThirdLoginUtilAndroid::INSTANCE()->Login(kind);
}

void ThirdLoginUtil::WechatShare(const std::string& imgPath, FailedAction succeed, FailedAction failed) {
  if (CheckWXSupport()) {
    ThirdLoginUtilAndroid::INSTANCE()->WechatShare(imgPath, std::move(succeed), std::move(failed));
    return;
  }
  if (failed) failed("不支持微信分享");
}

// The callback is copied before the call, so it may start another Login that replaces the stored
// one while it runs. It stays stored afterwards, and the step is recorded even when no callback is
// set.
void ThirdLoginUtil::WechatLoginSucceed(std::string_view json) {
  ThirdUserInfo info = ReadInfo(json);
  if (auto action = wechatLoginSucceedAction) action(info);
  VQAccountApi::RecordStep(std::string(Common::RecordStepName::LoginStepWechat) + "6");
}

void ThirdLoginUtil::QQLoginSucceed(std::string_view json) {
  ThirdUserInfo info = ReadInfo(json);
  if (auto action = qqLoginSucceedAction) action(info);
  VQAccountApi::RecordStep(std::string(Common::RecordStepName::LoginStepQQ) + "1");
}

void ThirdLoginUtil::AppleLoginSucceed(std::string_view json) {
  ThirdUserInfo info = ReadInfo(json);
  if (auto action = appleLoginSucceedAction) action(info);
  VQAccountApi::RecordStep(std::string(Common::RecordStepName::LoginStepIos) + "1");
}

void ThirdLoginUtil::WechatLoginFailed(const std::string& message) {
  if (auto action = wechatLoginFailedAction) action(message);
}

void ThirdLoginUtil::QQLoginFailed(const std::string& message) {
  if (auto action = qqLoginFailedAction) action(message);
  VQAccountApi::RecordStep(std::string(Common::RecordStepName::LoginStepQQ) + "-1");
}

void ThirdLoginUtil::AppleLoginFailed(const std::string& message) {
  if (auto action = appleLoginFailedAction) action(message);
  VQAccountApi::RecordStep(std::string(Common::RecordStepName::LoginStepIos) + "-1");
}

// Decided by the platform alone; WechatShare relies on the WeChat answer to keep off the Android
// bridge on iOS.
bool ThirdLoginUtil::CheckQQSupport() { return !IsIOS(); }
bool ThirdLoginUtil::CheckWXSupport() { return !IsIOS(); }

void ThirdLoginUtil::Reset() {
  isUseWechat = isUseQQ = true;
  wechatLoginSucceedAction = qqLoginSucceedAction = appleLoginSucceedAction = nullptr;
  wechatLoginFailedAction = qqLoginFailedAction = appleLoginFailedAction = nullptr;
  // Lets the next Init wire the callbacks again.
  isInited = false;
  ThirdLoginUtilAndroid::Reset();
  ThirdLoginUtilIOS::Reset();
}

}  // namespace VQ::AccountSystem::Account::Third
