/*
 * Keeps the table of loaded asset bundles, grouped by manifest and stored with the hash they were
 * loaded under, and finds assets in them by path. A group load reads the manifest bundle for its
 * list of names, then LoadNext takes these one by one through LoadAssetBundle, which starts a
 * routine for the package or for the download cache. Both routines enter their result through
 * Adopt and then answer the callback. Downloads of the same address and hash share a counted
 * GameWebRequest. One loader instance, found or made on demand, owns the table and runs the
 * routines.
 */
#include "res/game_res_loader.h"

#include <deque>

#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "res/game_async_res.h"
#include "res/game_boot.h"
#include "res/game_settings.h"

namespace {

const engine::Registrar kRegister([] { engine::Register<GameResLoader>("GameResLoader"); });

// The loader in use. It reads as null once that component is destroyed, and INSTANCE then looks
// for another or makes one.
engine::Ref<GameResLoader> g_instance;

// Shared requests of the current runtime; a new runtime starts with none.
struct RequestCache {
  // Only compared with the current runtime, never followed, so it may name one that has already
  // ended.
  engine::Runtime* owner = nullptr;
  std::map<std::string, std::shared_ptr<GameWebRequest>> requests;
};
RequestCache& Requests() {
  static RequestCache cache;
  engine::Runtime* rt = engine::Runtime::TryGet();
  if (cache.owner != rt) {
    cache.requests.clear();
    cache.owner = rt;
  }
  return cache;
}

// Gives an empty hash when there are no bundle settings; LoadAssetBundle answers such a hash with
// a failure.
std::string PackagedHash(std::string_view bundleName, std::string_view manifestName) {
  GameBundleSetting* s = GameBundleSetting::INSTANCE();
  return s ? s->GetBundleHash(bundleName, manifestName) : std::string();
}

// Decides between the two sources: a bundle whose wanted hash matches the packaged one is read
// from the package, others go through the download cache. Without settings nothing counts as
// packaged.
bool FromPackage(std::string_view hash, std::string_view bundleName, std::string_view manifestName) {
  GameBundleSetting* s = GameBundleSetting::INSTANCE();
  return s && s->IsBundleSameHash(hash, bundleName, manifestName);
}

// None stands for Release, so callers that leave the mode open get real loading.
GameResLoadMode Effective(GameResLoadMode m) {
  return m == GameResLoadMode::None ? GameResLoadMode::Release : m;
}

void DownloadWarning(const std::string& bundleName, const std::string& url, const std::string& error) {
  VQDebug::LogWarning("Failed To LoadAssetBundleFromCache Name[" + bundleName + "] From[" + url + "] Error[" +
                      error + "]");
}

}  // namespace

// ---- GameWebRequest ----

std::string GameWebRequest::Key(const std::string& url, const engine::Hash128& hash) {
  // The hash is part of the key, so two versions at one address are separate requests.
  return url + "_" + hash.ToString();
}

