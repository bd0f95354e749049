// Bundles of a manifest from the package content folder or through the download cache, served by a
// local HTTP server; assets by path; the version package and the build settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/game_sdk.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/content/bundle.h"
#include "engine/content/download_cache.h"
#include "engine/platform/folders.h"
#include "engine/platform/native_bridge.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "luabind/hooks.h"
#include "luabind/runtime.h"
#include "res/game_boot.h"
#include "res/game_res_loader.h"
#include "res/game_settings.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// Two versions of the "data" bundle exist here: version 1 lies in the package content folder,
// version 2 only behind the server. A test picks one through the hash it hands to the loader and
// then reads d.txt to see which one arrived.
class ResLoader : public EngineTest {
 protected:
  HttpServer server;
  std::map<std::string, std::string> packaged;  // bundle -> packaged hash
  // Hash of the version 2 "data" bundle. A version package that carries it makes the loader leave
  // the packaged copy and go to the given addresses.
  std::string v2Hash;

  void SetUp() override {
    const fs::path src = tempDir() / "src";
    WriteText(src / "content.json", R"({
      "bundles": [
        {"name": "ui", "compress": true, "assets": [
          {"path": "Assets/Game/UI/a.txt", "type": "text", "text": "ui a"},
          {"path": "Packages/Assets/x.txt", "type": "text", "text": "packages x"}]},
        {"name": "data", "assets": [{"path": "Assets/Game/Data/d.txt", "type": "text", "text": "version 1"}]}
      ],
      "manifests": [{"name": "Content", "bundles": ["ui", "data"]}]
    })");
    // Same bundle name and asset path as above with a different text, so the text alone tells the
    // versions apart.
    WriteText(src / "v2.json", R"({"bundles": [{"name": "data", "assets": [
      {"path": "Assets/Game/Data/d.txt", "type": "text", "text": "version 2"}]}]})");
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    ASSERT_EQ(RunPacker({"bundles", (src / "v2.json").string(), (tempDir() / "v2").string()}, &out), 0)
        << out;
    // The expected hashes are taken from the packer's records, not written out as literals, so a
    // change in the bundle format does not break the tests.
    auto records = InstallPackagedBundleSetting();
    for (auto& r : records) packaged[r["bundleName"]] = r["hash"];
    // Entry 0 is enough because v2.json describes a single bundle; with a second one there, this
    // would have to look up "data" by name.
    v2Hash = nlohmann::json::parse(ReadBytes(tempDir() / "v2" / "packed.json"))[0]["hash"];
    HttpServer::Response r;
    auto bytes = ReadBytes(tempDir() / "v2" / "data");
    r.body.assign(bytes.begin(), bytes.end());
    // This is the one address with an answer. The tests use unrouted ones such as /none/ui to get
    // a 404.
    server.Route("GET", "/v2/data", r);
  }
  void TearDown() override {
    // Requests are reached through static calls and so could outlive a test; they are dropped
    // before the base class takes the engine down.
    GameWebRequest::Destroy();
    EngineTest::TearDown();
  }

  // Asks for the instance on each call instead of keeping a reference, because tests destroy or
  // reset the loader halfway.
  GameResLoader& loader() { return *GameResLoader::INSTANCE(); }

  // Loads the manifest with the version package's entries for it; the result once done.
  bool LoadContent(const GameBoot::VersionPackage& vp) {
    // Empty means "no answer yet", which a plain bool could not tell from a failed load.
    std::optional<bool> result;
    // For a manifest the package does not name, the hash becomes "" and the addresses an empty
    // list, while the resource look-ups are passed on as empty optionals. LoadContent({}) takes
    // this path.
    loader().LoadManifestBundles("Content", vp.GetManifestHash("Content").value_or(""),
                                 vp.GetManifestUrls("Content").value_or(std::vector<std::string>{}),
                                 vp.GetResHashes("Content"), vp.GetResUrls("Content"),
                                 [&](bool ok) { result = ok; });
    PumpUntil(rt(), [&] { return result.has_value(); });
    // A load that never answered counts as failed.
    return result.value_or(false);
  }

  // Returns a marker for a missing asset, so a test can compare strings without checking for null;
  // no asset above holds that text.
  std::string Text(std::string_view path) {
    auto* t = loader().LoadRes<engine::TextAsset>(path);
    return t ? t->text() : "<none>";
  }

  // Goes through Parse, so the reading of the JSON is exercised too. Only "data" is listed: "ui"
  // has no entry and still loads from the package. "Extra" shows that an additional member does no
  // harm.
  GameBoot::VersionPackage PackageWithData(const std::string& hash, const std::string& url) {
    return GameBoot::VersionPackage::Parse(nlohmann::json{
        {"Name", "p"},
        {"Extra", 1},
        {"Manifests",
         {{{"Name", "Content"}, {"Resources", {{{"Name", "data"}, {"Hash", hash}, {"Urls", {url}}}}}}}}}
                                               .dump());
  }
};

