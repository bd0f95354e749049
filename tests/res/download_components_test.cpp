// The single and multi download components against a local HTTP server, on the manual clock:
// bundles packed by velqo-pack, downloaded through the "SingleAsync" and "MultiAsync" queues and
// loaded through GameResLoader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "engine/base/scene_object.h"
#include "engine/content/download_cache.h"
#include "engine/platform/folders.h"
#include "res/game_async_res.h"
#include "res/game_download_components.h"
#include "res/game_res_loader.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

using Single = std::tuple<int, float, int>;
using Multi = std::tuple<std::string, int, int, int, int, int, int>;

// The fixture packs small bundles, serves them from a local server and lets tests register them as
// on demand. Reports are kept as tuples. A Single is state, progress and size; a Multi is bundle,
// state, item index, item count, current size, size done and total size. State 1 is downloading, 2
// success and 3 failure. State 4 reaches only the event listener of a single component, when a try
// is given up or a start is replaced or stopped.
class DownloadComponents : public EngineTest {
 protected:
  HttpServer server;
  // Taken from the packer's packed.json, so a record built from it matches the real bundle.
  std::map<std::string, std::string> hashes;  // bundle -> hash
  // The length of the bundle file as served, not of the text inside it.
  std::map<std::string, int> sizes;           // bundle -> file size

  void SetUp() override {
    // "a", "b", "c" and "slow" are in the package and on the server; "remote" only on the server.
    // Every bundle has a size of its own.
    const fs::path src = tempDir() / "src";
    // The text length depends on the first letter, so a wrong bundle shows up as a wrong size: "a"
    // has 150 characters, "b" 187, "c" 224, "remote" 779 and "slow" 816.
    auto bundle = [](const std::string& name) {
      return nlohmann::json{{"name", name},
                            {"assets",
                             {{{"path", "Assets/Game/OD/" + name + ".txt"},
                               {"type", "text"},
                               {"text", std::string(150 + 37 * (name[0] - 'a'), name[0])}}}}};
    };
    WriteText(src / "content.json",
              nlohmann::json{{"bundles", {bundle("a"), bundle("b"), bundle("c"), bundle("slow")}},
                             {"manifests", nlohmann::json::array()}}
                  .dump());
    WriteText(src / "remote.json",
              nlohmann::json{{"bundles", {bundle("remote")}}, {"manifests", nlohmann::json::array()}}.dump());
    const fs::path pkg = engine::Folders::Get().packageContent;
    // Outside the package content folder, so "remote" can be reached through the server only.
    const fs::path remote = tempDir() / "remote";
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    ASSERT_EQ(RunPacker({"bundles", (src / "remote.json").string(), remote.string()}, &out), 0) << out;
    for (const auto& [dir, names] : {std::pair{pkg, std::vector<std::string>{"a", "b", "c", "slow"}},
                                     std::pair{remote, std::vector<std::string>{"remote"}}}) {
      // The hashes of both folders go into one map, which works because no bundle name occurs in
      // both.
      for (auto& r : nlohmann::json::parse(ReadBytes(dir / "packed.json")))
        hashes[r["bundleName"]] = r["hash"];
      for (const std::string& n : names) {
        const auto bytes = ReadBytes(dir / n);
        const std::string body(bytes.begin(), bytes.end());
        sizes[n] = static_cast<int>(body.size());
        HttpServer::Response r = HttpServer::Response::Text(body);
        if (n == "slow") {
          // Rounding down and adding one keeps the chunk size above zero and the count at five or
          // fewer: 1000 bytes give chunks of 201, four full ones and a last one of 196. The delay
          // between them leaves time to act in the middle of a download.
          r.chunkSize = static_cast<int>(body.size() / 5) + 1;
          r.chunkDelayMs = 40;
        }
        server.Route("GET", "/" + n, r);
      }
    }
    // Downloads like any other file but cannot be opened as a bundle, which separates a load
    // failure from a download failure.
    server.Route("GET", "/junk", HttpServer::Response::Text("not a bundle"));
    GameAsyncRes::Init("[]");
  }
  void TearDown() override {
    GameResDownloader::Destroy("");
    GameWebRequest::Destroy();
    GameAsyncRes::Init("[]");
    // These settings are static and shared by the components. They go back to the values the tests
    // count on, where three retries mean four requests.
    GameSingleAsyncRes::TASK_IMMEDIATELY_START = true;
    GameSingleAsyncRes::TASK_TRY_TIMES = 3;
    GameMultiAsyncRes::TASK_TRY_TIMES = 3;
    EngineTest::TearDown();
  }

