#pragma once
// Named colours: the palette settings asset and its picker component, and the multi-colour items and
// groups that switch graphics, sprite renderers and text outlines between named colour options.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/renderer.h"
#include "engine/content/bundle_asset.h"

// A palette error: no active palette, or an unknown colour name.
class PaletteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Palette : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "Palette";
  // The active palette; throws PaletteError "Palette not found. Should be created" without one.
  static Palette* Instance();
  // From the active palette; an unknown name throws "Can not find color with name = <name>".
  static engine::Color Pick(const std::string& colorName);
  // RRGGBB in upper case: each channel times 255 in single precision, halves to even, clamped.
  static std::string PickHex(const std::string& colorName);
  static std::vector<std::string> colorKeys();
  // This palette's map; get throws for an unknown name, set adds or replaces (run time only).
  engine::Color get_Item(const std::string& name) const;
  void set_Item(const std::string& name, engine::Color color) { _colorMap[name] = color; }
  // Rebuilds the map from the stored arrays.
  void OnAfterDeserialize();
  void OnBeforeSerialize() {}

  std::vector<std::string> _keys;
  std::vector<engine::Color> _colors;
  std::map<std::string, engine::Color, std::less<>> _colorMap;
  // Weak: a destroyed palette stops being active.
  static inline engine::Ref<Palette> _instance;

 protected:
  // A name list and a colour list of different lengths throws std::invalid_argument.
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
  void OnAfterRead() override { OnAfterDeserialize(); }
  void OnBeforeStore() override { OnBeforeSerialize(); }
  void OnEnable() override;
};

// Colours the graphic on its object from the active palette by name.
class PaletteColorPicker : public engine::Component {
 public:
  const std::string& colorName() const { return _colorName; }
  // Stores the name, then sets the graphic's colour to Palette::Pick(name) (which may throw).
  void set_colorName(const std::string& name);
  engine::UIGraphic* graphic();

  std::string _colorName;
  engine::Ref<engine::UIGraphic> _graphic;

 protected:
  void OnStart() override { set_colorName(_colorName); }
};

struct MultiColorOption {
  std::string optionName;
  engine::Color optionColor{0, 0, 0, 0};
};

class MultiColorItem : public engine::Component {
 public:
  enum class ColorItemType { Graphic = 0, SpriteRender = 1, Outline = 2 };

  // Out of range does nothing.
  void SwitchColor(int32_t optionIndex);
  // The first option of exactly that name; an empty or unknown name does nothing.
  void SwitchColor(const std::string& optionName);
  // Applies the colour to the target of the item's kind; nothing without one.
  void ApplyColor(engine::Color color);

  // Stored fields.
  ColorItemType _colorItemType = ColorItemType::Graphic;
  std::string itemName;
  std::vector<MultiColorOption> itemOptions;

  engine::Ref<engine::UIGraphic> _uiGraphic;
  engine::Ref<engine::SpriteRenderer> _render;
};

// Switches the items on its object and below to one option, all of them or those of one item name
// ("" means all). Never fails.
class MultiColorGroup : public engine::Component {
 public:
  void SwitchColor(int32_t optionIndex) { SwitchColor(std::string(), optionIndex); }
  void SwitchColor(const std::string& itemName, int32_t optionIndex);
  void SwitchColor(const std::string& itemName, const std::string& optionName);
  // "item|option"; the item "0" means all; no "|" does nothing; further parts are ignored.
  void SwitchColor(const std::string& key);

 private:
  template <class F>
  void Switch(const std::string& itemName, bool ownNeedsActive, F&& apply);
};
