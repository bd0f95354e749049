// The on-demand registry and the named download queues against a local HTTP server, on the
// manual clock; the cache clear with and without restart.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <tuple>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/content/download_cache.h"
#include "engine/platform/folders.h"
#include "engine/platform/web.h"
#include "engine/scene/scene_manager.h"
#include "res/game_async_res.h"
#include "res/game_boot.h"
#include "res/game_res_loader.h"
#include "support/http_server.h"
#include "support/lua_fixture.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

using Event = std::tuple<int, float, int, int>;

// Listener events are (state, progress, bytes, tasks left). State 1 is downloading, 2 success, 3
// failure and 6 cancelled. The bytes are progress times the size given to Start, not a count of
// the body received, and the tasks left include the one reporting.
class AsyncRes : public LuaTest {
 protected:
  HttpServer server;
  std::map<std::string, std::string> packed;  // bundle -> hash
  // Kept as text so that the server can send it as a body; its length is also the size that the
  // script test registers.
  std::string ondemandBytes;

  void SetUp() override {
    const fs::path src = tempDir() / "src";
    // Three small bundles: "ondemand" is also served over HTTP, while "gamemain" and "ui" are
    // loaded from the package folder and lend their hashes to downloads.
    WriteText(src / "content.json", R"({
      "bundles": [
        {"name": "ondemand", "assets": [{"path": "Assets/Game/OnDemand/a.txt", "type": "text", "text": "late"}]},
        {"name": "gamemain", "assets": [{"path": "Assets/LuaPlugins/gamemain/m.txt", "type": "text", "text": "m"}]},
        {"name": "ui", "assets": [{"path": "Assets/Game/UI/u.txt", "type": "text", "text": "u"}]}
      ],
      "manifests": []
    })");
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    // The packer must have finished before this file is read. The hashes serve as versions in
    // Start: the 1000 letters of /ok succeed under the hash of "ui", so a download's body need not
    // be that bundle.
    for (auto& r : nlohmann::json::parse(ReadBytes(pkg / "packed.json"))) packed[r["bundleName"]] = r["hash"];
    auto bytes = ReadBytes(pkg / "ondemand");
    ondemandBytes.assign(bytes.begin(), bytes.end());
    server.Route("GET", "/ondemand", HttpServer::Response::Text(ondemandBytes));
    server.Route("GET", "/ok", HttpServer::Response::Text(std::string(1000, 'k')));
    HttpServer::Response stall0;  // headers never come
    // Far longer than the wall-clock limits in Until, so within a test this address never answers.
    stall0.delayMs = 60000;
    server.Route("GET", "/stall0", stall0);
    HttpServer::Response stall = HttpServer::Response::Text(std::string(1000, 's'));
    stall.chunkSize = 100;  // the first tenth, then nothing
    stall.chunkDelayMs = 60000;
    server.Route("GET", "/stall", stall);
    // Two chunks of 500 with a pause between them, long enough for frames to see the download at
    // exactly one half.
    HttpServer::Response half = HttpServer::Response::Text(std::string(1000, 'h'));
    half.chunkSize = 500;
    half.chunkDelayMs = 300;
    server.Route("GET", "/half", half);
    // Ten chunks with short pauses, so a test can act in the middle of the transfer and still see
    // it finish soon.
    HttpServer::Response slow = HttpServer::Response::Text(std::string(1000, 'w'));
    slow.chunkSize = 100;
    slow.chunkDelayMs = 40;
    server.Route("GET", "/slow", slow);
    // The registry is static and outlives a test; an empty array clears it, both here and in
    // TearDown.
    GameAsyncRes::Init("[]");
  }
  void TearDown() override {
    // The empty name destroys every downloader. They go before the shared requests they use, and
    // both go before the base fixture takes the engine down.
    GameResDownloader::Destroy("");
    GameWebRequest::Destroy();
    GameAsyncRes::Init("[]");
    LuaTest::TearDown();
  }

  // Frames of stepMs game time until done, waiting on the sockets between frames.
  bool Until(const std::function<bool()>& done, double stepMs = 16, double maxSeconds = 10) {
    // The deadline is real time while the frames advance game time, so a large stepMs can run
    // through a long timeOut without slowing the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) {
        // This failure does not end the test. The caller carries on, so code after a wait must
        // cope with a condition that was not reached.
        ADD_FAILURE() << "not reached in time";
        return false;
      }
      Step(stepMs);
      // Without this pause, game time would race ahead of the sockets: a timeOut of 10 seconds is
      // only 625 frames of 16 ms, which could pass before the local server answers.
      engine::WebService::Get().Wait(5);
    }
    return true;
  }

  // The listener holds a reference to the vector, so the vector must outlive the task or the task
  // must be dropped first.
  GameResDownloader::Listener Into(std::vector<Event>& events) {
    return [&events](int s, float p, int n, int left) { events.emplace_back(s, p, n, left); };
  }
  // Any state other than 1 counts as final. An empty list has not ended, so a task still waiting
  // in the queue is not mistaken for a finished one.
  static bool Ended(const std::vector<Event>& e) { return !e.empty() && std::get<0>(e.back()) != 1; }

  std::string Url(const char* path) { return server.url(path); }
  // Creates the downloader on first use. The name must not belong to one whose scene object was
  // destroyed directly, since the lookup then gives null.
  GameResDownloader& dl(const std::string& name = "main") {
    return *GameResDownloader::GetOrCreateDownloader(name);
  }

  // Keeps the downloader's own lines in order and leaves out those of the shared request. Every
  // type other than a warning is marked L.
  std::vector<std::string> DownloadLines() {
    std::vector<std::string> lines;
    for (const auto& e : log.Events())
      if (e.message.find("Download") != std::string::npos &&
          e.message.find("GameWebRequest") == std::string::npos)
        lines.push_back((e.type == engine::LogType::Warning ? "W " : "L ") + e.message);
    return lines;
  }
};