  // A record of the on-demand list; the address's path names the bundle unless given.
  nlohmann::json Record(const std::string& name, const std::string& loadSource = "",
                        const std::string& path = "") {
    // The size and the address follow the served path, while the hash follows the bundle name.
    // Record("a", "", "missing") thus has the hash of "a", the size 77 because "missing" was never
    // packed, and an address the server has no route for.
    const std::string served = path.empty() ? name : path;
    return {{"bundleName", name},
            {"manifestName", "Extra"},
            {"size", sizes.count(served) ? sizes[served] : 77},
            {"hash", hashes.count(name) ? hashes[name] : std::string(32, 'e')},
            {"loadSource", loadSource},
            {"urls", {server.url("/" + served)}}};
  }
  // Registers the records; each bundle's asset "Assets/Game/OD/<name>.txt" maps to it.
  void Register(const std::vector<nlohmann::json>& records) {
    // Replaces the whole registry, so a test can call this again to begin a new round.
    GameAsyncRes::Init(nlohmann::json(records).dump());
    std::vector<std::pair<std::string, std::string>> paths;
    for (const auto& r : records)
      paths.emplace_back("Assets/Game/OD/" + r["bundleName"].get<std::string>() + ".txt", r["bundleName"]);
    GameAsyncRes::InitBundleConfig(paths);
  }
  // Relative to "Assets/Game/", whereas Register maps the full path: "OD/a.txt" here is
  // "Assets/Game/OD/a.txt" there.
  static std::string Asset(const std::string& name) { return "OD/" + name + ".txt"; }

  // The tests ignore the result; a condition that never came true is caught by the expectations
  // that follow.
  bool Until(const std::function<bool()>& done) { return PumpUntil(rt(), done, 10); }

  // The callback holds a reference to the vector, so the vector must outlive any report still to
  // come.
  static GameSingleAsyncRes::Callback Into(std::vector<Single>& e) {
    return [&e](int s, float p, int n) { e.emplace_back(s, p, n); };
  }
  static GameMultiAsyncRes::Listener Into(std::vector<Multi>& e) {
    return [&e](const std::string& b, int s, int i, int c, int cur, int done, int total) {
      e.emplace_back(b, s, i, c, cur, done, total);
    };
  }
  // True once the last report is no longer "downloading". An empty list counts as not ended, so it
  // can be polled right after a start.
  static bool Ended(const std::vector<Single>& e) { return !e.empty() && std::get<0>(e.back()) >= 2; }
  // Drops progress and size, for checks where the order of states matters and the number of bytes
  // does not.
  static std::vector<int> States(const std::vector<Single>& e) {
    std::vector<int> s;
    for (auto& x : e) s.push_back(std::get<0>(x));
    return s;
  }
  // Looks under "Extra", the manifest name that Record gives to its bundles.
  static bool Loaded(const std::string& name) {
    return GameResLoader::INSTANCE()->IsAssetBundleLoaded(name, "Extra");
  }
  // A bundle stays in this list until it has loaded, so the tests use it to see whether a load
  // reached the registry.
  static bool Registered(const std::string& name) {
    for (const auto& r : GameAsyncRes::GetAll())
      if (r.bundleName == name) return true;
    return false;
  }

  template <class T>
  T* Add(const char* name = "holder") {
    return engine::SceneObject::Create(name)->AddComponent<T>();
  }
};

// ---- single ----

TEST_F(DownloadComponents, SingleSucceedsThroughThePackageAndThroughTheCache) {
  // Both ways of loading have to give the same reports and leave the same registry behind.
  for (const char* source : {"Package", ""}) {
    SCOPED_TRACE(source);
    Register({Record("a", source), Record("b")});
    auto* c = Add<GameSingleAsyncRes>();
    std::vector<Single> heard;
    ASSERT_TRUE(c->Start(Asset("a"), Into(heard), 0));
    Until([&] { return Ended(heard); });
    // The final report carries full progress and the whole file size, which also proves that the
    // right bundle came.
    EXPECT_EQ(heard.back(), (Single{2, 1.f, sizes["a"]}));
    EXPECT_EQ(std::get<0>(heard.front()), 1);
    EXPECT_TRUE(Loaded("a"));
    EXPECT_FALSE(Registered("a"));  // no longer on demand
    EXPECT_TRUE(Registered("b"));
    EXPECT_TRUE(GameAsyncRes::IsAssetLoaded(Asset("a")));
    // The bundle and the download cache are both cleared, so the second pass cannot succeed on
    // what the first one left.
    GameResLoader::INSTANCE()->UnLoadAssetBundle("a", "Extra", true);
    engine::DownloadCache::Get().ClearCache();
  }
}

