/*
 * Loads two built-in settings assets, one for build options and one for the packaged bundles with
 * their hashes, and converts both to and from JSON. Factories are registered during static
 * initialisation so that the engine can create the asset types by name. Each asset is fetched from
 * resources on first use, held in a file-level reference and dropped from it when destroyed. The
 * static build accessors all go through that shared instance and throw when the resource is
 * missing, whereas bundle lookups are instance methods that report a miss by null, an empty string
 * or false.
 */
#include "res/game_settings.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/content/resources.h"

#ifndef VELQO_RELEASE_PASSWORD
#define VELQO_RELEASE_PASSWORD "vq2468"
#endif

namespace {

engine::Ref<GameBuildSetting> g_build;
engine::Ref<GameBundleSetting> g_bundle;

// The constant exists for its initialiser, which runs the registrations during static
// initialisation.
const bool registered = [] {
  engine::SettingsAsset::Register("GameBuildSetting", [] { return std::make_unique<GameBuildSetting>(); });
  engine::SettingsAsset::Register("GameBundleSetting", [] { return std::make_unique<GameBundleSetting>(); });
  engine::SettingsAsset::Register("PreloadAssets", [] { return std::make_unique<PreloadAssets>(); });
  return true;
}();

// An absent or null key leaves the target as it was, so the field's existing value acts as the
// default. A value of an incompatible JSON type throws from the library's conversion.
template <class V>
void Get(const nlohmann::json& d, const char* key, V& out) {
  auto it = d.find(key);
  if (it != d.end() && !it->is_null()) out = it->get<V>();
}

}  // namespace

std::string GameBuildSetting::RELEASEPW = VELQO_RELEASE_PASSWORD;

// Only a successful load is remembered: while the reference is null, each call tries the resource
// again.
GameBuildSetting* GameBuildSetting::INSTANCE() {
  if (GameBuildSetting* s = g_build.get()) return s;
  g_build = engine::Resources::Load<GameBuildSetting>("buildSetting");
  return g_build.get();
}

// Turns a null instance into an exception, so the static accessors can dereference without a check
// of their own.
GameBuildSetting& GameBuildSetting::Require() {
  GameBuildSetting* s = INSTANCE();
  if (!s) throw std::runtime_error("GameBuildSetting: the built-in resource \"buildSetting\" is missing");
  return *s;
}

// Keys missing from the JSON keep their present values, so reading into a filled object merges
// instead of resetting it.
void GameBuildSetting::Read(const nlohmann::json& d) {
  Get(d, "_mode", _mode);
  Get(d, "_channelList", _channelList);
  Get(d, "_channel", _channel);
  Get(d, "_development", _development);
  Get(d, "_packageTags", _packageTags);
  Get(d, "_connectProfiler", _connectProfiler);
  Get(d, "_appVersion", _appVersion);
  Get(d, "_assetOutputPath", _assetOutputPath);
  Get(d, "_isAuditVersion", _isAuditVersion);
  Get(d, "_releasePassword", _releasePassword);
  Get(d, "_defineSymbols", _defineSymbols);
  Get(d, "_buildToolPath", _buildToolPath);
  Get(d, "_isResAsyncEnable", _isResAsyncEnable);
  Get(d, "_isResUnCompressEnable", _isResUnCompressEnable);
}

// The key strings must stay identical to those in Read, since a mismatch would silently leave that
// field unread.
nlohmann::json GameBuildSetting::Write() const {
  return {{"_mode", _mode},
          {"_channelList", _channelList},
          {"_channel", _channel},
          {"_development", _development},
          {"_packageTags", _packageTags},
          {"_connectProfiler", _connectProfiler},
          {"_appVersion", _appVersion},
          {"_assetOutputPath", _assetOutputPath},
          {"_isAuditVersion", _isAuditVersion},
          {"_releasePassword", _releasePassword},
          {"_defineSymbols", _defineSymbols},
          {"_buildToolPath", _buildToolPath},
          {"_isResAsyncEnable", _isResAsyncEnable},
          {"_isResUnCompressEnable", _isResUnCompressEnable}};
}

