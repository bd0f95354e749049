#pragma once
// The plug-in bundle group "LuaPlugins" as the Lua host sees it: GameResLoader's group operations
// and the packaged hashes of GameBundleSetting with the group's manifest name filled in. Main
// thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/bundle_asset.h"

class LuaBundleGroup {
 public:
  using ManifestDone = std::function<void(bool ok, std::optional<std::vector<std::string>> bundles)>;
  using BundleDone = std::function<void(bool ok)>;

  // The manifest bundle of the group: from the package content folder (fromPackage), else through
  // the download cache under hash from its addresses. Completes in a later frame.
  static void LoadManifest(const std::string& hash, const std::vector<std::string>& urls, bool fromPackage,
                           ManifestDone done);
  // One bundle of the group, loaded the same way.
  static void LoadAssetBundle(const std::string& name, const std::string& hash,
                              const std::vector<std::string>& urls, bool fromPackage, BundleDone done);
  // The bundle names of the loaded manifest, none while no manifest is loaded.
  static std::optional<std::vector<std::string>> GetGroupAllBundleNames();
  // Whether the group's loaded bundle of that name holds the resource path.
  static bool ContainsRes(std::string_view path, std::string_view bundleName);
  // The text asset at path in the group's bundle of that name; none when missing.
  static engine::TextAsset* LoadText(std::string_view path, std::string_view bundleName);
  // The text asset at path in any of the group's bundles.
  static engine::TextAsset* LoadText(std::string_view path);
  // Unloads every bundle of the group, with its assets, and forgets the manifest.
  static void UnLoadGroup();
  // The packaged hash of a bundle of the group ("" without bundle settings), and whether hash is it.
  static std::string GetBundleHash(std::string_view bundleName);
  static bool IsBundleSameHash(std::string_view hash, std::string_view bundleName);
};
