#pragma once
// Assets: the objects that content bundles and built-in resources hand out (text, settings,
// templates, manifests; textures, sprites, audio clips and fonts live in their own headers).
// Assets are owned by the runtime's AssetStore and reached through Ref handles; destroying one
// makes its handles read none at once and frees it at the end of the frame.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/object.h"

namespace engine {

class Asset : public Object {
 public:
  Asset() : Object(Kind::Asset) {}
  // The asset's path inside its bundle, or its resource name.
  const std::string& path() const { return path_; }
  void set_path(std::string p) { path_ = std::move(p); }

 protected:
  friend class AssetStore;
  // Destruction hook: runs once, before the handles read none (not at runtime teardown).
  virtual void OnAssetDestroy() {}

 private:
  std::string path_;
  bool destroying_ = false;
};

// Descriptor of an asset class for typed loads; Any matches every asset.
struct AssetType {
  const char* name;
  bool (*matches)(const Object*);
  static const AssetType& Any();
  // The types bundles and resources know, by class name ("Texture2D", "TextAsset"...); none when
  // unknown.
  static const AssetType* ByName(std::string_view name);
};
template <class T>
const AssetType& TypeOf() {
  static const AssetType t{T::kTypeName,
                           [](const Object* o) { return dynamic_cast<const T*>(o) != nullptr; }};
  return t;
}

// Owner of every live asset of a runtime.
class AssetStore {
 public:
  AssetStore() = default;
  ~AssetStore();
  AssetStore(const AssetStore&) = delete;
  AssetStore& operator=(const AssetStore&) = delete;

  template <class T>
  T* Adopt(std::unique_ptr<T> asset) {
    T* raw = asset.get();
    assets_.push_back(std::move(asset));
    return raw;
  }
  // Runs the destruction hook, marks the asset dead and frees it at the end of the frame.
  void Destroy(Asset* asset);
  // The live asset of that instance id, or none.
  Asset* Find(int32_t instanceId) const;
  // Destroys the assets that no handle refers to (a loaded bundle holds handles to the assets
  // loaded from it); returns how many.
  int UnloadUnusedAssets();
  size_t count() const { return assets_.size(); }

  static AssetStore& Get();

 private:
  void ScheduleFree();
  std::vector<std::unique_ptr<Asset>> assets_;
  std::vector<std::unique_ptr<Asset>> graveyard_;
  bool freeScheduled_ = false;
};

// Destroys an asset of the current runtime (no-op for none or a dead one).
void DestroyAsset(Asset* asset);

// Text or bytes.
class TextAsset : public Asset {
 public:
  static constexpr const char* kTypeName = "TextAsset";
  explicit TextAsset(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The bytes as UTF-8 text, a leading byte-order mark dropped.
  std::string text() const;

 private:
  std::vector<uint8_t> bytes_;
};

// A settings asset: a record of stored fields, read from JSON. Classes register a factory under
// their class name; an unregistered class reads as a plain SettingsAsset that keeps its JSON.
class SettingsAsset : public Asset {
 public:
  static constexpr const char* kTypeName = "SettingsAsset";
  using Factory = std::function<std::unique_ptr<SettingsAsset>()>;
  static void Register(std::string className, Factory factory);
  static bool IsRegistered(std::string_view className);
  // Makes the class's asset, reads the data and runs its after-read hook, then its enable hook. A
  // throw from the class propagates (the enable hook does not run then).
  static std::unique_ptr<SettingsAsset> Create(const std::string& className, const nlohmann::json& data);

  const std::string& className() const { return className_; }
  // Before-store hook, then the stored fields.
  nlohmann::json Store();
  // The JSON it was read from (plain settings keep it; classes may ignore it).
  const nlohmann::json& data() const { return data_; }

 protected:
  // Fills the fields from stored data; the default keeps the JSON.
  virtual void Read(const nlohmann::json& data) { data_ = data; }
  virtual nlohmann::json Write() const { return data_; }
  virtual void OnAfterRead() {}
  virtual void OnBeforeStore() {}
  // Runs once, when the asset has been made and read.
  virtual void OnEnable() {}

 private:
  std::string className_;
  nlohmann::json data_;
};

class Template;

// An object template: its JSON text, handed to the template API on first use.
class TemplateAsset : public Asset {
 public:
  static constexpr const char* kTypeName = "TemplateAsset";
  explicit TemplateAsset(std::string json = {}) : json_(std::move(json)) {}
  ~TemplateAsset() override;
  const std::string& json() const { return json_; }
  // The parsed template (its prototype under root()); none, logged, when the JSON does not parse.
  std::shared_ptr<Template> GetTemplate();

 protected:
  void OnAssetDestroy() override { template_.reset(); }

 private:
  std::string json_;
  std::shared_ptr<Template> template_;
  bool parsed_ = false;
};

// A 128-bit version hash; text form is 32 lower-case hexadecimal digits.
struct Hash128 {
  std::array<uint8_t, 16> bytes{};
  // 32 hexadecimal digits (either case); anything else gives the zero hash.
  static Hash128 Parse(std::string_view text);
  std::string ToString() const;
  bool isValid() const;  // not zero
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

// The manifest asset "assetbundlemanifest" of a manifest bundle: bundle names in order, each with
// its version hash.
class BundleManifest : public Asset {
 public:
  static constexpr const char* kTypeName = "AssetBundleManifest";
  struct Entry {
    std::string name;
    Hash128 hash;
  };
  explicit BundleManifest(std::vector<Entry> entries = {}) : entries_(std::move(entries)) {}
  std::vector<std::string> GetAllAssetBundles() const;
  // The zero hash for a name it does not list.
  Hash128 GetAssetBundleHash(std::string_view bundleName) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// Whether a bundle name or asset path is a safe relative path: "/"-separated parts, none empty,
// "." or "..", no backslash, no control character, at most 1024 bytes.
bool IsSafeRelativePath(std::string_view path);

}  // namespace engine