std::shared_ptr<GameWebRequest> GameWebRequest::Find(const std::string& key) {
  auto& map = Requests().requests;
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

std::shared_ptr<GameWebRequest> GameWebRequest::SendAssetBundleWebRequest(const std::string& url,
                                                                          const engine::Hash128& hash,
                                                                          bool needCache) {
  const std::string key = Key(url, hash);
  if (needCache) {
    if (auto found = Find(key)) {
      // Each shared send adds one user and needs one DestroyAssetBundleWebRequest in return. Two
      // loads of the same key give 2; the first release leaves 1 and the request running, the
      // second reaches 0 and disposes it.
      ++found->cacheTimes;
      return found;
    }
  }
  auto record = std::make_shared<GameWebRequest>();
  record->url = url;
  record->hash = hash;
  record->request = engine::DownloadCache::Get().Fetch(url, hash);
  if (needCache) {
    record->cacheTimes = 1;
    Requests().requests[key] = record;
    VQDebug::LogWarning("[GameWebRequest Create] [" + key + "]");
  }
  return record;
}

void GameWebRequest::DestroyAssetBundleWebRequest(const std::shared_ptr<GameWebRequest>& record) {
  if (!record || !record->request) return;
  const std::string key = Key(record->url, record->hash);
  auto& map = Requests().requests;
  auto it = map.find(key);
  // The record is not the shared one for its key: it was sent without needCache, or the entry is
  // gone or holds another request. It is disposed directly, and the count of a foreign entry stays
  // untouched.
  if (it == map.end() || it->second->request != record->request) {
    record->request->Dispose();
    return;
  }
  if (--it->second->cacheTimes <= 0) {
    // Keeps the record alive past the erase, which drops the map's share of it.
    auto held = it->second;
    map.erase(it);
    held->request->Dispose();
    VQDebug::LogWarning("[GameWebRequest Dispose] [" + key + "]");
  }
}

void GameWebRequest::Destroy() {
  // The map is emptied before disposing, so a send or release set off by Dispose cannot disturb
  // the loop.
  auto requests = std::move(Requests().requests);
  // A moved-from map is valid but its content is unspecified, so it is cleared explicitly.
  Requests().requests.clear();
  for (auto& [key, record] : requests)
    if (record->request) record->request->Dispose();
}

// ---- GameResLoader: instance ----

GameResLoader* GameResLoader::INSTANCE() {
  // Prefers the known loader, then one placed in a scene, and creates an object only as the last
  // resort. Callers that must not create a loader use g_instance directly, as Reset does.
  if (GameResLoader* l = g_instance.get()) return l;
  GameResLoader* found = engine::SceneObject::FindObjectOfType<GameResLoader>();
  if (!found) found = engine::SceneObject::Create("GameResLoader")->AddComponent<GameResLoader>();
  g_instance = found;
  // The table and running routines must outlive scene changes, since loaded bundles are used
  // across scenes.
  engine::KeepAcrossLoads(found->sceneObject());
  return found;
}

void GameResLoader::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  // Templates' asset references load through the loader while there is one.
  engine::SetAssetResolver([](std::string_view path, const engine::AssetType& type) -> engine::Object* {
    if (GameResLoader* l = g_instance.get()) return l->LoadRes(path, type);
    return engine::FindAssetInBundlesOrResources(path, type);
  });
}

void GameResLoader::OnDestroy() {
  UnLoadAllAssetBundles();
  // Gives up the instance only if it is this one; a loader created later keeps its place.
  if (g_instance.get() == this || !g_instance) g_instance = nullptr;
}

void GameResLoader::Destroy() {
  if (GameResLoader* l = g_instance.get()) engine::DestroyImmediate(l->sceneObject());
  g_instance = nullptr;
}

void GameResLoader::Reset() {
  if (GameResLoader* l = g_instance.get()) l->UnLoadAllAssetBundles();
}

void GameResLoader::set_loadMode(GameResLoadMode mode) { INSTANCE()->_loadMode = mode; }

bool GameResLoader::IsVersionCached(std::string_view bundleName, std::string_view hash) {
  return engine::DownloadCache::Get().IsVersionCached(bundleName, engine::Hash128::Parse(hash));
}

void GameResLoader::ClearCache(bool restart) {
  engine::DownloadCache::Get().ClearCache();
  // With an error code the removal does not throw, so a file that cannot be deleted does not stop
  // the restart.
  std::error_code ec;
  std::filesystem::remove(GameBoot::VersionPackagePath(), ec);
  if (!restart) return;
  // The order matters: downloaders go first, then the Lua host, then the bundles its scripts came
  // from, and scene 0 is loaded last to begin again. Without restart, what is loaded stays loaded.
  GameResDownloader::Destroy("");
  LuaManager::UnloadAll();
  INSTANCE()->UnLoadAssetBundleGroup(LuaManager::LUA_MANIFEST);
  engine::SceneManager::Get().LoadScene(0, engine::LoadSceneMode::Single);
}

// ---- the map ----

GameResLoader::ManifestEntry* GameResLoader::FindManifest(std::string_view manifestName) {
  for (auto& m : _allAssetBundleMap)
    if (m.name == manifestName) return &m;
  return nullptr;
}

const GameResLoader::ManifestEntry* GameResLoader::FindManifest(std::string_view manifestName) const {
  for (const auto& m : _allAssetBundleMap)
    if (m.name == manifestName) return &m;
  return nullptr;
}