// A component with an asset field, for templates' asset references.
class NoteHolder : public engine::Component {
 public:
  engine::Ref<engine::TextAsset> note;
};
// Handed over during static initialization, before a test can parse a template. "ResNoteHolder" is
// the name a template's "type" has to use, and "note" the key in its "fields".
const engine::Registrar kRegisterNoteHolder([] {
  engine::Register<NoteHolder>("ResNoteHolder").Field("note", &NoteHolder::note);
});

TEST_F(ResLoader, TemplatesAssetReferencesLoadThroughTheLoader) {
  // The manifest comes first, since the template's reference can only resolve to an asset in a
  // loaded bundle.
  ASSERT_TRUE(LoadContent({}));
  // The loader's own path rule ("UI/a.txt" is under "Assets/Game/") finds what the engine's
  // default resolver would not.
  auto t = engine::Template::Parse(
      R"({"components": [{"type": "ResNoteHolder", "fields": {"note": {"asset": "UI/a.txt", "type": "TextAsset"}}}]})",
      "notes");
  ASSERT_NE(t, nullptr);
  auto* note = t->root()->GetComponent<NoteHolder>()->note.get();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "ui a");
}

TEST_F(ResLoader, ManifestWithoutPackageEntryLoadsEveryBundleFromThePackage) {
  ASSERT_TRUE(LoadContent({}));
  // The names come back in the order the manifest lists them.
  EXPECT_EQ(*loader().GetGroupAllBundleNames("Content"), (std::vector<std::string>{"ui", "data"}));
  EXPECT_EQ(loader().GetAssetBundleHash("data", "Content"), packaged["data"]);
  EXPECT_FALSE(loader().IsAssetBundleLoaded("Content", "Content"));  // the manifest bundle is dropped again
  // No request at all shows that the bundles came from the package folder.
  EXPECT_TRUE(server.requests().empty());

  // Assets by path, with and without the default folder.
  struct Case {
    const char* path;
    const char* text;
  };
  // "UI/a.txt" and "Data/d.txt" get the default folder put in front; paths that already start with
  // "Assets/" or "Packages/" are taken as they are.
  for (const Case& c : {Case{"UI/a.txt", "ui a"}, Case{"Assets/Game/UI/a.txt", "ui a"},
                        Case{"Packages/Assets/x.txt", "packages x"}, Case{"Data/d.txt", "version 1"}})
    EXPECT_EQ(Text(c.path), c.text) << c.path;
  EXPECT_EQ(Text("UI/missing.txt"), "<none>");
  // The request was for "UI/missing.txt"; the warning names the completed path, which is the one
  // to look for in a log.
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Load Res Failed [Assets/Game/UI/missing.txt]"));
  // Naming the wrong bundle gives null even though the asset is loaded in "ui". The next line
  // shows that an empty group name still finds it.
  EXPECT_EQ(loader().GetResAssetBundle("UI/a.txt", "Content", "data"), nullptr);
  EXPECT_NE(loader().GetResAssetBundle("UI/a.txt", "", "ui"), nullptr);

  // Asynchronous: no bundle answers within the call; a bundle asset on a later frame.
  bool answered = false;
  loader().LoadResAsync("nothing.txt", engine::TypeOf<engine::TextAsset>(), [&](engine::Object* o) {
    answered = true;
    EXPECT_EQ(o, nullptr);
  });
  // Checked without pumping a frame: for a path in no bundle the callback has run, with null,
  // before LoadResAsync returns.
  EXPECT_TRUE(answered);
  std::string asyncText;
  loader().LoadResAsync("Data/d.txt", engine::TypeOf<engine::TextAsset>(),
                        [&](engine::Object* o) { asyncText = static_cast<engine::TextAsset*>(o)->text(); });
  // Still empty straight after the call. Code that uses the asset must wait for the callback, even
  // when the bundle is already loaded.
  EXPECT_EQ(asyncText, "");
  PumpUntil(rt(), [&] { return !asyncText.empty(); });
  EXPECT_EQ(asyncText, "version 1");

  loader().UnLoadAssetBundleGroup("Content");
  EXPECT_EQ(Text("UI/a.txt"), "<none>");
  // The group remains known after unloading, with an empty list instead of an empty optional.
  EXPECT_EQ(loader().GetGroupAllBundleNames("Content")->size(), 0u);
}