TEST_F(AsyncRes, StalledFirstAddressThenTheSecondServes) {
  struct Case {
    const char* stallPath;
    std::vector<Event> extra;  // what the stalled address reports before it stalls
  };
  // The first address gives no progress at all. The second delivers 100 of 1000 bytes before going
  // quiet, hence one extra event at 0.1.
  for (const Case& c : {Case{"/stall0", {}}, Case{"/stall", {{1, 0.1f, 100, 2}}}}) {
    SCOPED_TRACE(c.stallPath);
    log.Clear();
    std::vector<Event> events, quiet;
    // Each case gets its own downloader, named after its path, so no queue state carries over from
    // the first case.
    auto& d = dl(c.stallPath);
    // The last two arguments are the timeOut in seconds and whether to start at once, ahead of the
    // running task.
    d.Start("b", std::vector<std::string>{Url(c.stallPath), Url("/half")}, packed["ui"], 1000, Into(events),
            10, false);
    d.Start("next", std::vector<std::string>{}, "", 0, Into(quiet), 10, false);
    const double started = rt().time();
    // The first tenth must arrive under small frames; with steps of a whole second the timeOut
    // could run out before the bytes are heard.
    if (!c.extra.empty()) Until([&] { return events.size() == 2; });
    // The awaited event is the start on the second address. Steps of one second bring the 10
    // second timeOut about in some ten frames.
    Until([&] { return events.size() == 2 + c.extra.size(); }, 1000, 20);
    const double stalled = rt().time() - started;
    EXPECT_GE(stalled, 10.0);
    // The margin above 10 covers the one-second frames, which overshoot the exact moment, and the
    // frames spent waiting for the first tenth.
    EXPECT_LT(stalled, 12.5);
    Until([&] { return Ended(events); });

    std::vector<Event> want{{1, 0.f, 0, 1}};  // heard inside Start, before "next" was queued
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    // Progress starts again from 0 on the new address, so the tenth received from the first one is
    // not carried over. The count is now 2 because "next" has joined the queue.
    want.insert(want.end(), {{1, 0.f, 0, 2}, {1, 0.5f, 500, 2}, {2, 1.f, 1000, 2}});
    EXPECT_EQ(events, want);
    const std::string a = Url(c.stallPath), b = Url("/half");
    // A time-out leaves the error text empty and is told apart only by the False. The task without
    // addresses adds no line, as it never downloads from anywhere.
    EXPECT_EQ(DownloadLines(), (std::vector<std::string>{
                                   "L [VQDebug] Download b From " + a + " Size[1000]",
                                   "W [VQDebug] Download Result b From " + a + " Error[] False",
                                   "W [VQDebug] Failed To Download b From " + a + " Error[]",
                                   "L [VQDebug] Download b From " + b + " Size[1000]",
                                   "W [VQDebug] Download Result b From " + b + " Error[] True",
                                   "L [VQDebug] Download Success b From " + b + " Size[1000]",
                               }));
    // The no-address task after it fails at once, and the queue is empty.
    EXPECT_EQ(quiet, (std::vector<Event>{{3, 1.f, 0, 1}}));
    EXPECT_EQ(d.taskCount(), 0u);
  }
}

