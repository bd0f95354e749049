// The on-demand bundle list scripts pass (a JSON array of records), registered and looked up.
#include "fuzz/fuzz_support.h"
#include "res/game_async_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    GameAsyncRes::Init(text);
  } catch (const GameAsyncResDuplicateBundle&) {
  }
  std::vector<std::pair<std::string, std::string>> paths;
  for (const GameAsyncResInfo& r : GameAsyncRes::GetAll()) paths.emplace_back(r.bundleName, r.bundleName);
  GameAsyncRes::InitBundleConfig(paths);
  for (const auto& [path, bundle] : paths) {
    GameAsyncRes::Get(path);
    GameAsyncRes::IsAssetLoaded(path);
  }
  GameAsyncRes::Init("[]");
  return 0;
}
