#pragma once
// The consent view of the account canvas: the user agreement and privacy policy, accepted or
// refused (which quits the application), in a landscape and a portrait form.
#include <functional>
#include <string>

#include "account/vq_account_canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/selectable.h"

namespace VQ::AccountSystem {

class VQPolicyView : public View {
 public:
  static constexpr const char* kViewName = "VQPolicyView";

  // Shows the platform's label ({0} in its text: the configured game name), keeps the callback for
  // the player's consent and records "UserTermsShow".
  void InitializeOnOpen(std::function<void()> callback);

  engine::Ref<engine::UIText> _textLabel_android;
  engine::Ref<engine::UIText> _textLabel_ios;
  engine::Ref<engine::UIButton> _noBtn;
  engine::Ref<engine::UIButton> _yesBtn;
  engine::Ref<engine::UIButton> _button1_android;
  engine::Ref<engine::UIButton> _button2_android;
  engine::Ref<engine::UIButton> _button1_ios;
  engine::Ref<engine::UIButton> _button2_ios;
  std::function<void()> yesCallback;
  std::u16string iosText;
  std::u16string androidText;

 protected:
  void OnCreate() override;
  void OnStart() override;
};

}  // namespace VQ::AccountSystem