TEST_F(AsyncRes, TasksRunOneAtATimeAndAnImmediateOnePreEmpts) {
  std::vector<std::pair<int, int>> order;  // (task, state) as heard
  auto& d = dl();
  auto rec = [&](int id) {
    return [&order, id](int s, float, int, int) {
      // Repeated progress calls are folded into one entry, which makes the expected order
      // independent of how many frames a transfer takes.
      if (order.empty() || order.back() != std::make_pair(id, s)) order.emplace_back(id, s);
    };
  };
  // Ids count up from 1 within a downloader, in order of Start.
  for (int id = 1; id <= 3; ++id)
    EXPECT_EQ(d.Start("t" + std::to_string(id), std::vector<std::string>{Url("/ok")}, packed["ui"], 10,
                      rec(id), 10, false),
              id);
  // Task 1 was started inside its own Start call, so the second is already waiting before any
  // frame has run.
  EXPECT_EQ(d.GetTask(2)->state, GameResDownloadState::WAITING);
  Until([&] { return d.taskCount() == 0; });
  // Each success comes before the next task's first event, so two tasks never overlap.
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));

  // Pre-emption: the slow task goes back to waiting behind the immediate one, silently.
  std::vector<Event> slow, fast;
  const int a =
      d.Start("a", std::vector<std::string>{Url("/slow")}, packed["ui"], 1000, Into(slow), 10, false);
  // One event comes from the start and the second from real progress, so the request is known to
  // be in mid-transfer when it is pushed aside.
  Until([&] { return slow.size() >= 2; });
  const auto heard = slow.size();
  // Requests are shared by address and version together, so both are needed to find this one.
  const std::string key = GameWebRequest::Key(Url("/slow"), engine::Hash128::Parse(packed["ui"]));
  ASSERT_NE(GameWebRequest::Find(key), nullptr);
  const int b = d.Start("b", std::vector<std::string>{Url("/ok")}, packed["ui"], 1000, Into(fast), 10, true);
  EXPECT_EQ(GameWebRequest::Find(key), nullptr);  // its shared request released
  ASSERT_EQ(d.GetTask(a)->state, GameResDownloadState::WAITING);
  EXPECT_EQ(slow.size(), heard);
  EXPECT_EQ(d.GetTask(b)->state, GameResDownloadState::DOWNLOADING);
  Until([&] { return Ended(fast); });
  // The pushed-aside task still counts as part of the queue, which gives 2.
  EXPECT_EQ(std::get<3>(fast.front()), 2);
  Until([&] { return Ended(slow); });
  EXPECT_EQ(slow[heard], (Event{1, 0.f, 0, 1}));  // restarted from its first address
  EXPECT_EQ(std::get<0>(slow.back()), 2);
  // Two requests show that the restarted task asks for the whole file again.
  EXPECT_EQ(server.RequestCount("/slow"), 2u);
}

