// The Lua host against real packed plug-ins, real Lua, a real HTTP server and real log files.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>

#include "account/game_reporter.h"
#include "core/game_local_db.h"
#include "core/game_security.h"
#include "engine/base/runtime.h"
#include "engine/canvas/pointer.h"
#include "engine/pack_helpers.h"
#include "engine/platform/folders.h"
#include "engine/platform/web.h"
#include "lua/lua_bundle_group.h"
#include "lua/lua_file_logger.h"
#include "lua/lua_manager.h"
#include "lua/lua_plugin_util.h"
#include "lua/lua_script.h"
#include "luabind/hooks.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/packaged_bundles.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_press_event.h"

namespace fs = std::filesystem;
using namespace velqo::test;

namespace {

// Drives the Lua host from packing to shutdown and checks what plug-in scripts, the log and the
// report server get to see. The fixture writes small plug-in sources to a temporary folder; Boot
// packs them into bundles, sets up the host, loads the bundles and then opens the plug-in
// environment, in that order. Tests that need no plug-in call SetupHost alone. Scripts run through
// Run and leave results in Lua globals, which Global reads back as text. Host state is largely
// static, so TearDown resets it between tests. Loading takes frames, so helpers call Step until a
// flag is set or a limit is reached.
const char* kMain = R"(
local p = NewPlugin("gamemain")
p.unloaded = 0
p.__unload = function() _G.unloadCount = (_G.unloadCount or 0) + 1 end
function main() _G.mainRan = (_G.mainRan or 0) + 1 end
)";

