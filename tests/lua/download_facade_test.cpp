// The facade's download operations, from C++ and from a script, against a local HTTP server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "engine/base/scene_object.h"
#include "engine/platform/folders.h"
#include "lua/go_utils.h"
#include "res/game_async_res.h"
#include "res/game_download_components.h"
#include "res/game_res_loader.h"
#include "support/http_server.h"
#include "support/lua_fixture.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

using Single = std::tuple<int, float, int>;

// Nothing is on demand at the start of a test: SetUp only prepares `list`, so a test that wants
// the served bundle passes it to GameAsyncRes::Init itself.
class DownloadFacade : public LuaTest {
 protected:
  HttpServer server;
  std::string list;  // the on-demand list naming the served bundle

  void SetUp() override {
    const fs::path src = tempDir() / "src";
    // The bundle name ondemand recurs in the route, the list entry and the tests' path mappings,
    // so a rename has to reach all of them.
    WriteText(src / "content.json", R"({
      "bundles": [{"name": "ondemand", "assets": [{"path": "Assets/Game/OnDemand/a.txt", "type": "text", "text": "late"}]}],
      "manifests": []
    })");
    const fs::path remote = tempDir() / "remote";
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), remote.string()}, &out), 0) << out;
    // The same bytes become the response body and give the size in the list, so the two cannot
    // disagree.
    const auto bytes = ReadBytes(remote / "ondemand");
    server.Route("GET", "/ondemand", HttpServer::Response::Text(std::string(bytes.begin(), bytes.end())));
    // The hash is taken from the packer's output and follows the content; index 0 relies on
    // content.json naming a single bundle.
    const auto packed = nlohmann::json::parse(ReadBytes(remote / "packed.json"));
    list = nlohmann::json::array({{{"bundleName", "ondemand"},
                                   {"manifestName", "Extra"},
                                   {"size", static_cast<int>(bytes.size())},
                                   {"hash", packed[0]["hash"]},
                                   {"urls", {server.url("/ondemand")}}}})
               .dump();
    GameAsyncRes::Init("[]");
  }
  // These are reached through static calls and would outlive the fixture, so they are put back
  // before the base class tears down.
  void TearDown() override {
    GameResDownloader::Destroy("");
    GameWebRequest::Destroy();
    GameAsyncRes::Init("[]");
    LuaTest::TearDown();
  }
  // Both callers ignore the result, so a wait that ends without the condition shows up in the
  // checks after it.
  bool Until(const std::function<bool()>& done) { return PumpUntil(rt(), done, 10); }
};

