// Palette settings assets: the name and colour lists read or are refused; a palette that reads has
// as many names as colours, its map gives each name the colour stored last under it, the active
// palette's hex text is six upper-case digits, and what it stores reads back to the same lists.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "anim/palette.h"
#include "engine/base/limits.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "palette: %s\n", what);
    std::abort();
  }
}

bool SameColor(engine::Color a, engine::Color b) {
  auto same = [](float x, float y) { return x == y || (x != x && y != y); };
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  nlohmann::json j = engine::ParseJsonWithin(std::string_view(reinterpret_cast<const char*>(data), size));
  if (j.is_discarded()) return 0;
  std::unique_ptr<engine::SettingsAsset> asset;
  try {
    asset = engine::SettingsAsset::Create(Palette::kTypeName, j);
  } catch (const std::exception&) {
    return 0;
  }
  auto& p = static_cast<Palette&>(*asset);
  Check(p._keys.size() == p._colors.size(), "names and colours of different lengths");
  for (size_t i = 0; i < p._keys.size(); ++i) {
    size_t last = i;
    for (size_t k = i + 1; k < p._keys.size(); ++k)
      if (p._keys[k] == p._keys[i]) last = k;
    Check(SameColor(p.get_Item(p._keys[i]), p._colors[last]), "a name maps to another colour");
  }
  Check(p._colorMap.size() <= p._keys.size(), "the map has names the lists lack");

  std::unique_ptr<engine::SettingsAsset> again;
  try {
    again = engine::SettingsAsset::Create(Palette::kTypeName, asset->Store());
  } catch (const std::exception&) {
    Check(false, "a stored palette does not read back");
  }
  auto& q = static_cast<Palette&>(*again);
  Check(q._keys == p._keys, "stored names read back differently");
  Check(q._colors.size() == p._colors.size(), "stored colours read back differently");
  for (size_t i = 0; i < p._colors.size(); ++i)
    Check(SameColor(q._colors[i], p._colors[i]), "a stored colour reads back differently");

  // Activated, its hex texts are six upper-case digits.
  Palette* active = static_cast<Palette*>(engine::AssetStore::Get().Adopt(std::move(asset)));
  if (Palette::_instance.get() == active)
    for (const std::string& name : active->_keys) {
      const std::string hex = Palette::PickHex(name);
      Check(hex.size() == 6, "a hex text is not six digits");
      for (char c : hex) Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "a hex digit out of range");
    }
  return 0;
}