// Builds a plug-in file by hand: a four-byte little-endian signature length, the RSA signature
// over the SHA-1 of the payload, then the payload itself. The payload is taken as it is, so a test
// can sign content the packer would not produce.
std::vector<uint8_t> SignWithDevKey(const std::string& payload) {
  FILE* f = fopen((DevKeys() / "development-plugin-private.pem").c_str(), "r");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
  // With a null buffer this call only reports the size the signature needs; the second call fills
  // the buffer and sets len to the bytes written.
  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  std::vector<uint8_t> sig(len);
  EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // Only the two low length bytes are filled in, so the signature must be shorter than 65536
  // bytes. A length of 256 gives 00 01 00 00.
  std::vector<uint8_t> file = {uint8_t(len), uint8_t(len >> 8), 0, 0};
  file.insert(file.end(), sig.begin(), sig.end());
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// Overwrites the length header in place, low byte first, and leaves the rest of the file alone;
// the file must hold at least four bytes. The unsigned cast keeps the bit pattern of negative
// values: -5 becomes FB FF FF FF.
void SetLength(std::vector<uint8_t>& file, int32_t n) {
  for (int i = 0; i < 4; ++i) file[i] = uint8_t(uint32_t(n) >> (8 * i));
}

// Fixture with seven plug-ins, one for each folder directly under src_. Adding a folder adds a
// bundle and a plug-in, so the tests that expect a count of 7 change with it.
class LuaHostTest : public EngineTest {
 protected:
  LuaHostTest() {
    auto& folders = engine::Folders::Get();
    fs::copy(fs::path(VELQO_SOURCE_DIR) / "lua" / "builtin", folders.builtinResources,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    src_ = tempDir() / "src";
    Lua("gamemain/main.lua", kMain);
    // Counts its own runs in a global, so a test can tell a cached require from a second
    // execution.
    Lua("gamemain/ui/panel.lua",
        "panelLoaded = (panelLoaded or 0) + 1\nreturn { Panel = { new = function() return 7 end } }");
    Lua("gamemain/plain.lua", "return 'plain'");
    // Each hook appends to the global heroTrace, and OnActivate also reads self.sceneObject.name,
    // so the trace shows both the order of the hooks and that the scene object was bound before
    // activation.
    Lua("gamemain/Hero.lua",
        "local Hero = {}\nHero.__index = Hero\n"
        "function Hero.new() return setmetatable({}, Hero) end\n"
        "local function note(s) heroTrace = (heroTrace or '') .. s .. ';' end\n"
        "function Hero:OnCreate() note('create') end\n"
        "function Hero:OnActivate() note('activate:' .. self.sceneObject.name) end\n"
        "function Hero:OnDeactivate() note('deactivate') end\n"
        "function Hero:OnDispose() note('dispose') end\n"
        "return { Hero = Hero }");
    Lua("okplug/main.lua", "NewPlugin('okplug')\n");
    Lua("compileerr/main.lua", "this is not lua (");
    Lua("runerr/main.lua", "NewPlugin('runerr')\nerror('boom in chunk')");
    Lua("mainerr/main.lua", "NewPlugin('mainerr')\nfunction main() error('boom in main') end");
    // Its __unload adds two entries to plugins and removes another one while the host is going
    // through that table. Lua leaves next() undefined once new keys are assigned during a
    // traversal, so the host can't simply iterate the live table.
    Lua("editor/main.lua",
        "local p = NewPlugin('editor')\n"
        "p.__unload = function() plugins.extra1 = {}; plugins.extra2 = {}; plugins.gamemain = nil end");
    // 12 and 10 are 1100 and 1010 in binary, so band gives 1000, which is 8. 9007199254740993 is
    // 2^53 + 1, which a double can't represent; it goes in as a string and must come back with its
    // last digit intact.
    Lua("natives/main.lua",
        "NewPlugin('natives')\nlocal bw = require('libluabitwise')\nlocal ln = require('liblualongnumber')\n"
        "local bp = require('libluabpack')\nnativeResult = bw.band(12, 10) .. ' ' .. "
        "tostring(ln.new('9007199254740993'))"
        " .. ' ' .. type(bp.bpack)");
  }
  // Clears the statics that would otherwise carry over into the next test. The bundle group and
  // the host go first, while the runtime still exists; the base class ends the runtime last.
  // GoogleTest calls this again after a test that called it itself, and the check at the top turns
  // that second call into a no-op.
  void TearDown() override {
    if (!engine::Runtime::TryGet()) return;  // torn down already by the test itself
    LuaBundleGroup::UnLoadGroup();
    LuaManager::Destroy();
    GameReporter::ResetInstance();
    GameReporter::HttpReportUrl.clear();
    luabind::Hooks::errorOutput = nullptr;
    luabind::Hooks::loader = nullptr;
    LuaReferenceCache::ResetForTest();
    velqo::test::EngineTest::TearDown();
  }

  void Lua(const std::string& rel, const std::string& code) { WriteText(src_ / rel, code); }

  // One plug-in file packed by velqo-pack.
  fs::path PackPlugin(const std::string& rel, bool gzip, const std::string& aesKeyFile = "") {
    fs::path out = tempDir() / "packed" / (rel + ".bytes");
    fs::create_directories(out.parent_path());
    std::vector<std::string> args = {"plugin"};
    if (gzip) args.push_back("--gzip");
    // An empty aesKeyFile selects the development key. Passing another one yields a file whose
    // signature key is the usual one but whose content is encrypted under a different AES key.
    args.insert(args.end(),
                {"--rsa-key", (DevKeys() / "development-plugin-private.pem").string(), "--aes-key-file",
                 aesKeyFile.empty() ? (DevKeys() / "development-lua-key.txt").string() : aesKeyFile,
                 (src_ / rel).string(), out.string()});
    std::string text;
    EXPECT_EQ(RunPacker(args, &text), 0) << text;
    return out;
  }

  // Bundles of every plug-in under src plus extra byte assets of "gamemain", and the manifest.
  void PackContent(const std::map<std::string, std::vector<uint8_t>>& extraGamemain = {}) {
    nlohmann::json bundles = nlohmann::json::array();
    std::vector<std::string> names;
    // Whatever folder lies under src_ at this moment becomes a bundle of the same name, so helper
    // files placed there have to be removed before Boot.
    for (auto& dir : fs::directory_iterator(src_)) {
      const std::string n = dir.path().filename().string();
      names.push_back(n);
      nlohmann::json assets = nlohmann::json::array();
      // Only okplug is packed without gzip, so the loader meets both compressed and uncompressed
      // chunks.
      assets.push_back({{"type", "plugins"},
                        {"dir", (src_ / n).string()},
                        {"prefix", "Assets/LuaPlugins/" + n},
                        {"gzip", n != "okplug"}});
      if (n == "gamemain") {
        // The extra bytes go in as plain byte assets under the path the loader would ask for:
        // "tampered" becomes Assets/LuaPlugins/gamemain/tampered.lua.bytes. That lets damaged
        // files reach the loader unchanged.
        for (auto& [path, bytes] : extraGamemain) {
          fs::path f = tempDir() / "extra" / path;
          WriteBytes(f, bytes);
          assets.push_back({{"path", "Assets/LuaPlugins/gamemain/" + path + ".lua.bytes"},
                            {"type", "bytes"},
                            {"file", f.string()}});
        }
        // The table behind LuaReferenceCache, mapping the guid "abc" to Hero.lua. It travels in
        // the gamemain bundle, so lookups depend on that bundle being loaded.
        assets.push_back({{"path", "Assets/refCache.json"},
                          {"type", "text"},
                          {"json", {{"abc", "Assets/LuaPlugins/gamemain/Hero.lua"}}}});
      }
      bundles.push_back({{"name", n}, {"assets", assets}});
    }
    // One manifest, "LuaPlugins", names all the bundles; the routine test loads by this name.
    nlohmann::json desc = {{"bundles", bundles},
                           {"manifests", {{{"name", "LuaPlugins"}, {"bundles", names}}}}};
    WriteText(tempDir() / "content.json", desc.dump());
    std::string text;
    ASSERT_EQ(RunPacker({"bundles", (tempDir() / "content.json").string(),
                         engine::Folders::Get().packageContent.string(), "--rsa-key",
                         (DevKeys() / "development-plugin-private.pem").string(), "--aes-key-file",
                         (DevKeys() / "development-lua-key.txt").string()},
                        &text),
              0)
        << text;
    // The build's bundle settings record the packaged hashes, so the group loads from the package.
    InstallPackagedBundleSetting();
  }

  // Setup finishes over frames, so this steps up to 100 of them and stops as soon as the host
  // reports itself ready. A fatal assertion leaves only this helper, not the test that called it.
  void SetupHost() {
    LuaManager::Setup();
    for (int i = 0; i < 100 && !LuaManager::isInited(); ++i) Step();
    ASSERT_TRUE(LuaManager::isInited());
  }
  // Packing comes first because the group reads the packaged bundles, and the environment comes
  // last because it is opened only after the load callback has fired. The extra files are passed
  // on to PackContent for the gamemain bundle.
  void Boot(const std::map<std::string, std::vector<uint8_t>>& extra = {}) {
    PackContent(extra);
    SetupHost();
    bool done = false;
    LuaManager::LoadBundles({}, "", {}, {}, [&] { done = true; });
    for (int i = 0; i < 100 && !done; ++i) Step();
    ASSERT_TRUE(done);
    LuaManager::LoadPluginEnv();
    ASSERT_TRUE(LuaManager::IsPluginEnvInited());
  }
  lua_State* L() { return LuaManager::L(); }
  // Runs a chunk in the host's own state. A compile or runtime error becomes a test failure
  // carrying the Lua message, which is then popped. luaL_dostring keeps all results, so a chunk
  // that returns values would leave them on the stack; the chunks here store results in globals
  // instead.
  bool Run(const std::string& code) {
    if (luaL_dostring(L(), code.c_str()) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L(), -1);
      lua_pop(L(), 1);
      return false;
    }
    return true;
  }
  // Numbers count as strings to lua_isstring, so 7 reads as "7"; nil reads as "nil", and a boolean
  // or table as "?". Scripts therefore store flags as text. The text is copied before the pop,
  // since Lua may free the string once it is off the stack.
  std::string Global(const char* name) {
    lua_getglobal(L(), name);
    std::string s = lua_isstring(L(), -1) ? lua_tostring(L(), -1) : (lua_isnil(L(), -1) ? "nil" : "?");
    lua_pop(L(), 1);
    return s;
  }
  // Counts errors and exceptions together, for checks where it doesn't matter which of the two
  // kinds the host logged.
  size_t Errors() { return log.Count(engine::LogType::Error) + log.Count(engine::LogType::Exception); }

  fs::path src_;
};

TEST_F(LuaHostTest, RequireRunsPackedModuleAndPathCacheNamesPlugins) {
  Boot();
  auto* m = LuaManager::INSTANCE();
  EXPECT_EQ(m->pluginPathCache().at("gamemain"), "Assets/LuaPlugins/gamemain");
  EXPECT_EQ(m->pluginPathCache().size(), 7u);
  ASSERT_TRUE(LuaManager::LaunchPlugin("gamemain"));
  EXPECT_EQ(Global("mainRan"), "1");
  ASSERT_TRUE(Run("local t = require('plug://gamemain/ui.panel'); result = t.Panel.new()"));
  EXPECT_EQ(Global("result"), "7");
  // use and require share one module cache, so panel.lua must not run again here. The mixed-case
  // GameMain must reach the same plug-in as gamemain.
  ASSERT_TRUE(Run("plugins.gamemain.use('ui.panel'); plain = require('plug://GameMain/plain')"));
  EXPECT_EQ(Global("plain"), "plain");
  EXPECT_EQ(Global("panelLoaded"), "1");  // require caches the module
  EXPECT_TRUE(LuaPluginUtil::ExistFile("gamemain", "ui.panel.lua"));
  EXPECT_TRUE(LuaPluginUtil::ExistFile("plug://gamemain/ui.panel"));
  EXPECT_FALSE(LuaPluginUtil::ExistFile("gamemain/ui.panel"));
  EXPECT_EQ(LuaReferenceCache::GUIDToPath("abc").value_or(""), "Assets/LuaPlugins/gamemain/Hero.lua");
  EXPECT_FALSE(LuaReferenceCache::GUIDToPath("zzz"));
  // Three things are pinned by this count: the hit loaded the table, the miss for "zzz" did not
  // load it again, and neither did the second lookup.
  EXPECT_EQ(LuaReferenceCache::loadCount(), 1);
  std::string plugin, file;
  LuaManager::ExtractFullpath("Assets/LuaPlugins/gamemain/Hero.lua", plugin, file);
  EXPECT_EQ(plugin + "|" + file, "gamemain|Hero");
  // The second output is the path segment right behind the plug-in, without extension. Hero.lua
  // gives "Hero", while sub/Hero.lua gives the folder "sub" and drops the file name.
  LuaManager::ExtractFullpath("Assets/LuaPlugins/gamemain/sub/Hero.lua", plugin, file);
  EXPECT_EQ(plugin + "|" + file, "gamemain|sub");
  auto list = m->GetPluginList(true);
  EXPECT_EQ(list.size(), 7u);
}

TEST_F(LuaHostTest, LoaderNameMapping) {
  Boot();
  auto* m = LuaManager::INSTANCE();
  WriteText(engine::Folders::Get().builtinResources / "x" / "lua.txt", "return 'x/lua'");
  const fs::path cwd = fs::current_path();
  fs::current_path(tempDir());
  WriteText(tempDir() / "scripts" / "debug" / "tool.lua", "return 'tool'");
  // Pairs a requested name with the chunk text it must yield. For example x.lua.bytes loses
  // .bytes, its dot becomes a slash, and the text comes from x/lua.txt in the built-in resources.
  // The path with ".." must give nothing even though it would lead back to an existing file.
  struct Case {
    const char* name;
    const char* expect;  // text of the chunk, or nullptr for none
  } cases[] = {
      {"plug://gamemain/plain.lua", "return 'plain'"},
      {"plug://GameMain/plain", "return 'plain'"},
      {"LuaEnv/plugin.txt", nullptr},  // checked for presence below
      {"x.lua.bytes", "return 'x/lua'"},
      {"file://scripts.debug.tool", "return 'tool'"},
      {"plug://gamemain", nullptr},
      {"plug://nosuch/main.lua", nullptr},
      {"plug://gamemain/../gamemain/plain", nullptr},
      {"missing.resource", nullptr},
  };
  for (const Case& c : cases) {
    auto bytes = m->LoadFile(c.name);
    // This entry also has a null expectation but must be found, so it has to be tested before the
    // general null branch.
    if (std::string(c.name) == "LuaEnv/plugin.txt") {
      EXPECT_TRUE(bytes) << c.name;
    } else if (c.expect) {
      ASSERT_TRUE(bytes) << c.name;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expect) << c.name;
    } else {
      EXPECT_FALSE(bytes) << c.name;
    }
  }
  EXPECT_THROW(m->LoadFile("file://no.such.file"), std::runtime_error);
  fs::current_path(cwd);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "error"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Can not find a plugin named nosuch"));
}

