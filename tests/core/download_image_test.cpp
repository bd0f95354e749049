/*
 * Downloads images through CUtils::DownloadImage from a local HTTP server and checks what the
 * callback reports, what lands in the temporary cache folder and how many requests reach the
 * server. Fetch turns the asynchronous call into a blocking one by pumping the engine until the
 * callback has run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cutils.h"
#include "engine/platform/folders.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/pump.h"

namespace {

using velqo::test::HttpServer;

class DownloadImage : public velqo::test::EngineTest {
 protected:
  struct Result {
    int calls = 0;
    std::string path;
    bool ok = false;
  };
  Result Fetch(const std::string& key, const std::string& path) {
    Result r;
    // The callback writes to the local r by reference, so Fetch must not return before it has run;
    // the pump below waits for that.
    CUtils::DownloadImage(key, server.url(path), [&r](const std::string& p, bool ok) {
      ++r.calls;
      r.path = p;
      r.ok = ok;
    });
    velqo::test::PumpUntil(rt(), [&] { return r.calls > 0; });
    return r;
  }
  HttpServer server;
};

struct StatusCase {
  int status;
  bool ok;
};

TEST_F(DownloadImage, AnErrorStatusIsAFailureAndCachesNothing) {
  const StatusCase cases[] = {{200, true}, {404, false}, {500, false}, {400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A separate key per status keeps a file cached by the 200 case from answering for the others.
    const std::string key = "img" + std::to_string(c.status) + ".png";
    server.Route("GET", "/" + key, HttpServer::Response::Text("png bytes", c.status));
    Result r = Fetch(key, "/" + key);
    EXPECT_EQ(r.ok, c.ok);
    // The target path is reported on failure too, which lets the next line check that no file was
    // left there.
    EXPECT_EQ(r.path, (engine::Folders::Get().temporaryCache / key).string());
    EXPECT_EQ(std::filesystem::exists(r.path), c.ok);
  }
}

TEST_F(DownloadImage, ACachedImageIsServedWithoutARequest) {
  server.Route("GET", "/a.png", HttpServer::Response::Text("png bytes"));
  EXPECT_TRUE(Fetch("a.png", "/a.png").ok);
  EXPECT_TRUE(Fetch("a.png", "/a.png").ok);
  EXPECT_EQ(server.RequestCount("/a.png"), 1u);
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "Path exist: "));
}

TEST_F(DownloadImage, AKeyLeavingTheCacheFolderIsRefused) {
  Result r = Fetch("../outside.png", "/x.png");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(server.RequestCount("/x.png"), 0u);
}

}  // namespace
