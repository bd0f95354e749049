#pragma once
// UI mesh effects: glow, grey, saturation, cover and mix colour on a canvas graphic through a variant
// material with shader keywords, switched per graphic or for a subtree by a group; the variants are
// kept once per shader, keyword list and base material.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/material.h"

class UIEffectGroup;

class UIEffect : public engine::UIMeshEffect, public engine::MaterialModifier {
 public:
  // A write of a new value stores it and marks the graphic's material and vertices dirty.
  bool enableGrey() const { return _enableGrey; }
  void set_enableGrey(bool v) { Change(_enableGrey, v); }
  bool enableGlow() const { return _enableGlow; }
  void set_enableGlow(bool v) { Change(_enableGlow, v); }
  float glowFactor() const { return _glowFactor; }
  void set_glowFactor(float v) { Change(_glowFactor, v); }
  bool enableSaturation() const { return _enableSaturation; }
  void set_enableSaturation(bool v) { Change(_enableSaturation, v); }
  float saturation() const { return _saturation; }
  void set_saturation(float v) { Change(_saturation, v); }
  float light() const { return _light; }
  void set_light(float v) { Change(_light, v); }
  bool enableCover() const { return _enableCover; }
  void set_enableCover(bool v) { Change(_enableCover, v); }
  engine::Color colorCover() const { return _colorCover; }
  void set_colorCover(engine::Color v) { Change(_colorCover, v); }
  bool enableMix() const { return _enableMix; }
  void set_enableMix(bool v) { Change(_enableMix, v); }
  engine::Color colorMix() const { return _colorMix; }
  void set_colorMix(engine::Color v) { Change(_colorMix, v); }

  // The graphic on the same object, found on first use.
  engine::UIGraphic* uiGraphic();
  // A group was found and that group component is enabled.
  bool drivenByGroup();
  // The base material for no keywords; else the cached variant, made on first use, with the factors
  // written on it.
  engine::Material* FindMaterial(const std::vector<std::string>& keywords, engine::Material* baseMaterial);
  engine::Material* GetModifiedMaterial(engine::Material* baseMaterial) override;
  void ModifyMesh(engine::VertexHelper&) override {}
  // Looks the group up again and marks the graphic's material and vertices dirty.
  void SetDirty();

  // Stored fields.
  bool _enableGrey = false;
  bool _enableGlow = false;
  float _glowFactor = 1.3f;
  bool _enableSaturation = false;
  float _saturation = 1;
  float _light = 1;
  bool _enableCover = false;
  engine::Color _colorCover = engine::Color::white();
  bool _enableMix = false;
  engine::Color _colorMix = engine::Color::white();

  bool _isEffectGroupDirty = true;
  engine::Ref<UIEffectGroup> _effectGroup;
  engine::Ref<engine::UIGraphic> _uiGraphic;
  bool _enabled = false;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnParentChanged() override;

 private:
  // The engine's structure version at the last walk: while it holds (no attach, destroy, enable,
  // activation or reparenting anywhere) and the group found then is alive, a walk finds it again.
  uint64_t _lookupVersion = 0;
  bool _foundGroup = false;

  // The variant the last rebuild with keywords took from the cache, with what its key was built
  // from: the same inputs take it again without the key while the cache instance is alive, its
  // version unchanged and the material alive.
  struct Variant {
    engine::Ref<engine::Material> material;
    uint64_t cacheVersion = 0;
    const std::string* shaderName = nullptr;
    int32_t baseID = 0;
    uint8_t keywords = 0;  // one bit per keyword, in list order
  };
  Variant _variant;
  // Bumped whenever an effect clears its group-dirty flag.
  static inline uint64_t groupFlagClears_ = 0;
  friend class UIEffectGroup;

 private:
  template <class T>
  void Change(T& field, T v) {
    if (field == v) return;
    field = v;
    MarkGraphicDirty();
  }
  void MarkGraphicDirty();
  UIEffectGroup* effectGroup();
  // FindMaterial with the group already looked up (none: not driven).
  engine::Material* FindMaterialFor(const std::vector<std::string>& keywords, engine::Material* baseMaterial,
                                    const UIEffectGroup* group);
  // The same for the keyword bits of GetModifiedMaterial (at least one), through _variant.
  engine::Material* FindVariant(uint8_t keywords, engine::Material* baseMaterial, const UIEffectGroup* group);
  // The cached variant for the key's parts, made on a miss.
  static engine::Material* LookUpVariant(const std::vector<std::string>& keywords,
                                         engine::Material* baseMaterial, const std::string& shaderName);
  void WriteFactors(engine::Material* m, const UIEffectGroup* group) const;
};