GameResLoader::ManifestEntry& GameResLoader::EnsureManifest(std::string_view manifestName) {
  if (ManifestEntry* m = FindManifest(manifestName)) return *m;
  // New groups go to the end. GetResAssetBundle searches in this order, so the group opened first
  // wins when two hold the same asset path.
  _allAssetBundleMap.push_back({std::string(manifestName), {}});
  return _allAssetBundleMap.back();
}

const GameResLoader::GameResAssetBundle* GameResLoader::GetGameResAssetBundle(
    std::string_view bundleName, std::string_view manifestName) const {
  const ManifestEntry* m = FindManifest(manifestName);
  if (!m) return nullptr;
  for (const auto& [name, rec] : m->bundles)
    if (name == bundleName) return &rec;
  return nullptr;
}

engine::Bundle* GameResLoader::GetAssetBundle(std::string_view bundleName,
                                              std::string_view manifestName) const {
  const GameResAssetBundle* r = GetGameResAssetBundle(bundleName, manifestName);
  // Null has two causes: no entry, or an entry whose bundle has been destroyed elsewhere.
  // GetAssetBundleHash still answers in the second case.
  return r ? r->assetBundle.get() : nullptr;
}

std::optional<std::string> GameResLoader::GetAssetBundleHash(std::string_view bundleName,
                                                             std::string_view manifestName) const {
  const GameResAssetBundle* r = GetGameResAssetBundle(bundleName, manifestName);
  if (!r) return std::nullopt;
  return r->hash;
}

bool GameResLoader::IsAssetBundleLoaded(std::string_view bundleName, std::string_view manifestName) const {
  return GetAssetBundle(bundleName, manifestName) != nullptr;
}

std::optional<std::vector<std::string>> GameResLoader::GetGroupAllBundleNames(
    std::string_view manifestName) const {
  const ManifestEntry* m = FindManifest(manifestName);
  // No value means the manifest is unknown; an empty list means its group exists but holds no
  // bundle, as after UnLoadAssetBundleGroup.
  if (!m) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, rec] : m->bundles) names.push_back(name);
  return names;
}

void GameResLoader::UnLoadAssetBundle(std::string_view bundleName, std::string_view manifestName,
                                      bool unloadAll) {
  ManifestEntry* m = FindManifest(manifestName);
  if (!m) return;
  for (auto it = m->bundles.begin(); it != m->bundles.end(); ++it)
    if (it->first == bundleName) {
      // The reference is copied out because the erase destroys the record. The entry is gone
      // before Unload runs, so nothing finds a bundle that is being unloaded.
      engine::Ref<engine::Bundle> b = it->second.assetBundle;
      m->bundles.erase(it);
      if (engine::Bundle* live = b.get()) live->Unload(unloadAll);
      return;
    }
}

void GameResLoader::UnLoadAssetBundleGroup(std::string_view manifestName) {
  ManifestEntry* m = FindManifest(manifestName);
  if (!m) return;
  // The bundles are taken out of the group first, so the table no longer offers them while they
  // are unloaded. The empty group itself stays.
  BundleMap bundles = std::move(m->bundles);
  m->bundles.clear();
  for (auto& [name, rec] : bundles)
    if (engine::Bundle* b = rec.assetBundle.get()) b->Unload(true);
}

void GameResLoader::UnLoadAllAssetBundles() {
  // Works from copied names, so the loop does not depend on the table while bundles are being
  // unloaded.
  std::vector<std::string> names;
  for (const auto& m : _allAssetBundleMap) names.push_back(m.name);
  for (const auto& n : names) UnLoadAssetBundleGroup(n);
  _allAssetBundleMap.clear();
}

void GameResLoader::Adopt(const std::string& bundleName, const std::string& manifestName,
                          const std::string& hash, engine::Bundle* bundle) {
  // Checked again here because another load of the same bundle may have finished during the wait.
  // A held entry with another hash is unloaded and replaced; one with the same hash stays, which
  // keeps names unique within a group.
  if (const GameResAssetBundle* held = GetGameResAssetBundle(bundleName, manifestName);
      held && held->hash != hash)
    UnLoadAssetBundle(bundleName, manifestName, true);
  if (!GetGameResAssetBundle(bundleName, manifestName))
    EnsureManifest(manifestName).bundles.emplace_back(bundleName, GameResAssetBundle{hash, bundle});
}

