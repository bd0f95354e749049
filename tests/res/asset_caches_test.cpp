// The guid cache (the built-in "guidCache"), name tables packed by velqo-pack, and light stored
// references read from templates.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/content/bundle.h"
#include "engine/content/resources.h"
#include "engine/platform/folders.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "res/asset_caches.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// A component holding a light reference, as the UI framework's page collections do.
class PageRefHolder : public engine::Component {
 public:
  // Bound under the field name "page" by the registration below, which is how a parsed template
  // can fill it.
  ObjectLightRef page;
};
// Runs during static initialization, so the type name "TestPageRefHolder" is already registered
// when a test parses a template that uses it.
const engine::Registrar kRegister([] {
  engine::Register<PageRefHolder>("TestPageRefHolder").Field("page", &PageRefHolder::page);
});

class AssetCaches : public EngineTest {
 protected:
  // Only writes the file. Nothing is loaded until a test calls LoadBuiltin or makes the first
  // lookup, so call this before either of them.
  void WriteGuidCache(const nlohmann::json& pairs) {
    WriteText(engine::Folders::Get().builtinResources / "guidCache.asset",
              nlohmann::json{{"class", "AssetGuidCache"}, {"data", {{"_caches", pairs}}}}.dump());
  }
  // Builds an array of objects instead of one object keyed by guid. That keeps the given order and
  // lets a test store the same guid twice.
  static nlohmann::json Pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    nlohmann::json j = nlohmann::json::array();
    for (auto& [g, p] : list) j.push_back({{"guid", g}, {"path", p}});
    return j;
  }
  // Turns the not-loaded failure into its text. The path that a successful lookup returns is
  // dropped, and an exception of another type still escapes and fails the test.
  static std::string FirstUseError() {
    try {
      AssetGuidCache::GuidToPath("g1");
    } catch (const AssetGuidCacheNotLoaded& e) {
      return e.what();
    }
    return "(no failure)";
  }
};

TEST_F(AssetCaches, FirstSingletonUseFailsOnceThenAnswers) {
  WriteGuidCache(Pairs({{"g1", "Assets/Audio/click.wav"}, {"g2", "Assets/UI/Page.Main.tpl"}}));
  // The test depends on no cache being current yet; one left over would make the first lookup
  // succeed.
  ASSERT_EQ(AssetGuidCache::Current(), nullptr);
  EXPECT_EQ(FirstUseError(), "AssetGuidCache should be loaded first");
  ASSERT_NE(AssetGuidCache::Current(), nullptr);  // that call loaded it
  EXPECT_EQ(AssetGuidCache::GuidToPath("g1"), "Assets/Audio/click.wav");
  // Once a cache is loaded, an unknown guid is an ordinary empty answer and not an exception.
  EXPECT_EQ(AssetGuidCache::GuidToPath("nope"), std::nullopt);
}

// Each failing lookup tries a load, but here there is no file to find, so the second call fails
// exactly like the first.
TEST_F(AssetCaches, WithoutTheResourceEveryUseFails) {
  EXPECT_EQ(FirstUseError(), "AssetGuidCache should be loaded first");
  EXPECT_EQ(FirstUseError(), "AssetGuidCache should be loaded first");
  EXPECT_EQ(AssetGuidCache::LoadBuiltin(), nullptr);
}

