/*
 * Ties the click of the button on the same object to a sound; without a button the component does
 * nothing.
 */
#include "anim/button_sound.h"

#include "anim/audio_manager.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/selectable.h"
#include "engine/scene/registry.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<ButtonSound>("ButtonSound").Field("_clickSound", &ButtonSound::_clickSound);
});

}  // namespace

void ButtonSound::OnStart() {
  engine::UIButton* button = GetComponent<engine::UIButton>();
  if (!button) return;
  _clickButton = engine::Ref<engine::UIButton>(button);
  // The listener holds a Ref and checks it on each click, so it does not rely on the component
  // still existing.
  button->onClick().AddListener([self = engine::Ref<ButtonSound>(this)] {
    if (ButtonSound* s = self.get()) AudioManager::INSTANCE()->PlaySound(s->clickSound(), false, -1);
  });
}

void ButtonSound::OnDestroy() {
  // Every run-time listener of the click goes, not only this one's; template calls stay.
  if (engine::UIButton* button = _clickButton.get()) button->onClick().RemoveAllListeners();
}
