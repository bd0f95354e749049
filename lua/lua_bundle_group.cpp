/*
 * Fixes the group name for calls to the shared resource loader and the bundle settings. The class
 * holds no state of its own: manifests and bundles belong to the loader, so all callers work on
 * the same ones. A load reports only through its callback, so work that needs the result belongs
 * there.
 */
#include "lua/lua_bundle_group.h"

#include "res/game_res_loader.h"
#include "res/game_settings.h"

namespace {

constexpr const char* kGroup = "LuaPlugins";

// Dereferenced unchecked, so the loader must exist before any method that uses it is called.
GameResLoader& Loader() { return *GameResLoader::INSTANCE(); }

}  // namespace

void LuaBundleGroup::LoadManifest(const std::string& hash, const std::vector<std::string>& urls,
                                  bool fromPackage, ManifestDone done) {
  Loader().LoadManifest(kGroup, hash, urls, fromPackage, std::move(done), GameResLoadMode::Release);
}

void LuaBundleGroup::LoadAssetBundle(const std::string& name, const std::string& hash,
                                     const std::vector<std::string>& urls, bool fromPackage,
                                     BundleDone done) {
  Loader().LoadAssetBundle(name, kGroup, hash, urls, fromPackage, std::move(done), GameResLoadMode::Release);
}

std::optional<std::vector<std::string>> LuaBundleGroup::GetGroupAllBundleNames() {
  return Loader().GetGroupAllBundleNames(kGroup);
}

bool LuaBundleGroup::ContainsRes(std::string_view path, std::string_view bundleName) {
  return Loader().ContainsRes(path, kGroup, bundleName);
}

engine::TextAsset* LuaBundleGroup::LoadText(std::string_view path, std::string_view bundleName) {
  engine::Bundle* b = Loader().GetAssetBundle(bundleName, kGroup);
  // A bundle the loader does not have and an asset missing from it look alike to the caller: both
  // give null.
  return b ? b->LoadAsset<engine::TextAsset>(path) : nullptr;
}

engine::TextAsset* LuaBundleGroup::LoadText(std::string_view path) {
  return Loader().LoadRes<engine::TextAsset>(path);
}

void LuaBundleGroup::UnLoadGroup() { Loader().UnLoadAssetBundleGroup(kGroup); }

std::string LuaBundleGroup::GetBundleHash(std::string_view bundleName) {
  const GameBundleSetting* s = GameBundleSetting::INSTANCE();
  return s ? s->GetBundleHash(bundleName, kGroup) : std::string();
}

bool LuaBundleGroup::IsBundleSameHash(std::string_view hash, std::string_view bundleName) {
  const GameBundleSetting* s = GameBundleSetting::INSTANCE();
  // Without settings this is false for every hash, even the empty one GetBundleHash returns then.
  return s && s->IsBundleSameHash(hash, bundleName, kGroup);
}