// ---- loading bundles ----

void GameResLoader::LoadManifestBundles(const std::string& manifestName, std::string manifestHash,
                                        std::vector<std::string> manifestUrls,
                                        std::optional<ResHashes> resHashes, std::optional<ResUrls> resUrls,
                                        LoadDone onLoadDone, GameResLoadMode resLoadMode) {
  const GameResLoadMode mode = Effective(resLoadMode);
  if (mode == GameResLoadMode::Direct) {
    if (onLoadDone) onLoadDone(true);
    return;
  }
  // Missing values are filled in before the source is chosen. With no hash and no addresses, a
  // manifest named "Main" gets its packaged hash and the single address "Main".
  if (manifestHash.empty()) manifestHash = PackagedHash(manifestName, manifestName);
  if (manifestUrls.empty()) manifestUrls = {manifestName};
  const bool fromPackage = FromPackage(manifestHash, manifestName, manifestName);
  engine::Ref<GameResLoader> self(this);
  LoadManifest(
      manifestName, manifestHash, std::move(manifestUrls), fromPackage,
      [self, manifestName, resHashes = std::move(resHashes), resUrls = std::move(resUrls), onLoadDone](
          bool ok, std::optional<std::vector<std::string>> list) mutable {
        GameResLoader* loader = self.get();
        // A failed load, an unreadable list and a loader destroyed in the meantime all end in one
        // answer of false.
        if (!ok || !list || !loader) {
          if (onLoadDone) onLoadDone(false);
          return;
        }
        // Moves the captured hashes and addresses out, so this callback is good for a single call.
        loader->LoadBundles(manifestName, std::move(*list), std::move(resUrls), std::move(resHashes),
                            [onLoadDone](bool r) {
                              if (onLoadDone) onLoadDone(r);
                            });
      },
      mode);
}

engine::Routine GameResLoader::RoutineLoadManifestBundles(const std::string& manifestName,
                                                          std::string manifestHash,
                                                          std::vector<std::string> manifestUrls,
                                                          std::optional<ResHashes> resHashes,
                                                          std::optional<ResUrls> resUrls,
                                                          std::function<void()> onLoadDone, GameResLoadMode) {
  return StartRoutine(StagedManifestBundles(manifestName, std::move(manifestHash), std::move(manifestUrls),
                                            std::move(resHashes), std::move(resUrls), std::move(onLoadDone)));
}

// Parameters are taken by value because the routine runs on after its caller has returned;
// references could dangle at the first wait.
engine::Routine GameResLoader::StagedManifestBundles(std::string manifestName, std::string manifestHash,
                                                     std::vector<std::string> manifestUrls,
                                                     std::optional<ResHashes> resHashes,
                                                     std::optional<ResUrls> resUrls,
                                                     std::function<void()> onLoadDone) {
  // Shared with the callback, which may outlive this routine if the routine is stopped early.
  auto ended = std::make_shared<bool>(false);
  LoadManifestBundles(
      manifestName, std::move(manifestHash), std::move(manifestUrls), std::move(resHashes),
      std::move(resUrls), [ended](bool) { *ended = true; }, GameResLoadMode::None);
  while (!*ended) co_await engine::NextFrame{};
  // Called after a failure too, as the callback takes no result; a caller that needs the outcome
  // must ask the loader.
  if (onLoadDone) onLoadDone();
}

// Loads the manifest bundle under its own name in its own group, reads the names from it and
// unloads it again. The group then holds only the bundles loaded from that list.
void GameResLoader::LoadManifest(const std::string& manifestName, const std::string& hash,
                                 std::vector<std::string> urls, bool isLoadFromPackage,
                                 ManifestDone onLoadDone, GameResLoadMode resLoadMode) {
  engine::Ref<GameResLoader> self(this);
  LoadAssetBundle(
      manifestName, manifestName, hash, std::move(urls), isLoadFromPackage,
      [self, manifestName, onLoadDone = std::move(onLoadDone)](bool ok) {
        GameResLoader* loader = self.get();
        std::optional<std::vector<std::string>> list;
        if (loader && ok)
          if (engine::Bundle* b = loader->GetAssetBundle(manifestName, manifestName))
            if (auto* m = b->LoadAsset<engine::BundleManifest>("assetbundlemanifest"))
              list = m->GetAllAssetBundles();
        if (loader) loader->UnLoadAssetBundle(manifestName, manifestName, true);
        // A moved-from optional still has a value, so the flag is right whichever argument is
        // evaluated first.
        if (onLoadDone) onLoadDone(list.has_value(), std::move(list));
      },
      Effective(resLoadMode));
}

