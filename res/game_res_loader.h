#pragma once
// Loading of content bundles by manifest and version hash, and of assets by path. A bundle whose
// wanted hash equals its packaged hash opens from the package content folder; any other version
// comes through the engine's versioned download cache from its addresses, tried in order, with
// concurrent downloads of one address and version sharing one request. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "engine/content/bundle.h"
#include "engine/content/download_cache.h"

enum class GameResLoadMode : int32_t { None = 0, Direct = 1, LocalSimulation = 2, Release = 3 };

// One engine bundle request shared by the loads of one address and version, with a use count.
class GameWebRequest {
 public:
  std::string url;
  engine::Hash128 hash;
  std::shared_ptr<engine::BundleDownload> request;
  int32_t cacheTimes = 0;

  // With needCache, a registered request of that address and version gains a use; otherwise a new
  // request is sent (and registered with one use when needCache).
  static std::shared_ptr<GameWebRequest> SendAssetBundleWebRequest(const std::string& url,
                                                                   const engine::Hash128& hash,
                                                                   bool needCache);
  // Drops one use; the request is disposed at the last one (or at once when it is not shared).
  static void DestroyAssetBundleWebRequest(const std::shared_ptr<GameWebRequest>& gameWebRequest);
  // Disposes every shared request, whatever its use count.
  static void Destroy();
  static std::string Key(const std::string& url, const engine::Hash128& hash);
  // The registered record of a key, or none (for inspection).
  static std::shared_ptr<GameWebRequest> Find(const std::string& key);
};

class GameResLoader : public engine::Component {
 public:
  using LoadDone = std::function<void(bool)>;
  using ManifestDone = std::function<void(bool, std::optional<std::vector<std::string>>)>;
  using AssetDone = std::function<void(engine::Object*)>;
  using ResHashes = std::map<std::string, std::string>;
  using ResUrls = std::map<std::string, std::vector<std::string>>;

  struct GameResAssetBundle {
    std::string hash;
    engine::Ref<engine::Bundle> assetBundle;
  };

  // Seconds of unchanged download progress after which an address is given up.
  static constexpr double kStallSeconds = 5;

  std::string defaultResFolder = "Assets/Game";
  std::string defaultOutputFolder = "Assets/Output";

  static GameResLoader* INSTANCE();
  static void Destroy();
  static void Reset();
  static void set_loadMode(GameResLoadMode mode);
  static GameResLoadMode actualLoadMode() { return GameResLoadMode::Release; }
  static engine::Hash128 ParseHash(std::string_view hash) { return engine::Hash128::Parse(hash); }
  static bool IsVersionCached(std::string_view bundleName, std::string_view hash);
  // Drops every downloaded version and the version package; with restart, also ends every
  // downloader, unloads the plug-ins and their manifest and loads scene 0.
  static void ClearCache(bool restart);

  // ---- bundles ----
  // The manifest (its hash and addresses default to the packaged hash and its own name), then its
  // bundles one after another, stopping at the first failure.
  void LoadManifestBundles(const std::string& manifestName, std::string manifestHash,
                           std::vector<std::string> manifestUrls, std::optional<ResHashes> resHashes,
                           std::optional<ResUrls> resUrls, LoadDone onLoadDone,
                           GameResLoadMode resLoadMode = GameResLoadMode::None);
  // The staged form (always mode None); onLoadDone runs when loading has ended, in either case.
  engine::Routine RoutineLoadManifestBundles(const std::string& manifestName, std::string manifestHash,
                                             std::vector<std::string> manifestUrls,
                                             std::optional<ResHashes> resHashes,
                                             std::optional<ResUrls> resUrls, std::function<void()> onLoadDone,
                                             GameResLoadMode resLoadMode = GameResLoadMode::None);
  // Loads the manifest bundle, reads its bundle list and unloads it again.
  void LoadManifest(const std::string& manifestName, const std::string& hash, std::vector<std::string> urls,
                    bool isLoadFromPackage, ManifestDone onLoadDone,
                    GameResLoadMode resLoadMode = GameResLoadMode::None);
  // Loads the listed bundles in order, stopping at the first failure.
  void LoadBundles(const std::string& manifestName, std::vector<std::string> bundleList,
                   std::optional<ResUrls> resUrls, std::optional<ResHashes> resHashes, LoadDone onLoadDone,
                   GameResLoadMode resLoadMode = GameResLoadMode::None);
  void LoadAssetBundle(const std::string& bundleName, const std::string& manifestName,
                       const std::string& hash, std::vector<std::string> urls, bool isLoadFromPackage,
                       LoadDone onLoadDone, GameResLoadMode resLoadMode = GameResLoadMode::None);

