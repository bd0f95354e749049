// The start-up on the engine stand-in: the demo content packed by velqo-pack, its scenes, real Lua,
// the local store and the version package file.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "account/game_reporter.h"
#include "core/game_local_db.h"
#include "engine/base/runtime.h"
#include "engine/platform/folders.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/template.h"
#include "lua/lua_bundle_group.h"
#include "lua/lua_manager.h"
#include "luabind/hooks.h"
#include "res/asset_caches.h"
#include "res/game_boot.h"
#include "res/game_res_loader.h"
#include "res/preloader.h"
#include "support/engine_fixture.h"
#include "support/packaged_bundles.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(VELQO_SOURCE_DIR) / "examples" / "demo";

// The fixture supplies what a real start-up needs: SetUp lays out the built-in resources and the
// two-scene build list, Pack fills the package content folder, and Start loads scene 0 and steps
// frames. The scene listener records each loaded scene by name, so a test tells a restart from a
// single start by counting "PreLoading".
class Boot : public EngineTest {
 protected:
  void SetUp() override {
    // The flag is static and Start's usual stop condition. A true value left from elsewhere would
    // end the loop before its first frame.
    LuaManager::GameRunning = false;
    auto& folders = engine::Folders::Get();
    // Existing files may be overwritten by this tree copy, while the copy_file below has no such
    // option and fails if buildSetting.asset is already there.
    fs::copy(fs::path(VELQO_SOURCE_DIR) / "lua" / "builtin", folders.builtinResources,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(kDemo / "buildSetting.asset", folders.builtinResources / "buildSetting.asset");
    auto& scenes = engine::SceneManager::Get();
    // The returned build index is checked because Start loads scene 0 by number: "PreLoading" has
    // to be registered before "Main".
    ASSERT_EQ(
        scenes.AddToBuildList("PreLoading", engine::Template::Load(kDemo / "scenes" / "PreLoading.json")), 0);
    ASSERT_EQ(scenes.AddToBuildList("Main", engine::Template::Load(kDemo / "scenes" / "Main.json")), 1);
    scenes.sceneLoaded.AddListener(
        [this](engine::Scene* s, engine::LoadSceneMode) { loads.push_back(s->name()); });
  }
  // The Lua group, the managers, the hooks and the flag are process-wide, so they are reset here
  // for the next test. The bundle group is unloaded before the Lua manager is destroyed, and the
  // base fixture goes last.
  void TearDown() override {
    LuaBundleGroup::UnLoadGroup();
    LuaManager::Destroy();
    GameReporter::ResetInstance();
    luabind::Hooks::errorOutput = nullptr;
    luabind::Hooks::loader = nullptr;
    LuaManager::GameRunning = false;
    EngineTest::TearDown();
  }

  // Packs a content description into the package content folder and records its packaged hashes
  // as the build's bundle settings.
  void Pack(const fs::path& description) {
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    // The key files serve to sign and encipher the Lua plug-ins in the content. A fatal assertion
    // in this helper leaves only Pack itself, so the calling test goes on with records unchanged.
    ASSERT_EQ(RunPacker({"bundles", description.string(), pkg.string(), "--rsa-key",
                         (DevKeys() / "development-plugin-private.pem").string(), "--aes-key-file",
                         (DevKeys() / "development-lua-key.txt").string()},
                        &out),
              0)
        << out;
    records = InstallPackagedBundleSetting();
  }
  // Looks through the records that Pack stored, so Pack has to run first. A name that is not there
  // gives an empty string, not a test failure.
  std::string PackagedHash(const std::string& bundle) {
    for (auto& r : records)
      if (r["bundleName"] == bundle) return r["hash"];
    return "";
  }
  // A version package naming the packaged versions.
  void WritePackage() {
    // Both manifests carry the hash of their packaged version, so the version package asks for
    // nothing other than what the build already contains.
    nlohmann::json manifests = nlohmann::json::array();
    for (const char* m : {"Boot", "LuaPlugins"}) manifests.push_back({{"Name", m}, {"Md5", PackagedHash(m)}});
    WriteText(GameBoot::VersionPackagePath(),
              nlohmann::json{{"Name", "demo"}, {"Manifests", manifests}}.dump());
  }
  // Starts the application at scene 0 and runs frames until done holds (or a bound is reached).
  void Start(const std::function<bool()>& done, int maxFrames = 400) {
    // The condition is tested before each frame, so one that already holds runs no frame at all.
    // Nothing reports that the bound was reached, which is why callers assert the condition again
    // afterwards.
    engine::SceneManager::Get().LoadScene(0);
    for (int i = 0; i < maxFrames && !done(); ++i) Step();
  }
  // Gives 1 after a plain start and 2 after one restart, since each start goes through both scenes
  // again.
  int Loads(const std::string& scene) {
    return static_cast<int>(std::count(loads.begin(), loads.end(), scene));
  }

  // Filled by Pack and read by PackagedHash.
  nlohmann::json records;
  // Scene names in the order they were loaded, with repeats kept.
  std::vector<std::string> loads;
};

TEST_F(Boot, DemoBootsThroughBothScenesAndRunsGamemain) {
  Pack(kDemo / "content.json");
  // No version package is written and no boot version stored, so this is a first launch from
  // packaged content alone.
  Start([] { return LuaManager::GameRunning; });
  ASSERT_TRUE(LuaManager::GameRunning);
  EXPECT_EQ(loads, (std::vector<std::string>{"PreLoading", "Main"}));
  EXPECT_NE(engine::SceneManager::Get().GetSceneByName("Main"), nullptr);
  EXPECT_NE(PreLoader::_lastPreLoader.get(), nullptr);  // kept across the load of "Main"
  // The object with this tag has to be gone by the time the scripts run.
  EXPECT_EQ(engine::SceneObject::FindWithTag("BootLoading"), nullptr);
  EXPECT_TRUE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("boot", "Boot"));
  EXPECT_EQ(LuaManager::INSTANCE()->pluginPathCache().count("gamemain"), 1u);
  // The launch number in the log line and the stored "DemoLaunches" value below must agree, which
  // shows that Lua reached the local store.
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "gamemain: main ran, launch 1"));
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("DemoLaunches"), "1");
  // The boot version is stored even though nothing was stored before the start.
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("GameBootVersion"), "0.1.0");
  EXPECT_EQ(GameBoot::bootError(), "");
}

