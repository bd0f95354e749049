#pragma once
// A small skeleton description for velqo-pack: two bones, a looping idle with two events, an attack
// with one, a zero-length pose, two mix entries and an atlas whose material has a separate alpha
// texture.
#include <string>

#include "engine/content/bundle.h"
#include "engine/media/skeleton.h"
#include "engine/platform/folders.h"
#include "tests/engine/pack_helpers.h"

namespace velqo::test {

inline constexpr const char* kHeroSkeleton = R"({
  "name": "hero",
  "bones": [
    {"name": "root"},
    {"name": "gun", "parent": "root", "x": 1, "y": 1, "rotation": 30, "scaleX": 0.5, "scaleY": 2}
  ],
  "animations": [
    {"name": "idle", "duration": 1.5, "events": [{"name": "step", "time": 0.5, "int": 3},
                                                 {"name": "foot", "time": 1.0, "string": "L"}]},
    {"name": "attack", "duration": 1.0, "events": [{"name": "hit", "time": 0.25, "float": 0.5}]},
    {"name": "pose", "duration": 0}
  ],
  "mix": [{"from": "idle", "to": "attack", "duration": 0.2}, {"from": "attack", "to": "pose", "duration": 0.2}],
  "atlas": [{"name": "hero_atlas", "materials": [
    {"name": "hero_mat", "shader": "Spine/Skeleton", "keywords": ["ALPHA_FLAG"],
     "textures": {"_MainTex": [8, 8], "_AlphaTex": [8, 8]}}]}]
})";

// Packs kHeroSkeleton with velqo-pack into the bundle "skel" and loads its data asset; none (and
// the packer's output in out) when that fails.
inline engine::SkeletonDataAsset* LoadHeroSkeleton(const std::filesystem::path& work, std::string* out) {
  WriteText(work / "hero.json", kHeroSkeleton);
  WriteText(work / "content.json", R"({"bundles": [{"name": "skel", "compress": true, "assets": [
    {"path": "Assets/Spine/hero_SkeletonData.asset", "type": "skeleton", "file": "hero.json"}]}]})");
  if (RunPacker({"bundles", (work / "content.json").string(), engine::Folders::Get().packageContent.string()},
                out) != 0)
    return nullptr;
  engine::Bundle* b = engine::Bundle::LoadFromFile("skel");
  if (!b) return nullptr;
  return dynamic_cast<engine::SkeletonDataAsset*>(
      b->LoadAsset("Assets/Spine/hero_SkeletonData.asset", engine::TypeOf<engine::SkeletonDataAsset>()));
}

}  // namespace velqo::test
