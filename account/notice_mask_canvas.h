#pragma once
// The notice canvas of the limits for minors: one notice at a time, a title, a text and a confirm
// button, from the built-in template "NoticeMaskCanvas", kept across scene loads.
#include <functional>
#include <string>

#include "engine/base/component.h"
#include "engine/canvas/image.h"
#include "engine/canvas/selectable.h"

namespace VQ::AccountSystem {

class NoticeMaskCanvas : public engine::Component {
 public:
  static constexpr const char* kTemplateName = "NoticeMaskCanvas";

  struct DisplayOptions {
    std::string title;
    std::string content;
    std::function<void()> onViewHide;  // run when the player confirms
  };

  // The canvas, made from the built-in template on first use; none (logged) when the template is
  // missing or carries no NoticeMaskCanvas.
  static NoticeMaskCanvas* GetInstance();
  static bool isActive();

  // Shows the notice: its texts replace those shown, and confirming runs only its onViewHide, then
  // hides the canvas. The limit-notice listener hears true now and false on confirmation.
  void Display(DisplayOptions options);

  engine::Ref<engine::UIText> _title;
  engine::Ref<engine::UIText> _text;
  engine::Ref<engine::UIButton> confirmButton;

 protected:
  void OnDestroy() override;

 private:
  static inline engine::Ref<NoticeMaskCanvas> _instance;
};

namespace AntiAddiction::Views {

// Fits the canvas scaler beside it to the screen's orientation when it starts: landscape screens
// scale a 2160 x 1080 reference by height, others a 1080 x 1920 reference by width.
class CanvasFitAdjust : public engine::Component {
 protected:
  void OnStart() override;
};

}  // namespace AntiAddiction::Views

}  // namespace VQ::AccountSystem
