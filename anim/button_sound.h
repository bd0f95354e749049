#pragma once
// Plays a click sound through the audio service when the button on its object is clicked.
#include <string>

#include "engine/base/component.h"
#include "engine/base/object.h"

namespace engine {
class UIButton;
}

class ButtonSound : public engine::Component {
 public:
  // Read at click time.
  const std::string& clickSound() const { return _clickSound; }
  void set_clickSound(std::string name) { _clickSound = std::move(name); }
  engine::UIButton* clickButton() const { return _clickButton.get(); }

  // Stored field.
  std::string _clickSound;

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::UIButton> _clickButton;
};