// The first load needs the server because the hash differs from the packaged one; the second must
// find the same hash in the cache.
TEST_F(ResLoader, ChangedHashDownloadsOnceAndTheNextStartUsesTheCache) {
  const auto vp = PackageWithData(v2Hash, server.url("/v2/data"));
  ASSERT_TRUE(LoadContent(vp));
  EXPECT_EQ(Text("Data/d.txt"), "version 2");
  EXPECT_EQ(server.RequestCount("/v2/data"), 1u);
  EXPECT_TRUE(GameResLoader::IsVersionCached("data", v2Hash));

  // A new start: the loader is gone with its bundles, the cached version loads without a request.
  GameResLoader::Destroy();
  Step();
  ASSERT_TRUE(LoadContent(vp));
  EXPECT_EQ(Text("Data/d.txt"), "version 2");
  // Still one request after two loads, so the second came from the cache.
  EXPECT_EQ(server.RequestCount("/v2/data"), 1u);
}

// Both calls are made before a frame is pumped, so the second meets the first one's request while
// it is pending.
TEST_F(ResLoader, TwoLoadsOfOneBundleShareOneRequest) {
  int done = 0;
  for (int i = 0; i < 2; ++i)
    loader().LoadAssetBundle("data", "Content", v2Hash, {server.url("/v2/data")}, false, [&](bool ok) {
      EXPECT_TRUE(ok);
      ++done;
    });
  // Address and hash together identify a request; the same address with another hash would be a
  // separate one.
  const std::string key = GameWebRequest::Key(server.url("/v2/data"), engine::Hash128::Parse(v2Hash));
  ASSERT_NE(GameWebRequest::Find(key), nullptr);
  // Counts the callers waiting on the shared request. This has to be read before pumping, since
  // the finished request can no longer be found.
  EXPECT_EQ(GameWebRequest::Find(key)->cacheTimes, 2);
  PumpUntil(rt(), [&] { return done == 2; });
  EXPECT_EQ(server.RequestCount("/v2/data"), 1u);
  EXPECT_EQ(GameWebRequest::Find(key), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[GameWebRequest Dispose] [" + key + "]"));
  // The asset is found although no manifest was loaded; loading its bundle into the group is
  // enough.
  EXPECT_EQ(Text("Data/d.txt"), "version 2");
}

TEST_F(ResLoader, FailingBundleStopsTheManifestAtTheFirstFailure) {
  // "ui" comes first in the manifest; its version is only at an address that answers 404.
  const std::string bad = "0123456789abcdef0123456789abcdef";
  auto vp = GameBoot::VersionPackage::Parse(nlohmann::json{
      {"Manifests",
       {{{"Name", "Content"},
         {"Resources", {{{"Name", "ui"}, {"Hash", bad}, {"Urls", {server.url("/none/ui")}}}}}}}}}
                                                .dump());
  EXPECT_FALSE(LoadContent(vp));
  EXPECT_FALSE(loader().IsAssetBundleLoaded("ui", "Content"));
  // "data" has a good packaged copy and would load by itself. It stays unloaded because the
  // bundles are taken in manifest order and "ui" failed before it.
  EXPECT_FALSE(loader().IsAssetBundleLoaded("data", "Content"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Failed To LoadAssetBundleFromCache Name[ui] From[" +
                                                         server.url("/none/ui") +
                                                         "] Error[HTTP/1.1 404 Not Found]"));
  // A failed download must leave no cache entry, or a later start would take the version as
  // present.
  EXPECT_FALSE(GameResLoader::IsVersionCached("ui", bad));
}

TEST_F(ResLoader, SecondAddressServesWhenTheFirstFails) {
  auto vp = PackageWithData(v2Hash, server.url("/gone/data"));
  // Appended after the failing address, as addresses are tried in list order.
  vp.Manifests[0].Resources[0].Urls.push_back(server.url("/v2/data"));
  ASSERT_TRUE(LoadContent(vp));
  EXPECT_EQ(Text("Data/d.txt"), "version 2");
  // The warning proves that the first address was really tried and not skipped.
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "From[" + server.url("/gone/data") + "]"));
}

