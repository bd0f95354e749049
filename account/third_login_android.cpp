/*
 * Bridges third-party login and sharing to the application's native Android class. Requests go out
 * as static native calls whose results are not used; answers come back through ReceiveMessage,
 * which picks a static callback by message name. The login callbacks must be set from outside,
 * while WechatShare stores its own pair. INSTANCE creates the receiving scene object when there is
 * none.
 */
#include "account/third_login_android.h"

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem::Account::Third {

namespace {

const engine::Registrar kRegister([] { engine::Register<ThirdLoginUtilAndroid>("ThirdLoginUtilAndroid"); });

void Pass(const ThirdLoginUtilAndroid::Action& action, const std::string& argument) {
  // Runs a copy, so a callback that replaces or clears the stored action, as Reset does, does not
  // destroy the function while it runs. An empty action is skipped.
  if (auto a = action) a(argument);
}

}  // namespace

ThirdLoginUtilAndroid* ThirdLoginUtilAndroid::INSTANCE() {
  if (ThirdLoginUtilAndroid* i = _instance.get()) return i;
  engine::SceneObject* obj = engine::SceneObject::Create(kObjectName);
  engine::KeepAcrossLoads(obj);
  _instance = obj->AddComponent<ThirdLoginUtilAndroid>();
  return _instance.get();
}

void ThirdLoginUtilAndroid::Init(bool isUseWechat, bool isUseQQ) {
  engine::NativeBridge::Get().CallStatic(kNativeClass, "InitLogin", {isUseWechat, isUseQQ});
}

void ThirdLoginUtilAndroid::Login(int kind) {
  engine::NativeBridge::Get().CallStatic(kNativeClass, "Login", {int32_t{kind}});
}

void ThirdLoginUtilAndroid::WechatShare(const std::string& path, Action succeed, Action failed) {
  engine::NativeBridge::Get().CallStatic(kNativeClass, "Share", {path});
  // One static pair serves all shares, so a new share's callbacks replace those of one still open.
  wechatShareSucceedAction = std::move(succeed);
  wechatShareFailedAction = std::move(failed);
}

bool ThirdLoginUtilAndroid::ReceiveMessage(std::string_view method, const std::string& argument) {
  if (method == "WechatLoginEnd")
    Pass(wechatLoginSucceedAction, argument);
  else if (method == "WechatLoginFailed")
    Pass(wechatLoginFailedAction, argument);
  else if (method == "QQLoginEnd")
    Pass(qqLoginSucceedAction, argument);
  else if (method == "QQLoginFailed")
    Pass(qqLoginFailedAction, argument);
  else if (method == "WechatShareEnd")
    Pass(wechatShareSucceedAction, argument);
  else if (method == "WechatShareFailed")
    Pass(wechatShareFailedAction, argument);
  else
    return false;
  // True means the name was known, even when no callback was set for it.
  return true;
}

void ThirdLoginUtilAndroid::OnDestroy() {
  if (_instance.get() == this) _instance = nullptr;
}

void ThirdLoginUtilAndroid::Reset() {
  wechatLoginSucceedAction = wechatLoginFailedAction = nullptr;
  wechatShareSucceedAction = wechatShareFailedAction = nullptr;
  qqLoginSucceedAction = qqLoginFailedAction = nullptr;
  _instance = nullptr;
}

}  // namespace VQ::AccountSystem::Account::Third
