/*
 * Checks a disk cache of downloaded bundles, keyed by a name and a version, against a local HTTP
 * server. The fixture packs two versions of one bundle and serves them under different folders
 * with the same last path part, so both share a cache name and differ by hash. A fetch returns an
 * operation that finishes only while the runtime is pumped, and its bundle is then taken from it.
 * Request counts on the server tell a cache hit from a download.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/content/bundle.h"
#include "engine/content/download_cache.h"
#include "engine/content/texture.h"
#include "engine/platform/folders.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "tests/engine/pack_helpers.h"
#include "support/pump.h"

using engine::Bundle;
using engine::BundleDownload;
using engine::DownloadCache;
using engine::Hash128;
using velqo::test::HttpServer;
namespace fs = std::filesystem;

namespace {

// Two versions of the bundle "ui" packed by velqo-pack, served by a local HTTP server.
class Cache : public velqo::test::EngineTest {
 protected:
  HttpServer server;
  std::string v1, v2;  // bundle bytes
  Hash128 h1, h2;

  // Packs each version with the real packer, then keeps its bytes and the hash the packer
  // reported. The hashes are thus read from packed.json and not computed here.
  void SetUp() override {
    const fs::path src = tempDir() / "src";
    for (int v : {1, 2}) {
      velqo::test::WriteText(src / ("v" + std::to_string(v) + ".json"),
                             R"({"bundles": [{"name": "ui", "compress": true, "assets": [
                                   {"path": "Assets/Game/ui.txt", "type": "text", "text": "version )" +
                                 std::to_string(v) + R"("}]}]})");
      const fs::path out = tempDir() / ("out" + std::to_string(v));
      std::string log;
      ASSERT_EQ(velqo::test::RunPacker(
                    {"bundles", (src / ("v" + std::to_string(v) + ".json")).string(), out.string()}, &log),
                0)
          << log;
      auto bytes = velqo::test::ReadBytes(out / "ui");
      auto packed = nlohmann::json::parse(velqo::test::ReadBytes(out / "packed.json"));
      (v == 1 ? v1 : v2).assign(bytes.begin(), bytes.end());
      (v == 1 ? h1 : h2) = Hash128::Parse(packed[0]["hash"].get<std::string>());
    }
    Serve("/v1/ui", v1);
    Serve("/v2/ui", v2);
  }

  void Serve(const std::string& path, const std::string& body) {
    HttpServer::Response r;
    r.body = body;
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    server.Route("GET", path, r);
  }

  // Pumps the runtime until the operation is done, whether it succeeded or failed, and returns it
  // so that a fetch can be awaited in one expression.
  std::shared_ptr<BundleDownload> Wait(std::shared_ptr<BundleDownload> op) {
    velqo::test::PumpUntil(rt(), [&] { return op->isDone(); });
    return op;
  }

  std::string TextOf(Bundle* b) { return b->LoadAsset<engine::TextAsset>("Assets/Game/ui.txt")->text(); }

  DownloadCache& cache = DownloadCache::Get();
};

TEST_F(Cache, FetchStoresTheVersionAndTheSecondFetchMakesNoRequest) {
  EXPECT_FALSE(cache.IsVersionCached("ui", h1));
  auto op = cache.Fetch(server.url("/v1/ui"), h1);
  EXPECT_FALSE(op->isDone());  // never inside the call
  Wait(op);
  EXPECT_EQ(op->error(), "");
  EXPECT_FALSE(op->fromCache());
  Bundle* b = op->TakeBundle();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TextOf(b), "version 1");
  EXPECT_TRUE(cache.IsVersionCached("ui", h1));
  EXPECT_TRUE(cache.IsVersionCached(server.url("/v1/ui?token=1"), h1));  // same cache name
  EXPECT_TRUE(cache.IsVersionCompressed("ui", h1));
  EXPECT_FALSE(cache.IsVersionCached("ui", h2));
  // With compression on, the stored file is named data.gz. With it off, the next test finds the
  // bytes under data.
  EXPECT_TRUE(fs::exists(cache.folder() / "ui" / h1.ToString() / "data.gz"));
  // The bundle is unloaded so that its name is free again. Taking a second bundle called "ui"
  // while the first is loaded would be refused.
  b->Unload(true);

  auto again = Wait(cache.Fetch(server.url("/v1/ui"), h1));
  EXPECT_TRUE(again->fromCache());
  ASSERT_NE(again->TakeBundle(), nullptr);
  // Taking the bundle again from the same operation gives it again, so a repeated call does not
  // yield null.
  EXPECT_EQ(TextOf(again->TakeBundle()), "version 1");
  EXPECT_EQ(server.RequestCount("/v1/ui"), 1u);
}

TEST_F(Cache, CompressionSwitchDecidesHowNewVersionsAreStored) {
  EXPECT_TRUE(cache.compressionEnabled());
  cache.set_compressionEnabled(false);
  EXPECT_FALSE(cache.compressionEnabled());
  auto op = Wait(cache.Fetch(server.url("/v2/ui"), h2));
  ASSERT_TRUE(op->hasBundle());
  EXPECT_TRUE(cache.IsVersionCached("ui", h2));
  EXPECT_FALSE(cache.IsVersionCompressed("ui", h2));
  // With compression off, the stored file must match the served bytes exactly.
  EXPECT_EQ(velqo::test::ReadBytes(cache.folder() / "ui" / h2.ToString() / "data"),
            std::vector<uint8_t>(v2.begin(), v2.end()));
  op.reset();  // an untaken bundle goes with its operation
  Step();
  auto cached = Wait(cache.Fetch(server.url("/v2/ui"), h2));
  EXPECT_TRUE(cached->fromCache());
  EXPECT_EQ(TextOf(cached->TakeBundle()), "version 2");
}

TEST_F(Cache, IntegerVersionsAndUncachedFetches) {
  // An integer version is stored under its own label, here "v3", and is kept apart from hashes:
  // caching 3 does not make h1 count as cached.
  auto byVersion = Wait(cache.Fetch(server.url("/v1/ui"), 3u));
  EXPECT_TRUE(byVersion->hasBundle());
  EXPECT_TRUE(cache.IsVersionCached("ui", 3u));
  EXPECT_FALSE(cache.IsVersionCached("ui", 4u));
  EXPECT_FALSE(cache.IsVersionCached("ui", h1));
  byVersion->Dispose();

  // Two rounds are needed to show that an uncached fetch asks the server every time. Unloading at
  // the end of each round frees the name for the next.
  for (int i = 0; i < 2; ++i) {
    auto plain = Wait(cache.FetchUncached(server.url("/v2/ui")));
    EXPECT_FALSE(plain->fromCache());
    ASSERT_NE(plain->TakeBundle(), nullptr);
    plain->TakeBundle()->Unload(true);
  }
  EXPECT_EQ(server.RequestCount("/v2/ui"), 2u);
  EXPECT_EQ(cache.GetCachedVersions("ui"), (std::vector<std::string>{"v3"}));
}

TEST_F(Cache, DroppingVersions) {
  for (auto [path, hash] : {std::pair{"/v1/ui", h1}, std::pair{"/v2/ui", h2}}) {
    auto op = Wait(cache.Fetch(server.url(path), hash));
    ASSERT_TRUE(op->hasBundle());
  }
  Wait(cache.Fetch(server.url("/v1/ui"), 9u));
  EXPECT_EQ(cache.GetCachedVersions("ui").size(), 3u);
  // The result tells whether anything was dropped. The first call removes h1 and version 9, while
  // the repeated call finds only h2 and returns false.
  EXPECT_TRUE(cache.ClearOtherCachedVersions("ui", h2));
  EXPECT_EQ(cache.GetCachedVersions("ui"), (std::vector<std::string>{h2.ToString()}));
  EXPECT_FALSE(cache.ClearOtherCachedVersions("ui", h2));
  EXPECT_TRUE(cache.ClearCachedVersion("ui", h2));
  EXPECT_FALSE(cache.IsVersionCached("ui", h2));
  Wait(cache.Fetch(server.url("/v1/ui"), h1));
  EXPECT_TRUE(cache.ClearCache());
  EXPECT_FALSE(cache.IsVersionCached("ui", h1));
  // A dropped version is fetched again: h1 three times in all, version 9 once.
  Wait(cache.Fetch(server.url("/v1/ui"), h1));
  EXPECT_EQ(server.RequestCount("/v1/ui"), 4u);
}

TEST_F(Cache, FailuresAreReportedAndNothingIsCached) {
  HttpServer::Response slow;
  slow.body = v1;
  // The delay of 4000 ms outlasts the short timeout given in this row, so the request ends before
  // the body arrives.
  slow.delayMs = 4000;
  server.Route("GET", "/slow/ui", slow);
  server.Route("GET", "/text/ui", HttpServer::Response::Text("<html>not a bundle</html>"));
  server.Route("GET", "/moved/ui", HttpServer::Response::Redirect(server.url("/v1/ui")));
  struct Case {
    std::string url;
    int timeout;
    std::string error;
  };
  const Case cases[] = {
      {server.url("/missing/ui"), 0, "HTTP/1.1 404 Not Found"},
      {"http://127.0.0.1:" + std::to_string(HttpServer::UnusedPort()) + "/ui", 0,
       "Cannot connect to destination host"},
      {server.url("/slow/ui"), 1, "Request timeout"},
      {server.url("/text/ui"), 0, ""},   // done without a bundle
      {server.url("/moved/ui"), 0, ""},  // redirects are not followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto op = cache.Fetch(c.url, h1, c.timeout);
    Wait(op);
    EXPECT_EQ(op->error(), c.error);
    // The last two rows end with an empty error and still no bundle, so callers have to check
    // hasBundle and not the error text alone.
    EXPECT_FALSE(op->hasBundle());
    EXPECT_EQ(op->TakeBundle(), nullptr);
    EXPECT_FALSE(cache.IsVersionCached("ui", h1));
  }
  // The redirect pointed at this path, so a count of zero proves that it was not followed.
  EXPECT_EQ(server.RequestCount("/v1/ui"), 0u);
}

// The download itself succeeds while another "ui" is loaded. The clash shows up only in
// TakeBundle, which throws, and the operation keeps its bundle for a later try.
TEST_F(Cache, TakingABundleWhoseNameIsLoadedFailsWithAMessage) {
  velqo::test::WriteBytes(engine::Folders::Get().packageContent / "ui",
                          std::vector<uint8_t>(v2.begin(), v2.end()));
  ASSERT_NE(Bundle::LoadFromFile("ui"), nullptr);
  auto op = Wait(cache.Fetch(server.url("/v1/ui"), h1));
  ASSERT_TRUE(op->hasBundle());
  try {
    op->TakeBundle();
    FAIL() << "taken";
  } catch (const engine::BundleRefused& e) {
    EXPECT_EQ(std::string(e.what()), Bundle::RefusalText("ui"));
  }
  Bundle::FindLoaded("ui")->Unload(true);
  ASSERT_NE(op->TakeBundle(), nullptr);  // free again
  // The package file holds version 2, so reading "version 1" shows that the downloaded bundle was
  // delivered.
  EXPECT_EQ(TextOf(op->TakeBundle()), "version 1");
}

TEST_F(Cache, BareNamesComeFromThePackageFolderAndProgressIsReported) {
  velqo::test::WriteBytes(engine::Folders::Get().packageContent / "ui",
                          std::vector<uint8_t>(v2.begin(), v2.end()));
  // A name without a URL is read from the package folder, yet it is still stored in the cache
  // under the given hash.
  auto local = Wait(cache.Fetch("ui", h2));
  ASSERT_TRUE(local->hasBundle());
  EXPECT_TRUE(cache.IsVersionCached("ui", h2));
  auto escape = Wait(cache.Fetch("../ui", h1));
  EXPECT_FALSE(escape->error().empty());

  std::string big = v1;
  big.resize(256 * 1024, '\0');  // trailing bytes are outside every entry
  HttpServer::Response chunked;
  chunked.body = big;
  // The body of 256 KB goes out in 8 chunks of 32 KB with pauses between them, which gives the
  // pump time to see progress strictly between 0 and 1.
  chunked.chunkSize = 32 * 1024;
  chunked.chunkDelayMs = 60;
  server.Route("GET", "/big/ui", chunked);
  auto op = cache.Fetch(server.url("/big/ui"), h1);
  bool partial = false;
  velqo::test::PumpUntil(rt(), [&] {
    if (!op->isDone() && op->progress() > 0 && op->progress() < 1) partial = true;
    return op->isDone();
  });
  EXPECT_TRUE(partial);
  EXPECT_EQ(op->progress(), 1.f);
  EXPECT_TRUE(op->hasBundle());

  // Version 77 is not cached although the same address was stored under h1, so this fetch has to
  // download and can be stopped on the way.
  auto stopped = cache.Fetch(server.url("/big/ui"), 77u);
  Step();
  stopped->Dispose();
  // Dispose finishes the operation at once, with no further pumping needed.
  EXPECT_TRUE(stopped->isDone());
  EXPECT_EQ(stopped->error(), "Request aborted");
}

}  // namespace