void GameBuildSetting::OnAssetDestroy() {
  // The identity check keeps the destruction of another instance from clearing the shared one.
  // Once cleared, the next INSTANCE call loads the resource afresh.
  if (g_build.get() == this) g_build = nullptr;
}

// Splits on ';' without trimming or skipping empty pieces: "A; B" gives "A" and " B", and "A;"
// gives "A" and an empty key. A repeated piece throws, and so do two empty ones, as in "A;;".
void GameBuildSetting::RebuildSymbols() {
  _dicDefineSymbols.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = _defineSymbols.find(';', start);
    std::string piece =
        _defineSymbols.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!_dicDefineSymbols.emplace(piece, "1").second)
      throw std::runtime_error("An item with the same key has already been added. Key: " + piece);
    // Tested after the insert so that the last piece, which has no ';' behind it, is stored as
    // well.
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Getters from here on return copies, so changing a returned list does not alter the setting;
// setters change the loaded instance in memory and do not write it out.
std::string GameBuildSetting::mode() { return Require()._mode; }
void GameBuildSetting::set_mode(std::string v) { Require()._mode = std::move(v); }
bool GameBuildSetting::development() { return Require()._development; }
void GameBuildSetting::set_development(bool v) { Require()._development = v; }
bool GameBuildSetting::connectProfiler() { return Require()._connectProfiler; }
void GameBuildSetting::set_connectProfiler(bool v) { Require()._connectProfiler = v; }
std::string GameBuildSetting::appVersion() { return Require()._appVersion; }
void GameBuildSetting::set_appVersion(std::string v) { Require()._appVersion = std::move(v); }
std::string GameBuildSetting::channel() { return Require()._channel; }
void GameBuildSetting::set_channel(std::string v) { Require()._channel = std::move(v); }
std::vector<std::string> GameBuildSetting::packageTags() { return Require()._packageTags; }
void GameBuildSetting::set_packageTags(std::vector<std::string> v) { Require()._packageTags = std::move(v); }
std::string GameBuildSetting::assetOutputPath() { return Require()._assetOutputPath; }
void GameBuildSetting::set_assetOutputPath(std::string v) { Require()._assetOutputPath = std::move(v); }
bool GameBuildSetting::isAuditVersion() { return Require()._isAuditVersion; }
void GameBuildSetting::set_isAuditVersion(bool v) { Require()._isAuditVersion = v; }
bool GameBuildSetting::isResAsyncEnable() { return Require()._isResAsyncEnable; }
void GameBuildSetting::set_isResAsyncEnable(bool v) { Require()._isResAsyncEnable = v; }
bool GameBuildSetting::isResUnCompressEnable() { return Require()._isResUnCompressEnable; }
void GameBuildSetting::set_isResUnCompressEnable(bool v) { Require()._isResUnCompressEnable = v; }
std::vector<std::string> GameBuildSetting::channelList() { return Require()._channelList; }
std::string GameBuildSetting::releasePassword() { return Require()._releasePassword; }
// Plain concatenation: "out" gives "out/AssetsVersion.json", and a trailing slash in the setting
// would be doubled.
std::string GameBuildSetting::assetVersionFilePath() { return assetOutputPath() + "/AssetsVersion.json"; }
std::string GameBuildSetting::auditExt() { return isAuditVersion() ? ".Audit" : ""; }
void GameBuildSetting::set_defineSymbols(std::string v) {
  GameBuildSetting& s = Require();
  s._defineSymbols = std::move(v);
  // hasSymbol consults only the map, so it has to be rebuilt whenever the string is replaced here.
  s.RebuildSymbols();
}
// Matches a whole piece exactly, including case and any spaces kept by the split.
bool GameBuildSetting::hasSymbol(std::string_view symbol) {
  const auto& m = Require()._dicDefineSymbols;
  return m.find(symbol) != m.end();
}
std::string GameBuildSetting::LZ4() { return isResAsyncEnable() ? "LZ4_Async" : "LZ4"; }
std::string GameBuildSetting::LZMA() { return isResAsyncEnable() ? "LZMA_Async" : "LZMA"; }

