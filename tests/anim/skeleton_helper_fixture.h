/*
 * Packs two skeleton descriptions into a bundle, installs it and loads it, so that tests can fetch
 * the assets by name. LoadHelperSkeletons has to succeed before a helper asks for either one.
 */
#pragma once
// Two skeletons packed by velqo-pack into the bundle "skel" and loaded through the resource loader
// under "Spine/hero" and "Spine/runner"; downloads are off.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "res/game_async_res.h"
#include "res/game_res_loader.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "support/skeleton_fixture.h"
#include "tests/engine/pack_helpers.h"

namespace velqo::test {

// Directions 2 and 3 of Run, a muzzle bone at (1.5, -2) and a run event "step".
inline constexpr const char* kRunner = R"({
  "name": "runner",
  "bones": [{"name": "root"}, {"name": "muzzle", "parent": "root", "x": 1.5, "y": -2}],
  "animations": [
    {"name": "Idle", "duration": 1.0},
    {"name": "Run", "duration": 1.0, "events": [{"name": "step", "time": 0.25}]},
    {"name": "Run_2", "duration": 1.0, "events": [{"name": "step", "time": 0.25}]},
    {"name": "Run_3", "duration": 1.0},
    {"name": "Shoot", "duration": 0.5}
  ],
  "atlas": [{"name": "runner_atlas", "materials": [
    {"name": "runner_mat", "shader": "Spine/Skeleton", "textures": {"_MainTex": [8, 8]}}]}]
})";

// Returns false when the packer fails, the load reports failure or no answer arrives, so callers
// assert on it.
inline bool LoadHelperSkeletons(const std::filesystem::path& src, engine::Runtime& rt) {
  WriteText(src / "hero.json", kHeroSkeleton);
  WriteText(src / "runner.json", kRunner);
  WriteText(src / "content.json", R"({"bundles": [{"name": "skel", "compress": true, "assets": [
    {"path": "Assets/Game/Spine/hero.asset", "type": "skeleton", "file": "hero.json"},
    {"path": "Assets/Game/Spine/runner.asset", "type": "skeleton", "file": "runner.json"}]}],
    "manifests": [{"name": "Content", "bundles": ["skel"]}]})");
  std::string out;
  if (RunPacker({"bundles", (src / "content.json").string(), engine::Folders::Get().packageContent.string()},
                &out) != 0)
    return false;
  // The first record belongs to "skel", the only bundle packed; its hash is needed for the load.
  auto records = InstallPackagedBundleSetting();
  // Empty means no answer yet, which keeps a reported failure apart from a load still running.
  std::optional<bool> ok;
  GameResLoader::INSTANCE()->LoadAssetBundle("skel", "Content", records[0]["hash"], {}, true,
                                             [&](bool r) { ok = r; });
  PumpUntil(rt, [&] { return ok.has_value(); });
  // An empty list leaves no bundle to download, so a missing asset fails.
  GameAsyncRes::Init("[]");
  return ok.value_or(false);
}

}  // namespace velqo::test