TEST_F(AsyncRes, Cancelling) {
  auto& d = dl();
  std::vector<Event> e1, e2, e3;
  // All three tasks stall, and a timeOut of 0 means none can end by itself. Every change below is
  // therefore caused by a cancel.
  const int t1 =
      d.Start("one", std::vector<std::string>{Url("/stall0")}, packed["ui"], 7, Into(e1), 0, false);
  const int t2 =
      d.Start("two", std::vector<std::string>{Url("/stall0")}, packed["ui"], 8, Into(e2), 0, false);
  d.Start("three", std::vector<std::string>{Url("/stall0")}, packed["ui"], 9, Into(e3), 0, false);
  // The cancel is stored as a function so that it runs when its row is reached, on the queue that
  // the earlier rows left behind.
  struct Row {
    const char* what;
    std::function<bool()> cancel;
    bool result;
  };
  const std::vector<Row> rows{
      {"a waiting task, silently", [&] { return d.CancelTask(t2); }, true},
      {"an unknown id", [&] { return d.CancelTask(99); }, false},
      {"the running one", [&] { return d.CancelTask(t1); }, true},
      {"the running one by bundle name", [&] { return d.CancelTask(std::string("three")); }, true},
      {"an empty queue", [&] { return d.CancelTask(std::string("three")); }, false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.cancel(), r.result) << r.what;
  // A cancelled task reports full progress and its whole size of 7, though nothing arrived. The
  // count is 2, not 3, because the waiting task was removed first.
  EXPECT_EQ(e1, (std::vector<Event>{{1, 0.f, 0, 1}, {6, 1.f, 7, 2}}));
  EXPECT_TRUE(e2.empty());
  // Cancelling the first task started this one, with no frame in between.
  EXPECT_EQ(e3, (std::vector<Event>{{1, 0.f, 0, 1}, {6, 1.f, 9, 1}}));
  EXPECT_EQ(d.taskCount(), 0u);

  // From inside its own final call: the finished task's listener goes, the search goes on to the
  // next task of that name.
  std::vector<Event> later;
  int calls = 0;
  bool inner = false;
  d.Start(
      "same", std::vector<std::string>{Url("/ok")}, packed["ui"], 5,
      [&](int s, float, int, int) {
        // The start and progress calls are let through, so the cancel happens only inside the
        // success call.
        if (s != 2) return;
        ++calls;
        inner = d.CancelTask(std::string("same"));
      },
      10, false);
  d.Start("same", std::vector<std::string>{Url("/ok")}, packed["ui"], 5, Into(later), 10, false);
  Until([&] { return calls > 0; });
  // Extra frames give the second task time to start if the cancel had missed it.
  Frames(3);
  EXPECT_EQ(calls, 1);
  // The result is true because of the second task: the finished one is not what the cancel reports
  // as removed.
  EXPECT_TRUE(inner);
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(d.taskCount(), 0u);
}

TEST_F(AsyncRes, StartFromTheFinalCallRunsTheNewTaskOnce) {
  for (bool immediately : {false, true}) {
    SCOPED_TRACE(immediately);
    auto& d = dl(immediately ? "imm" : "queued");
    std::vector<Event> second;
    int first = 0, secondId = 0;
    // The listener starts the second task while the first is still being finished, when the queue
    // is most easily left holding a stale or doubled entry.
    first = d.Start(
        "first", std::vector<std::string>{Url("/ok")}, packed["ui"], 3,
        [&](int s, float, int, int) {
          if (s == 2)
            secondId = d.Start("second", std::vector<std::string>{Url("/ok")}, packed["ui"], 4, Into(second),
                               10, immediately);
        },
        10, false);
    Until([&] { return Ended(second); });
    // A second run of the new task would show up during these frames, either as another final
    // event or as another request.
    Frames(5);
    EXPECT_EQ(d.GetTask(first), nullptr);
    EXPECT_EQ(d.GetTask(secondId), nullptr);
    EXPECT_EQ(d.taskCount(), 0u);
    ASSERT_FALSE(second.empty());
    // Started inside the final call, the finished task still counts; queued, it has left.
    EXPECT_EQ(second.front(), (Event{1, 0.f, 0, immediately ? 2 : 1}));
    // The body has 1000 bytes but 4 is reported, the size given to Start.
    EXPECT_EQ(second.back(), (Event{2, 1.f, 4, 1}));
    int finals = 0;
    for (auto& e : second) finals += std::get<0>(e) != 1;
    EXPECT_EQ(finals, 1);
  }
  // Two tasks in each of the two passes make four requests, so none was downloaded twice.
  EXPECT_EQ(server.RequestCount("/ok"), 4u);
}

TEST_F(AsyncRes, NoTimeOutNoAddressesAndTheCompressionSwitch) {
  auto& cache = engine::DownloadCache::Get();
  auto& d = dl();
  // timeOut 0: a stalled address is waited for without end.
  std::vector<Event> waiting;
  d.Start("stalled", std::vector<std::string>{Url("/stall0")}, packed["ui"], 1, Into(waiting), 0, false);
  // Fifty frames of 10 seconds are 500 seconds of game time, fifty times the timeOut used
  // elsewhere.
  Frames(50, 10000);
  EXPECT_EQ(waiting, (std::vector<Event>{{1, 0.f, 0, 1}}));
  EXPECT_EQ(d.GetTask(1)->state, GameResDownloadState::DOWNLOADING);
  d.CancelAll();
  // Still only the start event: CancelAll drops the running task without the state 6 call that
  // CancelTask makes.
  EXPECT_EQ(waiting.size(), 1u);
  EXPECT_EQ(d.taskCount(), 0u);

  // A record without addresses fails at once; the queue goes on.
  std::vector<Event> none, after;
  // With no addresses the task fails inside Start itself, so its event is there before any frame
  // has run.
  d.Start("none", std::nullopt, "", 42, Into(none), 10, false);
  EXPECT_EQ(none, (std::vector<Event>{{3, 1.f, 42, 1}}));
  d.Start("v", std::vector<std::string>{Url("/ok")}, packed["ui"], 1, Into(after), 10, false);
  d.Start("none", std::nullopt, "", 43, Into(none), 10, false);
  // This time the failing task sits behind "v", so its failure is heard only after that download
  // has ended.
  Until([&] { return none.size() == 2; });
  EXPECT_EQ(none.back(), (Event{3, 1.f, 43, 1}));
  EXPECT_EQ(std::get<0>(after.back()), 2);

  // "video" in the name: stored uncompressed during its routine, switched on again after.
  std::vector<bool> seen;
  std::vector<Event> video;
  d.Start(
      "video_x", std::vector<std::string>{Url("/ondemand")}, packed["ondemand"], 1,
      [&](int s, float, int, int) {
        // Samples the switch at each call. The first sample is taken inside Start, which shows
        // that compression is already off before any data arrives.
        seen.push_back(cache.compressionEnabled());
        video.emplace_back(s, 0, 0, 0);
      },
      10, false);
  Until([&] { return Ended(video); });
  EXPECT_EQ(seen.front(), false);
  EXPECT_TRUE(cache.compressionEnabled());
  EXPECT_TRUE(cache.IsVersionCached(Url("/ondemand"), engine::Hash128::Parse(packed["ondemand"])));
  // Being cached and being compressed are asked separately: the entry exists for this address and
  // version, but in plain form.
  EXPECT_FALSE(cache.IsVersionCompressed(Url("/ondemand"), engine::Hash128::Parse(packed["ondemand"])));

  // A routine stopped by a cancel or by CancelAll leaves the switch as it was.
  for (int byCancelAll = 0; byCancelAll < 2; ++byCancelAll) {
    const int id =
        d.Start("video_y", std::vector<std::string>{Url("/stall0")}, packed["ui"], 1, nullptr, 10, false);
    // Only the first pass shows Start turning the switch off; the second begins with it off
    // already, left so by the first.
    EXPECT_FALSE(cache.compressionEnabled());
    if (byCancelAll)
      d.CancelAll();
    else
      EXPECT_TRUE(d.CancelTask(id));
    // The stopped routine gets a few frames in which it would switch compression back on if it
    // were still running.
    Frames(3);
    EXPECT_FALSE(cache.compressionEnabled());
  }
}

TEST_F(AsyncRes, Registry) {
  GameResLoader::INSTANCE();
  const std::string od = packed["ondemand"];
  // The member "other" matches no field of a record, and the records must still be accepted with
  // it.
  auto rec = [](const std::string& name, const std::string& hash) {
    return nlohmann::json{{"bundleName", name}, {"manifestName", "Extra"}, {"size", 3},
                          {"hash", hash},       {"loadSource", "Package"}, {"urls", {"http://x/" + name}},
                          {"other", true}};
  };
  const std::vector<std::pair<std::string, std::string>> paths{{"Assets/Game/OnDemand/a.txt", "ondemand"},
                                                               {"Assets/Game/Gone/g.txt", "gone"}};
  // InitBundleConfig before Init: nothing mapped.
  GameAsyncRes::InitBundleConfig(paths);
  // Both records carry the same hash; only a repeated bundle name counts as a duplicate.
  GameAsyncRes::Init(nlohmann::json::array({rec("ondemand", od), rec("other", od)}).dump());
  EXPECT_EQ(GameAsyncRes::GetAsyncBundleName("OnDemand/a.txt"), std::nullopt);
  // The same paths take effect now because the registry holds records. The order is therefore Init
  // first, then InitBundleConfig.
  GameAsyncRes::InitBundleConfig(paths);

  struct Row {
    const char* path;
    std::optional<std::string> bundle;
    bool hasRecord;
    bool loaded;
  };
  // Asks the three lookups about each path, so a path's mapping, its record and its loaded state
  // are checked together.
  auto check = [&](const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.path);
      EXPECT_EQ(GameAsyncRes::GetAsyncBundleName(r.path), r.bundle);
      EXPECT_EQ(GameAsyncRes::Get(r.path) != nullptr, r.hasRecord);
      EXPECT_EQ(GameAsyncRes::IsAssetLoaded(r.path), r.loaded);
    }
  };
  // Paths work with or without the Assets/Game/ prefix. An asset with no registered bundle counts
  // as loaded, since there is nothing to download for it.
  check({{"OnDemand/a.txt", "ondemand", true, false},
         {"Assets/Game/OnDemand/a.txt", "ondemand", true, false},
         {"Gone/g.txt", "gone", false, true},  // mapped to a bundle that is not registered
         {"UI/u.txt", std::nullopt, false, true}});
  // Points at a record of the registry, so it is read only here, before the calls below remove
  // that record.
  const GameAsyncResInfo* info = GameAsyncRes::Get("OnDemand/a.txt");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->manifestName, "Extra");
  EXPECT_EQ(info->size, 3);
  EXPECT_EQ(info->loadSource, "Package");
  EXPECT_EQ(info->urls, (std::vector<std::string>{"http://x/ondemand"}));
  EXPECT_TRUE(GameAsyncRes::IsAsyncEnable());

  std::optional<bool> ok;
  GameResLoader::INSTANCE()->LoadAssetBundle("ondemand", "Extra", od, {}, true, [&](bool r) { ok = r; });
  Until([&] { return ok.has_value(); });
  ASSERT_TRUE(*ok);
  // Loading the bundle makes the asset loaded but leaves its record in place; only the success
  // call further down removes it.
  check({{"OnDemand/a.txt", "ondemand", true, true}});
  // Unloaded first, so that the loaded state checked next must come from the missing record and
  // not from a bundle still in memory.
  GameResLoader::INSTANCE()->UnLoadAssetBundle("ondemand", "Extra", true);
  GameAsyncRes::OnAsyncResDownloadSuccess("ondemand");
  // The path keeps its mapping although its record is gone, because "other" still keeps the
  // registry from being empty.
  check({{"OnDemand/a.txt", "ondemand", false, true}});
  ASSERT_EQ(GameAsyncRes::GetAll().size(), 1u);
  EXPECT_EQ(GameAsyncRes::GetAll()[0].bundleName, "other");
  GameAsyncRes::OnAsyncResDownloadSuccess("other");
  // On-demand loading counts as enabled only while at least one record remains.
  EXPECT_FALSE(GameAsyncRes::IsAsyncEnable());
  EXPECT_EQ(GameAsyncRes::GetAsyncBundleName("OnDemand/a.txt"),
            std::nullopt);  // an empty registry maps nothing

  // Init replaces; a repeated name throws, keeping the records before it.
  GameAsyncRes::Init(nlohmann::json::array({rec("a", od), rec("b", od)}).dump());
  // The third record repeats "c". By then "a" and "b" have been replaced and "c" and "d" stored,
  // while "e" is never reached.
  EXPECT_THROW(GameAsyncRes::Init(
                   nlohmann::json::array({rec("c", od), rec("d", od), rec("c", od), rec("e", od)}).dump()),
               GameAsyncResDuplicateBundle);
  std::vector<std::string> names;
  for (const auto& r : GameAsyncRes::GetAll()) names.push_back(r.bundleName);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "d"}));

  // Texts that are no array of records leave the registry empty, with one error each.
  for (const char* bad : {"", "{}", "[1]", "[{\"size\": \"big\"}]", "[{\"size\": 4294967296}]",
                          "[{\"urls\": [1]}]", "[{\"bundleName\": 3}]", "[{]"}) {
    SCOPED_TRACE(bad);
    // A valid record goes in first, so an empty registry afterwards proves that the bad text
    // cleared it.
    GameAsyncRes::Init(nlohmann::json::array({rec("a", od)}).dump());
    // Cleared after the valid Init, so the single error counted below belongs to the bad text
    // alone.
    log.Clear();
    GameAsyncRes::Init(bad);
    EXPECT_FALSE(GameAsyncRes::IsAsyncEnable());
    EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  }
  // Absent and null members are none or 0.
  GameAsyncRes::Init(R"([{"bundleName": "n", "size": null}])");
  ASSERT_EQ(GameAsyncRes::GetAll().size(), 1u);
  EXPECT_EQ(GameAsyncRes::GetAll()[0].size, 0);
  // Missing urls are kept apart from an empty list; Start takes the same optional form.
  EXPECT_EQ(GameAsyncRes::GetAll()[0].urls, std::nullopt);
}

