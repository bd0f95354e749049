// Http against the local HTTP server; the test thread runs frames.
#include <gtest/gtest.h>

#include "core/game_local_db.h"
#include "engine/base/scene_object.h"
#include "engine/platform/web.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "net/http.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/pump.h"

namespace {

using velqo::test::HttpServer;
using velqo::test::PumpUntil;
using Mode = Http::HttpMode;

// Holds the answer back, so that a request stays in flight long enough for a test to act on it or
// for its time-out to pass.
HttpServer::Response Delayed(std::string body, int ms) {
  auto response = HttpServer::Response::Text(std::move(body));
  response.delayMs = ms;
  return response;
}

class HttpTest : public velqo::test::EngineTest {
 protected:
  // The exempt list is static, so it is emptied here or a device named in one test would change
  // the default time-out in the next.
  void TearDown() override {
    Http::SetTimeoutExemptDevices({});
    EngineTest::TearDown();
  }
  // Sends and runs frames until the listener has run; returns what the listener saw.
  std::string Run(Http* http) {
    // Also serves as the done flag: the listener writes the code, "ok" or "error" and the text, so
    // the string is never empty afterwards, even for a failed request, which gives "0 error ".
    std::string seen;
    http->OnCompleted([&](Http* h) {
      seen = std::to_string(h->responseCode()) + " " + (h->hasError() ? "error" : "ok") + " " +
             h->responseText();
    });
    http->Send();
    EXPECT_TRUE(PumpUntil(
        rt(), [&] { return !seen.empty(); }, 10));
    return seen;
  }
  // GoogleTest builds a new fixture for each test, so routes and request counts start empty.
  HttpServer server;
};

TEST_F(HttpTest, CreateFormsAndDestroyModes) {
  server.Route("GET", "/x", HttpServer::Response::Text("body"));
  struct Case {
    const char* name;
    std::function<Http*(engine::SceneObject* host)> make;
    // What is expected to be destroyed after completion: the object that carries the Http, and the
    // component itself.
    bool objectGone, componentGone;
  };
  const std::string url = server.url("/x");
  // Without an object, Create makes one of its own, which goes away together with the component.
  // With a host given, only the component is removed. Either DontDestroyOnCompleted or the DoNot
  // mode keeps both.
  const std::vector<Case> cases = {
      {"Create() and Send(mode, url)", [&](engine::SceneObject*) { return Http::Create(); }, true, true},
      {"Create(mode, url)", [&](engine::SceneObject*) { return Http::Create(Mode::Get, url); }, true, true},
      {"Create(obj, mode, url)", [&](engine::SceneObject* o) { return Http::Create(o, Mode::Get, url); },
       false, true},
      {"DontDestroyOnCompleted",
       [&](engine::SceneObject*) { return Http::Create(Mode::Get, url)->DontDestroyOnCompleted(true); },
       false, false},
      {"DoNot",
       [&](engine::SceneObject* o) {
         Http* h = Http::Create(o, Mode::Get, url);
         h->_destroyMode = Http::DestroyMode::DoNot;
         return h;
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SceneObject* host = engine::SceneObject::Create("host");
    Http* http = c.make(host);
    // The Refs are taken before sending because completion may destroy what they point to; from
    // then on they are tested in place of the raw pointer.
    engine::Ref<Http> component(http);
    engine::Ref<engine::SceneObject> object(http->sceneObject());
    engine::Ref<engine::SceneObject> hostRef(host);
    std::string seen;
    http->OnCompleted([&](Http* h) { seen = std::to_string(h->responseCode()) + " " + h->responseText(); });
    // Only the first case comes without a URL and passes mode and address to Send; the others were
    // given theirs at creation.
    if (http->_url.empty())
      http->Send(Mode::Get, url);
    else
      http->Send();
    ASSERT_TRUE(PumpUntil(
        rt(), [&] { return !seen.empty(); }, 10));
    // The listener still gets a live component, so the destruction is looked for only after two
    // more frames have run.
    Frames(2);
    EXPECT_EQ(seen, "200 body");
    EXPECT_EQ(!object, c.objectGone);
    EXPECT_EQ(!component, c.componentGone);
    EXPECT_TRUE(hostRef) << "the host object always stays";
    if (component) {
      EXPECT_TRUE(component->isDone());
      EXPECT_EQ(component->responseText(), "body") << "results stay readable";
      EXPECT_EQ(component->responseCode(), 200);
      // In the DontDestroyOnCompleted case the component sits on an object of its own, which
      // nothing else would remove. When it sits on the host, the line that destroys the host takes
      // it along.
      if (component->sceneObject() != host) engine::DestroyImmediate(component->sceneObject());
    }
    if (hostRef) engine::DestroyImmediate(host);
  }
  EXPECT_EQ(server.RequestCount("/x"), 5u);
}

TEST_F(HttpTest, PostSendsBodyAndContentType) {
  server.Route("POST", "/p", HttpServer::Response::Text("taken"));
  Http* http = Http::Create(Mode::Post, server.url("/p"))
                   ->SetContentType("application/json")
                   ->SetHeader("X-Game", "7")
                   ->SetPostData(std::string("{\"a\":1}"));
  EXPECT_EQ(Run(http), "200 ok taken");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("X-Game"), "7");

  server.Route("GET", "/g", HttpServer::Response::Text("got"));
  // A GET made after the POST must not take over its method or body; requests are kept in order,
  // so back() is the newest.
  EXPECT_EQ(Run(Http::Create(Mode::Get, server.url("/g"))), "200 ok got");
  EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(HttpTest, SchemeTable) {
  struct Case {
    std::string in, out;
  };
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  for (const Case& c : std::vector<Case>{{host + "/x", "http://" + host + "/x"},
                                         {"http://" + host + "/x", "http://" + host + "/x"},
                                         {"https://h/x", "https://h/x"},
                                         {"HTTPS://h/x", "HTTPS://h/x"},
                                         {"Http://h/x", "Http://h/x"},
                                         {"ftp://h/x", "http://ftp://h/x"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Http::WithScheme(c.in), c.out);
  }
  server.Route("GET", "/x", HttpServer::Response::Text("no scheme"));
  Http* http = Http::Create(Mode::Get, host + "/x")->DontDestroyOnCompleted(true);
  EXPECT_EQ(Run(http), "200 ok no scheme");
  // The scheme is added before the request is made, so the request holds the full address.
  EXPECT_EQ(http->request().url(), "http://" + host + "/x");
}

TEST_F(HttpTest, SecondSendAndErrors) {
  // The 200 ms delay makes sure that the first request is still running when Send is called again.
  server.Route("GET", "/slow", Delayed("late", 200));
  Http* http = Http::Create(Mode::Get, server.url("/slow"))->DontDestroyOnCompleted(true);
  int calls = 0;
  http->OnCompleted([&](Http*) { ++calls; });
  http->Send();
  http->Send();
  // A second Send during the request only logs an error: it neither throws nor starts another
  // request, as the server's count of 1 confirms.
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "http in progress!"));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return calls > 0; }, 10));
  // Two extra frames give a wrongly repeated callback the chance to show up before the count is
  // checked.
  Frames(2);
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(http->Send(), std::logic_error) << "a component performs one request";
  EXPECT_EQ(server.RequestCount("/slow"), 1u);

  server.Route("GET", "/fail", HttpServer::Response::Text("oops", 500));
  // An HTTP status such as 500 is a completed request, not an error: hasError stays false and the
  // body can be read. Only a failed transfer, like the refused connection next, gives code 0 with
  // an error.
  EXPECT_EQ(Run(Http::Create(Mode::Get, server.url("/fail"))), "500 ok oops");

  // Kept after completion so that its error text can still be read once Run returns.
  Http* refused =
      Http::Create(Mode::Get, "http://127.0.0.1:" + std::to_string(HttpServer::UnusedPort()) + "/")
          ->DontDestroyOnCompleted(true);
  EXPECT_EQ(Run(refused), "0 error ");
  EXPECT_FALSE(refused->error().empty());
}