TEST_F(LuaHostTest, DamagedFilesGiveNone) {
  const auto good = ReadBytes(PackPlugin("gamemain/plain.lua", false));
  Lua("other/key.txt", "0123456789abcdef0123456789ABCDEF");
  Lua("gamemain/tmp.lua", "return 'x'");
  const auto wrongKey = ReadBytes(PackPlugin("gamemain/tmp.lua", false, (src_ / "other/key.txt").string()));
  // Both helper files have served their purpose once wrongKey is in memory. Left in place, "other"
  // would be packed as an eighth plug-in and tmp.lua would end up in gamemain.
  fs::remove_all(src_ / "other");
  fs::remove(src_ / "gamemain/tmp.lua");
  auto tampered = good;
  // One flipped bit at the end of the file lies in the payload, so the header and signature still
  // parse and only the signature check can notice it.
  tampered.back() ^= 0x01;
  auto truncated = good;
  // Leaves the four header bytes and 96 bytes after them.
  truncated.resize(100);
  auto negative = good;
  SetLength(negative, -5);
  auto huge = good;
  SetLength(huge, 0x7FFFFFF0);
  // Two bytes are fewer than the length header itself needs.
  auto shortHeader = std::vector<uint8_t>{1, 0};
  // The signature over this text is valid, so the file gets past that check and must be refused at
  // decoding.
  const auto notBase64 = SignWithDevKey("this is *not* base64!");
  Boot({{"tampered", tampered},
        {"wrongkey", wrongKey},
        {"truncated", truncated},
        {"negative", negative},
        {"huge", huge},
        {"short", shortHeader},
        {"notbase64", notBase64}});
  auto* m = LuaManager::INSTANCE();
  for (const char* name : {"tampered", "wrongkey", "truncated", "negative", "huge", "short", "notbase64"}) {
    // Clearing per file makes the count exact: each damaged file logs one error or exception, no
    // more, and the message must name the file.
    log.Clear();
    EXPECT_FALSE(m->LoadFileFromPlugin("gamemain", name)) << name;
    EXPECT_EQ(Errors(), 1u) << name;
    const bool named = log.Contains(engine::LogType::Error, std::string("gamemain/") + name) ||
                       log.Contains(engine::LogType::Exception, std::string("gamemain/") + name);
    EXPECT_TRUE(named) << name;
  }
  // Plain and gzipped chunks both come out as the source.
  auto plain = m->LoadFileFromPlugin("okplug", "main");
  auto gz = m->LoadFileFromPlugin("gamemain", "plain");
  ASSERT_TRUE(plain && gz);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "NewPlugin('okplug')\n");
  EXPECT_EQ(std::string(gz->begin(), gz->end()), "return 'plain'");
}