TEST_F(AssetCaches, AGuidStoredTwiceFailsTheReadAndNothingHalfBuiltIsUsed) {
  // The repeat comes third, after g1 and g2 were read, so the failure strikes when part of the map
  // could already exist.
  WriteGuidCache(Pairs({{"g1", "a"}, {"g2", "b"}, {"g1", "c"}}));
  EXPECT_EQ(AssetGuidCache::LoadBuiltin(), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "cannot load 'guidCache'"));
  EXPECT_EQ(FirstUseError(), "AssetGuidCache should be loaded first");
  EXPECT_EQ(AssetGuidCache::Current(), nullptr);

  // A good cache in use stays in use when a damaged one is read later.
  auto good = engine::SettingsAsset::Create("AssetGuidCache", {{"_caches", Pairs({{"g1", "good"}})}});
  // Creating the asset is enough to make it current; no separate load call is needed. The local
  // variable good keeps it alive for the checks below.
  ASSERT_EQ(AssetGuidCache::Current(), good.get());
  EXPECT_THROW(
      engine::SettingsAsset::Create("AssetGuidCache", {{"_caches", Pairs({{"x", "1"}, {"x", "2"}})}}),
      std::invalid_argument);
  EXPECT_EQ(AssetGuidCache::Current(), good.get());
  EXPECT_EQ(AssetGuidCache::GuidToPath("g1"), "good");
  // The first "x" pair was valid by itself, so this shows that it did not slip into the cache in
  // use before the second one threw.
  EXPECT_EQ(AssetGuidCache::GuidToPath("x"), std::nullopt);
}

TEST_F(AssetCaches, AddRemoveAndTheStoredFormKeepMapOrder) {
  auto made = engine::SettingsAsset::Create("AssetGuidCache", {{"_caches", Pairs({{"a", "1"}, {"b", "2"}})}});
  auto* cache = static_cast<AssetGuidCache*>(made.get());
  // Add refuses a guid that is present instead of replacing its path; changing a path takes Remove
  // and then Add, as done below.
  EXPECT_THROW(cache->Add("a", "other"), std::invalid_argument);
  EXPECT_EQ(AssetGuidCache::GuidToPath("a"), "1");  // unchanged by the failed Add
  cache->Add("c", "3");
  EXPECT_TRUE(cache->Remove("a"));
  // The second Remove finds nothing and reports that by its result, without throwing.
  EXPECT_FALSE(cache->Remove("a"));
  cache->Add("a", "4");
  EXPECT_TRUE(cache->Contains("a"));
  // Order of the stored list: a,b becomes a,b,c after adding c, then b,c after removing a, then
  // b,c,a. An entry added again goes to the end and does not get its old place back.
  EXPECT_EQ(cache->Store(), (nlohmann::json{{"_caches", Pairs({{"b", "2"}, {"c", "3"}, {"a", "4"}})}}));
}

