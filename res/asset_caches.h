#pragma once
// Assets referred to by a stable guid instead of a path: the guid cache (guid -> path, the built-in
// settings asset "guidCache"), name tables (custom name -> guid) and light stored references.
// Not bound for scripts. Main thread only.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/object.h"
#include "engine/content/bundle_asset.h"
#include "engine/scene/registry_values.h"

// A map that keeps its keys in insertion order; overwriting a key keeps its place.
class OrderedStringMap {
 public:
  bool Contains(std::string_view key) const { return index_.count(std::string(key)) > 0; }
  const std::string* Find(std::string_view key) const;
  // False (nothing changed) when the key is present.
  bool Insert(const std::string& key, const std::string& value);
  void Set(const std::string& key, const std::string& value);
  bool Remove(std::string_view key);
  void Clear() {
    entries_.clear();
    index_.clear();
  }
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

// The first use of AssetGuidCache::Singleton before any guid cache was enabled.
class AssetGuidCacheNotLoaded : public std::runtime_error {
 public:
  AssetGuidCacheNotLoaded() : std::runtime_error("AssetGuidCache should be loaded first") {}
};

class AssetGuidCache : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "AssetGuidCache";
  struct Pair {
    std::string guid;
    std::string path;
  };

  bool Contains(std::string_view guid) const { return _cacheMap.Contains(guid); }
  // Throws std::invalid_argument for a guid that is present.
  void Add(const std::string& guid, const std::string& path);
  bool Remove(std::string_view guid) { return _cacheMap.Remove(guid); }

  // The cache in use. Without one, loads the built-in "guidCache" and throws
  // AssetGuidCacheNotLoaded all the same; later calls find the loaded cache.
  static AssetGuidCache* Singleton();
  // The path of a guid, none for a guid the cache does not hold. Throws as Singleton does.
  static std::optional<std::string> GuidToPath(std::string_view guid);
  // The start-up's load: the built-in "guidCache" becomes the cache in use unless one is; none
  // when there is no such resource. Never throws.
  static AssetGuidCache* LoadBuiltin();
  // The cache in use without loading; none before one is enabled.
  static AssetGuidCache* Current() { return _singleton.get(); }

  const std::vector<Pair>& caches() const { return _caches; }
  const OrderedStringMap& cacheMap() const { return _cacheMap; }

  // Serialization callbacks: the stored list from the map, in map order; the map from the list
  // (a guid twice fails the read and leaves the map as it was).
  void OnBeforeSerialize();
  void OnAfterDeserialize();

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
  void OnAfterRead() override { OnAfterDeserialize(); }
  void OnBeforeStore() override { OnBeforeSerialize(); }
  void OnEnable() override { _singleton = this; }

 private:
  std::vector<Pair> _caches;
  OrderedStringMap _cacheMap;
  static inline engine::Ref<AssetGuidCache> _singleton;
};

// One entry of a name table.
struct AssetNameConfig {
  std::string name;
  std::string guid;
  AssetNameConfig() = default;
  AssetNameConfig(std::string customName, std::string assetGuid)
      : name(std::move(customName)), guid(std::move(assetGuid)) {}
};

class AssetNameCache : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "AssetNameCache";
  explicit AssetNameCache(std::string typeName = {}) : _typeName(std::move(typeName)) {}

  const std::string& typeName() const { return _typeName; }
  std::vector<AssetNameConfig>& configs() { return _configs; }

  std::optional<std::string> GetGuid(std::string_view name) const;
  // The path of the name's guid through the guid cache; none for a name the table does not hold.
  std::optional<std::string> GetAssetPath(std::string_view name) const;
  // The first name, in map order, whose guid is this one; none when no entry holds it.
  std::optional<std::string> GetName(std::string_view guid) const;

  void OnBeforeSerialize() {}
  // Rebuilds the map from the list: for a name twice, the later entry's guid.
  void OnAfterDeserialize();

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
  void OnAfterRead() override { OnAfterDeserialize(); }

 private:
  std::vector<AssetNameConfig> _configs;
  std::string _typeName;
  OrderedStringMap _caches;
};

// A light stored reference: an asset's guid, or a scene object.
class ObjectLightRef {
 public:
  ObjectLightRef() = default;
  explicit ObjectLightRef(std::string guid, engine::Object* sceneObject = nullptr)
      : _guid(std::move(guid)), _sceneObject(sceneObject) {}

  const std::string& guid() const { return _guid; }
  engine::Object* sceneObject() const { return _sceneObject.get(); }
  std::optional<std::string> assetPath() const { return AssetGuidCache::GuidToPath(_guid); }
  // The asset path's file name without folder and last extension; none without a path.
  std::optional<std::string> fileNameWithoutExtension() const;
  bool isSceneObject() const { return _sceneObject.get() != nullptr; }

  std::string _guid;
  engine::Ref<engine::Object> _sceneObject;
};

// Which asset type an ObjectLightRef field may hold, for the designer tool; nothing reads it at
// run time.
class ObjectTypeAttribute {
 public:
  explicit ObjectTypeAttribute(std::type_index type, bool includeSceneObject = true)
      : _type(type), _includeSceneObject(includeSceneObject) {}
  std::type_index type() const { return _type; }
  bool includeSceneObject() const { return _includeSceneObject; }

 private:
  std::type_index _type;
  bool _includeSceneObject;
};

// Template form of a stored ObjectLightRef: {"_guid": "...", "_sceneObject": null | {"ref": id}}.
namespace engine {
template <>
struct FieldCodec<ObjectLightRef> {
  static constexpr FieldKind kind = FieldKind::Record;
  static void Read(ObjectLightRef& value, const Json& j, FieldReader& reader);
  static void Copy(ObjectLightRef& to, const ObjectLightRef& from, const CloneMap& map) {
    to._guid = from._guid;
    to._sceneObject = map.Map(from._sceneObject.get());
  }
};
}  // namespace engine