// Launches plug-ins that succeed, fail to compile, fail while loading or don't exist. An error
// inside main() is logged but still counts as a launch, because the chunk itself ran and
// registered the plug-in.
TEST_F(LuaHostTest, LaunchOutcomes) {
  Boot();
  struct Case {
    const char* plugin;
    bool ok;
    const char* logged;
  } cases[] = {
      {"okplug", true, nullptr},
      {"mainerr", true, "boom in main"},
      {"compileerr", false, "compileerr/main.lua"},
      {"runerr", false, "boom in chunk"},
      {"absent", false, "Can't find plug://absent/main.lua"},
  };
  for (const Case& c : cases) {
    // A failed launch deletes this file and a successful one keeps it, so it is written afresh for
    // each case and its existence is compared with the expected outcome.
    WriteText(engine::Folders::Get().persistentData / "AssetBundles.json", "{}");
    log.Clear();
    // The okplug bundle serves as the probe for whether the group is still loaded. After
    // compileerr and runerr it is gone, and the next case needs bundles and environment back.
    if (!LuaBundleGroup::ContainsRes("Assets/LuaPlugins/okplug/main.lua.bytes", "okplug")) {
      // A failed launch unloads the group: load it again.
      bool done = false;
      LuaManager::LoadBundles({}, "", {}, {}, [&] { done = true; });
      for (int i = 0; i < 100 && !done; ++i) Step();
      LuaManager::LoadPluginEnv();
    }
    EXPECT_EQ(LuaManager::LaunchPlugin(c.plugin), c.ok) << c.plugin;
    EXPECT_EQ(fs::exists(engine::Folders::Get().persistentData / "AssetBundles.json"), c.ok) << c.plugin;
    if (c.logged) {
      EXPECT_TRUE(log.Contains(engine::LogType::Error, c.logged)) << c.plugin;
    }
    if (c.ok) {
      EXPECT_TRUE(LuaManager::INSTANCE()->IsPluginLoaded(c.plugin));
    }
    Step();
  }
}

