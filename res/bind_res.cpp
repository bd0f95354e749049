// Script bindings of the build settings, the bundle loader and its shared requests.
#include "engine/content/bundle.h"
#include "luabind/registry.h"
#include "res/game_res_loader.h"
#include "res/game_settings.h"

namespace {

// Finds the engine asset type registered under the script class's name. A reference without class
// info, or a class whose name is no asset type, falls back to Any, so the load goes ahead without
// a specific type instead of failing here. The result is a reference, so the types it returns have
// to outlive the call.
const engine::AssetType& TypeOfClass(const luabind::ClassRef& t) {
  if (t.info)
    if (const engine::AssetType* a = engine::AssetType::ByName(t.info->name)) return *a;
  return engine::AssetType::Any();
}

luabind::Registrar reg([](luabind::Binder& b) {
  using S = GameBuildSetting;
  // Entries given a getter alone, such as channelList and auditExt, cannot be assigned from
  // scripts. The defineSymbols property is in effect write-only: reading it gives an empty string
  // whatever was set, and hasSymbol is the way to ask for one symbol.
  b.Class<S>("GameBuildSetting")
      .StaticProperty("INSTANCE", &S::INSTANCE)
      .StaticField("RELEASEPW", &S::RELEASEPW)
      .StaticProperty("mode", &S::mode, &S::set_mode)
      .StaticProperty("development", &S::development, &S::set_development)
      .StaticProperty("connectProfiler", &S::connectProfiler, &S::set_connectProfiler)
      .StaticProperty("appVersion", &S::appVersion, &S::set_appVersion)
      .StaticProperty("channel", &S::channel, &S::set_channel)
      .StaticProperty("packageTags", &S::packageTags, &S::set_packageTags)
      .StaticProperty("assetOutputPath", &S::assetOutputPath, &S::set_assetOutputPath)
      .StaticProperty("isAuditVersion", &S::isAuditVersion, &S::set_isAuditVersion)
      .StaticProperty("isResAsyncEnable", &S::isResAsyncEnable, &S::set_isResAsyncEnable)
      .StaticProperty("isResUnCompressEnable", &S::isResUnCompressEnable, &S::set_isResUnCompressEnable)
      .StaticProperty("channelList", &S::channelList)
      .StaticProperty("releasePassword", &S::releasePassword)
      .StaticProperty("assetVersionFilePath", &S::assetVersionFilePath)
      .StaticProperty("auditExt", &S::auditExt)
      .StaticProperty(
          "defineSymbols", [] { return std::string(); }, &S::set_defineSymbols)
      .StaticMethod("hasSymbol", [](const std::string& s) { return S::hasSymbol(s); })
      .StaticMethod("LZ4", &S::LZ4)
      .StaticMethod("LZMA", &S::LZMA);

  b.Class<GameAssetBundle>("GameAssetBundle")
      .Field("bundleName", &GameAssetBundle::bundleName)
      .Field("manifestName", &GameAssetBundle::manifestName)
      .Field("hash", &GameAssetBundle::hash)
      .Field("size", &GameAssetBundle::size)
      .Field("isOnlyInPackage", &GameAssetBundle::isOnlyInPackage);

  using B = GameBundleSetting;
  // Mind the argument order: GetBundleHash and GetBundle take n, m, while RemoveBundle takes m, n.
  // Both are strings, so a swapped call is not caught by the types.
  b.Class<B>("GameBundleSetting")
      .StaticProperty("INSTANCE", &B::INSTANCE)
      .Method("GetBundleHash",
              [](const B& s, const std::string& n, const std::string& m) { return s.GetBundleHash(n, m); })
      .Method("GetBundle",
              [](const B& s, const std::string& n, const std::string& m) -> std::optional<GameAssetBundle> {
                const GameAssetBundle* r = s.GetBundle(n, m);
                // A missing bundle becomes nil. A found one is returned by value, so a script that
                // edits its fields changes its own copy and not the setting.
                if (!r) return std::nullopt;
                return *r;
              })
      .Method("IsBundleSameHash", [](const B& s, const std::string& h, const std::string& n,
                                     const std::string& m) { return s.IsBundleSameHash(h, n, m); })
      .Method("SetBundle", &B::SetBundle)
      .Method("RemoveBundle", [](B& s, const std::string& m, const std::string& n) { s.RemoveBundle(m, n); })
      .Method("GetAllPackageBundles", &B::GetAllPackageBundles);

  // Scripts use these modes by name; None is also what the loader methods below receive when the
  // mode is left out.
  b.Enum<GameResLoadMode>("GameResLoadMode", {{"None", GameResLoadMode::None},
                                              {"Direct", GameResLoadMode::Direct},
                                              {"LocalSimulation", GameResLoadMode::LocalSimulation},
                                              {"Release", GameResLoadMode::Release}});

  using W = GameWebRequest;
  // The hash crosses the border as text: reading formats it and assigning parses it. Dispose has
  // just a plain reference, but the destroy call wants a shared_ptr, so it wraps the request in
  // one with an empty deleter; releasing that pointer does not delete the request.
  b.Class<W>("GameWebRequest")
      .Field("url", &W::url)
      .Field("cacheTimes", &W::cacheTimes)
      .Property(
          "hash", [](const W& w) { return w.hash.ToString(); },
          [](W& w, const std::string& h) { w.hash = engine::Hash128::Parse(h); })
      .StaticMethod("SendAssetBundleWebRequest",
                    [](const std::string& url, const std::string& hash, bool needCache) {
                      // The script's hash text is parsed here, so callers on both sides keep their
                      // own form of it.
                      return W::SendAssetBundleWebRequest(url, engine::Hash128::Parse(hash), needCache);
                    })
      .StaticMethod("DestroyAssetBundleWebRequest", &W::DestroyAssetBundleWebRequest)
      .Method("Dispose",
              [](W& self) { W::DestroyAssetBundleWebRequest(std::shared_ptr<W>(&self, [](W*) {})); })
      .StaticMethod("Destroy", &W::Destroy);

  using L = GameResLoader;
  using Hashes = std::optional<L::ResHashes>;
  using Urls = std::optional<L::ResUrls>;
  using Mode = GameResLoadMode;
  // Shared default for the trailing mode parameter of the load methods, so a script can leave it
  // out. The loader gets None and decides what that means.
  const Mode none = Mode::None;
  // Two readings of the mode are offered: loadMode returns the stored value, taken from the
  // instance, and actualLoadMode asks the loader for the mode it really uses. ParseHash returns
  // the parsed hash formatted as text again, so scripts handle hashes as strings throughout.
  b.Class<L, engine::Component>("GameResLoader")
      .StaticProperty("INSTANCE", &L::INSTANCE)
      .StaticMethod("Destroy", &L::Destroy)
      .StaticMethod("Reset", &L::Reset)
      .StaticProperty(
          "loadMode", [] { return GameResLoader::INSTANCE()->loadModeStored(); }, &L::set_loadMode)
      .StaticProperty("actualLoadMode", &L::actualLoadMode)
      .StaticMethod("ParseHash", [](const std::string& h) { return engine::Hash128::Parse(h).ToString(); })
      .StaticMethod("IsVersionCached",
                    [](const std::string& n, const std::string& h) { return L::IsVersionCached(n, h); })
      .StaticMethod("ClearCache", &L::ClearCache)
      .Field("defaultResFolder", &L::defaultResFolder)
      .Field("defaultOutputFolder", &L::defaultOutputFolder)
      .Method(
          "LoadManifestBundles",
          [](L& l, const std::string& name, std::optional<std::string> hash,
             std::optional<std::vector<std::string>> urls, Hashes hashes, Urls resUrls,
             std::function<void(bool)> done, Mode mode) {
            // A nil hash or nil urls is flattened to an empty string or empty list, because the
            // loader takes plain values there. The hashes and resUrls stay optional, so the loader
            // can still tell an absent table from an empty one.
            l.LoadManifestBundles(name, hash.value_or(""), urls.value_or(std::vector<std::string>{}),
                                  std::move(hashes), std::move(resUrls), std::move(done), mode);
          },
          luabind::Defaults(none))
      .Method(
          "RoutineLoadManifestBundles",
          [](L& l, const std::string& name, std::optional<std::string> hash,
             std::optional<std::vector<std::string>> urls, Hashes hashes, Urls resUrls,
             std::function<void()> done, Mode mode) {
            // Differs from LoadManifestBundles in what comes back: the script receives the
            // loader's return value, and its done callback takes no success flag.
            return l.RoutineLoadManifestBundles(name, hash.value_or(""),
                                                urls.value_or(std::vector<std::string>{}), std::move(hashes),
                                                std::move(resUrls), std::move(done), mode);
          },
          luabind::Defaults(none))
      .Method(
          "LoadManifest",
          [](L& l, const std::string& name, const std::string& hash,
             std::optional<std::vector<std::string>> urls, bool fromPackage,
             std::function<void(bool, std::optional<std::vector<std::string>>)> done, Mode mode) {
            // The hash is required here, unlike in LoadManifestBundles, where nil is accepted. The
            // done callback gets a flag and an optional list of strings, which can be absent.
            l.LoadManifest(name, hash, urls.value_or(std::vector<std::string>{}), fromPackage,
                           std::move(done), mode);
          },
          luabind::Defaults(none))
      .Method(
          "LoadBundles",
          [](L& l, const std::string& manifest, std::vector<std::string> list, Urls resUrls, Hashes hashes,
             std::function<void(bool)> done, Mode mode) {
            // This method takes resUrls before hashes, the reverse of LoadManifestBundles, so
            // arguments cannot be copied from one call to the other.
            l.LoadBundles(manifest, std::move(list), std::move(resUrls), std::move(hashes), std::move(done),
                          mode);
          },
          luabind::Defaults(none))
      .Method(
          "LoadAssetBundle",
          [](L& l, const std::string& name, const std::string& manifest, const std::string& hash,
             std::optional<std::vector<std::string>> urls, bool fromPackage, std::function<void(bool)> done,
             Mode mode) {
            // The done callback reports a bool and not the bundle; a script fetches that through
            // GetAssetBundle, which takes the name and manifest in this same order.
            l.LoadAssetBundle(name, manifest, hash, urls.value_or(std::vector<std::string>{}), fromPackage,
                              std::move(done), mode);
          },
          luabind::Defaults(none))
      .Method("UnLoadAssetBundle", [](L& l, const std::string& n, const std::string& m,
                                      bool all) { l.UnLoadAssetBundle(n, m, all); })
      .Method("UnLoadAssetBundleGroup", [](L& l, const std::string& m) { l.UnLoadAssetBundleGroup(m); })
      .Method("UnLoadAllAssetBundles", &L::UnLoadAllAssetBundles)
      .Method("GetAssetBundle",
              [](L& l, const std::string& n, const std::string& m) { return l.GetAssetBundle(n, m); })
      .Method("GetAssetBundleHash",
              [](L& l, const std::string& n, const std::string& m) { return l.GetAssetBundleHash(n, m); })
      .Method("IsAssetBundleLoaded",
              [](L& l, const std::string& n, const std::string& m) { return l.IsAssetBundleLoaded(n, m); })
      .Method("GetGroupAllBundleNames",
              [](L& l, const std::string& m) { return l.GetGroupAllBundleNames(m); })
      .Method(
          "GetResAssetBundle",
          [](L& l, const std::string& p, const std::string& m, const std::string& n) {
            // With the path alone, m and n both arrive as empty strings. The order is m before n,
            // while GetAssetBundle above takes n before m.
            return l.GetResAssetBundle(p, m, n);
          },
          luabind::Defaults(std::string(), std::string()))
      .Method(
          "ContainsRes",
          [](L& l, const std::string& p, const std::string& m, const std::string& n) {
            // Takes the same arguments and defaults as GetResAssetBundle, so a script can test and
            // fetch with one set of values.
            return l.ContainsRes(p, m, n);
          },
          luabind::Defaults(std::string(), std::string()))
      .Method(
          "LoadRes",
          [](L& l, const std::string& p, const luabind::ClassRef& t, Mode mode) {
            // The script class is turned into an asset type first, and one that matches no asset
            // type loads as Any. The result is returned directly, while LoadResAsync hands its
            // object to the done callback.
            return l.LoadRes(p, TypeOfClass(t), mode);
          },
          luabind::Defaults(none))
      .Method(
          "LoadResAsync",
          [](L& l, const std::string& p, const luabind::ClassRef& t,
             std::function<void(engine::Object*)> done,
             Mode mode) { l.LoadResAsync(p, TypeOfClass(t), std::move(done), mode); },
          luabind::Defaults(none))
      .Method("LoadResourcesAysnc",
              [](L& l, const std::string& name, std::function<void(engine::Object*)> done) {
                // Takes neither a class nor a mode, unlike LoadResAsync, so a script cannot narrow
                // the type in this call. Scripts must use the bound name exactly as it is spelled
                // here.
                l.LoadResourcesAysnc(name, std::move(done));
              })
      .Method("LoadGroupAllAssets", [](L& l, const std::string& m) { l.LoadGroupAllAssets(m); });
});

}  // namespace