// The state of one group load, passed from step to step. The callbacks share it, so it lives until
// the last pending step lets go.
struct GameResLoader::BundleQueue {
  std::string manifestName;
  std::deque<std::string> names;
  std::optional<ResUrls> resUrls;
  std::optional<ResHashes> resHashes;
  LoadDone done;
  GameResLoadMode givenMode;
};

void GameResLoader::LoadBundles(const std::string& manifestName, std::vector<std::string> bundleList,
                                std::optional<ResUrls> resUrls, std::optional<ResHashes> resHashes,
                                LoadDone onLoadDone, GameResLoadMode resLoadMode) {
  auto q = std::make_shared<BundleQueue>();
  q->manifestName = manifestName;
  q->names.assign(std::make_move_iterator(bundleList.begin()), std::make_move_iterator(bundleList.end()));
  q->resUrls = std::move(resUrls);
  q->resHashes = std::move(resHashes);
  q->done = std::move(onLoadDone);
  q->givenMode = resLoadMode;
  LoadNext(std::move(q));
}

void GameResLoader::LoadNext(std::shared_ptr<BundleQueue> q) {
  // Bundles already loaded in this version answer at once, so walk those in a loop, not by recursion.
  for (;;) {
    // An empty queue is success: either the list was empty or the names before were loaded. Direct
    // mode ends here without loading.
    if (q->givenMode == GameResLoadMode::Direct || q->names.empty()) {
      if (q->done) q->done(true);
      return;
    }
    std::string name = std::move(q->names.front());
    q->names.pop_front();
    std::string hash;
    // A hash from the caller goes before the packaged one. The addresses below follow the same
    // rule, with the bundle's own name as fallback.
    if (q->resHashes && q->resHashes->count(name))
      hash = q->resHashes->at(name);
    else
      hash = PackagedHash(name, q->manifestName);
    std::vector<std::string> urls;
    if (q->resUrls && q->resUrls->count(name))
      urls = q->resUrls->at(name);
    else
      urls = {name};
    const bool fromPackage = FromPackage(hash, name, q->manifestName);
    auto result = std::make_shared<int>(-1);  // -1 pending, 0 failed, 1 loaded
    // True while LoadAssetBundle is still on the stack. A callback in that time only notes its
    // result for the loop; a later one has to continue the queue itself.
    auto inCall = std::make_shared<bool>(true);
    engine::Ref<GameResLoader> self(this);
    LoadAssetBundle(
        name, q->manifestName, hash, std::move(urls), fromPackage,
        [self, q, result, inCall](bool ok) {
          if (*inCall) {
            *result = ok ? 1 : 0;
            return;
          }
          if (!ok) {
            // The first failure ends the group load. Names left in the queue are not tried, while
            // bundles loaded before stay in the table.
            if (q->done) q->done(false);
          } else if (GameResLoader* l = self.get()) {
            l->LoadNext(q);
          }
        },
        Effective(q->givenMode));
    *inCall = false;
    // Take names a, b, c with a already held: a gives 1 and the loop goes on, b has to load and
    // leaves -1, so the method returns. The callback of b later calls LoadNext, which takes c.
    if (*result == -1) return;  // continues from the callback
    if (*result == 0) {
      if (q->done) q->done(false);
      return;
    }
  }
}