// ---- GameBundleSetting ----

GameBundleSetting* GameBundleSetting::INSTANCE() {
  if (GameBundleSetting* s = g_bundle.get()) return s;
  g_bundle = engine::Resources::Load<GameBundleSetting>("bundleSetting");
  return g_bundle.get();
}

void GameBundleSetting::OnAssetDestroy() {
  if (g_bundle.get() == this) g_bundle = nullptr;
}

// Unlike the build settings, this replaces the old list: it is cleared first and stays empty when
// "bundles" is absent or not an array. An element lacking some keys is still added, with defaults
// for those fields.
void GameBundleSetting::Read(const nlohmann::json& d) {
  bundles.clear();
  auto it = d.find("bundles");
  if (it == d.end() || !it->is_array()) return;
  for (const auto& r : *it) {
    GameAssetBundle b;
    Get(r, "bundleName", b.bundleName);
    Get(r, "manifestName", b.manifestName);
    Get(r, "hash", b.hash);
    Get(r, "size", b.size);
    Get(r, "isOnlyInPackage", b.isOnlyInPackage);
    bundles.push_back(std::move(b));
  }
}

nlohmann::json GameBundleSetting::Write() const {
  // Starting from an explicit array makes an empty list serialise as [] instead of null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& b : bundles)
    list.push_back({{"bundleName", b.bundleName},
                    {"manifestName", b.manifestName},
                    {"hash", b.hash},
                    {"size", b.size},
                    {"isOnlyInPackage", b.isOnlyInPackage}});
  return {{"bundles", list}};
}

// Returns the first match in list order; an empty manifestName accepts any manifest. The pointer
// refers into the list, so it must not be kept across a Read.
const GameAssetBundle* GameBundleSetting::GetBundle(std::string_view bundleName,
                                                    std::string_view manifestName) const {
  for (const auto& b : bundles)
    if (b.bundleName == bundleName && (manifestName.empty() || b.manifestName == manifestName)) return &b;
  return nullptr;
}

std::string GameBundleSetting::GetBundleHash(std::string_view bundleName,
                                             std::string_view manifestName) const {
  const GameAssetBundle* b = GetBundle(bundleName, manifestName);
  return b ? b->hash : std::string();
}

bool GameBundleSetting::IsBundleSameHash(std::string_view bundleHash, std::string_view bundleName,
                                         std::string_view manifestName) const {
  // An unknown bundle yields an empty hash, so without this test an empty bundleHash would compare
  // equal to it and report a match.
  if (bundleHash.empty()) return false;
  return GetBundleHash(bundleName, manifestName) == bundleHash;
}

// Entries are matched by bundleName alone, so setting "ui" under manifest "B" when it is listed
// under "A" moves that entry to "B" in place and adds no second one.
void GameBundleSetting::SetBundle(const std::string& bundleName, const std::string& manifestName,
                                  const std::string& hash, int32_t size, bool isOnlyInPackage) {
  for (auto& b : bundleList)
    if (b.bundleName == bundleName) {
      b.manifestName = manifestName;
      b.hash = hash;
      b.size = size;
      b.isOnlyInPackage = isOnlyInPackage;
      return;
    }
  bundleList.push_back({bundleName, manifestName, hash, size, isOnlyInPackage});
}

// An empty bundleName removes every entry of the manifest. The manifest itself must match exactly;
// empty is no wildcard here, unlike in GetBundle.
void GameBundleSetting::RemoveBundle(std::string_view manifestName, std::string_view bundleName) {
  // Runs backwards because erase shifts later elements down, which would make a forward loop skip
  // one. With three entries i goes 3, 2, 1 for indices 2, 1, 0, and the unsigned counter never
  // drops below zero.
  for (size_t i = bundleList.size(); i > 0; --i) {
    const auto& b = bundleList[i - 1];
    if (b.manifestName == manifestName && (bundleName.empty() || b.bundleName == bundleName))
      bundleList.erase(bundleList.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
}
