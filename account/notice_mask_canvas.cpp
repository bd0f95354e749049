/*
 * Shows one shared notice canvas and tells a listener when it appears and when the player confirms
 * it. GetInstance instantiates the template and keeps the result in a static reference, which
 * OnDestroy clears so that a later call builds a new one. Display then fills that canvas and puts
 * its own listener on the button. A separate component fits the canvas scaler to the screen when
 * it starts.
 */
#include "account/notice_mask_canvas.h"

#include <memory>

#include "account/vq_account_api.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/resources.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"

namespace VQ::AccountSystem {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<NoticeMaskCanvas>("NoticeMaskCanvas")
      .Field("_title", &NoticeMaskCanvas::_title)
      .Field("_text", &NoticeMaskCanvas::_text)
      .Field("confirmButton", &NoticeMaskCanvas::confirmButton);
  engine::Register<AntiAddiction::Views::CanvasFitAdjust>("CanvasFitAdjust");
});

void NotifyLimitUI(bool visible) {
  if (VQAccountApi::onLimitUIVisibleChanged) VQAccountApi::onLimitUIVisibleChanged(visible);
}

}  // namespace

NoticeMaskCanvas* NoticeMaskCanvas::GetInstance() {
  if (NoticeMaskCanvas* c = _instance.get()) return c;
  auto* asset = engine::Resources::Load<engine::TemplateAsset>(kTemplateName);
  std::shared_ptr<engine::Template> source = asset ? asset->GetTemplate() : nullptr;
  if (!source) {
    engine::Console::Error(std::string("NoticeMaskCanvas: can not load the template ") + kTemplateName);
    return nullptr;
  }
  engine::SceneObject* object = engine::Instantiate(*source);
  NoticeMaskCanvas* canvas = object ? object->GetComponent<NoticeMaskCanvas>() : nullptr;
  if (!canvas) {
    engine::Console::Error(std::string("NoticeMaskCanvas: the template ") + kTemplateName +
                           " has no NoticeMaskCanvas at its root");
    // Without this, the object just instantiated would stay in the scene with nothing here
    // referring to it.
    if (object) engine::Destroy(object);
    return nullptr;
  }
  engine::KeepAcrossLoads(object);
  _instance = canvas;
  return canvas;
}

bool NoticeMaskCanvas::isActive() {
  const NoticeMaskCanvas* c = _instance.get();
  return c && c->sceneObject()->activeSelf();
}

void NoticeMaskCanvas::Display(DisplayOptions options) {
  if (engine::UIText* t = _title.get()) t->set_text(engine::Utf8ToUtf16(options.title));
  if (engine::UIText* t = _text.get()) t->set_text(engine::Utf8ToUtf16(options.content));
  if (engine::UIButton* b = confirmButton.get()) {
    // Listeners add up, so the previous notice's must go first, or one press would also run its
    // onViewHide.
    b->onClick().RemoveAllListeners();
    engine::Ref<NoticeMaskCanvas> self(this);
    b->onClick().AddListener([self, onViewHide = std::move(options.onViewHide)] {
      // onViewHide may destroy the canvas, so the reference is tested only after it has run; the
      // limit listener hears false either way.
      if (onViewHide) onViewHide();
      if (NoticeMaskCanvas* c = self.get()) c->sceneObject()->SetActive(false);
      NotifyLimitUI(false);
    });
  }
  sceneObject()->SetActive(true);
  NotifyLimitUI(true);
}

void NoticeMaskCanvas::OnDestroy() {
  // Another canvas may have become the shared one, so a component clears the reference only when
  // it is its own.
  if (_instance.get() == this) _instance = nullptr;
}

namespace AntiAddiction::Views {

void CanvasFitAdjust::OnStart() {
  auto* scaler = GetComponent<engine::UICanvasScaler>();
  if (!scaler) return;
  const auto& app = engine::Application::Get();
  // A square screen is not wider than it is high, so 1080 x 1080 takes the portrait reference and
  // scales by width.
  if (app.screenWidth() > app.screenHeight()) {
    scaler->referenceResolution = {2160, 1080};
    scaler->matchWidthOrHeight = 1;
  } else {
    scaler->referenceResolution = {1080, 1920};
    scaler->matchWidthOrHeight = 0;
  }
  engine::Ref<engine::UICanvasScaler> target(scaler);
  // The update runs through Invoke and not directly, so the scaler may be gone by then and is
  // tested first.
  Invoke("Handle", 0, [target] {
    if (!target) return;
    if (auto* canvas = target->GetComponent<engine::UICanvas>()) canvas->UpdatePlacement();
  });
}

}  // namespace AntiAddiction::Views

}  // namespace VQ::AccountSystem
