#pragma once
// The Android side of the WeChat and QQ login: the application's native class, called by class
// and method name, answering with messages to the scene object "LoginUtil".
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/component.h"
#include "engine/platform/native_bridge.h"

namespace VQ::AccountSystem::Account::Third {

class ThirdLoginUtilAndroid : public engine::Component, public engine::MessageReceiver {
 public:
  using Action = std::function<void(const std::string&)>;
  static constexpr const char* kNativeClass = "com.velqo.util.login.LoginUtil";
  static constexpr const char* kObjectName = "LoginUtil";

  static inline Action wechatLoginSucceedAction, wechatLoginFailedAction;
  static inline Action wechatShareSucceedAction, wechatShareFailedAction;
  static inline Action qqLoginSucceedAction, qqLoginFailedAction;

  // The component on "LoginUtil", made (and kept across scene loads) when there is none.
  static ThirdLoginUtilAndroid* INSTANCE();

  // The native InitLogin(isUseWechat, isUseQQ).
  void Init(bool isUseWechat, bool isUseQQ);
  // The native Login(kind).
  void Login(int kind);
  // The native Share(path), then the two share callbacks are kept.
  void WechatShare(const std::string& path, Action succeed, Action failed);

  // WechatLoginEnd, QQLoginEnd (the user's JSON), WechatLoginFailed, QQLoginFailed, WechatShareEnd,
  // WechatShareFailed: each to its stored callback.
  bool ReceiveMessage(std::string_view method, const std::string& argument) override;

  static void Reset();

 protected:
  void OnDestroy() override;

 private:
  static inline engine::Ref<ThirdLoginUtilAndroid> _instance;
};

}  // namespace VQ::AccountSystem::Account::Third