  void UnLoadAssetBundle(std::string_view bundleName, std::string_view manifestName, bool unloadAll);
  void UnLoadAssetBundleGroup(std::string_view manifestName);
  void UnLoadAllAssetBundles();

  const GameResAssetBundle* GetGameResAssetBundle(std::string_view bundleName,
                                                  std::string_view manifestName) const;
  engine::Bundle* GetAssetBundle(std::string_view bundleName, std::string_view manifestName) const;
  std::optional<std::string> GetAssetBundleHash(std::string_view bundleName,
                                                std::string_view manifestName) const;
  bool IsAssetBundleLoaded(std::string_view bundleName, std::string_view manifestName) const;
  std::optional<std::vector<std::string>> GetGroupAllBundleNames(std::string_view manifestName) const;

  // ---- assets by path ----
  // A path containing neither defaultResFolder nor "Assets/" gets defaultResFolder + "/" in front.
  std::string ResolvePath(std::string_view path) const;
  engine::Bundle* GetResAssetBundle(std::string_view resFullPath, std::string_view manifestName = {},
                                    std::string_view bundleName = {}) const;
  bool ContainsRes(std::string_view res, std::string_view manifestName = {},
                   std::string_view bundleName = {}) const {
    return GetResAssetBundle(res, manifestName, bundleName) != nullptr;
  }
  engine::Object* LoadRes(std::string_view fullPath, const engine::AssetType& type = engine::AssetType::Any(),
                          GameResLoadMode resLoadMode = GameResLoadMode::None);
  template <class T>
  T* LoadRes(std::string_view fullPath, GameResLoadMode resLoadMode = GameResLoadMode::None) {
    return static_cast<T*>(LoadRes(fullPath, engine::TypeOf<T>(), resLoadMode));
  }
  // onLoadDone gets the asset or none; at once, within the call, when no bundle holds the path.
  void LoadResAsync(std::string_view fullPath, const engine::AssetType& type, AssetDone onLoadDone,
                    GameResLoadMode resLoadMode = GameResLoadMode::None);
  void LoadResourcesAysnc(const std::string& resName, AssetDone onLoadDone);
  void LoadGroupAllAssets(std::string_view manifestName);

  GameResLoadMode loadModeStored() const { return _loadMode; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  using BundleMap = std::vector<std::pair<std::string, GameResAssetBundle>>;  // in the order added
  struct ManifestEntry {
    std::string name;
    BundleMap bundles;
  };
  struct BundleQueue;

  ManifestEntry* FindManifest(std::string_view manifestName);
  const ManifestEntry* FindManifest(std::string_view manifestName) const;
  ManifestEntry& EnsureManifest(std::string_view manifestName);
  // Unloads a held record of the bundle whose hash differs, then adds one unless one remains.
  void Adopt(const std::string& bundleName, const std::string& manifestName, const std::string& hash,
             engine::Bundle* bundle);
  void LoadNext(std::shared_ptr<BundleQueue> queue);

  engine::Routine PackageLoad(std::string bundleName, std::string manifestName, std::string hash,
                              LoadDone done);
  engine::Routine CachedDownload(std::string bundleName, std::string manifestName, std::string hash,
                                 std::vector<std::string> urls, LoadDone done);
  engine::Routine StagedManifestBundles(std::string manifestName, std::string manifestHash,
                                        std::vector<std::string> manifestUrls,
                                        std::optional<ResHashes> resHashes, std::optional<ResUrls> resUrls,
                                        std::function<void()> onLoadDone);
  engine::Routine AsyncAsset(std::shared_ptr<engine::AssetRequest> request, AssetDone done);

  GameResLoadMode _loadMode = GameResLoadMode::None;
  std::vector<ManifestEntry> _allAssetBundleMap;  // manifests in the order they entered
};
