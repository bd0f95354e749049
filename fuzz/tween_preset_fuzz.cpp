// Tween presets as settings data from downloaded bundles: the preset reads (bad parts reported and
// skipped) or is refused, and playing it on an object resolves only registered types and
// operations, whatever the type texts, method names and parameter texts say.
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "anim/tween.h"
#include "anim/tween_player.h"
#include "engine/base/limits.h"
#include "engine/base/scene_object.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  nlohmann::json j = engine::ParseJsonWithin(std::string_view(reinterpret_cast<const char*>(data), size));
  if (j.is_discarded()) return 0;
  std::unique_ptr<engine::SettingsAsset> asset;
  try {
    asset = engine::SettingsAsset::Create(UAnimation::TweenDataObject::kTypeName, j);
  } catch (const std::exception&) {
    return 0;
  }
  auto* preset = engine::AssetStore::Get().Adopt(std::unique_ptr<UAnimation::TweenDataObject>(
      static_cast<UAnimation::TweenDataObject*>(asset.release())));
  auto entry = std::make_shared<TweenPlayerInternal>();
  entry->_target = engine::Ref<engine::SceneObject>(engine::SceneObject::Create("target"));
  entry->_tweenInheritedData = engine::Ref<UAnimation::TweenDataObject>(preset);
  entry->Play();
  entry->Stop();
  entry->PlayInverse();
  entry->Destroy();
  return 0;
}