TEST_F(LuaHostTest, UnloadAllSurvivesScriptsEditingPlugins) {
  Boot();
  ASSERT_TRUE(LuaManager::LaunchPlugin("gamemain"));
  ASSERT_TRUE(LuaManager::LaunchPlugin("editor"));
  // Adds 50 entries whose unload functions each insert another key, enough growth to disturb a
  // walk over the live table.
  ASSERT_TRUE(
      Run("for i = 1, 50 do plugins['p' .. i] = { __unload = function() plugins['q' .. i] = {} end } end"));
  LuaManager::UnloadAll();
  ASSERT_TRUE(Run("n = 0; for k in pairs(plugins) do n = n + 1 end"));
  // Entries the __unload functions added during the walk stay; every entry walked is gone.
  ASSERT_TRUE(Run(
      "left = (plugins.gamemain == nil and plugins.editor == nil and plugins.p1 == nil) and 'yes' or 'no'"));
  EXPECT_EQ(Global("left"), "yes");
  EXPECT_TRUE(LuaManager::IsPluginEnvInited());
  // Reset closes the state: the plugins handle reads as not held, and the environment runs again.
  LuaManager::Reset();
  EXPECT_FALSE(LuaManager::IsPluginEnvInited());
  EXPECT_FALSE(LuaManager::IsLuaReady());
  // With the state closed there is nothing to unload, and the call must simply return.
  LuaManager::UnloadAll();
  SetupHost();
  LuaManager::LoadPluginEnv();
  EXPECT_TRUE(LuaManager::IsPluginEnvInited());
}