TEST_F(ResLoader, BrokenVersionPackageFallsBackToPackagedHashes) {
  // Covers text cut short, an object or array in the wrong place and a bundle listed twice. One
  // bad entry discards the whole package: Manifests ends up empty, not partly filled.
  for (const char* text :
       {"{\"Manifests\": [", "{\"Manifests\": {\"Name\": 1}}", "[1, 2]",
        R"({"Manifests": [{"Name": "Content", "Resources": [{"Name": "ui"}, {"Name": "ui"}]}]})",
        // Wrong types in what the framework reads: names, hashes, addresses.
        R"({"Manifests": [{"Name": 5}]})", R"({"Manifests": [{"Name": "Content", "Md5": 12}]})",
        R"({"Manifests": [{"Name": "Content", "Urls": "http://x"}]})",
        R"({"Manifests": [{"Name": "Content", "Resources": [{"Name": "ui", "Hash": ["h"]}]}]})",
        R"({"Manifests": [{"Name": "Content", "Resources": [{"Name": "ui", "Urls": [1]}]}]})"}) {
    WriteText(GameBoot::VersionPackagePath(), text);
    // A new capture for each text, so that a warning from an earlier one cannot satisfy the check.
    engine::LogCapture capture;
    const GameBoot::VersionPackage vp = GameBoot::ReadVersionPackage(GameBoot::VersionPackagePath());
    EXPECT_TRUE(vp.Manifests.empty()) << text;
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "Version package damaged")) << text;
  }
  // The last damaged text is still on disk. Reading it again gives an empty package, and the load
  // then runs on packaged hashes without the server.
  ASSERT_TRUE(LoadContent(GameBoot::ReadVersionPackage(GameBoot::VersionPackagePath())));
  EXPECT_EQ(loader().GetAssetBundleHash("ui", "Content"), packaged["ui"]);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ResLoader, VersionPackageKeepsItsUpdateWhateverTheUnreadMembersHold) {
  // Sizes, the package name and its identity are not read by the framework: any value keeps the
  // package, and a usable size is taken.
  struct Case {
    const char* name;
    nlohmann::json value;
    int32_t size;  // what Size reads as
  };
  // Size is a 32-bit integer and 0 stands for unusable. 132.0 is whole and becomes 132, while 1.5
  // is not rounded. 3000000000 exceeds 2147483647 and gives 0 instead of a wrapped negative
  // number, and true does not count as 1.
  const Case cases[] = {
      {"size as text", "132", 132},
      {"size as float", 132.0, 132},
      {"size beyond 32 bits", 3000000000LL, 0},
      {"negative size beyond 32 bits", -3000000000LL, 0},
      {"fractional size", 1.5, 0},
      {"size as text beyond 32 bits", "3000000000", 0},
      {"size as words", "many", 0},
      {"size as bool", true, 0},
      {"size as object", nlohmann::json{{"bytes", 1}}, 0},
      {"size null", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value goes into the name, the identity and both sizes at once, while the hash and
    // addresses stay valid.
    nlohmann::json package = {{"Name", c.value},
                              {"Guid", c.value},
                              {"Manifests",
                               {{{"Name", "Content"},
                                 {"Size", c.value},
                                 {"Resources",
                                  {{{"Name", "data"},
                                    {"Size", c.value},
                                    {"Hash", v2Hash},
                                    {"Urls", {server.url("/v2/data")}}}}}}}}};
    WriteText(GameBoot::VersionPackagePath(), package.dump());
    engine::LogCapture capture;
    const GameBoot::VersionPackage vp = GameBoot::ReadVersionPackage(GameBoot::VersionPackagePath());
    EXPECT_FALSE(capture.Contains(engine::LogType::Warning, "Version package damaged"));
    ASSERT_EQ(vp.Manifests.size(), 1u);
    EXPECT_EQ(vp.Manifests[0].Size, c.size);
    ASSERT_EQ(vp.Manifests[0].Resources.size(), 1u);
    EXPECT_EQ(vp.Manifests[0].Resources[0].Size, c.size);
    // A name that is not a string reads as empty; "132" is kept as text.
    EXPECT_EQ(vp.Name, c.value.is_string() ? c.value.get<std::string>() : "");
    ASSERT_TRUE(LoadContent(vp));
    EXPECT_EQ(Text("Data/d.txt"), "version 2");  // the update arrived
    GameResLoader::Reset();
  }
}

TEST_F(ResLoader, VersionPackageLookups) {
  // Two manifests may share a name, and the first one answers: "abc", not "x". A repeated bundle
  // name inside one manifest, in contrast, counts as damage.
  auto vp = GameBoot::VersionPackage::Parse(
      R"({"Manifests": [{"Name": "M", "Md5": "abc"}, {"Name": "M", "Md5": "x"}]})");
  EXPECT_EQ(vp.GetManifestHash("M"), "abc");
  // A known manifest without addresses or resources gives empty containers. An unknown name gives
  // an empty optional, so callers can tell the two apart.
  EXPECT_EQ(vp.GetManifestUrls("M")->size(), 0u);
  EXPECT_EQ(vp.GetResHashes("M")->size(), 0u);
  EXPECT_FALSE(vp.GetManifestHash("Other").has_value());
  EXPECT_FALSE(vp.GetResUrls("Other").has_value());
  // An unsafe bundle name from a package never reaches the file system.
  bool result = true;
  loader().LoadAssetBundle("../escape", "Content", "0123456789abcdef0123456789abcdef", {"../escape"}, true,
                           [&](bool ok) { result = ok; });
  EXPECT_FALSE(result);
}

TEST_F(ResLoader, BuildSettingsFromTheBuiltInResource) {
  // Has to be written before the first setting is read below.
  WriteText(engine::Folders::Get().builtinResources / "buildSetting.asset",
            R"({"class": "GameBuildSetting", "data": {"_appVersion": "1.2.3", "_isAuditVersion": true,
                "_isResAsyncEnable": true, "_defineSymbols": "A;B"}})");
  EXPECT_EQ(GameBuildSetting::appVersion(), "1.2.3");
  // Neither the mode nor the audit extension is in the file above, so these are values the class
  // supplies itself.
  EXPECT_EQ(GameBuildSetting::mode(), "dev");
  EXPECT_EQ(GameBuildSetting::auditExt(), ".Audit");
  EXPECT_EQ(GameBuildSetting::LZMA(), "LZMA_Async");
  EXPECT_EQ(GameBuildSetting::assetVersionFilePath(), "Assets/Output/AssetsVersion.json");
  EXPECT_TRUE(GameBuildSetting::hasSymbol("A"));
  EXPECT_TRUE(GameBuildSetting::hasSymbol("B"));
  // The list is split at ";", so the joined text is not a symbol. A list that repeats a symbol is
  // refused with an exception.
  EXPECT_FALSE(GameBuildSetting::hasSymbol("A;B"));
  EXPECT_THROW(GameBuildSetting::set_defineSymbols("X;X"), std::runtime_error);

  GameBundleSetting& bs = *GameBundleSetting::INSTANCE();
  // An empty group matches the bundle in any group, while a group that is named has to fit;
  // otherwise the hash is "".
  EXPECT_EQ(bs.GetBundleHash("ui", ""), packaged["ui"]);
  EXPECT_EQ(bs.GetBundleHash("ui", "Other"), "");
  // An unknown bundle is not "the same", even though its hash would look up as "" and empty
  // strings are passed here.
  EXPECT_FALSE(bs.IsBundleSameHash("", "nothing", ""));
  bs.SetBundle("new", "Content", "h", 1, false);
  EXPECT_EQ(bs.GetBundleHash("new", ""), "");  // edits reach the look-ups only after store and read
  // The full list shows the new entry at once, unlike the look-up by name.
  EXPECT_EQ(bs.GetAllPackageBundles().size(), packaged.size() + 1);
}