TEST_F(AsyncRes, RefusedAddressesFailWithTheirErrorText) {
  std::vector<Event> events;
  // An address without a scheme is taken as a bundle name in the package folder, and this one is
  // refused for leaving it. The second address gives no file either, so the task runs out of
  // addresses and fails.
  dl().Start("../../evil", std::vector<std::string>{"../../outside", "http://127.0.0.1:1/"}, packed["ui"], 1,
             Into(events), 10, false);
  Until([&] { return Ended(events); });
  EXPECT_EQ(std::get<0>(events.back()), 3);
  EXPECT_TRUE(
      log.Contains(engine::LogType::Warning,
                   "Failed To Download ../../evil From ../../outside Error[The bundle name ../../outside "
                   "leaves the package content folder]"));
  // The bundle name climbs out of its folder too, and no file of that name may appear above the
  // persistent data folder.
  EXPECT_FALSE(fs::exists(engine::Folders::Get().persistentData.parent_path() / "evil"));
}

TEST_F(AsyncRes, DownloadersByName) {
  std::vector<Event> a, b;
  GameResDownloader* one = GameResDownloader::GetOrCreateDownloader("one");
  EXPECT_EQ(GameResDownloader::GetOrCreateDownloader("one"), one);
  EXPECT_EQ(one->sceneObject()->name(), "GameResDownloader_one");
  one->Start("x", std::vector<std::string>{Url("/stall0")}, packed["ui"], 1, Into(a), 0, false);
  GameResDownloader::Destroy("one");
  EXPECT_NE(GameResDownloader::GetOrCreateDownloader("one"), one);  // unregistered at once: a new one
  // Lets the frame pass in which the old downloader is actually removed, to show that its listener
  // hears nothing even then.
  Step();
  EXPECT_EQ(a.size(), 1u);  // no callback for the dropped task

  dl("p").Start("y", std::vector<std::string>{Url("/stall0")}, packed["ui"], 1, Into(b), 0, false);
  GameResDownloader::Destroy("");
  Step();
  EXPECT_EQ(engine::SceneObject::Find("GameResDownloader_p"), nullptr);
  // This is the second downloader named "one", created by the comparison above; the empty name
  // removed it along with "p".
  EXPECT_EQ(engine::SceneObject::Find("GameResDownloader_one"), nullptr);
  EXPECT_EQ(b.size(), 1u);

  // Destroyed outside Destroy: still registered, read as destroyed.
  GameResDownloader* q = GameResDownloader::GetOrCreateDownloader("q");
  // Goes around the downloader's own Destroy, so the name is never taken off the list of
  // downloaders.
  engine::Destroy(q->sceneObject());
  Step();
  // The name is still taken, so no new downloader is made and the caller gets null.
  EXPECT_EQ(GameResDownloader::GetOrCreateDownloader("q"), nullptr);

  // CancelAll calls nothing.
  std::vector<Event> c1, c2;
  auto& d = dl("r");
  d.Start("c1", std::vector<std::string>{Url("/stall0")}, packed["ui"], 1, Into(c1), 0, false);
  d.Start("c2", std::vector<std::string>{Url("/ok")}, packed["ui"], 1, Into(c2), 0, false);
  d.CancelAll();
  Frames(5);
  // Only the start event was heard, even after five more frames.
  EXPECT_EQ(c1.size(), 1u);
  // It never began: dropping the running task did not let the next one start.
  EXPECT_TRUE(c2.empty());
  EXPECT_EQ(d.GetTask(1), nullptr);
}

