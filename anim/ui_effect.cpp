/*
 * Picks the material a canvas graphic is drawn with, swapping the base material for a shared
 * variant when effect switches are on. An effect takes its switches from itself or from an enabled
 * group, packs them into keyword bits, finds or makes the variant in the cache and writes the
 * factors on it. A group change works the other way, marking the effects below it dirty so that
 * they look up their group and material again. Static version counters tie the parts together:
 * they tell an effect when its remembered variant is stale and a group when marking again would
 * change nothing.
 */
#include "anim/ui_effect.h"

#include <charconv>

#include "engine/base/console.h"
#include "engine/scene/registry.h"

namespace {

const std::string kKeywordGlow = "UI_GLOW";
const std::string kKeywordGrey = "UI_GREY";
const std::string kKeywordSaturation = "UI_SATURATION";
const std::string kKeywordCover = "UI_COVER";
const std::string kKeywordMix = "UI_MIX";

const engine::Registrar kRegister([] {
  engine::Register<UIEffect>("UIEffect")
      .Base<engine::UIMeshEffect>()
      .Field("_enableGrey", &UIEffect::_enableGrey)
      .Field("_enableGlow", &UIEffect::_enableGlow)
      .Field("_glowFactor", &UIEffect::_glowFactor)
      .Field("_enableSaturation", &UIEffect::_enableSaturation)
      .Field("_saturation", &UIEffect::_saturation)
      .Field("_light", &UIEffect::_light)
      .Field("_enableCover", &UIEffect::_enableCover)
      .Field("_colorCover", &UIEffect::_colorCover)
      .Field("_enableMix", &UIEffect::_enableMix)
      .Field("_colorMix", &UIEffect::_colorMix);
  engine::Register<UIEffectGroup>("UIEffectGroup")
      .Field("_enableGrey", &UIEffectGroup::_enableGrey)
      .Field("_enableGlow", &UIEffectGroup::_enableGlow)
      .Field("_glowFactor", &UIEffectGroup::_glowFactor)
      .Field("_enableSaturation", &UIEffectGroup::_enableSaturation)
      .Field("_saturation", &UIEffectGroup::_saturation)
      .Field("_light", &UIEffectGroup::_light)
      .Field("_enableCover", &UIEffectGroup::_enableCover)
      .Field("_enableMix", &UIEffectGroup::_enableMix)
      .Field("syncAllChildGroup", &UIEffectGroup::syncAllChildGroup)
      .Field("syncAllChildGlowFactor", &UIEffectGroup::syncAllChildGlowFactor)
      .Field("syncAllChildSaturation", &UIEffectGroup::syncAllChildSaturation)
      .Field("syncAllChildLight", &UIEffectGroup::syncAllChildLight);
  engine::Register<GameMeterialCache>("GameMeterialCache");
});

}  // namespace

// ---- effect ----

engine::UIGraphic* UIEffect::uiGraphic() {
  if (engine::UIGraphic* g = _uiGraphic.get()) return g;
  _uiGraphic = engine::Ref<engine::UIGraphic>(GetComponent<engine::UIGraphic>());
  return _uiGraphic.get();
}

UIEffectGroup* UIEffect::effectGroup() {
  if (_isEffectGroupDirty) {
    _isEffectGroupDirty = false;
    // A group compares this counter to learn that an effect has consumed its mark, so it has to
    // move with each clearing of the flag.
    ++groupFlagClears_;
    const uint64_t version = engine::Component::structureVersion();
    // The second test catches a group that was found but has since died: _foundGroup is true while
    // the reference is empty, so the walk runs again.
    if (version == _lookupVersion && _foundGroup == static_cast<bool>(_effectGroup))
      return _effectGroup.get();
    _lookupVersion = version;
    UIEffectGroup* g = nullptr;
    if (engine::SceneObject* o = sceneObject()) {
      // A group on the own object ends the search even when disabled; the effect then uses its own
      // switches and ancestors are not consulted.
      g = o->GetComponent<UIEffectGroup>();  // the own one, enabled or not
      if (!g)
        if (engine::Transform* p = o->transform()->parent())
          g = p->sceneObject()->GetComponentInParent<UIEffectGroup>();  // on active ancestors
    }
    _effectGroup = engine::Ref<UIEffectGroup>(g);
    _foundGroup = g != nullptr;
  }
  return _effectGroup.get();
}