TEST_F(Boot, CacheClearWithRestartUnloadsThePluginsAndBootsAgain) {
  Pack(kDemo / "content.json");
  Start([] { return LuaManager::GameRunning; });
  ASSERT_TRUE(LuaManager::GameRunning);
  ASSERT_TRUE(LuaManager::INSTANCE()->IsPluginLoaded("gamemain"));
  // Rules out a version package, so the second boot can draw on packaged content only.
  ASSERT_FALSE(fs::exists(GameBoot::VersionPackagePath()));
  // Cleared by hand because the loop below waits for the flag to turn true again; otherwise it
  // would end without a frame.
  LuaManager::GameRunning = false;
  // The checks that follow run with no frame in between, so the unloading must have happened by
  // the time this call returns.
  GameResLoader::ClearCache(true);
  EXPECT_FALSE(LuaManager::INSTANCE()->IsPluginLoaded("gamemain"));
  // An absent group and an empty one both pass, because value_or turns the first into the second.
  EXPECT_EQ(GameResLoader::INSTANCE()
                ->GetGroupAllBundleNames(LuaManager::LUA_MANIFEST)
                .value_or(std::vector<std::string>{}),
            std::vector<std::string>{});
  // No scene is loaded here, unlike in Start: the restart has to bring up scene 0 by itself.
  for (int i = 0; i < 400 && !LuaManager::GameRunning; ++i) Step();
  EXPECT_EQ(Loads("PreLoading"), 2);
  EXPECT_TRUE(LuaManager::GameRunning);
  // The count went from 1 to 2, so clearing the resource cache left the local store alone.
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "gamemain: main ran, launch 2"));
}