TEST_F(ResLoader, ScriptsLoadAManifestAndUseTheBoundHelpers) {
  // The nil arguments take the place of an absent version package. "loaded" stays nil until the
  // callback sets it, which is what the test waits for.
  const std::string script = R"(
    function main()
      GameResLoader.INSTANCE:LoadManifestBundles("Content", nil, nil, nil, nil, function(ok) loaded = ok end)
    end
    function check()
      local l = GameResLoader.INSTANCE
      return tostring(loaded) .. "|" .. tostring(l:ContainsRes("UI/a.txt")) .. "|" ..
             table.concat(l:GetGroupAllBundleNames("Content"), ",") .. "|" .. CUtils.UrlEncode("a b/c", true) ..
             "|" .. GameSDK.INSTANCE:GetDeviceID()
    end)";
  // Returns this script for whatever name is asked, so "res.lua" below is only a label.
  luabind::Hooks::loader = [&](std::string_view) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(script.begin(), script.end());
  };
  // Answers in place of the platform's own code, which gives the script a known device id.
  engine::NativeBridge::Get().SetHandler(
      GameSDK::ANDROID_UTILS_CLASS_NAME, "getDeviceID",
      [](const engine::NativeArgs&) { return engine::NativeValue(std::string("dev-7")); });
  {
    // Lives in an inner scope so that the runtime is gone before the hook it loads through is
    // cleared.
    luabind::Runtime lua;
    lua.Init(nullptr, nullptr);
    lua.FinishBinding();
    ASSERT_TRUE(lua.Start("res.lua"));
    // Stops on false as well as true; a failed load then shows up in the string compared below.
    PumpUntil(rt(), [&] { return lua.GetGlobal<std::optional<bool>>("loaded").has_value(); });
    // With true as second argument, UrlEncode turns the space into "+" and the slash into "%2F":
    // "a b/c" becomes "a+b%2Fc".
    EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(),
              "true|true|ui,data|a+b%2Fc|dev-7");
    lua.Destroy();
  }
  // The hook outlives the test but refers to the local script, so it must be cleared before
  // returning.
  luabind::Hooks::loader = nullptr;
}

}  // namespace