TEST_F(LuaHostTest, LogFileBytesAcrossResetEndAndRestart) {
  Boot();
  const fs::path file = engine::Folders::Get().persistentData / "battle.log";
  // The first argument is the file name. The remaining values are turned into text and joined by
  // four spaces, with no line break added: the newline in the file is the one logged explicitly,
  // and the call with no values writes nothing.
  ASSERT_TRUE(Run("log('battle', 1, true, nil); log('battle', '\\n'); log('battle')"));
  LuaFileLogger::Flush();
  EXPECT_EQ(ReadBytes(file), (std::vector<uint8_t>{'1', ' ', ' ', ' ', ' ', 't', 'r', 'u', 'e', ' ', ' ', ' ',
                                                   ' ', 'n', 'i', 'l', '\n'}));
  // "log_reset" empties the file only when it is the sole value. Followed by 'x' it is ordinary
  // text, so the file holds just that second line.
  ASSERT_TRUE(Run("log('battle', 'log_reset'); log('battle', 'log_reset', 'x')"));
  LuaFileLogger::Flush();
  auto bytes = ReadBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "log_reset    x");
  // Lines right behind "log_end" are kept, by this writer or the next one.
  ASSERT_TRUE(Run("log('any', 'log_end'); log('battle', 'A'); log('battle', 'B')"));
  LuaFileLogger::Flush();
  ASSERT_TRUE(Run("log('battle', 'C')"));
  LuaFileLogger::Flush();
  bytes = ReadBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "log_reset    xABC");
  EXPECT_FALSE(fs::exists(engine::Folders::Get().persistentData / "any.log"));
  log.Clear();
  ASSERT_TRUE(Run("log('../escape', 'x')"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "log: refused file name"));
  // Shutdown drains: lines queued just before the runtime ends are on disk afterwards.
  ASSERT_TRUE(Run("for i = 1, 200 do log('battle', '.') end"));
  // No Flush here on purpose of the check: the 200 queued dots must reach the disk through
  // shutdown alone, after which the file is read again.
  LuaManager::Destroy();
  TearDown();
  bytes = ReadBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "log_reset    xABC" + std::string(200, '.'));
}

TEST_F(LuaHostTest, NativeModulesAndGlobals) {
  Boot();
  ASSERT_TRUE(LuaManager::LaunchPlugin("natives"));
  EXPECT_EQ(Global("nativeResult"), "8 9007199254740993 function");
  std::vector<std::string> keys;
  int ends = 0;
  luabind::Hooks::perfBegin = [&](std::string_view k) {
    // A null data pointer marks a call without a usable name, as PERF({}) gives; the number 12
    // arrives as the text "12".
    keys.push_back(k.data() ? std::string(k) : "<none>");
  };
  luabind::Hooks::perfEnd = [&] { ++ends; };
  ASSERT_TRUE(Run("PERF('battle'); PERF(12); PERF({}); PERFEND(); Profiler_Begin('x'); Profiler_End()"));
  // Three keys and one end come from PERF and PERFEND alone, so Profiler_Begin and Profiler_End
  // must not reach these hooks.
  EXPECT_EQ(keys, (std::vector<std::string>{"battle", "12", "<none>"}));
  EXPECT_EQ(ends, 1);
}

TEST_F(LuaHostTest, FocusAndQuitHooks) {
  SetupHost();
  auto* press = engine::SceneObject::Create("p")->AddComponent<UIPressEvent>();
  auto* drag = engine::SceneObject::Create("d")->AddComponent<UIDragEvent>();
  int pressUps = 0, dragEnds = 0;
  press->SetPressUpCallBack([&](engine::PointerDataPtr, float, float) { ++pressUps; });
  drag->SetEndDragEvent([&](engine::PointerDataPtr, float, float) { ++dragEnds; });
  // A press held on one object and a drag in progress on another, as the pointer system left them.
  engine::PointerData& d = *engine::PointerSystem::Get().pointer();
  // The pointer record and the component both have to know about the press: the record names the
  // object, and OnPointerDown puts the component into its pressed state. The drag below is
  // prepared the same way.
  d.pointerPress = press->sceneObject();
  press->OnPointerDown(d);
  d.pointerDrag = drag->sceneObject();
  d.dragging = true;
  drag->OnBeginDrag(d);
  ASSERT_TRUE(
      Run("LuaManager.onAppFocus = function(f) focused = tostring(f) end; LuaManager.GameRunning = true"));
  // Losing focus calls the script with false and also finishes the press and the drag, once each.
  // Regaining it must not fire them a second time.
  rt().SendAppFocus(false);
  EXPECT_EQ(Global("focused"), "false");
  EXPECT_EQ(pressUps, 1);
  EXPECT_EQ(dragEnds, 1);
  rt().SendAppFocus(true);  // nothing in progress any more
  EXPECT_EQ(pressUps, 1);
  EXPECT_EQ(dragEnds, 1);
  // The flag was set from Lua, so reading it here shows that script and C++ share one value; Quit
  // then clears it.
  EXPECT_TRUE(LuaManager::GameRunning);
  rt().Quit();
  EXPECT_FALSE(LuaManager::GameRunning);
}

