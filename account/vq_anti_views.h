#pragma once
// The real-name views of the account canvas: the reminder that precedes registration and the
// registration form (name and ID card number) with its verification against the server.
#include "account/vq_account_canvas.h"
#include "engine/canvas/selectable.h"
#include "engine/canvas/widgets.h"

namespace VQ::AccountSystem {

class VQAntiReminderView : public View {
 public:
  static constexpr const char* kViewName = "VQAntiReminderView";
  void InitializeOnOpen() {}

  engine::Ref<engine::UIButton> _btnLogin;

 protected:
  void OnStart() override;
};

class VQAntiRegisterView : public View {
 public:
  static constexpr const char* kViewName = "VQAntiRegisterView";
  // Hides the spinner and records "AuthenticationShow".
  void InitializeOnOpen();
  // The bind button: both format checks, then the real-name check and the bind at the server.
  void Verify();
  void ShowLoading();
  void HideLoading();

  engine::Ref<engine::UIInputField> _inputName;
  engine::Ref<engine::UIInputField> _inputCode;  // the ID card number
  engine::Ref<engine::UIButton> _bindButton;
  engine::Ref<engine::SceneObject> _circleBg;
  engine::Ref<engine::Transform> _circle;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

}  // namespace VQ::AccountSystem