class UIEffectGroup : public engine::Component {
 public:
  // A write of a new value stores it, marks every effect on this object and its active subtree dirty
  // and, with syncAllChildGroup, passes the value to every group of the active subtree.
  bool enableGrey() const { return _enableGrey; }
  void set_enableGrey(bool v) { Change(&UIEffectGroup::_enableGrey, v); }
  bool enableGlow() const { return _enableGlow; }
  void set_enableGlow(bool v) { Change(&UIEffectGroup::_enableGlow, v); }
  float glowFactor() const { return _glowFactor; }
  void set_glowFactor(float v) { Change(&UIEffectGroup::_glowFactor, v); }
  bool enableSaturation() const { return _enableSaturation; }
  void set_enableSaturation(bool v) { Change(&UIEffectGroup::_enableSaturation, v); }
  float saturation() const { return _saturation; }
  void set_saturation(float v) { Change(&UIEffectGroup::_saturation, v); }
  float light() const { return _light; }
  void set_light(float v) { Change(&UIEffectGroup::_light, v); }
  bool enableCover() const { return _enableCover; }
  void set_enableCover(bool v) { Change(&UIEffectGroup::_enableCover, v); }
  bool enableMix() const { return _enableMix; }
  void set_enableMix(bool v) { Change(&UIEffectGroup::_enableMix, v); }

  // Stored fields.
  bool _enableGrey = false;
  bool _enableGlow = false;
  float _glowFactor = 1.3f;
  bool _enableSaturation = false;
  float _saturation = 1;
  float _light = 1;
  bool _enableCover = false;
  bool _enableMix = false;
  bool syncAllChildGroup = false;
  bool syncAllChildGlowFactor = false;
  bool syncAllChildSaturation = false;
  bool syncAllChildLight = false;

 protected:
  void OnEnable() override { MarkSubtree(true); }
  void OnDisable() override { MarkSubtree(true); }

 private:
  template <class T>
  void Change(T UIEffectGroup::*field, T v);
  void MarkSubtree(bool includeInactive);

  struct Stamp {
    uint64_t structure = 0, graphicClears = 0, groupFlagClears = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp Now();

  // The effects MarkSubtree reaches (the own object's, then the subtree's; [1] with inactive
  // objects), as found at the structure version beside them; found again once it moves.
  struct Reach {
    std::vector<engine::Ref<UIEffect>> effects;
    uint64_t version = 0;  // 0: not found yet, or taken by a walk in progress
    // Where every effect of the list was last marked: while nothing cleared a flag since and the
    // structure holds, marking them again changes nothing.
    Stamp marked;
  };
  Reach reach_[2];
};

// The variant materials, by key; kept across scene loads, emptied when destroyed.
class GameMeterialCache : public engine::Component {
 public:
  // The stored instance, else one among the loaded objects, else a new object "GameMeterialCache".
  static GameMeterialCache* INSTANCE();
  // None when the key is not cached or there is no instance (never makes one).
  static engine::Material* GetMaterial(const std::string& key);
  static bool HasMaterial(const std::string& key);
  // Stores under the key, replacing an earlier one; no material does nothing.
  static void AddMaterial(engine::Material* material, const std::string& key);
  // Enables the keywords on the material and stores it under BuildKey.
  static void AddMaterial(engine::Material* material, const std::string& shaderName,
                          const std::vector<std::string>& keywords, int32_t instanceID);
  // The shader name, "_" and each keyword, and "_" and the identity when it is not 0.
  static std::string BuildKey(const std::string& shaderName, const std::vector<std::string>& keywords,
                              int32_t instanceID);

  size_t cachedCount() const { return _cachedMaterials.size(); }
  // Moves whenever the instance is set or any instance's contents change.
  static uint64_t version() { return version_; }

  static inline engine::Ref<GameMeterialCache> _instance;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  std::unordered_map<std::string, engine::Ref<engine::Material>> _cachedMaterials;
  static inline uint64_t version_ = 1;
};

template <class T>
void UIEffectGroup::Change(T UIEffectGroup::*field, T v) {
  if (this->*field == v) return;
  this->*field = v;
  MarkSubtree(false);
  if (!syncAllChildGroup) return;
  std::vector<UIEffectGroup*> groups;
  if (engine::SceneObject* o = sceneObject()) o->GetComponentsInChildren(groups);
  for (UIEffectGroup* g : groups) {
    engine::Ref<UIEffectGroup> keep(g);
    if (keep && keep.get() != this) keep.get()->Change(field, v);
  }
}