TEST_F(AsyncRes, ClearCache) {
  auto& cache = engine::DownloadCache::Get();
  const engine::Hash128 od = engine::Hash128::Parse(packed["ondemand"]);
  std::vector<std::string> built;
  // The only scene added to the build list, so it is scene 0, the one a restart loads. The
  // callback records each time it is built.
  engine::SceneManager::Get().AddToBuildList("PreLoading",
                                             [&](engine::Scene&) { built.push_back("PreLoading"); });
  // Waits for the loader's answer; if none comes in time the result is false, which stops the test
  // at the assertion.
  auto load = [&](const std::string& bundle, const std::string& manifest) {
    std::optional<bool> ok;
    GameResLoader::INSTANCE()->LoadAssetBundle(bundle, manifest, packed[bundle], {}, true,
                                               [&](bool r) { ok = r; });
    Until([&] { return ok.has_value(); });
    return ok.value_or(false);
  };
  ASSERT_TRUE(load("ui", "Content"));
  ASSERT_TRUE(load("gamemain", "LuaPlugins"));
  std::vector<Event> e;
  // Puts a real entry into the download cache, so that there is something for the clear to remove.
  dl().Start("ondemand", std::vector<std::string>{Url("/ondemand")}, packed["ondemand"], 1, Into(e), 10,
             false);
  Until([&] { return Ended(e); });
  ASSERT_TRUE(cache.IsVersionCached(Url("/ondemand"), od));
  const fs::path vp = GameBoot::VersionPackagePath();
  WriteText(vp, "{}");

  // Without restart: the cache and the version package go, bundles and downloaders stay.
  std::vector<Event> running;
  // A transfer in progress across the clear; its success below shows that the downloader and its
  // request were left alone.
  dl().Start("r", std::vector<std::string>{Url("/slow")}, packed["ui"], 1000, Into(running), 10, false);
  GameResLoader::ClearCache(false);
  EXPECT_FALSE(cache.IsVersionCached(Url("/ondemand"), od));
  EXPECT_FALSE(fs::exists(vp));
  EXPECT_TRUE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("ui", "Content"));
  EXPECT_TRUE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("gamemain", "LuaPlugins"));
  Until([&] { return Ended(running); });
  EXPECT_EQ(std::get<0>(running.back()), 2);
  EXPECT_TRUE(built.empty());

  // With restart and no package file: plug-in bundles unloaded, downloaders gone silently, scene 0.
  std::vector<Event> dropped;
  // It stalls and has no timeOut, so it can only go away together with its downloader.
  dl().Start("s", std::vector<std::string>{Url("/stall0")}, packed["ui"], 1, Into(dropped), 0, false);
  GameResLoader::ClearCache(true);
  EXPECT_FALSE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("gamemain", "LuaPlugins"));
  // The scene change and the removal of the downloaders need frames to complete, while the plug-in
  // bundle is already unloaded when ClearCache returns.
  Frames(3);
  EXPECT_EQ(built, (std::vector<std::string>{"PreLoading"}));
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_EQ(engine::SceneObject::Find("GameResDownloader_main"), nullptr);
  // The restart unloads plug-in bundles only; an ordinary bundle stays loaded.
  EXPECT_TRUE(GameResLoader::INSTANCE()->IsAssetBundleLoaded("ui", "Content"));
}

