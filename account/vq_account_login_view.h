#pragma once
// The phone login view: number and SMS code, the code request with its 60-second countdown on
// real time (resumed when the view comes back), and the login button.
#include <functional>
#include <string>

#include "account/vq_account_canvas.h"
#include "engine/base/routine.h"
#include "engine/canvas/image.h"
#include "engine/canvas/selectable.h"
#include "engine/canvas/widgets.h"

namespace VQ::AccountSystem {

class VQAccountLoginView : public View {
 public:
  static constexpr const char* kViewName = "VQAccountLoginView";
  static constexpr float kCountdownSeconds = 60;

  struct OpenOptions {
    std::string phoneNum;
    bool isNeedSend = false;               // request an SMS code at once
    std::function<void(bool)> onViewHide;  // kept; the view does not call it
  };

  void InitializeForOpen(const OpenOptions& options);
  // Requests an SMS code for the typed number and starts the countdown.
  void GetSmsCode();
  // The login button is usable exactly for a well-formed number and code.
  void UpdateLoginButtonStatus();
  // Ends the countdown: the get-code button is usable again.
  void EnableGetCode();
  // Whether the resend countdown still runs (real time).
  bool isCountingDown() const;

  engine::Ref<engine::UIText> _title;
  engine::Ref<engine::UIText> _message;
  engine::Ref<engine::UIInputField> _inputMobile;
  engine::Ref<engine::UIInputField> _inputCode;
  engine::Ref<engine::UIButton> _btnLogin;
  engine::Ref<engine::UIText> _btnLoginLabel;
  engine::Ref<engine::UIButton> _btnClose;
  engine::Ref<engine::UIButton> _btnGetCode;
  engine::Ref<engine::UIText> _labelGetCode;

  OpenOptions _options;
  float _requestCodeCDEndTime = 0;  // real time since start-up at which the countdown ends

 protected:
  void OnStart() override;
  void OnEnable() override;

 private:
  engine::Routine Countdown(float deltaSeconds);
  void StartCountdown(float deltaSeconds);
  void Login();
};

}  // namespace VQ::AccountSystem