TEST_F(DownloadComponents, SingleRetriesThenFails) {
  Register({Record("a", "", "missing")});
  auto* c = Add<GameSingleAsyncRes>();
  std::vector<Single> heard, events;
  c->SetDownloadEvent(Into(events), false);
  ASSERT_TRUE(c->Start(Asset("a"), Into(heard), 0));
  Until([&] { return Ended(heard); });
  // Extra frames give an unwanted fifth request the chance to show up before the count is checked.
  Frames(3);
  EXPECT_EQ(server.RequestCount("/missing"), 4u);  // the first try and three retries
  // Each try is queued as a new task, so the id ends at 4 after four tries.
  EXPECT_EQ(c->downloadTaskId(), 4);
  // The start's own callback hears a 1 for each of the four tries and then the failure. The event
  // listener below also hears a 4 between tries, but not after the last one, where the 3 takes its
  // place.
  EXPECT_EQ(States(heard), (std::vector<int>{1, 1, 1, 1, 3}));
  EXPECT_EQ(heard.back(), (Single{3, 0.f, 0}));
  EXPECT_EQ(States(events), (std::vector<int>{1, 4, 1, 4, 1, 4, 1, 3}));
  // A failed download leaves the bundle on demand, so it can be started again.
  EXPECT_TRUE(Registered("a"));
}

TEST_F(DownloadComponents, SingleBadInput) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string asset;
  };
  const std::vector<Row> rows{
      {"not on demand", [&] { Register({Record("a")}); }, "UI/other.txt"},
      {"an empty registry", [&] { GameAsyncRes::Init("[]"); }, Asset("a")},
      {"a destroyed downloader",
       [&] {
         Register({Record("a")});
         // The downloader is created and its object destroyed at once, so Start has to cope with
         // one that is no longer alive.
         engine::DestroyImmediate(
             GameResDownloader::GetOrCreateDownloader(GameSingleAsyncRes::SINGLE_ASYNC_DOWNLOADER)
                 ->sceneObject());
       },
       Asset("a")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.arrange();
    auto* c = Add<GameSingleAsyncRes>();
    std::vector<Single> heard, events;
    c->SetDownloadEvent(Into(events), false);
    // The refusal is immediate: Start returns false and both listeners have heard one failure
    // before any frame runs.
    EXPECT_FALSE(c->Start(r.asset, Into(heard), 0));
    EXPECT_EQ(heard, (std::vector<Single>{{3, 0.f, 0}}));
    EXPECT_EQ(events, (std::vector<Single>{{3, 0.f, 0}}));
    c->Stop();  // the start has ended: nothing to stop
    EXPECT_EQ(events.size(), 1u);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadComponents, SingleBundleThatDoesNotLoadFails) {
  Register({Record("a", "", "junk")});
  auto* c = Add<GameSingleAsyncRes>();
  std::vector<Single> heard;
  c->Start(Asset("a"), Into(heard), 0);
  Until([&] { return Ended(heard); });
  // The HTTP download itself works, so this failure comes from opening the file as a bundle.
  EXPECT_EQ(heard.back(), (Single{3, 0.f, 0}));
  EXPECT_EQ(server.RequestCount("/junk"), 2u);  // downloaded once, no retry after a failed load
  EXPECT_TRUE(Registered("a"));
}

TEST_F(DownloadComponents, SingleDetailFlag) {
  for (bool detail : {false, true}) {
    SCOPED_TRACE(detail);
    Register({Record("slow")});
    // The log is emptied for each pass, or the lines of the first would satisfy the checks of the
    // second.
    log.Clear();
    auto* c = Add<GameSingleAsyncRes>();
    std::vector<Single> heard, events;
    c->SetDownloadEvent(Into(events), detail);
    c->Start(Asset("slow"), Into(heard), 0);
    Until([&] { return Ended(heard); });
    ASSERT_GT(heard.size(), 3u);  // several progress steps
    EXPECT_EQ(heard.back(), (Single{2, 1.f, sizes["slow"]}));
    // With the flag on, the event listener hears the same reports as the callback. With it off,
    // the progress steps between the first and last report are left out.
    if (detail) {
      EXPECT_EQ(events, heard);
    } else {
      EXPECT_EQ(events, (std::vector<Single>{heard.front(), heard.back()}));
    }
    // The spelling is the one the component logs, so the text has to match it letter for letter.
    // The last two fields are progress and size.
    EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                             "[VQDebug] SingleAsnycRes Download State [slow] [DOWNLOADING] [0] [0]"));
    EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                             "[VQDebug] SingleAsnycRes Download State [slow] [SUCCESS] [1] [" +
                                 std::to_string(sizes["slow"]) + "]"));
    GameResLoader::INSTANCE()->UnLoadAssetBundle("slow", "Extra", true);
    engine::DownloadCache::Get().ClearCache();
  }
}

