#pragma once
// Content bundles: archives of typed assets by path (format in engine/README.md, written by
// tools/velqo-pack). A bundle is loaded under its own name; a second load of a loaded name is
// refused with an error text. Asset paths match without regard to case. Asynchronous operations
// complete in the input phase of the next frame, so runs stay deterministic. Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/operation.h"
#include "engine/content/bundle_asset.h"

namespace engine {

class Bundle;

// An asynchronous asset load (bundle assets, built-in resources).
class AssetRequest : public AsyncOperation {
 public:
  // The asset once done; none when there is none of the asked type.
  Object* asset() const { return asset_.get(); }
  template <class T>
  T* asset() const {
    return dynamic_cast<T*>(asset_.get());
  }

 private:
  friend class Bundle;
  friend class Resources;
  Ref<Object> asset_;
};

class BundleCreateRequest : public AsyncOperation {
 public:
  // The opened bundle once done; none when it could not be opened or was refused.
  Bundle* assetBundle() const;

 private:
  friend class Bundle;
  Ref<Asset> bundle_;
};

// Thrown when a bundle of the same name is loaded already.
struct BundleRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Bundle : public Asset {
 public:
  static constexpr const char* kTypeName = "AssetBundle";

  // A file of the package content folder, by path relative to it. None, logged as an error, when
  // the path leaves the folder, the file is missing or is not a bundle, or when a bundle of that
  // name is loaded already.
  static Bundle* LoadFromFile(std::string_view relativePath);
  static std::shared_ptr<BundleCreateRequest> LoadFromFileAsync(std::string_view relativePath);
  // Any bundle file (the download cache's own files).
  static Bundle* LoadFromPath(const std::filesystem::path& file);
  static Bundle* LoadFromMemory(std::vector<uint8_t> bytes);

  // Opens without loading: the bundle is not registered until Register succeeds. None with the
  // reason in error when the data is not a bundle.
  static Bundle* Open(const std::filesystem::path& file, std::string* error = nullptr);
  static Bundle* Open(std::vector<uint8_t> bytes, std::string* error = nullptr);
  // Registers an opened bundle as loaded; throws BundleRefused with the refusal text when its
  // name is taken.
  void Register();
  bool isRegistered() const { return registered_; }

  static std::vector<Bundle*> GetAllLoadedAssetBundles();
  static Bundle* FindLoaded(std::string_view name);
  static void UnloadAllAssetBundles(bool unloadAllObjects);
  // "The bundle '<name>' can't be loaded because another bundle with the same name is already
  // loaded."
  static std::string RefusalText(std::string_view name);

  const std::string& bundleName() const { return name(); }
  bool isManifest() const { return manifest_; }
  bool Contains(std::string_view path) const;
  // The paths as packed, in archive order.
  std::vector<std::string> GetAllAssetNames() const;

  // The asset of that path and type, loaded once and handed out again while alive; none when the
  // path is absent or holds no asset of the type (a damaged entry is logged).
  Object* LoadAsset(std::string_view path, const AssetType& type = AssetType::Any());
  template <class T>
  T* LoadAsset(std::string_view path) {
    return static_cast<T*>(LoadAsset(path, TypeOf<T>()));
  }
  std::shared_ptr<AssetRequest> LoadAssetAsync(std::string_view path,
                                               const AssetType& type = AssetType::Any());
  std::vector<Object*> LoadAllAssets(const AssetType& type = AssetType::Any());

  // Unloads the bundle (its handles read none); with unloadAllLoadedObjects the assets loaded from
  // it are destroyed as well, otherwise they stay alive.
  void Unload(bool unloadAllLoadedObjects);

  struct Entry;
  struct Source;
  Bundle();
  ~Bundle() override;

 protected:
  void OnAssetDestroy() override;

 private:
  const Entry* Find(std::string_view path) const;
  bool Materialise(Entry& e);

  std::shared_ptr<Source> source_;
  std::vector<Entry> entries_;
  bool manifest_ = false;
  bool registered_ = false;
};

namespace detail {
// Runs fn in the input phase of the next frame (of the coming one when called outside a frame).
void RunNextFrame(std::function<void()> fn);
}  // namespace detail

}  // namespace engine