void GameResLoader::LoadAssetBundle(const std::string& bundleName, const std::string& manifestName,
                                    const std::string& hash, std::vector<std::string> urls,
                                    bool isLoadFromPackage, LoadDone onLoadDone,
                                    GameResLoadMode resLoadMode) {
  // Without a hash there is no version to ask for or compare, so nothing is loaded and the table
  // stays as it is.
  if (hash.empty()) {
    if (onLoadDone) onLoadDone(false);
    return;
  }
  // Answers inside the call. Callers must be ready for their callback to run before
  // LoadAssetBundle returns.
  if (const GameResAssetBundle* held = GetGameResAssetBundle(bundleName, manifestName);
      held && held->hash == hash) {
    if (onLoadDone) onLoadDone(true);
    return;
  }
  // Another version is unloaded together with its assets before the new load begins, so until that
  // ends the table offers neither.
  UnLoadAssetBundle(bundleName, manifestName, true);
  EnsureManifest(manifestName);
  const GameResLoadMode mode = Effective(resLoadMode);
  // These two modes start no load; the answer is simply what the table holds now.
  if (mode == GameResLoadMode::Direct || mode == GameResLoadMode::LocalSimulation) {
    if (onLoadDone) onLoadDone(IsAssetBundleLoaded(bundleName, manifestName));
    return;
  }
  // Names come from manifests and the version package: never let one leave the content folders.
  if (!engine::IsSafeRelativePath(bundleName)) {
    VQDebug::LogWarning("Refused bundle name [" + bundleName + "]");
    if (onLoadDone) onLoadDone(false);
    return;
  }
  if (isLoadFromPackage)
    StartRoutine(PackageLoad(bundleName, manifestName, hash, std::move(onLoadDone)));
  else
    StartRoutine(CachedDownload(bundleName, manifestName, hash, std::move(urls), std::move(onLoadDone)));
}

engine::Routine GameResLoader::PackageLoad(std::string bundleName, std::string manifestName, std::string hash,
                                           LoadDone done) {
  std::shared_ptr<engine::BundleCreateRequest> req = engine::Bundle::LoadFromFileAsync(bundleName);
  while (!req->isDone()) co_await engine::NextFrame{};
  engine::Bundle* bundle = req->assetBundle();
  if (!bundle) {
    if (done) done(false);
    co_return;
  }
  // The bundle is entered in the table before done runs, since callbacks such as the one in
  // LoadManifest look it up there at once.
  Adopt(bundleName, manifestName, hash, bundle);
  engine::DownloadCache::Get().ClearOtherCachedVersions(bundleName, engine::Hash128::Parse(hash));
  if (done) done(true);
}

