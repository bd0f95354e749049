// Page collections as stored settings data: the input is a guid cache's stored data (a piece)
// and then a collection's. A collection that reads is stored and read back the same, and every
// page it names is found again by its file name.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/base/limits.h"
#include "fuzz/fuzz_support.h"
#include "res/asset_caches.h"
#include "ui/ui_scene.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ui_pages: %s\n", what);
    std::abort();
  }
}

std::unique_ptr<engine::SettingsAsset> Read(const char* className, std::string_view text) {
  nlohmann::json data = engine::ParseJsonWithin(text);
  if (data.is_discarded()) return nullptr;
  try {
    return engine::SettingsAsset::Create(className, data);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  velqo::fuzz::Input in(data, size);
  const std::string_view guids = in.Piece(1024);
  auto cache = Read("AssetGuidCache", guids);
  auto table = Read("UIPageDynamicCollection", in.Rest());
  if (!table) return 0;
  const nlohmann::json stored = table->Store();
  auto again = Read("UIPageDynamicCollection", stored.dump());
  Check(again && again->Store() == stored, "a stored collection reads back differently");
  if (!cache) return 0;
  auto* collection = static_cast<UIPageDynamicCollection*>(again.get());
  for (const ObjectLightRef& ref : collection->_uiPages) {
    const auto name = ref.fileNameWithoutExtension();
    if (!name) continue;
    Check(collection->FindAssetPath(*name).has_value(), "a named page is not found by its file name");
  }
  return 0;
}