bool UIEffect::drivenByGroup() {
  UIEffectGroup* g = effectGroup();
  return g && g->enabled();
}

// With no switch on, or while disabled, the base material passes through untouched and the cache
// is not consulted.
engine::Material* UIEffect::GetModifiedMaterial(engine::Material* baseMaterial) {
  uint8_t keywords = 0;
  const UIEffectGroup* g = nullptr;
  if (_enabled) {
    bool glow = _enableGlow, grey = _enableGrey, saturation = _enableSaturation, cover = _enableCover,
         mix = _enableMix;
    if (drivenByGroup()) {
      // Reads the field directly because drivenByGroup has just refreshed it. The group replaces
      // all five switches, so an effect's own glow stays off under a group without glow.
      g = _effectGroup.get();
      glow = g->_enableGlow;
      grey = g->_enableGrey;
      saturation = g->_enableSaturation;
      cover = g->_enableCover;
      mix = g->_enableMix;
    }
    // The bit order must match kAll in FindVariant: glow and saturation give 1 | 4 = 5, which
    // unpacks to UI_GLOW, UI_SATURATION.
    keywords = static_cast<uint8_t>(glow | grey << 1 | saturation << 2 | cover << 3 | mix << 4);
  }
  if (!keywords || !baseMaterial) return baseMaterial;
  return FindVariant(keywords, baseMaterial, g);
}

engine::Material* UIEffect::FindMaterial(const std::vector<std::string>& keywords,
                                         engine::Material* baseMaterial) {
  if (keywords.empty() || !baseMaterial) return baseMaterial;
  return FindMaterialFor(keywords, baseMaterial, drivenByGroup() ? _effectGroup.get() : nullptr);
}

namespace {

const std::string kNoShader;

// The variant shader's name for the base material's shader; the empty name, logged, for others.
const std::string& VariantShaderName(const engine::Material* baseMaterial) {
  // These strings are static because FindVariant keeps the returned address and compares it, not
  // the text, on the next call.
  static const std::string kDefault = engine::Shader::kDefaultUI;
  static const std::string kAlphaSplit = engine::Shader::kDefaultUIAlphaSplit;
  static const std::string kDefaultAdvanced = kDefault + engine::Shader::kAdvancedSuffix;
  static const std::string kAlphaSplitAdvanced = kAlphaSplit + engine::Shader::kAdvancedSuffix;
  const engine::Shader* shader = baseMaterial->shader();
  const std::string& shaderName = shader ? shader->name() : kNoShader;
  if (shaderName == kDefault) return kDefaultAdvanced;
  if (shaderName == kAlphaSplit) return kAlphaSplitAdvanced;
  engine::Console::Error("unsupport shader : " + shaderName);
  return kNoShader;
}

}  // namespace

engine::Material* UIEffect::LookUpVariant(const std::vector<std::string>& keywords,
                                          engine::Material* baseMaterial, const std::string& shaderName) {
  const int32_t id = baseMaterial->GetInstanceID();
  const std::string key = GameMeterialCache::BuildKey(shaderName, keywords, id);
  engine::Material* m = GameMeterialCache::GetMaterial(key);
  if (!m) {
    // The keywords and factors go on a copy, which leaves the base material unchanged for graphics
    // without effects.
    m = engine::Material::Create(*baseMaterial);
    // A variant shader that is not known leaves the copy on the base material's shader.
    if (engine::Shader* s = shaderName.empty() ? nullptr : engine::Shader::Find(shaderName)) m->set_shader(s);
    GameMeterialCache::AddMaterial(m, shaderName, keywords, id);
  }
  return m;
}