TEST_F(HttpTest, DefaultTimeOutAndExemptDevices) {
  GameLocalDB::INSTANCE()->SetValue("DeviceID", "device-7");
  EXPECT_EQ(Http::Create()->request().timeout(), 5);
  // The list is matched against the stored DeviceID; a match changes the default from 5 to 0.
  Http::SetTimeoutExemptDevices({"device-1", "device-7"});
  EXPECT_EQ(Http::Create()->request().timeout(), 0) << "an exempt device waits for the platform's limit";
  // A value set explicitly wins over the exemption.
  EXPECT_EQ(Http::Create()->SetTimeOut(9)->request().timeout(), 9);
  Http::SetTimeoutExemptDevices({});
  // The device id is read when the request object is made.
  Http* early = Http::Create();
  // The result is not needed; the call creates the request and fixes its time-out at 5, so the
  // list set afterwards no longer reaches it.
  early->request();
  Http::SetTimeoutExemptDevices({"device-7"});
  EXPECT_EQ(early->request().timeout(), 5);
}

// Slow: a silent server ends the request at the 5 s default.
TEST_F(HttpTest, SlowSilentServerEndsAtTheDefaultTimeOut) {
  // The answer would come after 8 s, well beyond the 5 s default, so only the time-out can end the
  // request within the wait in Run.
  server.Route("GET", "/silent", Delayed("never", 8000));
  Http* http = Http::Create(Mode::Get, server.url("/silent"))->DontDestroyOnCompleted(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(http), "0 error ");
  // The bound is a second below the default to allow for timer differences, yet high enough to
  // rule out an immediate failure.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(http->error().empty());
}

