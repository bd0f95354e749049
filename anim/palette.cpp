/*
 * Keeps a table of named colours and colours components from it or from option lists of their own.
 * Loading fills two parallel lists, and a lookup map is built from them; the static lookups go
 * through the active palette, which is the first one enabled while no other is active. The picker
 * resolves its name through that palette, while multi-colour items carry their own colours and
 * need no palette. A group collects the items on its object and below and passes the chosen option
 * to those whose name matches.
 */
#include "anim/palette.h"

#include <algorithm>
#include <cmath>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/registry_values.h"

namespace {

const bool kSettings = [] {
  engine::SettingsAsset::Register(Palette::kTypeName, [] { return std::make_unique<Palette>(); });
  return true;
}();

const engine::Registrar kRegister([] {
  engine::Register<PaletteColorPicker>("PaletteColorPicker")
      .Field("_colorName", &PaletteColorPicker::_colorName);
  engine::RegisterRecord<MultiColorOption>("MultiColorOption")
      .Field("optionName", &MultiColorOption::optionName)
      .Field("optionColor", &MultiColorOption::optionColor);
  engine::Register<MultiColorItem>("MultiColorItem")
      .Field("_colorItemType", &MultiColorItem::_colorItemType)
      .Field("itemName", &MultiColorItem::itemName)
      .Field("itemOptions", &MultiColorItem::itemOptions);
  engine::Register<MultiColorGroup>("MultiColorGroup");
});

}  // namespace

// ---- palette ----

Palette* Palette::Instance() {
  Palette* p = _instance.get();
  if (!p) throw PaletteError("Palette not found. Should be created");
  return p;
}

engine::Color Palette::Pick(const std::string& colorName) { return Instance()->get_Item(colorName); }

std::string Palette::PickHex(const std::string& colorName) {
  const engine::Color c = Pick(colorName);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (float channel : {c.r, c.g, c.b}) {
    // A channel of 0.5 gives 127.5, which rounds to the even 128 and is written as "80". Alpha is
    // left out.
    const float scaled = channel * 255.0f;
    const float rounded = std::nearbyint(scaled);  // the default rounding: halves to even
    // NaN is tested first because clamp would let it through, and converting NaN or an
    // out-of-range float to int is undefined.
    const int v = std::isnan(rounded) ? 0 : static_cast<int>(std::clamp(rounded, 0.0f, 255.0f));
    hex += kDigits[v >> 4];
    hex += kDigits[v & 15];
  }
  return hex;
}

// Returns the stored list, so names added through set_Item do not appear here.
std::vector<std::string> Palette::colorKeys() { return Instance()->_keys; }

engine::Color Palette::get_Item(const std::string& name) const {
  auto it = _colorMap.find(name);
  if (it == _colorMap.end()) throw PaletteError("Can not find color with name = " + name);
  return it->second;
}

void Palette::OnAfterDeserialize() {
  // Starting from empty drops whatever set_Item added or replaced. When a name is listed twice,
  // the later colour wins.
  _colorMap.clear();
  for (size_t i = 0; i < _keys.size() && i < _colors.size(); ++i) _colorMap[_keys[i]] = _colors[i];
}

void Palette::Read(const nlohmann::json& data) {
  // Both lists are parsed into locals and compared before the members change, so a throw leaves
  // the palette as it was. A missing or null entry counts as an empty list.
  std::vector<std::string> keys;
  std::vector<engine::Color> colors;
  if (auto it = data.find("_keys"); it != data.end() && !it->is_null())
    keys = it->get<std::vector<std::string>>();
  if (auto it = data.find("_colors"); it != data.end() && !it->is_null())
    colors = it->get<std::vector<engine::Color>>();
  if (keys.size() != colors.size())
    throw std::invalid_argument("Palette has " + std::to_string(keys.size()) + " names and " +
                                std::to_string(colors.size()) + " colours");
  _keys = std::move(keys);
  _colors = std::move(colors);
}

// Writes the two lists and not the map, so colours changed with set_Item are not stored.
nlohmann::json Palette::Write() const { return {{"_keys", _keys}, {"_colors", _colors}}; }

void Palette::OnEnable() {
  // The first palette stays active and a later one is only reported. The reference empties when
  // its palette is destroyed, after which the next palette to be enabled takes over.
  if (_instance) {
    engine::Console::Error("Already has Palette instance. Ingore", this);
    return;
  }
  engine::Console::Warning("Palette enable", this);
  _instance = engine::Ref<Palette>(this);
}

