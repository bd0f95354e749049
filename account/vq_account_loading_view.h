#pragma once
// The loading view: the account's name and a spinner while the login is checked at the server (or
// trusted locally), then the real-name check and the user data.
#include <string>

#include "account/account_common.h"
#include "account/vq_account_canvas.h"
#include "engine/base/routine.h"
#include "engine/canvas/image.h"
#include "engine/canvas/selectable.h"

namespace VQ::AccountSystem {

class VQAccountLoadingView : public View {
 public:
  static constexpr const char* kViewName = "VQAccountLoadingView";
  static constexpr float kCheckDelaySeconds = 1.5f;

  enum class LoadingType : int32_t { LoadingWithLocalCheck = 0, LoadingWithRemoteCheck = 1 };

  struct LoadingOptions {
    LoadingType loadingType = LoadingType::LoadingWithLocalCheck;
    Common::LoginType loginType = Common::LoginType::Unknow;
    std::string idValue;  // phone number or open id
    std::string code;     // SMS code; "" for the other logins
    std::string displayName;
  };

  void InitializeOnOpen(const LoadingOptions& options);

  // A phone number as shown: its first three characters, "****" and the characters from the
  // eighth on; a shorter name shows at most three characters before "****".
  static std::string MaskPhone(const std::string& name);
  // The login type's name at the server ("weixin", "qq", "ios", "taptap"; "" for others).
  static std::string ThirdTypeName(Common::LoginType type);
  // One frame's turn of a spinner, about the axis facing the viewer.
  static void Spin(engine::Transform* circle);

  engine::Ref<engine::UIText> _displayName;
  engine::Ref<engine::UIButton> _btnChangeAccount;
  engine::Ref<engine::Transform> _circle;  // the spinner

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  void RemoteCheck(const LoadingOptions& options);
  engine::Routine CheckAfterDelay();
  void RealNameCheck();
  void RequestUserData();
};

}  // namespace VQ::AccountSystem
