#pragma once
// Shaders and materials: named property bags, nothing is drawn. Shaders are found by name among the
// runtime's known shaders; a material is made from a shader and keeps floats, colours, textures and
// each texture property's offset and scale by name.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/math.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/texture.h"

namespace engine {

class Shader : public Asset {
 public:
  static constexpr const char* kTypeName = "Shader";
  explicit Shader(std::string name) { set_name(std::move(name)); }
  // The default UI shader, the default UI shader for textures with a separate alpha texture, and
  // their advanced variants (the UI mesh effects' keywords and factors).
  static constexpr const char* kDefaultUI = "UI/Default";
  static constexpr const char* kDefaultUIAlphaSplit = "UI/DefaultETC1";
  static constexpr const char* kAdvancedSuffix = "-Advanced";
  // A known shader by name, or none (logged as a warning). Known from the start: the four default
  // UI shaders above, "UI/UI-Mask", "UI/UI-Mask-2", "Sprites/Default", "Unlit/Texture"; tests and
  // content add more.
  static Shader* Find(std::string_view name);
  // Adds (or finds) a known shader of that name.
  static Shader* Add(std::string_view name);
};

class Material : public Asset {
 public:
  static constexpr const char* kTypeName = "Material";
  explicit Material(Shader* shader);
  // A new material of the asset store, from a shader (named after it) or as a copy of another.
  static Material* Create(Shader* shader);
  static Material* Create(const Material& original);
  // The material canvas graphics draw with when they have none of their own ("UI/Default").
  static Material* DefaultUI();

  Shader* shader() const { return shader_.get(); }
  void set_shader(Shader* s) { shader_ = Ref<Shader>(s); }

  bool HasProperty(std::string_view name) const;
  float GetFloat(std::string_view name) const;  // 0 when unset
  void SetFloat(std::string_view name, float v) { floats_[std::string(name)] = v; }
  Color GetColor(std::string_view name) const;  // clear when unset
  void SetColor(std::string_view name, Color c) { colors_[std::string(name)] = c; }
  Texture2D* GetTexture(std::string_view name) const;
  void SetTexture(std::string_view name, Texture2D* t);
  // Offset (default 0, 0) and scale (default 1, 1) of a texture property.
  Vector2 GetTextureOffset(std::string_view name) const;
  void SetTextureOffset(std::string_view name, Vector2 v);
  Vector2 GetTextureScale(std::string_view name) const;
  void SetTextureScale(std::string_view name, Vector2 v);
  // "_MainTex" and "_Color".
  Texture2D* mainTexture() const { return GetTexture("_MainTex"); }
  Color color() const;
  void set_color(Color c) { SetColor("_Color", c); }

  // Shader keywords, by name.
  void EnableKeyword(std::string_view keyword) { keywords_.emplace(keyword); }
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const { return keywords_.contains(keyword); }
  const std::set<std::string, std::less<>>& shaderKeywords() const { return keywords_; }

  // Takes every property and keyword of the other material (the shader stays).
  void CopyPropertiesFromMaterial(const Material& other);

 private:
  struct TextureSlot {
    Ref<Texture2D> texture;
    Vector2 offset{0, 0};
    Vector2 scale{1, 1};
  };
  Ref<Shader> shader_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, TextureSlot, std::less<>> textures_;
  std::set<std::string, std::less<>> keywords_;
};

}  // namespace engine
