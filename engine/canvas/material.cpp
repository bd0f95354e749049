/*
 * Keeps the list of known shaders and implements materials as maps from property name to value.
 * Shader lookups and the default material all go through Known(), which fills the list on first
 * use. Getters answer a fixed default for an absent name and insert nothing, while the texture
 * setters create the slot they need, so reading a property never makes HasProperty true.
 */
#include "engine/canvas/material.h"

#include <memory>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

namespace {

struct Shaders {
  std::vector<Ref<Shader>> known;
  Ref<Material> defaultUI;
  bool seeded = false;
};

Shaders& Known() {
  Shaders& s = Runtime::Get().Service<Shaders>();
  if (!s.seeded) {
    // Set before the shaders are made, so a nested call could not seed the list twice.
    s.seeded = true;
    for (const char* name : {"UI/Default", "UI/UI-Mask", "UI/UI-Mask-2", "Sprites/Default", "Unlit/Texture",
                             "UI/DefaultETC1", "UI/Default-Advanced", "UI/DefaultETC1-Advanced"})
      s.known.emplace_back(AssetStore::Get().Adopt(std::make_unique<Shader>(name)));
  }
  return s;
}

}  // namespace

Shader* Shader::Find(std::string_view name) {
  for (const Ref<Shader>& s : Known().known)
    if (s && s->name() == name) return s.get();
  Console::Warning("Shader not found: " + std::string(name));
  return nullptr;
}

// Returns the existing shader when the name is already known, which keeps names unique in the
// list; unlike Find, a miss logs nothing.
Shader* Shader::Add(std::string_view name) {
  Shaders& k = Known();
  for (const Ref<Shader>& s : k.known)
    if (s && s->name() == name) return s.get();
  Shader* s = AssetStore::Get().Adopt(std::make_unique<Shader>(std::string(name)));
  k.known.emplace_back(s);
  return s;
}

Material::Material(Shader* shader) : shader_(shader) {
  if (shader) set_name(shader->name());
}

Material* Material::Create(Shader* shader) {
  return AssetStore::Get().Adopt(std::make_unique<Material>(shader));
}

Material* Material::Create(const Material& original) {
  Material* m = Create(original.shader());
  // Create has just named the material after its shader, so the original's name must be put back
  // afterwards.
  m->set_name(original.name());
  m->CopyPropertiesFromMaterial(original);
  return m;
}

Material* Material::DefaultUI() {
  Shaders& k = Known();
  // One shared instance, so a property changed on it shows for everything drawing with it.
  if (!k.defaultUI) {
    k.defaultUI = Ref<Material>(Create(Shader::Find("UI/Default")));
    k.defaultUI->set_name("Default UI Material");
  }
  return k.defaultUI.get();
}

bool Material::HasProperty(std::string_view name) const {
  return floats_.contains(name) || colors_.contains(name) || textures_.contains(name);
}

float Material::GetFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.f : it->second;
}

Color Material::GetColor(std::string_view name) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? Color::clear() : it->second;
}

// Does not go through GetColor because an unset "_Color" must read white here, not clear.
Color Material::color() const {
  auto it = colors_.find("_Color");
  return it == colors_.end() ? Color::white() : it->second;
}

Texture2D* Material::GetTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : it->second.texture.get();
}

void Material::SetTexture(std::string_view name, Texture2D* t) {
  auto it = textures_.find(name);
  // A new slot starts with offset 0, 0 and scale 1, 1. Setting a null texture keeps the slot, so
  // HasProperty still answers true.
  if (it == textures_.end()) it = textures_.emplace(std::string(name), TextureSlot{}).first;
  it->second.texture = Ref<Texture2D>(t);
}

Vector2 Material::GetTextureOffset(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? Vector2{0, 0} : it->second.offset;
}

void Material::SetTextureOffset(std::string_view name, Vector2 v) {
  auto it = textures_.find(name);
  if (it == textures_.end()) it = textures_.emplace(std::string(name), TextureSlot{}).first;
  it->second.offset = v;
}

Vector2 Material::GetTextureScale(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? Vector2{1, 1} : it->second.scale;
}

void Material::SetTextureScale(std::string_view name, Vector2 v) {
  auto it = textures_.find(name);
  if (it == textures_.end()) it = textures_.emplace(std::string(name), TextureSlot{}).first;
  it->second.scale = v;
}

void Material::CopyPropertiesFromMaterial(const Material& other) {
  if (&other == this) return;
  // The maps are replaced, not merged: a property or keyword only this material had is gone
  // afterwards.
  floats_ = other.floats_;
  colors_ = other.colors_;
  textures_ = other.textures_;
  keywords_ = other.keywords_;
}

void Material::DisableKeyword(std::string_view keyword) {
  // Disabling a keyword that is not enabled does nothing.
  if (auto it = keywords_.find(keyword); it != keywords_.end()) keywords_.erase(it);
}

}  // namespace engine
