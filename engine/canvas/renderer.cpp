/*
 * Resolves which material a renderer uses and what a named property reads as. The renderer's own
 * copy, once made by material(), hides the slot 0 shared material until a new shared one is set.
 * Property reads go through the override block first, then that material, then a zero or clear
 * default. The end of the code registers the stored fields by name.
 */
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
  // Without this, sharedMaterial() would go on returning the old own copy instead of m.
  own_.Reset();
}

int Renderer::sharedMaterialCount() const {
  // Slot 0 counts even when it is null: a list of {null, A} gives 2.
  if (!moreMaterials_.empty()) return 1 + static_cast<int>(moreMaterials_.size());
  return sharedMaterial() ? 1 : 0;
}

Material* Renderer::GetSharedMaterial(int index) const {
  if (index == 0) return sharedMaterial();
  // The vector starts at slot 1, so with one extra material index 1 is valid and index 2 gives
  // null.
  if (index < 0 || static_cast<size_t>(index) > moreMaterials_.size()) return nullptr;
  return moreMaterials_[static_cast<size_t>(index) - 1].get();
}

void Renderer::set_sharedMaterials(const std::vector<Material*>& materials) {
  set_sharedMaterial(materials.empty() ? nullptr : materials[0]);
  moreMaterials_.clear();
  for (size_t i = 1; i < materials.size(); ++i) moreMaterials_.emplace_back(materials[i]);
}

float MaterialPropertyBlock::GetFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it != floats_.end() ? it->second : 0.f;
}

Color MaterialPropertyBlock::GetColor(std::string_view name) const {
  auto it = colors_.find(name);
  return it != colors_.end() ? it->second : Color::clear();
}

Material* Renderer::material() {
  if (Material* m = own_.get()) return m;
  Material* shared = sharedMaterial_.get();
  if (!shared) return nullptr;
  // The copy is a separate material, so changes made through it leave the shared one as it was.
  Material* copy = Material::Create(*shared);
  copy->set_name(shared->name() + " (Instance)");
  own_ = Ref<Material>(copy);
  return copy;
}

float Renderer::GetFloat(std::string_view name) const {
  if (block_.HasFloat(name)) return block_.GetFloat(name);
  const Material* m = sharedMaterial();
  return m ? m->GetFloat(name) : 0.f;
}

Color Renderer::GetColor(std::string_view name) const {
  if (block_.HasColor(name)) return block_.GetColor(name);
  const Material* m = sharedMaterial();
  return m ? m->GetColor(name) : Color::clear();
}

Vector2 SpriteRenderer::size() const {
  if (sizeSet_) return size_;
  const Sprite* s = sprite_.get();
  // Guards the division below; a 200 pixel wide sprite at 100 pixels per unit is 2 units wide.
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
