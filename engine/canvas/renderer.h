#pragma once
// World renderers: sorting layer and order, shared materials (one per slot), a material of their
// own made on first use, and a property override block of their own that leaves the materials alone.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/canvas.h"
#include "engine/content/texture.h"

namespace engine {

class Material;

// Named float and colour values that override a renderer's materials for that renderer only.
class MaterialPropertyBlock {
 public:
  void SetFloat(std::string_view name, float v) { floats_[std::string(name)] = v; }
  void SetColor(std::string_view name, Color c) { colors_[std::string(name)] = c; }
  bool HasFloat(std::string_view name) const { return floats_.contains(name); }
  bool HasColor(std::string_view name) const { return colors_.contains(name); }
  float GetFloat(std::string_view name) const;  // 0 when unset
  Color GetColor(std::string_view name) const;  // clear when unset
  bool isEmpty() const { return floats_.empty() && colors_.empty(); }
  void Clear() {
    floats_.clear();
    colors_.clear();
  }

 private:
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Color, std::less<>> colors_;
};

class Renderer : public Component {
 public:
  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void set_sortingLayerName(std::string n) { sortingLayerName_ = std::move(n); }
  int sortingLayerID() const { return SortingLayers::IndexOf(sortingLayerName_); }
  int sortingOrder() const { return sortingOrder_; }
  void set_sortingOrder(int o) { sortingOrder_ = o; }
  // Slot 0.
  Material* sharedMaterial() const;
  void set_sharedMaterial(Material* m);
  // Every slot: slot 0 is sharedMaterial; none when no slot was given.
  int sharedMaterialCount() const;
  Material* GetSharedMaterial(int index) const;  // none out of range
  void set_sharedMaterials(const std::vector<Material*>& materials);
  // The renderer's own copy of the shared material, made on first use.
  Material* material();
  void set_material(Material* m) { set_sharedMaterial(m); }

  // Overrides of this renderer only; reads fall back to the shared material.
  void SetFloat(std::string_view name, float v) { block_.SetFloat(name, v); }
  void SetColor(std::string_view name, Color c) { block_.SetColor(name, c); }
  float GetFloat(std::string_view name) const;
  Color GetColor(std::string_view name) const;
  bool HasOverride(std::string_view name) const { return block_.HasFloat(name) || block_.HasColor(name); }
  void ClearOverrides() { block_.Clear(); }
  // The override block as a whole: read it into dest, or replace it (each replacement counted).
  void GetPropertyBlock(MaterialPropertyBlock& dest) const { dest = block_; }
  void SetPropertyBlock(const MaterialPropertyBlock& block) {
    block_ = block;
    ++propertyBlockWrites_;
  }
  int propertyBlockWrites() const { return propertyBlockWrites_; }

  std::string sortingLayerName_ = "Default";
  int sortingOrder_ = 0;
  Ref<Material> sharedMaterial_;

 private:
  Ref<Material> own_;
  std::vector<Ref<Material>> moreMaterials_;  // slots 1 and on
  MaterialPropertyBlock block_;
  int propertyBlockWrites_ = 0;
};

// A sprite drawn in world space. Its drawn size is the sprite's size in world units (pixels over
// pixels per unit) until a size is set.
class SpriteRenderer : public Renderer {
 public:
  Sprite* sprite() const { return sprite_.get(); }
  void set_sprite(Sprite* s) { sprite_ = Ref<Sprite>(s); }
  Color color() const { return color_; }
  void set_color(Color c) { color_ = c; }
  bool flipX() const { return flipX_; }
  void set_flipX(bool v) { flipX_ = v; }
  bool flipY() const { return flipY_; }
  void set_flipY(bool v) { flipY_ = v; }
  Vector2 size() const;
  void set_size(Vector2 s) {
    size_ = s;
    sizeSet_ = true;
  }

  Ref<Sprite> sprite_;
  Color color_ = Color::white();
  bool flipX_ = false;
  bool flipY_ = false;

 private:
  Vector2 size_{};
  bool sizeSet_ = false;
};

}  // namespace engine
