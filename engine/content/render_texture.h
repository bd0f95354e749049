#pragma once
// A render target: a texture something draws into. Nothing draws here; releasing its contents is
// counted so callers can see it happen.
#include <cstdint>
#include <memory>

#include "engine/content/texture.h"

namespace engine {

class RenderTexture : public Texture2D {
 public:
  static constexpr const char* kTypeName = "RenderTexture";
  RenderTexture(int width, int height) : Texture2D(width, height) {}
  // A render target of the current runtime, owned by its asset store.
  static RenderTexture* Create(int width, int height) {
    return AssetStore::Get().Adopt(std::make_unique<RenderTexture>(width, height));
  }

  // Drops the contents (the target stays usable).
  void Release() { ++releaseCount_; }
  int releaseCount() const { return releaseCount_; }

 private:
  int releaseCount_ = 0;
};

}  // namespace engine