// Runs on cache hits too, since the factors are not part of the key. The group can supply the
// three numbers, each under its own sync switch; both colours come from the effect.
void UIEffect::WriteFactors(engine::Material* m, const UIEffectGroup* g) const {
  m->SetFloat("_GlowFactor", g && g->syncAllChildGlowFactor ? g->_glowFactor : _glowFactor);
  m->SetFloat("_Saturation", g && g->syncAllChildSaturation ? g->_saturation : _saturation);
  m->SetFloat("_Light", g && g->syncAllChildLight ? g->_light : _light);
  m->SetColor("_ColorCover", _colorCover);
  m->SetColor("_ColorMix", _colorMix);
}

engine::Material* UIEffect::FindMaterialFor(const std::vector<std::string>& keywords,
                                            engine::Material* baseMaterial, const UIEffectGroup* g) {
  if (keywords.empty() || !baseMaterial) return baseMaterial;
  engine::Material* m = LookUpVariant(keywords, baseMaterial, VariantShaderName(baseMaterial));
  WriteFactors(m, g);
  return m;
}

engine::Material* UIEffect::FindVariant(uint8_t keywords, engine::Material* baseMaterial,
                                        const UIEffectGroup* g) {
  const std::string& shaderName = VariantShaderName(baseMaterial);
  const int32_t id = baseMaterial->GetInstanceID();
  engine::Material* m = nullptr;
  // Skips building the key when the inputs and the cache version match the last call. A material
  // that has died leaves m null and falls through to the full lookup.
  if (GameMeterialCache::_instance && GameMeterialCache::version() == _variant.cacheVersion &&
      keywords == _variant.keywords && id == _variant.baseID && &shaderName == _variant.shaderName)
    m = _variant.material.get();
  if (!m) {
    static const std::string* const kAll[] = {&kKeywordGlow, &kKeywordGrey, &kKeywordSaturation,
                                              &kKeywordCover, &kKeywordMix};
    std::vector<std::string> list;
    for (int i = 0; i < 5; ++i)
      if (keywords >> i & 1) list.push_back(*kAll[i]);
    m = LookUpVariant(list, baseMaterial, shaderName);
    // The version is read after LookUpVariant, because a miss adds a material and moves it; an
    // earlier reading would make the next call miss as well.
    _variant = {engine::Ref<engine::Material>(m), GameMeterialCache::version(), &shaderName, id, keywords};
  }
  WriteFactors(m, g);
  return m;
}

void UIEffect::MarkGraphicDirty() {
  if (engine::UIGraphic* g = uiGraphic()) {
    g->SetMaterialDirty();
    g->SetVerticesDirty();
  }
}

void UIEffect::SetDirty() {
  _isEffectGroupDirty = true;
  MarkGraphicDirty();
}

void UIEffect::OnEnable() {
  UIMeshEffect::OnEnable();
  _enabled = true;
  if (engine::UIGraphic* g = uiGraphic()) g->SetMaterialDirty();
}

void UIEffect::OnDisable() {
  UIMeshEffect::OnDisable();
  _enabled = false;
  if (engine::UIGraphic* g = uiGraphic()) g->SetMaterialDirty();
}

void UIEffect::OnParentChanged() {
  UIMeshEffect::OnParentChanged();
  // Only the group lookup is invalidated; the new ancestors are searched when the group is next
  // asked for.
  _isEffectGroupDirty = true;
}

// ---- group ----

UIEffectGroup::Stamp UIEffectGroup::Now() {
  // Two equal stamps mean that between them the structure held and neither graphics nor effects
  // cleared a dirty flag.
  return {engine::Component::structureVersion(), engine::UIGraphic::dirtyClears(),
          UIEffect::groupFlagClears_};
}

