// Media and asset tables of built-in resources and bundles: a selector byte picks the reader, the
// rest is its input. 0: a .wav file's format; 1: the guid cache's stored data; 2: a name table's
// stored data; 3: a light stored reference as a template field. The tables are written out and read
// back, which must give the same table.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/base/limits.h"
#include "engine/base/scene_object.h"
#include "engine/content/wav.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "fuzz/fuzz_support.h"
#include "res/asset_caches.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "media_assets: %s\n", what);
    std::abort();
  }
}

class FuzzRefHolder : public engine::Component {
 public:
  ObjectLightRef ref;
};
const engine::Registrar kRegister([] {
  engine::Register<FuzzRefHolder>("FuzzRefHolder").Field("ref", &FuzzRefHolder::ref);
});

void Wav(std::string_view bytes) {
  auto format = engine::ReadWavFormat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!format) return;
  Check(format->frequency > 0 && format->channels > 0 && format->channels <= 0xFFFF && format->samples >= 0,
        "a format out of range");
}

// Reads the settings data as the class; a table that reads is stored and read again, and the
// table read again is given.
std::unique_ptr<engine::SettingsAsset> Table(const char* className, std::string_view text) {
  nlohmann::json data = engine::ParseJsonWithin(text);
  if (data.is_discarded()) return nullptr;
  std::unique_ptr<engine::SettingsAsset> table;
  try {
    table = engine::SettingsAsset::Create(className, data);
  } catch (const std::exception&) {
    return nullptr;
  }
  const nlohmann::json stored = table->Store();
  std::unique_ptr<engine::SettingsAsset> again;
  try {
    again = engine::SettingsAsset::Create(className, stored);
  } catch (const std::exception&) {
    Check(false, "a stored table does not read back");
  }
  Check(again->Store() == stored, "a stored table reads back differently");
  return again;  // the guid cache in use now
}

void Lookups(const AssetNameCache& names, std::string_view key) {
  try {
    names.GetGuid(key);
    names.GetName(key);
    names.GetAssetPath(key);
  } catch (const AssetGuidCacheNotLoaded&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  velqo::fuzz::Input in(data, size);
  const uint8_t selector = in.Byte();
  const std::string_view rest = in.Rest();
  switch (selector % 4) {
    case 0:
      Wav(rest);
      break;
    case 1:
      if (auto table = Table("AssetGuidCache", rest)) {
        auto* cache = static_cast<AssetGuidCache*>(table.get());
        for (const auto& pair : cache->caches()) {
          Check(AssetGuidCache::GuidToPath(pair.guid) == pair.path, "a stored guid maps to another path");
          ObjectLightRef(pair.guid).fileNameWithoutExtension();
        }
      }
      break;
    case 2:
      if (auto table = Table("AssetNameCache", rest)) {
        auto* names = static_cast<AssetNameCache*>(table.get());
        for (const auto& config : names->configs()) {
          Lookups(*names, config.name);
          Lookups(*names, config.guid);
        }
      }
      break;
    default: {
      e.rt().CreateScene("fuzz");
      const std::string json =
          R"({"name": "Root", "id": "root", "components": [{"type": "FuzzRefHolder", "fields": {"ref": )" +
          std::string(rest) + R"(}}], "children": [{"name": "Child", "id": 1}]})";
      auto t = engine::Template::Parse(json, "fuzz");
      if (!t || !t->root()) break;
      engine::SceneObject* copy = engine::Instantiate(*t);
      if (!copy) break;
      if (auto* holder = copy->GetComponent<FuzzRefHolder>()) {
        holder->ref.isSceneObject();
        try {
          holder->ref.fileNameWithoutExtension();
        } catch (const AssetGuidCacheNotLoaded&) {
        }
      }
      e.rt().Step(16);
      break;
    }
  }
  return 0;
}
