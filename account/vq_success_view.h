#pragma once
// The success view: the welcome line, then the account canvas closes 2 seconds later.
#include "account/vq_account_canvas.h"
#include "engine/base/routine.h"
#include "engine/canvas/image.h"

namespace VQ::AccountSystem {

class VQSuccessView : public View {
 public:
  static constexpr const char* kViewName = "VQSuccessView";
  static constexpr const char* kWelcome = "，欢迎您进入游戏！";
  static constexpr float kCloseDelaySeconds = 2;

  void InitializeOnOpen();

  engine::Ref<engine::UIText> _displayName;

 private:
  engine::Routine CloseLater();
};

}  // namespace VQ::AccountSystem