TEST_F(Boot, StoredBootVersionDecidesWhetherThePackageIsKept) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    bool packageKept;
  };
  // With "0.1.0" as the running version, a missing or older stored version drops the package and
  // an equal one keeps it. The three cases share one fixture, so each pass rebuilds its content
  // and store values.
  for (const Case& c : {Case{nullptr, false}, Case{"0.0.9", false}, Case{"0.1.0", true}}) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    fs::remove_all(engine::Folders::Get().packageContent);
    Pack(kDemo / "content.json");
    GameLocalDB* db = GameLocalDB::INSTANCE();
    // Each pass ends with "0.1.0" stored, so the value is removed first; the nullptr case then
    // holds wherever it stands in the list.
    db->DeleteValue("GameBootVersion");
    if (c.stored) db->SetValue("GameBootVersion", c.stored);
    // Must follow Pack, whose records supply the hashes written into the package.
    WritePackage();
    LuaManager::GameRunning = false;
    Start([] { return LuaManager::GameRunning; });
    ASSERT_TRUE(LuaManager::GameRunning);
    EXPECT_EQ(fs::exists(GameBoot::VersionPackagePath()), c.packageKept);
    // Holds for the three cases alike: whatever was stored before, the start leaves the running
    // version behind.
    EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("GameBootVersion"), "0.1.0");
    EXPECT_TRUE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("boot", "Boot"));
  }
}

