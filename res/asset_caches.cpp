/*
 * Turns names into guids and guids into paths, and moves both tables to and from JSON. Reading
 * fills a plain list first and OnAfterDeserialize then builds the lookup map from it; lookups use
 * the map alone. The guid cache in use is a shared static reference, set by OnEnable or by a load,
 * and name tables and light references resolve their paths through it. A path lookup therefore
 * needs a guid cache enabled beforehand.
 */
#include "res/asset_caches.h"

#include "engine/content/resources.h"

namespace {

// Runs during static initialization; the bool exists to give the registration an initializer to
// run in.
const bool registered = [] {
  engine::SettingsAsset::Register("AssetGuidCache", [] { return std::make_unique<AssetGuidCache>(); });
  engine::SettingsAsset::Register("AssetNameCache", [] { return std::make_unique<AssetNameCache>(); });
  return true;
}();

// A missing key and a null both read as an empty string, while a value of another type makes get
// throw.
std::string Text(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  return it->get<std::string>();
}

const nlohmann::json& List(const nlohmann::json& data, const char* key) {
  // Static because the function returns a reference, which must outlive the call.
  static const nlohmann::json empty = nlohmann::json::array();
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::invalid_argument(std::string(key) + " is not a list");
  return *it;
}

}  // namespace

// ---- OrderedStringMap ----

const std::string* OrderedStringMap::Find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

bool OrderedStringMap::Insert(const std::string& key, const std::string& value) {
  // The index stored is the place the new entry is about to take, so emplace has to run before
  // entries_ grows. For a present key emplace changes nothing.
  if (!index_.emplace(key, entries_.size()).second) return false;
  entries_.emplace_back(key, value);
  return true;
}

void OrderedStringMap::Set(const std::string& key, const std::string& value) {
  auto [it, added] = index_.emplace(key, entries_.size());
  if (added)
    entries_.emplace_back(key, value);
  else
    entries_[it->second].second = value;
}

bool OrderedStringMap::Remove(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return false;
  // Copied out first, because erasing the index entry invalidates the iterator.
  const size_t at = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  // Later entries moved down one place and their indexes must follow: removing b from a, b, c, d
  // changes c from 2 to 1 and d from 3 to 2. The cost grows with the entries behind the removed
  // one.
  for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
  return true;
}

// ---- AssetGuidCache ----

void AssetGuidCache::Add(const std::string& guid, const std::string& path) {
  if (!_cacheMap.Insert(guid, path))
    throw std::invalid_argument("An item with the same key has already been added. Key: " + guid);
}

AssetGuidCache* AssetGuidCache::Singleton() {
  if (AssetGuidCache* c = _singleton.get()) return c;
  if (AssetGuidCache* loaded = engine::Resources::Load<AssetGuidCache>("guidCache")) _singleton = loaded;
  throw AssetGuidCacheNotLoaded();
}

std::optional<std::string> AssetGuidCache::GuidToPath(std::string_view guid) {
  const std::string* path = Singleton()->_cacheMap.Find(guid);
  if (!path) return std::nullopt;
  return *path;
}

AssetGuidCache* AssetGuidCache::LoadBuiltin() {
  if (AssetGuidCache* c = _singleton.get()) return c;
  if (AssetGuidCache* loaded = engine::Resources::Load<AssetGuidCache>("guidCache")) _singleton = loaded;
  return _singleton.get();
}

void AssetGuidCache::OnBeforeSerialize() {
  _caches.clear();
  _caches.reserve(_cacheMap.size());
  for (const auto& [guid, path] : _cacheMap.entries()) _caches.push_back({guid, path});
}

void AssetGuidCache::OnAfterDeserialize() {
  // Built aside and moved in after the loop, since a duplicate guid throws halfway through.
  OrderedStringMap map;
  for (const Pair& p : _caches)
    if (!map.Insert(p.guid, p.path))
      throw std::invalid_argument("An item with the same key has already been added. Key: " + p.guid);
  _cacheMap = std::move(map);
}

void AssetGuidCache::Read(const nlohmann::json& data) {
  std::vector<Pair> pairs;
  for (const auto& r : List(data, "_caches")) pairs.push_back({Text(r, "guid"), Text(r, "path")});
  _caches = std::move(pairs);
}

// Writes the list, not the map, so changes made by Add or Remove show up here after
// OnBeforeSerialize has refreshed the list.
nlohmann::json AssetGuidCache::Write() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Pair& p : _caches) list.push_back({{"guid", p.guid}, {"path", p.path}});
  return {{"_caches", std::move(list)}};
}

// ---- AssetNameCache ----

std::optional<std::string> AssetNameCache::GetGuid(std::string_view name) const {
  const std::string* guid = _caches.Find(name);
  if (!guid) return std::nullopt;
  return *guid;
}

std::optional<std::string> AssetNameCache::GetAssetPath(std::string_view name) const {
  const std::string* guid = _caches.Find(name);
  if (!guid) return std::nullopt;
  // Reached for a known name only, so an unknown name gives none even when no guid cache is
  // loaded, while a known one can throw AssetGuidCacheNotLoaded.
  return AssetGuidCache::GuidToPath(*guid);
}

std::optional<std::string> AssetNameCache::GetName(std::string_view guid) const {
  // The map is indexed by name, so the reverse search walks the entries in order.
  for (const auto& [name, g] : _caches.entries())
    if (g == guid) return name;
  return std::nullopt;
}

void AssetNameCache::OnAfterDeserialize() {
  _caches.Clear();
  // Set accepts repeats: a=1, b=2, a=3 ends as a=3, b=2, with a still in first place.
  for (const AssetNameConfig& c : _configs) _caches.Set(c.name, c.guid);
}

void AssetNameCache::Read(const nlohmann::json& data) {
  std::vector<AssetNameConfig> configs;
  for (const auto& r : List(data, "_configs")) configs.emplace_back(Text(r, "name"), Text(r, "guid"));
  _configs = std::move(configs);
  // A record without a type name keeps the one given at construction.
  if (auto it = data.find("_typeName"); it != data.end() && !it->is_null())
    _typeName = it->get<std::string>();
}

nlohmann::json AssetNameCache::Write() const {
  nlohmann::json list = nlohmann::json::array();
  for (const AssetNameConfig& c : _configs) list.push_back({{"name", c.name}, {"guid", c.guid}});
  return {{"_configs", std::move(list)}, {"_typeName", _typeName}};
}

// ---- ObjectLightRef ----

std::optional<std::string> ObjectLightRef::fileNameWithoutExtension() const {
  std::optional<std::string> path = assetPath();
  if (!path) return std::nullopt;
  // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole path is the
  // name. "ui/star.big.png" gives "star.big.png" here and "star.big" after the last extension is
  // cut.
  std::string name = path->substr(path->find_last_of('/') + 1);
  if (size_t dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

void engine::FieldCodec<ObjectLightRef>::Read(ObjectLightRef& value, const Json& j, FieldReader& reader) {
  if (!j.is_object()) throw std::invalid_argument("expected {\"_guid\": ..., \"_sceneObject\": ...}");
  // Filled aside so that a throw leaves the old value whole; a missing or null scene object ends
  // up as an empty reference.
  ObjectLightRef r;
  r._guid = Text(j, "_guid");
  if (auto it = j.find("_sceneObject"); it != j.end() && !it->is_null())
    r._sceneObject = reader.Resolve<engine::Object>(*it);
  value = std::move(r);
}