void UIEffectGroup::MarkSubtree(bool includeInactive) {
  engine::SceneObject* o = sceneObject();
  if (!o) return;
  Reach& reach = reach_[includeInactive ? 1 : 0];
  const Stamp before = Now();
  // Two switches written in a row with no rebuild between them walk the list once: the second
  // write finds the stamp unchanged and returns.
  if (reach.version == before.structure && reach.marked == before) return;  // all still marked
  if (reach.version != before.structure) {
    std::vector<UIEffect*> found;
    o->GetComponents(found);
    for (size_t i = 0; i < o->transform()->childCount(); ++i)
      o->transform()->GetChild(i)->sceneObject()->GetComponentsInChildren(found, includeInactive);
    reach.effects.assign(found.begin(), found.end());
  }
  // The walk holds the list; a walk started from inside it finds a list of its own.
  std::vector<engine::Ref<UIEffect>> walk = std::move(reach.effects);
  reach.effects.clear();
  // Version 0 marks the list as taken, so a nested call collects its own instead of using the
  // emptied one.
  reach.version = 0;
  reach.marked = {};
  // Marking may destroy this group, so the reference is tested before members are touched again.
  engine::Ref<UIEffectGroup> self(this);
  for (const engine::Ref<UIEffect>& e : walk)
    if (UIEffect* x = e.get()) x->SetDirty();
  // A version other than 0 means a nested walk stored a newer list, which is kept and this one
  // dropped.
  if (self && reach.version == 0) {
    reach.effects = std::move(walk);
    reach.version = before.structure;  // a structure change during the walk leaves it stale
    // Marking set flags only; a clear during the walk leaves the stamp behind.
    if (Now() == before) reach.marked = before;
  }
}

// ---- cache ----

GameMeterialCache* GameMeterialCache::INSTANCE() {
  if (_instance) return _instance.get();
  if (GameMeterialCache* found = engine::SceneObject::FindObjectOfType<GameMeterialCache>(true)) {
    _instance = engine::Ref<GameMeterialCache>(found);
    ++version_;
    return found;
  }
  engine::SceneObject::Create("GameMeterialCache")->AddComponent<GameMeterialCache>();
  // Relies on OnCreate of the new component having set _instance.
  return _instance.get();
}

engine::Material* GameMeterialCache::GetMaterial(const std::string& key) {
  GameMeterialCache* c = _instance.get();
  if (!c) return nullptr;
  auto it = c->_cachedMaterials.find(key);
  return it == c->_cachedMaterials.end() ? nullptr : it->second.get();
}

bool GameMeterialCache::HasMaterial(const std::string& key) {
  GameMeterialCache* c = _instance.get();
  return c && c->_cachedMaterials.contains(key);
}

void GameMeterialCache::AddMaterial(engine::Material* material, const std::string& key) {
  if (!material) return;
  // INSTANCE creates the cache if needed, so adding is what brings it into being; lookups do not.
  INSTANCE()->_cachedMaterials[key] = engine::Ref<engine::Material>(material);
  ++version_;
}

void GameMeterialCache::AddMaterial(engine::Material* material, const std::string& shaderName,
                                    const std::vector<std::string>& keywords, int32_t instanceID) {
  if (!material) return;
  // Enabled on the passed material itself, so the caller should hand over a copy it owns.
  for (const std::string& k : keywords) material->EnableKeyword(k);
  INSTANCE()->_cachedMaterials[BuildKey(shaderName, keywords, instanceID)] =
      engine::Ref<engine::Material>(material);
  ++version_;
}

std::string GameMeterialCache::BuildKey(const std::string& shaderName,
                                        const std::vector<std::string>& keywords, int32_t instanceID) {
  // The 12 covers the separator and the longest 32-bit number, -2147483648, at 11 characters.
  size_t size = shaderName.size() + 12;
  for (const std::string& k : keywords) size += k.size() + 1;
  std::string key;
  key.reserve(size);
  key += shaderName;
  // Keyword order is part of the key: shader S with UI_GLOW, UI_GREY and identity -42 gives
  // S_UI_GLOW_UI_GREY_-42, and the reverse order would be a separate entry.
  for (const std::string& k : keywords) {
    key += '_';
    key += k;
  }
  if (instanceID != 0) {
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, instanceID);
    key += '_';
    key.append(digits, end);
  }
  return key;
}

void GameMeterialCache::OnCreate() {
  // The most recently created cache becomes the instance; the version moves so that effects drop
  // variants remembered from the previous one.
  _instance = engine::Ref<GameMeterialCache>(this);
  ++version_;
  engine::KeepAcrossLoads(sceneObject());
}

void GameMeterialCache::OnDestroy() {
  _cachedMaterials.clear();
  ++version_;
  // Cleared only by the current instance, so destroying an older cache does not detach a newer
  // one.
  if (_instance.get() == this) _instance = engine::Ref<GameMeterialCache>();
}