TEST_F(DownloadFacade, WithoutDownloadsOrAnObject) {
  engine::SceneObject* o = engine::SceneObject::Create("o");
  struct Row {
    const char* what;
    engine::SceneObject* object;
    bool registered;
  };
  // Each row lacks one thing: the first has an object but an empty list, the second has the list
  // but a null object.
  for (const Row& r : {Row{"no on-demand bundle", o, false}, Row{"no object", nullptr, true}}) {
    SCOPED_TRACE(r.what);
    GameAsyncRes::Init(r.registered ? list : "[]");
    // The mapping uses the full asset path, while the calls below pass it without the Assets/Game/
    // prefix.
    GameAsyncRes::InitBundleConfig({{"Assets/Game/OnDemand/a.txt", "ondemand"}});
    std::vector<Single> heard;
    // A refused start answers twice before any frame is pumped: it returns false and calls back
    // once with state 3, progress 0 and count 0.
    EXPECT_FALSE(GOUtils::StartDownloadAsyncRes(r.object, "OnDemand/a.txt",
                                                [&](int s, float p, int n) { heard.emplace_back(s, p, n); }));
    EXPECT_EQ(heard, (std::vector<Single>{{3, 0.f, 0}}));
    EXPECT_FALSE(GOUtils::StartDownloadAsyncRes(r.object, "OnDemand/a.txt", nullptr));
    int multiCalls = 0;
    // The multi form differs from the single one: a refused start returns false and leaves its
    // callback uncalled.
    EXPECT_FALSE(GOUtils::StartMultiDownloadAsyncRes(
        r.object, [&](const std::string&, int, int, int, int, int, int) { ++multiCalls; }, false));
    EXPECT_EQ(multiCalls, 0);
    GOUtils::SetDownloadAsyncResEvent(
        r.object, [](int, float, int) {}, true);
    GOUtils::SetMultiDownloadAsyncResEvent(r.object, nullptr, true);
    GOUtils::PauseMultiDownloadAsyncRes(r.object, true);
    GOUtils::StopDownloadAsyncRes(r.object);
  }
  // Nothing was added to the object.
  EXPECT_EQ(o->GetComponent<GameSingleAsyncRes>(), nullptr);
  EXPECT_EQ(o->GetComponent<GameMultiAsyncRes>(), nullptr);
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadFacade, StartStopAndEvents) {
  GameAsyncRes::Init(list);
  GameAsyncRes::InitBundleConfig({{"Assets/Game/OnDemand/a.txt", "ondemand"}});
  engine::SceneObject* o = engine::SceneObject::Create("o");
  std::vector<Single> heard, events;
  // Set before the first start, so the listener hears that start as well as the stop.
  GOUtils::SetDownloadAsyncResEvent(
      o, [&](int s, float p, int n) { events.emplace_back(s, p, n); }, false);
  ASSERT_NE(o->GetComponent<GameSingleAsyncRes>(), nullptr);  // added when missing
  EXPECT_TRUE(GOUtils::StartDownloadAsyncRes(o, "OnDemand/a.txt",
                                             [&](int s, float p, int n) { heard.emplace_back(s, p, n); }));
  GOUtils::StopDownloadAsyncRes(o);
  // No frame is pumped between the start and the stop, so both events come from inside those
  // calls, and the stop's state 4 is the last.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<0>(events.back()), 4);
  // Started without a callback, a start can still be stopped.
  EXPECT_TRUE(GOUtils::StartDownloadAsyncRes(o, "OnDemand/a.txt", nullptr));
  GOUtils::StopDownloadAsyncRes(o);
  EXPECT_EQ(std::get<0>(events.back()), 4);
  // The start's own callback ends on state 1; the 4 of the stop reached the event listener but was
  // not the last thing heard here.
  EXPECT_EQ(std::get<0>(heard.back()), 1);

  // An object without a single component: nothing happens, nothing is added.
  engine::SceneObject* bare = engine::SceneObject::Create("bare");
  GOUtils::StopDownloadAsyncRes(bare);
  GOUtils::PauseMultiDownloadAsyncRes(bare, true);
  EXPECT_EQ(bare->GetComponent<GameSingleAsyncRes>(), nullptr);
  EXPECT_EQ(bare->GetComponent<GameMultiAsyncRes>(), nullptr);

  // The multi forms: pausing through the facade holds the run.
  std::vector<int> multiStates;
  EXPECT_TRUE(GOUtils::StartMultiDownloadAsyncRes(
      o, [&](const std::string&, int s, int, int, int, int, int) { multiStates.push_back(s); }, false));
  // Paused before a frame is pumped and resumed after the check, so the wait below also shows that
  // a held run goes on to its end.
  GOUtils::PauseMultiDownloadAsyncRes(o, true);
  EXPECT_TRUE(o->GetComponent<GameMultiAsyncRes>()->isPaused());
  GOUtils::PauseMultiDownloadAsyncRes(o, false);
  // State 2 ends the run; with the only listed bundle fetched, IsAsyncEnable turns false.
  Until([&] { return !multiStates.empty() && multiStates.back() == 2; });
  EXPECT_FALSE(GameAsyncRes::IsAsyncEnable());
}

TEST_F(DownloadFacade, AScriptDownloadsThroughTheFacade) {
  Open();
  ASSERT_TRUE(lua.Start("downloads.lua")) << AllErrors();
  // The url and hash exist only at run time, so the script is handed the list as JSON text.
  lua.GetGlobal<luabind::LuaFunctionRef>("start").Call(list);
  ASSERT_TRUE(errors.empty()) << AllErrors();
  // Read as an optional because the global may still be nil while the download runs.
  Until([&] { return lua.GetGlobal<std::optional<bool>>("finished").value_or(false); });
  // The script does its own checking and returns text; anything other than ok is printed by the
  // failed comparison.
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(), "ok") << AllErrors();
  // The bundle is looked up by both the bundleName and the manifestName of the list entry.
  EXPECT_TRUE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("ondemand", "Extra"));
}

}  // namespace