TEST_F(AssetCaches, NameTableLookups) {
  // A name table holds only names and guids. GetAssetPath goes from name to guid in the table and
  // then from guid to path in this cache, so both must be loaded.
  WriteGuidCache(Pairs({{"g-click", "Assets/Audio/click.wav"}, {"g-bgm", "Assets/Audio/bgm.wav"}}));
  // Loading explicitly avoids the failure that the first lookup would otherwise raise inside the
  // table's path queries.
  AssetGuidCache::LoadBuiltin();
  const fs::path src = tempDir() / "src";
  // The list has "click" twice with different guids, "g-bgm" twice under different names, and
  // "lost" with a guid that the guid cache does not hold. The cases below each depend on one of
  // these.
  WriteText(src / "content.json", R"({"bundles": [{"name": "tables", "assets": [
      {"path": "Assets/Config/sounds.asset", "type": "settings", "class": "AssetNameCache", "json": {
        "_typeName": "AudioClip",
        "_configs": [{"name": "click", "guid": "g-old"}, {"name": "bgm", "guid": "g-bgm"},
                     {"name": "click", "guid": "g-click"}, {"name": "music", "guid": "g-bgm"},
                     {"name": "lost", "guid": "g-missing"}]}}]}]})");
  std::string out;
  ASSERT_EQ(
      RunPacker({"bundles", (src / "content.json").string(), engine::Folders::Get().packageContent.string()},
                &out),
      0)
      << out;
  engine::Bundle* bundle = engine::Bundle::LoadFromFile("tables");
  ASSERT_NE(bundle, nullptr);
  auto* table = bundle->LoadAsset<AssetNameCache>("Assets/Config/sounds.asset");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->typeName(), "AudioClip");
  using Opt = std::optional<std::string>;
  // All the got values are computed while the array is being built, so a lookup that throws ends
  // the test before any case is compared.
  struct Case {
    const char* what;
    Opt got, want;
  };
  const Case cases[] = {
      {"a repeated name gives the later guid", table->GetGuid("click"), "g-click"},
      {"its path", table->GetAssetPath("click"), "Assets/Audio/click.wav"},
      {"a shared guid gives the first name read", table->GetName("g-bgm"), "bgm"},
      {"the overwritten guid is gone", table->GetName("g-old"), std::nullopt},
      {"an unknown name has no guid", table->GetGuid("none"), std::nullopt},
      {"an unknown name has no path", table->GetAssetPath("none"), std::nullopt},
      {"a guid the guid cache lacks has no path", table->GetAssetPath("lost"), std::nullopt},
      {"an unknown guid has no name", table->GetName("g-none"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Five entries were read and five are stored, although "click" repeats: the lookup maps drop the
  // overwritten guid, the list does not.
  EXPECT_EQ(table->Store()["_configs"].size(), 5u);  // the list is the stored truth
}

TEST_F(AssetCaches, LightReferences) {
  WriteGuidCache(Pairs({{"g-page", "Assets/UI/Page.Main.tpl"}, {"g-bare", "Assets/UI/README"}}));
  AssetGuidCache::LoadBuiltin();
  struct Case {
    const char* guid;
    std::optional<std::string> path, file;
  };
  // Only the last extension is cut, so Page.Main.tpl gives Page.Main, and README, which has none,
  // stays whole. An unknown guid gives neither path nor name.
  for (const Case& c :
       {Case{"g-page", "Assets/UI/Page.Main.tpl", "Page.Main"}, Case{"g-bare", "Assets/UI/README", "README"},
        Case{"g-none", std::nullopt, std::nullopt}}) {
    ObjectLightRef r(c.guid);
    EXPECT_EQ(r.assetPath(), c.path) << c.guid;
    EXPECT_EQ(r.fileNameWithoutExtension(), c.file) << c.guid;
    EXPECT_FALSE(r.isSceneObject());
  }

  // From a template: a guid and a scene object inside it, remapped into the copy.
  auto t = engine::Template::Parse(R"({"name": "Pages", "id": "root", "components": [
      {"type": "TestPageRefHolder", "fields": {"page": {"_guid": "g-page", "_sceneObject": null}}}],
      "children": [{"name": "Panel", "id": "panel", "components": [
      {"type": "TestPageRefHolder", "fields": {"page": {"_guid": "", "_sceneObject": {"ref": "panel"}}}}]}]})",
                                   "Pages");
  ASSERT_NE(t, nullptr);
  engine::SceneObject* copy = engine::Instantiate(*t);
  ASSERT_NE(copy, nullptr);
  // This holder was filled from a guid alone, so its file name still goes through the guid cache
  // loaded at the top.
  auto* rootRef = copy->GetComponent<PageRefHolder>();
  EXPECT_EQ(rootRef->page.fileNameWithoutExtension(), "Page.Main");
  EXPECT_FALSE(rootRef->page.isSceneObject());
  engine::SceneObject* panel = copy->transform()->Find("Panel")->sceneObject();
  auto* panelRef = panel->GetComponent<PageRefHolder>();
  // Here the stored guid is empty and the reference is carried by the scene object.
  EXPECT_TRUE(panelRef->page.isSceneObject());
  EXPECT_EQ(panelRef->page.sceneObject(), panel);  // the copy, not the prototype
  // Copied out of the component because panelRef dies with the panel in the next step and must not
  // be read afterwards.
  const ObjectLightRef held = panelRef->page;
  engine::DestroyImmediate(panel);
  // The copied reference does not keep its target alive; it notices the destruction and stops
  // counting as a scene object.
  EXPECT_FALSE(held.isSceneObject());
}

}  // namespace