TEST_F(DownloadComponents, SingleStartDuringADownload) {
  Register({Record("slow"), Record("b")});
  auto* c = Add<GameSingleAsyncRes>();
  std::vector<Single> first, second, events;
  c->SetDownloadEvent(Into(events), false);
  c->Start(Asset("slow"), Into(first), 0);
  // Read before the second start, which gives the component a new task id.
  const int oldTask = c->downloadTaskId();
  // A second report means that data is arriving, so the next start comes in the middle of the
  // download.
  Until([&] { return first.size() >= 2; });
  const size_t heard = first.size();
  c->Start(Asset("b"), Into(second), 0);
  GameResDownloader* d = GameResDownloader::GetOrCreateDownloader("SingleAsync");
  ASSERT_NE(d->GetTask(oldTask), nullptr);
  EXPECT_EQ(d->GetTask(oldTask)->state, GameResDownloadState::WAITING);  // pre-empted, behind the new one
  EXPECT_EQ(d->GetTask(c->downloadTaskId())->state, GameResDownloadState::DOWNLOADING);
  Until([&] { return Ended(second); });
  EXPECT_EQ(second.back(), (Single{2, 1.f, sizes["b"]}));
  // The old task runs on silently and fills the cache; nothing loads it.
  Until([&] { return d->taskCount() == 0; });
  EXPECT_EQ(first.size(), heard);
  EXPECT_FALSE(Loaded("slow"));
  EXPECT_TRUE(Registered("slow"));
  // The bundle is in the cache yet neither loaded nor off the registry, so a later start still has
  // to load it.
  EXPECT_TRUE(engine::DownloadCache::Get().IsVersionCached(server.url("/slow"),
                                                           engine::Hash128::Parse(hashes["slow"])));
  // The 4 closes the replaced start for the event listener; the 1 and 2 after it belong to "b".
  // The callback of the first start gets no closing report.
  EXPECT_EQ(States(events), (std::vector<int>{1, 4, 1, 2}));
}

TEST_F(DownloadComponents, ALateLoadResultReachesNoNewerStart) {
  // The download of "a" has ended and its bundle is loading when a newer start or a stop comes.
  struct Row {
    const char* what;
    bool restart;
  };
  for (const Row& r : {Row{"a newer start", true}, Row{"a stop", false}}) {
    SCOPED_TRACE(r.what);
    Register({Record("a", "Package"), Record("b", "Package")});
    auto* c = Add<GameSingleAsyncRes>();
    std::vector<Single> first, second, events;
    c->SetDownloadEvent(Into(events), false);
    c->Start(Asset("a"), Into(first), 0);
    GameResDownloader* d = GameResDownloader::GetOrCreateDownloader("SingleAsync");
    const int task = c->downloadTaskId();
    // The downloader drops a task once its download is over, which comes before the component has
    // its load result. That gap is where the newer start or the stop must fall.
    Until([&] { return d->GetTask(task) == nullptr; });
    ASSERT_FALSE(Ended(first));  // downloaded, still loading
    if (r.restart)
      c->Start(Asset("b"), Into(second), 0);
    else
      c->Stop();
    // The old bundle is awaited in both rows, because the point is what its late result does once
    // it arrives.
    Until([&] { return Loaded("a") && (!r.restart || Ended(second)); });
    Frames(3);
    EXPECT_FALSE(Ended(first));
    EXPECT_FALSE(Registered("a"));  // the registry still learns of the load
    EXPECT_FALSE(log.Contains(engine::LogType::Warning, "SingleAsnycRes Download State [a] [SUCCESS]"));
    if (r.restart) {
      EXPECT_EQ(second.back(), (Single{2, 1.f, sizes["b"]}));
      EXPECT_EQ(States(second), (std::vector<int>{1, 2}));
      // The late success of "a" adds no 2 of its own: the 4 came from the replacement, and the
      // closing 2 is that of "b".
      EXPECT_EQ(States(events), (std::vector<int>{1, 4, 1, 2}));
    } else {
      EXPECT_TRUE(second.empty());
      EXPECT_EQ(States(events), (std::vector<int>{1, 4}));
    }
    // Clears the loaded bundles and the cache, so the second row meets the same gap between
    // download and load.
    GameResLoader::INSTANCE()->UnLoadAllAssetBundles();
    engine::DownloadCache::Get().ClearCache();
  }
}

