#include "account/third_login_util.h"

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

ThirdUserInfo ReadInfo(std::string_view json) {
  ThirdUserInfo info;
  if (auto j = PlainJson::ParseObject(json)) info.FromJson(*j);
  return info;
}

}  // namespace

std::string ThirdLoginUtil::platform() { return IsIOS() ? "IOS" : "Android"; }

void ThirdLoginUtil::Init(const Common::InitializeConfig&) {
  if (isInited) return;
  isInited = true;
}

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
  }
}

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

bool ThirdLoginUtil::CheckQQSupport() { return !IsIOS(); }
bool ThirdLoginUtil::CheckWXSupport() { return !IsIOS(); }

void ThirdLoginUtil::Reset() {
  isUseWechat = isUseQQ = true;
  wechatLoginSucceedAction = qqLoginSucceedAction = appleLoginSucceedAction = nullptr;
  wechatLoginFailedAction = qqLoginFailedAction = appleLoginFailedAction = nullptr;
  isInited = false;
}

}  // namespace VQ::AccountSystem::Account::Third
