/*
 * Drives the engine's HTTP client against a local test server and checks what a finished request
 * reports: status, headers, body, error text and decoded texture. A request is built, optionally
 * given headers or a timeout, and sent; then frames are pumped until it is done, because
 * completion is delivered within a frame on the main thread. Expectations are split between the
 * request object and the requests the server recorded. The last test covers URL escaping, which
 * needs no server.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/base/scene_object.h"
#include "engine/content/texture.h"
#include "engine/platform/web.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/pump.h"

using engine::WebRequest;
using velqo::test::HttpServer;

namespace {

class Web : public velqo::test::EngineTest {
 protected:
  HttpServer server;

  std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> r) {
    r->Send();
    velqo::test::PumpUntil(rt(), [&] { return r->isDone(); });
    return r;
  }
};

TEST_F(Web, GetSendsHeadersAndReadsStatusHeadersAndBody) {
  server.Route("GET", "/hello", [](const HttpServer::Request& req) {
    auto res = HttpServer::Response::Text("token=" + req.Header("X-Token") + " query=" + req.query, 203);
    res.headers.emplace_back("X-Reply", "yes");
    return res;
  });
  auto req = WebRequest::Get(server.url("/hello?a=1"));
  req->SetRequestHeader("X-Token", "abc");
  Run(req);
  EXPECT_EQ(req->result(), WebRequest::Result::Success);
  EXPECT_EQ(req->responseCode(), 203);
  EXPECT_EQ(req->text(), "token=abc query=a=1");
  EXPECT_EQ(req->GetResponseHeader("x-reply"), "yes");
  EXPECT_FALSE(req->isNetworkError());
  EXPECT_FALSE(req->isHttpError());
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->progress(), 1.f);
}

TEST_F(Web, PostUploadsRawBodyWithContentTypeAndHeaders) {
  server.Route("POST", "/submit", HttpServer::Response::Text("stored", 201));
  // Adding '\0' as a char puts a real zero byte in the body: 9 + 1 + 4 = 14 bytes, which code
  // treating it as a C string would cut to 9.
  const std::string body = std::string("{\"k\":\"v\"}") + '\0' + "tail";
  auto req = WebRequest::Post(server.url("/submit"), body, "application/json");
  req->SetRequestHeader("Authorization", "sig");
  Run(req);
  EXPECT_EQ(req->responseCode(), 201);
  EXPECT_EQ(req->text(), "stored");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("Authorization"), "sig");
}

TEST_F(Web, PostFormEscapesFieldsAndEmptyPostSendsNoBody) {
  server.Route("POST", "/form", HttpServer::Response::Text("ok"));
  Run(WebRequest::PostForm(server.url("/form"), {{"name", "a b&c"}, {"v", "1/2"}}));
  Run(WebRequest::Post(server.url("/form"), ""));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // In form encoding a space becomes "+", while "&" and "/" inside values become "%26" and "%2f";
  // the bare "&" is left to separate the fields.
  EXPECT_EQ(seen[0].body, "name=a+b%26c&v=1%2f2");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].Header("Content-Length"), "0");
}

TEST_F(Web, RedirectSurfacesAsItsStatusWithoutBeingFollowed) {
  server.Route("GET", "/old", HttpServer::Response::Redirect(server.url("/new")));
  // The target is routed so that a client following the redirect would succeed and be caught by
  // the request count.
  server.Route("GET", "/new", HttpServer::Response::Text("moved here"));
  auto req = Run(WebRequest::Get(server.url("/old")));
  EXPECT_EQ(req->responseCode(), 302);
  EXPECT_EQ(req->result(), WebRequest::Result::Success);
  EXPECT_EQ(req->GetResponseHeader("Location"), server.url("/new"));
  EXPECT_EQ(server.RequestCount("/new"), 0u);
}

TEST_F(Web, FailuresAreReportedAsNetworkOrHttpErrors) {
  HttpServer::Response slow = HttpServer::Response::Text("late");
  // Longer than the timeout of 1 given to this route below, so the timeout fires first.
  slow.delayMs = 4000;
  server.Route("GET", "/slow", slow);
  server.Route("GET", "/broken", HttpServer::Response::Text("boom", 500));
  struct Case {
    std::string url;
    int timeout;
    bool network;
    bool http;
    long code;
    std::string error;
  };
  // A reply of 404 or 500 is an HTTP error that keeps its code; where no reply arrives the failure
  // is a network error with code 0.
  const Case cases[] = {
      {server.url("/missing"), 0, false, true, 404, "HTTP/1.1 404 Not Found"},
      {server.url("/broken"), 0, false, true, 500, "HTTP/1.1 500 Internal Server Error"},
      {"http://127.0.0.1:" + std::to_string(HttpServer::UnusedPort()) + "/x", 0, true, false, 0,
       "Cannot connect to destination host"},
      {server.url("/slow"), 1, true, false, 0, "Request timeout"},
      {"ftp://127.0.0.1/file", 0, true, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto req = WebRequest::Get(c.url);
    req->set_timeout(c.timeout);
    Run(req);
    EXPECT_EQ(req->isNetworkError(), c.network);
    EXPECT_EQ(req->isHttpError(), c.http);
    EXPECT_EQ(req->responseCode(), c.code);
    if (!c.error.empty()) {
      EXPECT_EQ(req->error(), c.error);
    }
    EXPECT_FALSE(req->error().empty());
  }
}

TEST_F(Web, CompletesOnTheMainThreadInAFrameAndWakesAwaitingRoutines) {
  server.Route("GET", "/v", HttpServer::Response::Text("1"));
  auto req = WebRequest::Get(server.url("/v"));
  std::thread::id calledOn;
  bool inFrame = false;
  req->OnCompleted([&](engine::AsyncOperation&) {
    calledOn = std::this_thread::get_id();
    inFrame = rt().inFrame();
  });
  struct Host : engine::Component {};
  auto* host = engine::SceneObject::Create("host")->AddComponent<Host>();
  std::string seen;
  // The routine takes its data as parameters because these are copied into the coroutine frame,
  // where captures would stay in the lambda object; the shared_ptr keeps the request alive while
  // the routine is suspended.
  auto routine = [](std::shared_ptr<WebRequest> r, std::string* out) -> engine::Routine {
    co_await r;
    *out = r->text();
  };
  host->StartRoutine(routine(req, &seen));
  req->Send();
  EXPECT_FALSE(req->isDone());  // never inside Send
  // Waiting for the routine's output rather than isDone covers the wake-up as well as the
  // completion.
  velqo::test::PumpUntil(rt(), [&] { return !seen.empty(); });
  EXPECT_EQ(seen, "1");
  EXPECT_EQ(calledOn, std::this_thread::get_id());
  EXPECT_TRUE(inFrame);
}

TEST_F(Web, AbortEndsARunningRequest) {
  HttpServer::Response slow = HttpServer::Response::Text("late");
  slow.delayMs = 5000;
  server.Route("GET", "/slow", slow);
  auto req = WebRequest::Get(server.url("/slow"))->Send();
  // One frame passes so that Abort meets a request already under way.
  Step();
  req->Abort();
  EXPECT_TRUE(req->isDone());
  EXPECT_TRUE(req->isNetworkError());
  EXPECT_EQ(req->error(), "Request aborted");
  EXPECT_EQ(engine::WebService::Get().activeCount(), 0u);
}

TEST_F(Web, TextureDownloadReportsProgressAndDecodes) {
  engine::Image img;
  img.width = 64;
  img.height = 32;
  img.format = engine::TextureFormat::RGBA32;
  img.pixels.resize(64 * 32 * 4);
  // Spreads the bytes over 0..250 (0, 138, 25, ...), alpha included, so a decode that drops or
  // mixes up channels fails the pixel comparison.
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 7919 % 251);
  auto png = engine::image_codec::EncodePNG(img);
  ASSERT_FALSE(png.empty());
  HttpServer::Response res;
  res.body.assign(png.begin(), png.end());
  res.headers.emplace_back("Content-Type", "image/png");
  // Splits the body into at most four chunks: 1000 bytes would give a size of 251 and chunks of
  // 251, 251, 251 and 247. With the delay between them, frames get to see progress strictly
  // between 0 and 1.
  res.chunkSize = static_cast<int>(png.size() / 4 + 1);
  res.chunkDelayMs = 150;
  server.Route("GET", "/pic.png", res);
  server.Route("GET", "/notpic", HttpServer::Response::Text("plain text"));

  auto req = WebRequest::GetTexture(server.url("/pic.png"))->Send();
  bool sawPartial = false;
  velqo::test::PumpUntil(rt(), [&] {
    float p = req->progress();
    if (!req->isDone() && p > 0 && p < 1) sawPartial = true;
    return req->isDone();
  });
  EXPECT_TRUE(sawPartial);
  ASSERT_NE(req->texture(), nullptr);
  EXPECT_EQ(req->texture()->width(), 64);
  EXPECT_EQ(req->texture()->height(), 32);
  EXPECT_EQ(req->texture()->image().pixels, img.pixels);

  // The transfer itself succeeds; it is the decoding that fails, which has its own result value.
  auto bad = Run(WebRequest::GetTexture(server.url("/notpic")));
  EXPECT_EQ(bad->result(), WebRequest::Result::DataProcessingError);
  EXPECT_EQ(bad->texture(), nullptr);
  EXPECT_FALSE(bad->error().empty());
}

TEST_F(Web, FileAddressesAreRead) {
  auto path = tempDir() / "local.txt";
  { std::ofstream(path) << "on disk"; }
  auto req = Run(WebRequest::Get("file://" + path.string()));
  EXPECT_EQ(req->result(), WebRequest::Result::Success);
  EXPECT_EQ(req->text(), "on disk");
  auto missing = Run(WebRequest::Get("file://" + (tempDir() / "none").string()));
  EXPECT_TRUE(missing->isNetworkError());
}

TEST(UrlEscape, EscapesAndUnescapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c", "a+b%2fc"},
      {"plain-._~*()09AZaz", "plain-._~*()09AZaz"},
      {"@&;:<>=?\"'/\\!#%+$,{}|^[]`",
       "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {"\xC3\xA9\t\x7F", "%c3%a9%09%7f"},
      {"", ""},
  };
  // Both directions use the same rows, so the escaped form has to use lower-case hex and one
  // escape per UTF-8 byte: "\xC3\xA9" gives "%c3%a9".
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(engine::EscapeURL(text), escaped);
    EXPECT_EQ(engine::UnEscapeURL(escaped), text);
  }
  // Upper-case hex digits are accepted, while "%zz" and the cut-off "%4" are not valid escapes and
  // pass through unchanged.
  EXPECT_EQ(engine::UnEscapeURL("%2F%zz%4"), "/%zz%4");
}

}  // namespace
