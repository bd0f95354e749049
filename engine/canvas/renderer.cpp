#include "engine/canvas/renderer.h"

#include "engine/canvas/material.h"
#include "engine/scene/registry.h"

namespace engine {

Material* Renderer::sharedMaterial() const {
  if (Material* m = own_.get()) return m;
  return sharedMaterial_.get();
}

void Renderer::set_sharedMaterial(Material* m) {
  sharedMaterial_ = Ref<Material>(m);
  own_.Reset();
}

Material* Renderer::material() {
  if (Material* m = own_.get()) return m;
  Material* shared = sharedMaterial_.get();
  if (!shared) return nullptr;
  Material* copy = Material::Create(*shared);
  copy->set_name(shared->name() + " (Instance)");
  own_ = Ref<Material>(copy);
  return copy;
}

float Renderer::GetFloat(std::string_view name) const {
  if (auto it = floats_.find(name); it != floats_.end()) return it->second;
  const Material* m = sharedMaterial();
  return m ? m->GetFloat(name) : 0.f;
}

Color Renderer::GetColor(std::string_view name) const {
  if (auto it = colors_.find(name); it != colors_.end()) return it->second;
  const Material* m = sharedMaterial();
  return m ? m->GetColor(name) : Color::clear();
}

Vector2 SpriteRenderer::size() const {
  if (sizeSet_) return size_;
  const Sprite* s = sprite_.get();
  if (!s || s->pixelsPerUnit() <= 0) return {};
  return {s->rect().width / s->pixelsPerUnit(), s->rect().height / s->pixelsPerUnit()};
}

namespace {
const Registrar kRegister([] {
  Register<Renderer>("Renderer")
      .Field("sortingLayerName", &Renderer::sortingLayerName_)
      .Field("sortingOrder", &Renderer::sortingOrder_)
      .Field("sharedMaterial", &Renderer::sharedMaterial_);
  Register<SpriteRenderer>("SpriteRenderer")
      .Base<Renderer>()
      .Field("sprite", &SpriteRenderer::sprite_)
      .Field("color", &SpriteRenderer::color_)
      .Field("flipX", &SpriteRenderer::flipX_)
      .Field("flipY", &SpriteRenderer::flipY_);
});
}  // namespace

}  // namespace engine
