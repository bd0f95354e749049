// Skeleton data assets as bundles and built-in resources hold them: the JSON is read with its
// atlases; what is accepted must give consistent data, and an animation state then plays every
// animation it holds without fault.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/media/skeleton.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "skeleton_data: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine engine;
  std::string error;
  auto assets =
      engine::LoadSkeletonAssets(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (assets.empty()) {
    Check(!error.empty(), "refused without an error");
    return 0;
  }
  auto* asset = dynamic_cast<engine::SkeletonDataAsset*>(assets.front());
  Check(asset != nullptr, "no data asset first");
  engine::SkeletonData* d = asset->GetSkeletonData();
  Check(d != nullptr, "no data");
  for (size_t i = 0; i < d->bones().size(); ++i)
    Check(d->bones()[i].parent < static_cast<int>(i), "a parent after its bone");
  engine::Skeleton skeleton(d);
  engine::AnimationStateData stateData(d);
  engine::AnimationState state(&stateData);
  int heard = 0;
  state.listener = [&](engine::TrackEntry&, engine::AnimationState::Notice, const engine::SkeletonEvent*) {
    ++heard;
  };
  for (const auto& a : d->animations()) {
    Check(std::isfinite(a.duration) && a.duration >= 0, "a bad duration");
    Check(d->FindAnimation(a.name) == &a, "an animation not found by name");
    state.AddAnimation(0, &a, true, 0);
    state.AddAnimation(1, a.name, false, 0.1f);
  }
  for (int i = 0; i < 4; ++i) {
    state.Update(0.4f);
    state.Apply(skeleton);
  }
  state.SetEmptyAnimations(0.1f);
  state.Update(1);
  state.ClearTracks();
  return 0;
}
