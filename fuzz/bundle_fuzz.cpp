// Bundle files as downloaded: the index, every entry's inflate and decoder (text, settings,
// templates, textures, sprites, audio, manifests, fonts, skeletons, videos), from memory and from
// a cached file.
#include <unistd.h>

#include "engine/content/bundle.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  std::vector<uint8_t> bytes(data, data + size);
  if (engine::Bundle* b = engine::Bundle::Open(bytes)) {
    for (const std::string& path : b->GetAllAssetNames()) {
      b->LoadAsset(path);
      if (auto* t = b->LoadAsset<engine::TemplateAsset>(path)) t->GetTemplate();
    }
    b->Unload(true);
  }
  // The file reader takes another path through the index.
  static const std::string file = "/tmp/velqo-fuzz-bundle-" + std::to_string(getpid());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (engine::Bundle* b = engine::Bundle::Open(std::filesystem::path(file))) {
    b->LoadAllAssets();
    b->Unload(true);
  }
  return 0;
}