TEST_F(DownloadComponents, ADestroyedComponentIsNeverTouched) {
  // A single component destroyed while its bundle loads: the loader's result reaches nothing.
  Register({Record("a", "Package"), Record("slow")});
  auto* single = Add<GameSingleAsyncRes>("single");
  std::vector<Single> heard;
  single->Start(Asset("a"), Into(heard), 0);
  GameResDownloader* s = GameResDownloader::GetOrCreateDownloader("SingleAsync");
  // Taken while the component still exists, since the id is needed after the object is gone.
  const int task = single->downloadTaskId();
  Until([&] { return s->GetTask(task) == nullptr; });
  // The count before the destruction is the reference: any later growth would mean that a result
  // reached the dead component.
  const size_t singleSoFar = heard.size();
  engine::DestroyImmediate(single->sceneObject());
  Until([&] { return Loaded("a"); });
  Frames(3);
  EXPECT_EQ(heard.size(), singleSoFar);
  EXPECT_FALSE(Registered("a"));  // the bundle loaded, so it is on demand no longer
  EXPECT_FALSE(log.Contains(engine::LogType::Warning, "SingleAsnycRes Download State [a] [SUCCESS]"));

  // A multi component destroyed mid-download: its download runs on, and hears nothing.
  auto* multi = Add<GameMultiAsyncRes>("multi");
  std::vector<Multi> multiHeard;
  // Detail is on, so progress reports arrive and show below that the download is under way.
  multi->Start(Into(multiHeard), true);
  GameResDownloader* m = GameResDownloader::GetOrCreateDownloader("MultiAsync");
  Until([&] { return multiHeard.size() >= 2; });
  const size_t multiSoFar = multiHeard.size();
  engine::DestroyImmediate(multi->sceneObject());
  // The downloader lives on an object of its own, so its task survives the component that queued
  // it.
  ASSERT_EQ(m->taskCount(), 1u);
  Until([&] { return m->taskCount() == 0; });
  Frames(5);
  EXPECT_EQ(multiHeard.size(), multiSoFar);
  EXPECT_FALSE(Loaded("slow"));
  EXPECT_TRUE(Registered("slow"));
  EXPECT_TRUE(engine::DownloadCache::Get().IsVersionCached(server.url("/slow"),
                                                           engine::Hash128::Parse(hashes["slow"])));
}

TEST_F(DownloadComponents, SingleStartOnAnInactiveObjectRunsItsCreationHook) {
  Register({Record("a")});
  engine::SceneObject* o = engine::SceneObject::Create("off");
  o->SetActive(false);
  auto* c = o->AddComponent<GameSingleAsyncRes>();
  // Adding the component to an inactive object does not run its creation hook, so Start has to
  // make up for it.
  EXPECT_FALSE(c->isWarm());
  std::vector<Single> heard;
  EXPECT_TRUE(c->Start(Asset("a"), Into(heard), 0));
  EXPECT_TRUE(c->isWarm());
  // Running the hook must not leave the object switched on as a side effect.
  EXPECT_FALSE(o->activeSelf());
  Until([&] { return Ended(heard); });
  EXPECT_EQ(std::get<0>(heard.back()), 2);

  // An object switched on under an inactive parent keeps its own switch on.
  engine::SceneObject* parent = engine::SceneObject::Create("parent");
  parent->SetActive(false);
  engine::SceneObject* child = engine::SceneObject::Create("child");
  child->transform()->SetParent(parent->transform());
  auto* inner = child->AddComponent<GameSingleAsyncRes>();
  // "b" is not registered, so this start fails at once, and it has to do so without a callback.
  // The check is that the child's own switch is unchanged even though its parent keeps it
  // inactive.
  inner->Start(Asset("b"), nullptr, 0);
  EXPECT_TRUE(child->activeSelf());
}