TEST_F(Boot, TamperedPluginRestartsOnceThenStopsWithOneErrorLine) {
  // main.lua signed and enciphered, then one signature byte changed.
  const fs::path plugin = tempDir() / "main.lua.bytes";
  std::string out;
  ASSERT_EQ(RunPacker({"plugin", "--rsa-key", (DevKeys() / "development-plugin-private.pem").string(),
                       "--aes-key-file", (DevKeys() / "development-lua-key.txt").string(),
                       (kDemo / "lua" / "gamemain" / "main.lua").string(), plugin.string()},
                      &out),
            0)
      << out;
  auto bytes = ReadBytes(plugin);
  // XOR with a non-zero constant changes the byte whatever it was, for example 0x00 to 0x55 or
  // 0xFF to 0xAA, and leaves the file length as it is.
  bytes[10] ^= 0x55;
  WriteBytes(plugin, bytes);
  const fs::path desc = tempDir() / "tampered.json";
  // The plug-in goes in as "bytes" from the prepared file, not as "plugins", so the packer does
  // not sign it afresh and the changed byte survives.
  WriteText(
      desc,
      nlohmann::json{
          {"bundles",
           {{{"name", "boot"},
             {"assets", {{{"path", "Assets/Game/Boot/x.txt"}, {"type", "text"}, {"text", "x"}}}}},
            {{"name", "gamemain"},
             {"assets",
              {{{"path", "Assets/LuaPlugins/gamemain/main.lua.bytes"},
                {"type", "bytes"},
                {"file", plugin.string()}}}}}}},
          {"manifests",
           {{{"name", "Boot"}, {"bundles", {"boot"}}}, {{"name", "LuaPlugins"}, {"bundles", {"gamemain"}}}}}}
          .dump());
  Pack(desc);
  // An equal stored version keeps the package at the first start, so its absence at the end shows
  // that the restart removed it.
  GameLocalDB::INSTANCE()->SetValue("GameBootVersion", "0.1.0");
  WritePackage();
  Start([] { return !GameBoot::bootError().empty(); });
  const std::string error = GameBoot::bootError();
  EXPECT_NE(error.find("\"gamemain\""), std::string::npos) << error;
  EXPECT_NE(error.find("Signature check failed"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(GameBoot::VersionPackagePath()));
  Frames(100);  // no further restart
  // Two loads of each scene are the first start and a single restart.
  EXPECT_EQ(Loads("PreLoading"), 2);
  EXPECT_EQ(Loads("Main"), 2);
  EXPECT_FALSE(LuaManager::GameRunning);
  EXPECT_TRUE(LuaBundleGroup::GetGroupAllBundleNames().value_or(std::vector<std::string>{}).empty());
  // The comparison adds 0 or 1 for each error entry, so this counts the entries that contain the
  // text.
  size_t lines = 0;
  for (const auto& e : log.OfType(engine::LogType::Error))
    lines += e.message.find("start-up stopped") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

struct RestartCase {
  // Used as the test name suffix, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* mainLua;    // the boot plug-in's main chunk
  bool withPackage;       // a version package (of the packaged versions) at the first start
  const char* wantCause;  // in the error line: the cause of the second launch
};

class BootRestart : public Boot, public ::testing::WithParamInterface<RestartCase> {};

// Packaged content that fails after a restart stops the start-up, whatever the error text.
TEST_P(BootRestart, FailingPackagedContentRestartsOnceThenStops) {
  const RestartCase& c = GetParam();
  // The folder matches the relative "dir" in the description below, which is written to the same
  // temporary folder.
  WriteText(tempDir() / "lua" / "gamemain" / "main.lua", c.mainLua);
  const fs::path desc = tempDir() / "failing.json";
  WriteText(
      desc,
      nlohmann::json{
          {"bundles",
           {{{"name", "boot"},
             {"assets", {{{"path", "Assets/Game/Boot/x.txt"}, {"type", "text"}, {"text", "x"}}}}},
            {{"name", "gamemain"},
             {"assets",
              {{{"type", "plugins"}, {"dir", "lua/gamemain"}, {"prefix", "Assets/LuaPlugins/gamemain"}}}}}}},
          {"manifests",
           {{{"name", "Boot"}, {"bundles", {"boot"}}}, {{"name", "LuaPlugins"}, {"bundles", {"gamemain"}}}}}}
          .dump());
  Pack(desc);
  // The equal stored version keeps the package through the first start, so one case covers a
  // restart that begins with a package and must end without it.
  if (c.withPackage) {
    GameLocalDB::INSTANCE()->SetValue("GameBootVersion", "0.1.0");
    WritePackage();
  }
  // The bound has to cover two complete launches, as the error is set only after the second one
  // fails.
  Start([] { return !GameBoot::bootError().empty(); }, 600);
  const std::string error = GameBoot::bootError();
  EXPECT_NE(
      error.find("Boot plug-in \"gamemain\" failed to launch again after a restart; start-up stopped: "),
      std::string::npos)
      << error;
  // For the counting script this is "launch 2 failed", which shows that the reported cause comes
  // from the second launch and not the first.
  EXPECT_NE(error.find(c.wantCause), std::string::npos) << error;
  Frames(100);  // no further restart
  EXPECT_EQ(Loads("PreLoading"), 2);
  EXPECT_EQ(Loads("Main"), 2);
  EXPECT_FALSE(LuaManager::GameRunning);
  EXPECT_FALSE(fs::exists(GameBoot::VersionPackagePath()));
  size_t lines = 0;
  for (const auto& e : log.OfType(engine::LogType::Error))
    lines += e.message.find("start-up stopped") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

// Counts launches in the store, so every launch fails with another text.
const char* kCountingFailure = R"(
local db = GameLocalDB.INSTANCE
local n = tonumber(db:GetValue("FailingLaunches", "0")) + 1
db:SetValue("FailingLaunches", tostring(n))
error("launch " .. n .. " failed")
)";

// The causes differ in how the text behaves between launches: it may vary with the clock, surely
// varies with the counter, or stays the same. The syntax error fails before any of the chunk runs.
// Lua's error puts a position before the message, hence the search for a part of the text.
INSTANTIATE_TEST_SUITE_P(
    Causes, BootRestart,
    ::testing::Values(RestartCase{"clock", "error('boom at ' .. os.clock())", false, "boom at "},
                      RestartCase{"counter", kCountingFailure, false, "launch 2 failed"},
                      RestartCase{"counter_after_package", kCountingFailure, true, "launch 2 failed"},
                      RestartCase{"same_text", "error('always the same')", false, "always the same"},
                      RestartCase{"compile_error", "local = 1", false, "gamemain"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Boot, GuidCacheIsLoadedBeforeTheScriptsRun) {
  // The cache file has to be in place before scene 0 loads, since the start-up is what reads it.
  WriteText(
      engine::Folders::Get().builtinResources / "guidCache.asset",
      R"({"class": "AssetGuidCache", "data": {"_caches": [{"guid": "g1", "path": "Assets/UI/Page.Main.tpl"}]}})");
  Pack(kDemo / "content.json");
  bool loadedAtLaunch = false;
  LuaManager::GameRunning = false;
  engine::SceneManager::Get().LoadScene(0);
  // Written out instead of calling Start, because the cache must be sampled in the very frame in
  // which GameRunning turns true. A look after the loop alone could not tell when the cache
  // appeared.
  for (int i = 0; i < 400 && !LuaManager::GameRunning; ++i) {
    Step();
    if (LuaManager::GameRunning) loadedAtLaunch = AssetGuidCache::Current() != nullptr;
  }
  ASSERT_TRUE(LuaManager::GameRunning);
  EXPECT_TRUE(loadedAtLaunch);
  EXPECT_EQ(AssetGuidCache::GuidToPath("g1"), "Assets/UI/Page.Main.tpl");  // no first-use failure
}

}  // namespace