// ---- picker ----

engine::UIGraphic* PaletteColorPicker::graphic() {
  // Looked up again on each call until a graphic is found, then reused while it exists.
  if (!_graphic) _graphic = engine::Ref<engine::UIGraphic>(GetComponent<engine::UIGraphic>());
  return _graphic.get();
}

void PaletteColorPicker::set_colorName(const std::string& name) {
  _colorName = name;
  // If Pick throws, the new name is already stored and the graphic keeps its old colour.
  const engine::Color c = Palette::Pick(name);
  if (engine::UIGraphic* g = graphic()) g->set_color(c);
}

// ---- multi-colour items ----

void MultiColorItem::ApplyColor(engine::Color color) {
  switch (_colorItemType) {
    case ColorItemType::Graphic:
      if (!_uiGraphic) _uiGraphic = engine::Ref<engine::UIGraphic>(GetComponent<engine::UIGraphic>());
      if (engine::UIGraphic* g = _uiGraphic.get()) g->set_color(color);
      break;
    case ColorItemType::SpriteRender:
      if (!_render) _render = engine::Ref<engine::SpriteRenderer>(GetComponent<engine::SpriteRenderer>());
      if (engine::SpriteRenderer* r = _render.get()) r->set_color(color);
      break;
    case ColorItemType::Outline:  // the text outline effect is not part of this tree yet
      break;
  }
}

void MultiColorItem::SwitchColor(int32_t optionIndex) {
  // The index is tested for being negative while still signed, before it is converted to size_t.
  if (optionIndex < 0 || static_cast<size_t>(optionIndex) >= itemOptions.size()) return;
  ApplyColor(itemOptions[static_cast<size_t>(optionIndex)].optionColor);
}

void MultiColorItem::SwitchColor(const std::string& optionName) {
  if (optionName.empty()) return;
  for (const MultiColorOption& o : itemOptions)
    if (o.optionName == optionName) {
      const engine::Color c = o.optionColor;
      ApplyColor(c);
      return;
    }
}

// Calls apply on the matching items, first those on the object itself, then those from the child
// search. With ownNeedsActive, the first pass skips items that are not active and enabled; the
// second pass has no such test.
template <class F>
void MultiColorGroup::Switch(const std::string& itemName, bool ownNeedsActive, F&& apply) {
  engine::SceneObject* o = sceneObject();
  if (!o) return;
  auto matches = [&](MultiColorItem* i) { return itemName.empty() || i->itemName == itemName; };
  std::vector<MultiColorItem*> items;
  o->GetComponents(items);
  // Both lists are complete before the first apply, so changes made while applying do not alter
  // which items are visited. They hold references instead of raw pointers, so an item destroyed
  // along the way reads as null and is skipped.
  std::vector<engine::Ref<MultiColorItem>> own(items.begin(), items.end());
  items.clear();
  o->GetComponentsInChildren(items);  // active objects only, enabled or not
  std::vector<engine::Ref<MultiColorItem>> below(items.begin(), items.end());
  for (const engine::Ref<MultiColorItem>& r : own)
    if (MultiColorItem* i = r.get(); i && matches(i) && (!ownNeedsActive || i->isActiveAndEnabled()))
      apply(i);
  for (const engine::Ref<MultiColorItem>& r : below)
    if (MultiColorItem* i = r.get(); i && matches(i)) apply(i);
}

void MultiColorGroup::SwitchColor(const std::string& itemName, int32_t optionIndex) {
  if (optionIndex < 0) return;
  Switch(itemName, true, [&](MultiColorItem* i) { i->SwitchColor(optionIndex); });
}

void MultiColorGroup::SwitchColor(const std::string& itemName, const std::string& optionName) {
  if (optionName.empty()) return;
  Switch(itemName, false, [&](MultiColorItem* i) { i->SwitchColor(optionName); });
}

void MultiColorGroup::SwitchColor(const std::string& key) {
  const size_t bar = key.find('|');
  if (bar == std::string::npos) return;
  std::string itemName = key.substr(0, bar);
  const size_t next = key.find('|', bar + 1);
  // For "icon|red|x" the bars are at 4 and 8, so the option is the 3 characters from 5, "red".
  // Without a second bar the rest of the key is taken. "icon|" gives an empty option, which
  // switches nothing.
  const std::string optionName =
      key.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
  if (itemName == "0") itemName.clear();
  SwitchColor(itemName, optionName);
}
