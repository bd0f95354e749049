#pragma once
// Moves the game between engine scenes. This is the part UI scenes consult: the loading flag and
// the stack of scene names jumped to.
#include <optional>
#include <string>
#include <vector>

#include "engine/base/component.h"

namespace VelqoUI {

class SceneJumpManager : public engine::Component {
 public:
  // Set while a jump unloads and loads engine scenes; UI scenes then refuse to load pages.
  static inline bool IsSceneLoading = false;
  // Names of the scenes jumped to, oldest first.
  static inline std::vector<std::string> _SceneStack;

  // The name on top of the scene stack; none when it is empty.
  static std::optional<std::string> current() {
    if (_SceneStack.empty()) return std::nullopt;
    return _SceneStack.back();
  }
};

}  // namespace VelqoUI

using VelqoUI::SceneJumpManager;