TEST_F(HttpTest, ListenersRunInOrderAndAnUnknownRemovalChangesNothing) {
  server.Route("GET", "/x", HttpServer::Response::Text("x"));
  std::vector<std::string> calls;
  // This listener is only ever removed, never added. The removal sits between the two additions,
  // so a wrong one would drop "a" or spoil the order.
  Http::Listener never = [&](Http*) { calls.push_back("never"); };
  Http* http = Http::Create(Mode::Get, server.url("/x"));
  http->OnCompleted([&](Http*) { calls.push_back("a"); })->OffCompleted(never)->OnCompleted([&](Http*) {
    calls.push_back("b");
  });
  Run(http);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(HttpTest, EncodingsTable) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  // The plain utf-16 and utf-32 names mean little-endian, and no byte order mark is written. The
  // emoji is U+1F600: UTF-16 splits it into D83D and DE00, UTF-32 keeps it whole as 00 F6 01 00.
  // ASCII and ISO-8859-1 write one '?' for each character they lack, so the emoji costs one and
  // not two, while é still fits ISO-8859-1 as E9.
  const std::vector<Case> cases = {
      {"utf-8", {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
      {"UTF-8", {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
      {"utf-16", {0x41, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
      {"UTF-16LE", {0x41, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
      {"utf-16BE", {0, 0x41, 0, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}},
      {"utf-32", {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0xAC, 0x20, 0, 0, 0x00, 0xF6, 0x01, 0}},
      {"utf-32be", {0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0, 0x20, 0xAC, 0, 0x01, 0xF6, 0x00}},
      {"us-ascii", {0x41, '?', '?', '?'}},
      {"ISO-8859-1", {0x41, 0xE9, '?', '?'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Http::Encode(text, c.name), c.bytes);
  }
  // Near misses such as "utf8" and the empty name are refused instead of falling back to a
  // default. SetPostData throws at once, so a bad name shows before anything is sent.
  for (const char* bad : {"utf8", "latin-1", "", "ebcdic", "utf-7"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Http::Encode(text, bad), std::invalid_argument);
    EXPECT_THROW(Http::Create()->SetPostData(text, bad), std::invalid_argument);
  }
  // What the server receives.
  server.Route("POST", "/e", HttpServer::Response::Text("ok"));
  Run(Http::Create(Mode::Post, server.url("/e"))->SetPostData("h\xC3\xA9", "utf-16be"));
  // The length 4 is given explicitly because the text starts with a zero byte, which would end an
  // ordinary C string at once.
  EXPECT_EQ(server.requests().back().body, std::string("\0h\0\xE9", 4));
}

// A template places Http with its stored fields; the placed component sends as set up.
TEST_F(HttpTest, TemplatesPlaceHttpWithItsStoredFields) {
  server.Route("POST", "/t", HttpServer::Response::Text("placed"));
  const std::string json =
      R"({"name": "Root", "components": [{"type": "Http", "fields": {"_mode": 1, "_url": ")" +
      server.url("/t") +
      R"(", "_destroyMode": 0, "_dontDestroyOnCompleted": true, "_contentType": "text/csv"}}]})";
  auto t = engine::Template::Parse(json, "http");
  ASSERT_TRUE(t);
  engine::SceneObject* copy = engine::Instantiate(*t);
  // The component is looked up by type name and comes back as a general type, hence the cast; it
  // is checked for null before use.
  auto* http = static_cast<Http*>(engine::GetComponent(copy, "Http"));
  ASSERT_TRUE(http);
  // The stored number 1 has to arrive as Post, since the route exists only for that method.
  EXPECT_EQ(http->_mode, Mode::Post);
  EXPECT_TRUE(http->_dontDestroyOnCompleted);
  // Only the body is added here. The address, method and content type all come from the template.
  EXPECT_EQ(Run(http->SetPostData(std::string("a,b"))), "200 ok placed");
  EXPECT_EQ(server.requests().back().method, "POST");
  EXPECT_EQ(server.requests().back().body, "a,b");
  EXPECT_EQ(server.requests().back().Header("Content-Type"), "text/csv");
  // The stored flag keeps the component after completion, so the placed object has to be destroyed
  // by hand.
  engine::DestroyImmediate(copy);
}

}  // namespace