// ---- multi ----

TEST_F(DownloadComponents, MultiEmptyRegistry) {
  // An empty registry is a success with nothing to do, so Start returns true. A pause set
  // beforehand holds back the final report, yet the run still ends and clears the pause.
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused);
    auto* c = Add<GameMultiAsyncRes>();
    std::vector<Multi> heard;
    if (paused) c->Pause();
    EXPECT_TRUE(c->Start(Into(heard), false));
    if (paused)
      EXPECT_TRUE(heard.empty());
    else
      EXPECT_EQ(heard, (std::vector<Multi>{{"", 2, 0, 0, 0, 0, 0}}));
    EXPECT_FALSE(c->isPaused());  // cleared
  }
}

TEST_F(DownloadComponents, MultiWithoutALiveDownloader) {
  Register({Record("a")});
  engine::DestroyImmediate(GameResDownloader::GetOrCreateDownloader("MultiAsync")->sceneObject());
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard;
  EXPECT_FALSE(c->Start(Into(heard), false));
  // A run that cannot begin is reported once, with no bundle and zero counts, because no item was
  // ever taken up.
  EXPECT_EQ(heard, (std::vector<Multi>{{"", 3, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadComponents, MultiThreeItemsWithoutDetail) {
  Register({Record("a"), Record("b", "Package"), Record("c")});
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard;
  ASSERT_TRUE(c->Start(Into(heard), false));
  Until([&] { return !heard.empty() && std::get<1>(heard.back()) == 2; });
  const int a = sizes["a"], b = sizes["b"], cc = sizes["c"], all = a + b + cc;
  // Each item is reported once as it begins, with the sizes of the items before it as the done
  // value: 0, a, then a + b. The final report names no bundle, and its index equals the count.
  EXPECT_EQ(heard, (std::vector<Multi>{{"a", 1, 0, 3, 0, 0, all},
                                       {"b", 1, 1, 3, 0, a, all},
                                       {"c", 1, 2, 3, 0, a + b, all},
                                       {"", 2, 3, 3, 0, all, all}}));
  for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(Loaded(n)) << n;
  // With its last bundle loaded, the registry is empty and on-demand loading counts as switched
  // off.
  EXPECT_FALSE(GameAsyncRes::IsAsyncEnable());
  EXPECT_EQ(c->totalCount(), 0);  // cleared after the final report
}

TEST_F(DownloadComponents, MultiPauseDuringAnItemThenResume) {
  Register({Record("a"), Record("slow"), Record("c")});
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard;
  c->Start(
      [&](const std::string& b, int s, int i, int n, int cur, int done, int total) {
        heard.emplace_back(b, s, i, n, cur, done, total);
        // Pausing from inside the report of item 1 puts the pause at the very start of the slow
        // download.
        if (i == 1) c->Pause();
      },
      false);
  GameResDownloader* d = GameResDownloader::GetOrCreateDownloader("MultiAsync");
  // The index moves on to 2 although the run is paused, because a pause holds back new items and
  // reports but not the running one.
  Until([&] { return c->curDownloadIndex() == 2; });
  Frames(5);
  // Item 1 finished while paused: loaded and counted, nothing reported, item 2 not started.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(Loaded("slow"));
  EXPECT_FALSE(Registered("slow"));
  EXPECT_EQ(c->downloadedSize(), sizes["a"] + sizes["slow"]);
  EXPECT_EQ(d->taskCount(), 0u);
  // Lifting the pause reports and queues item 2 within this call, as the checks below run no frame
  // before they look.
  c->set_isPaused(false);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[2], (Multi{"c", 1, 2, 3, 0, sizes["a"] + sizes["slow"], c->totalSize()}));
  EXPECT_EQ(d->taskCount(), 1u);
  Until([&] { return std::get<1>(heard.back()) == 2; });
  EXPECT_TRUE(Loaded("c"));
}

TEST_F(DownloadComponents, MultiResumeLeavesARunningTaskAlone) {
  Register({Record("slow"), Record("a")});
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard;
  c->Start(Into(heard), false);
  GameResDownloader* d = GameResDownloader::GetOrCreateDownloader("MultiAsync");
  c->Pause();
  Step();
  c->Resume();
  EXPECT_EQ(d->taskCount(), 1u);  // the running task goes on; nothing queued again
  Until([&] { return std::get<1>(heard.back()) == 2; });
  // One request shows that the resume did not start the download afresh.
  EXPECT_EQ(server.RequestCount("/slow"), 1u);
  // Resuming cleared the last reported index, so item 0 was reported once more.
  EXPECT_EQ(heard.size(), 4u);
}

TEST_F(DownloadComponents, MultiFailureStaysOnItsItem) {
  Register({Record("a", "", "missing"), Record("b")});
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard;
  c->Start(Into(heard), false);
  Until([&] { return std::get<1>(heard.back()) == 3; });
  // Time for a wrongly started second item to show up before the requests are counted.
  Frames(5);
  EXPECT_EQ(server.RequestCount("/missing"), 4u);
  const int total = 77 + sizes["b"];
  // The failure report gives 77, the size from the record, as the current size and leaves the done
  // value at 0, so the failed item is not counted.
  EXPECT_EQ(heard, (std::vector<Multi>{{"a", 1, 0, 2, 0, 0, total}, {"a", 3, 0, 2, 77, 0, total}}));
  // The index stays on the failed item and the run ends there, which is why "b" is never
  // requested.
  EXPECT_EQ(c->curDownloadIndex(), 0);
  EXPECT_EQ(server.RequestCount("/b"), 0u);
  EXPECT_EQ(GameResDownloader::GetOrCreateDownloader("MultiAsync")->taskCount(), 0u);
}

TEST_F(DownloadComponents, MultiLoadFailureCountsAsDoneAndEveryItemComesThroughTheCache) {
  // "remote" is on the server only: "Package" is ignored, so it loads through the cache.
  Register({Record("junked", "", "junk"), Record("remote", "Package")});
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard;
  c->Start(Into(heard), false);
  Until([&] { return std::get<1>(heard.back()) == 2; });
  const int total = 77 + sizes["remote"];
  // Unlike a failed download, a bundle that arrives but does not load is counted: its 77 moves
  // into the done value and the run goes on to "remote". The final state is success, so only the
  // registry shows that "junked" is still to be loaded.
  EXPECT_EQ(heard, (std::vector<Multi>{{"junked", 1, 0, 2, 0, 0, total},
                                       {"remote", 1, 1, 2, 0, 77, total},
                                       {"", 2, 2, 2, 0, total, total}}));
  EXPECT_FALSE(Loaded("junked"));
  EXPECT_TRUE(Registered("junked"));
  EXPECT_TRUE(Loaded("remote"));
}

TEST_F(DownloadComponents, MultiDetailAndANewRunFromTheFinalReport) {
  Register({Record("slow")});
  auto* c = Add<GameMultiAsyncRes>();
  std::vector<Multi> heard, again;
  bool restarted = false;
  c->Start(
      [&](const std::string& b, int s, int i, int n, int cur, int done, int total) {
        heard.emplace_back(b, s, i, n, cur, done, total);
        // The new run starts while the component is still delivering its final report, the moment
        // at which it is about to clear its own counters. The flag limits this to one restart.
        if (s == 2 && !restarted) {
          restarted = true;
          Register({Record("a")});
          // The new run gets its own list, so its reports cannot mix with those of the first.
          c->Start(Into(again), false);
        }
      },
      true);
  Until([&] { return !again.empty() && std::get<1>(again.back()) == 2; });
  ASSERT_GT(heard.size(), 3u);  // every progress step, all reported as DOWNLOADING of item 0
  // Leaves out the last entry, which is the final report with state 2.
  for (size_t i = 0; i + 1 < heard.size(); ++i) {
    EXPECT_EQ(std::get<1>(heard[i]), 1);
    EXPECT_EQ(std::get<2>(heard[i]), 0);
  }
  // The run started inside the final report was not cleared by it.
  EXPECT_EQ(again,
            (std::vector<Multi>{{"a", 1, 0, 1, 0, 0, sizes["a"]}, {"", 2, 1, 1, 0, sizes["a"], sizes["a"]}}));
}

}  // namespace