engine::Routine GameResLoader::CachedDownload(std::string bundleName, std::string manifestName,
                                              std::string hash, std::vector<std::string> urls,
                                              LoadDone done) {
  engine::Runtime& rt = engine::Runtime::Get();
  auto& cache = engine::DownloadCache::Get();
  const engine::Hash128 version = engine::Hash128::Parse(hash);
  // Addresses are tried in order until one yields a bundle. An empty list goes straight to the
  // failure at the end.
  for (const std::string& url : urls) {
    double progressTime = rt.time();
    float lastProgress = 0;
    std::shared_ptr<GameWebRequest> web = GameWebRequest::SendAssetBundleWebRequest(url, version, true);
    std::shared_ptr<engine::BundleDownload> req = web->request;
    bool timedOut = false;
    while (!req->isDone() && req->error().empty()) {
      const float p = req->progress();
      // The limit applies to time without progress, not to the whole download. Progress at second
      // 4 restarts the wait, so a slow download goes on as long as it keeps moving.
      if (p != lastProgress) {
        lastProgress = p;
        progressTime = rt.time();
      } else if (rt.time() - progressTime >= kStallSeconds) {
        timedOut = true;
        break;
      }
      co_await engine::NextFrame{};
    }
    if (!timedOut && req->isDone() && req->error().empty()) {
      engine::Bundle* bundle = nullptr;
      std::string error;
      try {
        // A null bundle and an exception both count as a failure of this address, and the next one
        // is tried.
        bundle = req->TakeBundle();
        if (!bundle) error = "AssetBundle is Null";
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (bundle) {
        // The bundle is adopted before the request is released. Other cached versions are cleared
        // only now, so an older one is not lost to a download that fails.
        Adopt(bundleName, manifestName, hash, bundle);
        GameWebRequest::DestroyAssetBundleWebRequest(web);
        cache.ClearOtherCachedVersions(bundleName, version);
        if (done) done(true);
        co_return;
      }
      DownloadWarning(bundleName, url, error);
    } else {
      // After a stall the request carries no error text, so the warning shows empty brackets.
      DownloadWarning(bundleName, url, req->error());
    }
    GameWebRequest::DestroyAssetBundleWebRequest(web);
    // Removes what this address may have left in the cache under the version, so the next address
    // does not start from a bad copy.
    cache.ClearCachedVersion(bundleName, version);
  }
  if (done) done(false);
}

// ---- assets by path ----

std::string GameResLoader::ResolvePath(std::string_view path) const {
  // The folder or "Assets/" may stand anywhere in the path, not only at its start. "ui/a.png" gets
  // the default folder in front, "Assets/ui/a.png" stays as it is.
  if (path.find(defaultResFolder) != std::string_view::npos || path.find("Assets/") != std::string_view::npos)
    return std::string(path);
  std::string full;
  full.reserve(defaultResFolder.size() + 1 + path.size());
  full.append(defaultResFolder).append(1, '/').append(path);
  return full;
}

engine::Bundle* GameResLoader::GetResAssetBundle(std::string_view resFullPath, std::string_view manifestName,
                                                 std::string_view bundleName) const {
  const std::string path = ResolvePath(resFullPath);
  for (const auto& m : _allAssetBundleMap) {
    // An empty manifest or bundle name means no restriction. The first live bundle that contains
    // the path is taken, by group order and then by load order.
    if (!manifestName.empty() && m.name != manifestName) continue;
    for (const auto& [name, rec] : m.bundles) {
      engine::Bundle* b = rec.assetBundle.get();
      if (!b) continue;
      if (!bundleName.empty() && b->bundleName() != bundleName) continue;
      if (b->Contains(path)) return b;
    }
  }
  return nullptr;
}

engine::Object* GameResLoader::LoadRes(std::string_view fullPath, const engine::AssetType& type,
                                       GameResLoadMode) {
  const std::string path = ResolvePath(fullPath);
  // The path is resolved a second time inside, which changes nothing: it already contains the
  // default folder or "Assets/".
  engine::Bundle* b = GetResAssetBundle(path);
  if (!b) {
    VQDebug::LogWarning("Load Res Failed [" + path + "]");
    return nullptr;
  }
  engine::Object* asset = b->LoadAsset(path, type);
  // Finding the bundle checks only the path, not the type, so the load itself can still give null.
  if (!asset) VQDebug::LogWarning("Load Res Failed [" + path + "]");
  return asset;
}

void GameResLoader::LoadResAsync(std::string_view fullPath, const engine::AssetType& type,
                                 AssetDone onLoadDone, GameResLoadMode) {
  const std::string path = ResolvePath(fullPath);
  engine::Bundle* b = GetResAssetBundle(path);
  if (!b) {
    // With no matching bundle the callback gets null before this method returns; otherwise the
    // answer comes from a routine.
    if (onLoadDone) onLoadDone(nullptr);
    return;
  }
  StartRoutine(AsyncAsset(b->LoadAssetAsync(path, type), std::move(onLoadDone)));
}

void GameResLoader::LoadResourcesAysnc(const std::string& resName, AssetDone onLoadDone) {
  // The name goes to the engine's resources unchanged, without the default folder and without a
  // look at the bundle table.
  StartRoutine(AsyncAsset(engine::Resources::LoadAsync(resName), std::move(onLoadDone)));
}

engine::Routine GameResLoader::AsyncAsset(std::shared_ptr<engine::AssetRequest> request, AssetDone done) {
  while (!request->isDone()) co_await engine::NextFrame{};
  // The asset is handed on as the request gives it, so callbacks must expect null.
  if (done) done(request->asset());
}

void GameResLoader::LoadGroupAllAssets(std::string_view manifestName) {
  ManifestEntry* m = FindManifest(manifestName);
  if (!m) return;
  // Collects weak references first, because loading assets may change the group. A bundle unloaded
  // in the meantime is skipped.
  std::vector<engine::Ref<engine::Bundle>> bundles;
  for (auto& [name, rec] : m->bundles) bundles.push_back(rec.assetBundle);
  for (auto& b : bundles)
    if (engine::Bundle* live = b.get()) live->LoadAllAssets();
}