// A script's focus or quit callback that raises is reported; what the hook does after it runs
// all the same.
TEST_F(LuaHostTest, FailingFocusAndQuitCallbacksLeaveTheHooksWhole) {
  SetupHost();
  auto* press = engine::SceneObject::Create("p")->AddComponent<UIPressEvent>();
  int pressUps = 0;
  press->SetPressUpCallBack([&](engine::PointerDataPtr, float, float) { ++pressUps; });
  engine::PointerData& d = *engine::PointerSystem::Get().pointer();
  d.pointerPress = press->sceneObject();
  press->OnPointerDown(d);
  ASSERT_TRUE(Run(R"(
    LuaManager.onAppFocus = function(f) error("focus failed") end
    LuaManager.onAppQuit = function() error("quit failed") end
    LuaManager.GameRunning = true)"));
  // The script callback raises, yet the held press must still be released; the same goes for
  // GameRunning after the failing quit callback.
  rt().SendAppFocus(false);
  EXPECT_EQ(pressUps, 1);
  rt().Quit();
  EXPECT_FALSE(LuaManager::GameRunning);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "focus failed"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "quit failed"));
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);  // each logged once, as a script error
}

// Members that start a routine hand scripts a weak handle: it tells whether the routine runs and
// stops it through its owner. Called straight from a script, without pcall.
TEST_F(LuaHostTest, RoutineHandlesReachScripts) {
  Boot();
  // full and res are globals because the second chunk inspects them after they finish, while
  // routines stopped at once stay local. A failed assert raises in Lua and so fails Run.
  ASSERT_TRUE(Run(R"(
    local setup = LuaManager.Setup()
    assert(setup ~= nil, "Setup gives a handle")
    assert(not setup.isRunning and setup.isDone, "Setup of a ready host ends at once")

    local plain = LuaManager.LoadBundles()
    assert(plain.isRunning, "LoadBundles() runs over frames")
    assert(plain.owner == LuaManager.INSTANCE, "it runs on the host")
    plain:Stop()
    assert(not plain.isRunning, "stopped by its handle")
    assert(plain.isDone, "a stopped routine nobody holds is over")

    loaded = "no"
    full = LuaManager.LoadBundles({"LuaPlugins"}, "", nil, nil, function() loaded = "yes" end)
    assert(full.isRunning, "LoadBundles(...) runs over frames")

    -- Left running, the self-boot would launch the empty plug-in name and restart the start-up.
    local boot = LuaManager.AutoBoot()
    assert(boot.isRunning, "AutoBoot runs")
    boot.owner:StopRoutine(boot)
    assert(not boot.isRunning, "stopped through its owner")

    resDone = "no"
    res = GameResLoader.INSTANCE:RoutineLoadManifestBundles("LuaPlugins", nil, nil, nil, nil,
                                                            function() resDone = "yes" end)
    assert(res.isRunning, "RoutineLoadManifestBundles runs over frames")
    local stopped = GameResLoader.INSTANCE:RoutineLoadManifestBundles("LuaPlugins", nil, nil, nil, nil, nil)
    stopped:Stop()
    assert(not stopped.isRunning))"));
  // Steps until both callbacks have fired, at most 100 frames, as the two loads run side by side
  // and may end in different frames.
  for (int i = 0; i < 100 && (Global("loaded") != "yes" || Global("resDone") != "yes"); ++i) Step();
  EXPECT_EQ(Global("loaded"), "yes");
  EXPECT_EQ(Global("resDone"), "yes");
  ASSERT_TRUE(Run(R"(
    assert(full.isDone and not full.isRunning, "a finished routine reads as done")
    assert(res.isDone and not res.isRunning)
    full:Stop()  -- stopping a finished routine does nothing
    assert(full.isDone))"));
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_FALSE(log.Contains(engine::LogType::Error, "Can't find plug://"));
  // (The loads that run beside each other refuse the bundle loaded already; that is the loader's.)
  EXPECT_FALSE(log.Contains(engine::LogType::Error, "is not bound"));
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);
}

// Adds a local HTTP server with two routes, so requests to the default report address can be
// counted apart from those to an explicit one.
class ReporterTest : public LuaHostTest {
 protected:
  ReporterTest() {
    server.Route("POST", "/report", HttpServer::Response::Text("ok"));
    server.Route("POST", "/other", HttpServer::Response::Text("ok"));
  }
  // Steps frames and web traffic until the server has seen want requests in total since it
  // started, not want new ones. It gives up quietly after 500 rounds, so the caller has to check
  // the counts.
  void Pump(size_t want) {
    for (int i = 0; i < 500 && server.requests().size() < want; ++i) {
      engine::WebService::Get().Wait(10);
      Step();
    }
  }
  HttpServer server;
};

TEST_F(ReporterTest, ScriptErrorsReportedOncePerInstallation) {
  SetupHost();
  GameLocalDB::INSTANCE()->SetValue("DeviceID", "dev-1");
  Run("function fail() error('same error') end");
  Run("pcall(function() end)");
  // Nothing is sent or stored without an address.
  lua_getglobal(L(), "fail");
  EXPECT_THROW(luabind::LuaFunctionRef(L(), -1).Call(), luabind::ScriptError);  // reported, then thrown
  lua_pop(L(), 1);
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("ReportCacheSize"), "");
  GameReporter::HttpReportUrl = server.url("/report");
  lua_getglobal(L(), "fail");
  // The reference keeps the function callable after the stack slot is popped, also across the
  // reporter's reset further down.
  luabind::LuaFunctionRef fail(L(), -1);
  lua_pop(L(), 1);
  EXPECT_THROW(fail.Call(), luabind::ScriptError);
  // Raises the same text again; it must throw as before but add no second request.
  EXPECT_THROW(fail.Call(), luabind::ScriptError);
  Pump(1);
  Step();
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string body = server.requests()[0].body;
  for (const char* field : {"device=dev-1", "stack=", "md5=", "version=", "os=0", "info=", "package="})
    EXPECT_NE(body.find(field), std::string::npos) << field << " in " << body;
  EXPECT_EQ(body.find("device="), 0u);
  EXPECT_LT(body.find("package="), body.size());
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("ReportCacheSize"), "1");
  // A restart reads the stored slots: the same text stays unsent; a new one takes slot 2.
  GameReporter::ResetInstance();
  EXPECT_THROW(fail.Call(), luabind::ScriptError);
  // The last argument decides whether the text is remembered. "another" is stored as slot 2 and
  // goes to the default address; "explicit" passes false, goes to /other and leaves the stored
  // size at 2.
  GameReporter::INSTANCE()->ReportHttp("another", "d", "", true);
  GameReporter::INSTANCE()->ReportHttp("explicit", "d", server.url("/other"), false);
  // An empty field list adds nothing to the counts below: /report has "same error" and "another",
  // /other has "explicit", three in total.
  GameReporter::INSTANCE()->ReportHttp(std::vector<std::pair<std::string, std::string>>{}, "");
  Pump(3);
  EXPECT_EQ(server.RequestCount("/report"), 2u);
  EXPECT_EQ(server.RequestCount("/other"), 1u);
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("ReportCacheSize"), "2");
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("ReportCache_2"), GameSecurity::ComputeStringMd5("another"));
  Run("GameReporter.INSTANCE:ReportHttp({ a = 'b' }, '" + server.url("/other") + "')");
  Pump(4);
  EXPECT_EQ(server.RequestCount("/other"), 2u);
}

}  // namespace

namespace {

TEST_F(LuaHostTest, LuaScriptFindsItsClassThroughTheReferenceCache) {
  Boot();
  ASSERT_TRUE(LuaManager::LaunchPlugin("gamemain"));
  engine::SceneObject* o = engine::SceneObject::Create("hero");
  // The component is added while the object is inactive, so its creation hook waits until
  // activation and finds the guid already set.
  o->SetActive(false);
  o->AddComponent<LuaScript>()->guid = "abc";  // "Assets/LuaPlugins/gamemain/Hero.lua" in refCache.json
  o->SetActive(true);
  o->SetActive(false);
  engine::DestroyImmediate(o);
  // Bound inside its own creation hook, before it counts as active and enabled: the instance
  // hears the enable, disable and destruction hooks.
  EXPECT_EQ(Global("heroTrace"), "activate:hero;deactivate;dispose;");

  engine::SceneObject* missing = engine::SceneObject::Create("nobody");
  missing->AddComponent<LuaScript>()->guid = "no-such-guid";
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Can not find lua class in plugin = "));
}

}  // namespace
