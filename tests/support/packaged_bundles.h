#pragma once
// The built-in bundle settings made from what velqo-pack wrote into the package folder, so that
// bundles packed by a test load from the package.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/base/runtime.h"
#include "engine/platform/folders.h"
#include "res/game_res_loader.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

namespace velqo::test {

// Records the package's packed bundles (packed.json) as the built-in "bundleSetting.asset" and
// gives those records.
inline nlohmann::json InstallPackagedBundleSetting() {
  auto records = nlohmann::json::parse(ReadBytes(engine::Folders::Get().packageContent / "packed.json"));
  WriteText(engine::Folders::Get().builtinResources / "bundleSetting.asset",
            nlohmann::json{{"class", "GameBundleSetting"}, {"data", {{"bundles", records}}}}.dump());
  return records;
}

// Packs `assets` with velqo-pack as the bundle `bundle` with the manifest "Content" holding it
// (sources in src) and records the package's bundles as the built-in settings; false, with the
// packer's output in out, when packing fails.
inline bool PackContentBundle(const std::filesystem::path& src, const std::string& bundle,
                              const nlohmann::json& assets, std::string* out) {
  WriteText(src / "content.json",
            nlohmann::json{{"bundles", {{{"name", bundle}, {"assets", assets}}}},
                           {"manifests", {{{"name", "Content"}, {"bundles", {bundle}}}}}}
                .dump());
  if (RunPacker({"bundles", (src / "content.json").string(), engine::Folders::Get().packageContent.string()},
                out) != 0)
    return false;
  InstallPackagedBundleSetting();
  return true;
}

// Loads the manifest "Content" through the resource loader, running frames until it answers.
inline bool LoadContentManifest(engine::Runtime& rt) {
  std::optional<bool> done;
  GameResLoader::INSTANCE()->LoadManifestBundles("Content", "", {}, {}, {}, [&](bool ok) { done = ok; });
  PumpUntil(rt, [&] { return done.has_value(); });
  return done.value_or(false);
}

}  // namespace velqo::test
