#pragma once
// The built-in bundle settings made from what velqo-pack wrote into the package folder, so that
// bundles packed by a test load from the package.
#include <nlohmann/json.hpp>

#include "engine/platform/folders.h"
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

}  // namespace velqo::test
