#pragma once
// A text drawn as a mesh in world space (a name plate, a damage number).
#include <string>

#include "engine/canvas/renderer.h"

namespace engine {

class TextMesh : public Renderer {
 public:
  // UTF-8.
  const std::string& text() const { return text_; }
  void set_text(std::string t) { text_ = std::move(t); }

  std::string text_;  // stored
};

}  // namespace engine