TEST_F(AsyncRes, ListenersCancellingOrThrowingInsideAProgressCall) {
  auto& d = dl();
  // Cancelling its own task from a progress call: the CANCEL call comes inside it, the next task
  // starts, and the stopped routine reports nothing more.
  std::vector<Event> self, next;
  // Declared before Start because the listener captures it by reference and is first called before
  // Start has returned the id.
  int id = 0;
  id = d.Start(
      "self", std::vector<std::string>{Url("/slow")}, packed["ui"], 1000,
      [&](int s, float p, int n, int left) {
        self.emplace_back(s, p, n, left);
        // The progress test matters: during the first call, at progress 0, id is still 0 and would
        // name no task.
        if (s == 1 && p > 0) {
          EXPECT_TRUE(d.CancelTask(id));
        }
      },
      10, false);
  d.Start("next", std::vector<std::string>{Url("/ok")}, packed["ui"], 2, Into(next), 10, false);
  Until([&] { return Ended(next); });
  // The stopped transfer would have finished during these frames, so anything its routine still
  // reported would be caught.
  Frames(30);
  ASSERT_EQ(self.size(), 3u);
  EXPECT_EQ(std::get<0>(self[1]), 1);
  // The cancelled task still counts itself here, together with "next", which makes 2. When "next"
  // starts, the count is 1.
  EXPECT_EQ(self[2], (Event{6, 1.f, 1000, 2}));
  EXPECT_EQ(next.front(), (Event{1, 0.f, 0, 1}));
  EXPECT_EQ(std::get<0>(next.back()), 2);

  // A listener that throws is logged, and its download and the queue go on.
  std::vector<Event> thrower, after;
  d.Start(
      "throws", std::vector<std::string>{Url("/ok")}, packed["ui"], 2,
      [&](int s, float p, int n, int left) {
        thrower.emplace_back(s, p, n, left);
        // Thrown on every call, including the one made inside Start, so Start must hold the
        // exception back or the test would end there.
        throw std::runtime_error("listener failed");
      },
      10, false);
  d.Start("after", std::vector<std::string>{Url("/ok")}, packed["ui"], 2, Into(after), 10, false);
  Until([&] { return Ended(after); });
  EXPECT_EQ(std::get<0>(thrower.back()), 2);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "listener failed"));
  EXPECT_EQ(d.taskCount(), 0u);
}

TEST_F(AsyncRes, ScriptsRegisterAndDownload) {
  Open();
  // The extra braces make an array with one record object, the same form that Init takes
  // elsewhere.
  const std::string list = nlohmann::json::array({{{"bundleName", "ondemand"},
                                                   {"manifestName", "Extra"},
                                                   {"size", static_cast<int>(ondemandBytes.size())},
                                                   {"hash", packed["ondemand"]},
                                                   {"urls", {Url("/ondemand")}}}})
                               .dump();
  ASSERT_TRUE(lua.Start("async_res.lua")) << AllErrors();
  lua.GetGlobal<luabind::LuaFunctionRef>("start").Call(list);
  // Checked before waiting, so an error in the script is shown as such and not as a wait that ran
  // out.
  ASSERT_TRUE(errors.empty()) << AllErrors();
  // The script sets this global when it is done. Until then it may not exist, so it is read as an
  // optional and taken as false.
  Until([&] { return lua.GetGlobal<std::optional<bool>>("finished").value_or(false); });
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(), "ok") << AllErrors();
  EXPECT_TRUE(engine::DownloadCache::Get().IsVersionCached(Url("/ondemand"),
                                                           engine::Hash128::Parse(packed["ondemand"])));
}

}  // namespace
