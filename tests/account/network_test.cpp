// The account-server client against the loopback account server: signed bodies, the reply
// handler, preconditions, concurrency of replies, error texts and the diagnostic switch.
#include <optional>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "engine/platform/app.h"

namespace velqo::test {
namespace {

using acc::ResultCode;
using acc::VQAccountNetwork;

// The code starts at -1, which none of the expected replies uses, so a request that got no answer
// cannot be mistaken for the 0 of an unreadable reply.
struct Outcome {
  int errcode = -1;
  std::string errmsg;
};

// Issues one request of a kind; done receives the reply's code and message.
using Issue = std::function<void(std::function<void(const acc::CommonResponse&)> done)>;

// One request with the text it must produce. The body is compared as bytes, so the order of the
// keys and the quoting of numbers are part of the expectation.
struct RequestCase {
  const char* name;
  const char* endpoint;
  Issue issue;
  std::string body;  // the exact text sent
};

// Six endpoints give seven rows, as vqaccount is asked once by phone and once by third-party
// login. The amounts of uploaddata travel as texts, "0" and "500", not as JSON numbers.
std::vector<RequestCase> SixRequests() {
  return {
      {"smscode", "smscode", [](auto done) { VQAccountNetwork::RequestSMSVerifyCode("13800138000", done); },
       R"({"appId":"vq-test-app","phone":"13800138000"})"},
      {"vqaccount phone", "vqaccount",
       [](auto done) { VQAccountNetwork::LoginByPhone("13800138000", "600001", done); },
       R"({"appId":"vq-test-app","id":"13800138000","code":"600001","type":"phone","platform":"Android"})"},
      {"vqaccount weixin", "vqaccount",
       [](auto done) { VQAccountNetwork::LoginByThird("oWx-77", "", "weixin", done); },
       R"({"appId":"vq-test-app","id":"oWx-77","code":"","type":"weixin","platform":"Android"})"},
      {"checkrealname", "checkrealname",
       [](auto done) { VQAccountNetwork::CheckRealName("11010520100101123X", "张三", done); },
       "{\"appId\":\"vq-test-app\",\"idNumber\":\"11010520100101123X\",\"realName\":"
       "\"\xE5\xBC\xA0\xE4\xB8\x89\"}"},
      {"vqbindrealname", "vqbindrealname",
       [](auto done) { VQAccountNetwork::BindRealNameId("vq10001", "rn42", done); },
       R"({"appId":"vq-test-app","vqId":"vq10001","realNameId":"rn42"})"},
      {"getdata", "getdata", [](auto done) { VQAccountNetwork::GetUserData("vq10001", done); },
       R"({"appId":"vq-test-app","vqId":"vq10001"})"},
      {"uploaddata", "uploaddata", [](auto done) { VQAccountNetwork::UploadData("vq10001", 0, 500, done); },
       R"({"appId":"vq-test-app","vqId":"vq10001","addSecond":"0","addPay":"500"})"},
  };
}

class Network : public AccountTest {
 protected:
  // Turns a request with a callback into a plain call by running frames until the reply is in. The
  // callback writes to a local variable, so use this only for requests that get an answer; the
  // test with the silent server does without it.
  Outcome Run(const Issue& issue) {
    std::optional<Outcome> out;
    // Only the code and message are kept, the two fields that all reply types share.
    issue([&](const acc::CommonResponse& r) { out = Outcome{static_cast<int>(r.errcode), r.errmsg}; });
    PumpUntil([&] { return out.has_value(); });
    return out.value_or(Outcome{});
  }
};

TEST_F(Network, EachRequestSendsItsGoldenBodySignedOverTheSentBytes) {
  for (const auto& c : SixRequests()) {
    SCOPED_TRACE(c.name);
    // The server keeps its request list across the rows, so each row checks that the list grew by
    // exactly one before reading the last entry.
    const size_t before = server.requests().size();
    Outcome out = Run(c.issue);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, std::string("/account/") + c.endpoint);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Type"), "application/json;charset=utf-8");
    // The expected signature is worked out from the golden text and not from the received body, so
    // text and signature are each checked on their own.
    EXPECT_EQ(r.Header("Authorization"), AccountTestServer::Md5Hex(c.body + "&" + server.appKey()));
    // The server's own check accepted it: whatever it answered, it was not a refused signature.
    EXPECT_NE(out.errcode, static_cast<int>(ResultCode::APPKEYERROR)) << out.errmsg;
    EXPECT_NE(out.errcode, static_cast<int>(ResultCode::NetworkError)) << out.errmsg;
  }
}

TEST_F(Network, BytesThatAreNotUtf8AreReplacedInTheTextThatIsSignedAndSent) {
  // The byte FF cannot occur in UTF-8. The literal is split after it because a hex escape takes in
  // every hex digit that follows, and the B would become part of the number.
  Outcome out = Run([](auto done) {
    VQAccountNetwork::CheckRealName("110105201001011230",
                                    "A\xFF"
                                    "B",
                                    done);
  });
  EXPECT_EQ(out.errcode, 1) << out.errmsg;
  const auto r = server.requests().back();
  // The bad byte arrives as EF BF BD, the UTF-8 form of the replacement character U+FFFD, and the
  // letters around it are untouched.
  EXPECT_EQ(r.body,
            "{\"appId\":\"vq-test-app\",\"idNumber\":\"110105201001011230\",\"realName\":\"A\xEF\xBF\xBD"
            "B\"}");
  // The signature covers the text after the replacement. Signing the original bytes would give a
  // sum that does not match the body received.
  EXPECT_EQ(r.Header("Authorization"), server.SignatureOf(r.body));
}

TEST_F(Network, ARequestSignedWithAnotherKeyIsRefusedWithCode3) {
  // Host and app id stay the same and only the key differs, so a refusal can come from the
  // signature alone.
  VQAccountNetwork::Setup(server.baseUrl(), server.appId(), "another-key");
  Outcome out = Run([](auto done) { VQAccountNetwork::RequestSMSVerifyCode("13800138000", done); });
  EXPECT_EQ(out.errcode, 3);
  auto r = server.requests().back();
  // The client signs correctly with the key it was given; it is the server that finds the
  // mismatch, and it issues no code.
  EXPECT_EQ(r.Header("Authorization"), AccountTestServer::Md5Hex(r.body + "&another-key"));
  EXPECT_EQ(server.IssuedCode("13800138000"), "");
}

TEST_F(Network, SignatureIsLowercaseHexMd5OfBodyAmpersandKey) {
  VQAccountNetwork::Setup(server.baseUrl(), server.appId(), "k");
  // Body and key are joined by an ampersand before hashing, so here the hashed text is "{}&k".
  EXPECT_EQ(VQAccountNetwork::GetSignature("{}"), AccountTestServer::Md5Hex("{}&k"));
  EXPECT_EQ(VQAccountNetwork::GetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The base address carries no slash at its end; GetURL puts one before the endpoint.
  EXPECT_EQ(VQAccountNetwork::GetURL("getdata"), server.baseUrl() + "/getdata");
}

TEST_F(Network, ReplyHandlerTurnsEveryServerAnswerIntoCodeAndMessage) {
  using Fault = AccountTestServer::Fault;
  // The redirect target answers with success, so a client that followed the 302 would return code
  // 1 instead of 100, and the target's request count would no longer be 0.
  const std::string moved = server.http().url("/moved-here");
  // A 200 reply whose code is missing, of the wrong type or out of range gives 0 and keeps a
  // readable errmsg. Other statuses give 100. The value 4294967297 is 2^32 + 1: cut down to 32
  // bits it would read as 1, a success.
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    int errcode;
    std::string errmsg;
  } cases[] = {
      {"success", std::nullopt, 1, ""},
      {"server data failure", Fault::ServerError(2, "dberror"), 2, "dberror"},
      {"server refuses the key", Fault::ServerError(3, "appkeyerror"), 3, "appkeyerror"},
      {"200 without errcode", Fault::Raw(R"({"errmsg":"half","timestamp":5})"), 0, "half"},
      {"errcode of the wrong type", Fault::Raw(R"({"errcode":"1","errmsg":"typed"})"), 0, "typed"},
      {"errcode beyond 32 bits", Fault::Raw(R"({"errcode":4294967297,"errmsg":"big"})"), 0, "big"},
      {"200 not JSON", Fault::Raw("<html>busy</html>"), 0, ""},
      {"200 JSON but not an object", Fault::Raw(R"([{"errcode":1}])"), 0, ""},
      {"200 empty", Fault::Raw(""), 0, ""},
      {"204", Fault::Status(204), 100, "responseCode = 204,message = "},
      {"302 not followed", Fault::Status(302, "moved", moved), 100, "responseCode = 302,message = moved"},
      {"404", Fault::Status(404, "gone"), 100, "HTTP/1.1 404 Not Found"},
      {"500", Fault::Status(500, "boom"), 100, "HTTP/1.1 500 Internal Server Error"},
  };
  server.http().Route("*", "/moved-here", HttpServer::Response::Text(R"({"errcode":1})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row without a fault clears the one left by the row before, so the rows can stand in any
    // order.
    if (c.fault)
      server.SetFault("smscode", *c.fault);
    else
      server.ClearFault("smscode");
    Outcome out = Run([](auto done) { VQAccountNetwork::RequestSMSVerifyCode("13800138000", done); });
    EXPECT_EQ(out.errcode, c.errcode);
    EXPECT_EQ(out.errmsg, c.errmsg);
  }
  EXPECT_EQ(server.http().RequestCount("/moved-here"), 0u);
}

TEST_F(Network, DerivedRepliesReadTheirRecordsAndKeepDefaultsForMissingKeys) {
  // The reply mixes an unknown key, a number where a text belongs and missing fields; none of them
  // may spoil the fields that can be read.
  server.SetFault("getdata",
                  AccountTestServer::Fault::Raw(
                      R"({"errcode":1,"extra":{"x":1},"result":{"vqId":"vq9","birth":"20100101",)"
                      R"("onlineSeconds":61,"totalPaidMonth":-5,"pi":7},"msg":"{\"payLimit815\":3000}"})"));
  std::optional<acc::GetUserDataResponse> reply;
  VQAccountNetwork::GetUserData("vq9", [&](const acc::GetUserDataResponse& r) { reply = r; });
  PumpUntil([&] { return reply.has_value(); });
  EXPECT_EQ(reply->errcode, ResultCode::Success);
  EXPECT_EQ(reply->result.vqId, "vq9");
  EXPECT_EQ(reply->result.birth, "20100101");
  EXPECT_EQ(reply->result.onlineSeconds, 61);
  EXPECT_EQ(reply->result.totalPaidMonth, -5);
  EXPECT_EQ(reply->result.pi, "");  // a number where a text belongs keeps the default
  // The limits arrive as JSON text inside a JSON string and are parsed a second time. Only
  // payLimit815 is given, so the fields checked after it show the defaults.
  acc::RemoteLimitConfig limits;
  ASSERT_TRUE(limits.FromJsonText(reply->msg));
  EXPECT_EQ(limits.payLimit815, 3000);
  EXPECT_EQ(limits.payMonthLimit815, 20000);
  EXPECT_EQ(limits.dayOfWeek, "5|6|7");
  EXPECT_TRUE(limits.holidays.empty());
  // Text that is no JSON is reported by the return value and not by an exception.
  EXPECT_FALSE(limits.FromJsonText("not json"));
}

TEST_F(Network, EscapedAndRawUtf8TextsReadTheSame) {
  for (const char* body :
       {R"({"errcode":2,"errmsg":"\u670d\u52a1"})", "{\"errcode\":2,\"errmsg\":\"服务\"}"}) {
    SCOPED_TRACE(body);
    server.SetFault("smscode", AccountTestServer::Fault::Raw(body));
    Outcome out = Run([](auto done) { VQAccountNetwork::RequestSMSVerifyCode("1", done); });
    EXPECT_EQ(out.errcode, 2);
    EXPECT_EQ(out.errmsg, "服务");
  }
}

TEST_F(Network, ARefusedConnectionIsANetworkErrorWithTheWebLayersText) {
  // Nothing listens on this port, so the connection fails before any HTTP status exists.
  VQAccountNetwork::Setup("http://127.0.0.1:" + std::to_string(HttpServer::UnusedPort()), server.appId(),
                          server.appKey());
  Outcome out = Run([](auto done) { VQAccountNetwork::GetUserData("vq1", done); });
  EXPECT_EQ(out.errcode, 100);
  EXPECT_FALSE(out.errmsg.empty());
  // The "responseCode" wording belongs to replies that did arrive with a status; here the text
  // must come from the web layer.
  EXPECT_EQ(out.errmsg.find("responseCode"), std::string::npos);
}

TEST_F(Network, RequestsBeforeConfigurationThrowWithoutCallbackOrTraffic) {
  const std::string url = server.baseUrl();
  // The third row lacks both values and expects the message about the url, which fixes the order
  // of the two checks: url first, then key.
  struct Config {
    std::string url, key, message;
  } configs[] = {{"", server.appKey(), "network url not configed"},
                 {url, "", "appKey not configed"},
                 {"", "", "network url not configed"}};
  int callbacks = 0;
  auto count = [&](const acc::CommonResponse&) { ++callbacks; };
  // The two user-data requests are left out because they answer a missing host through their
  // callback, as the next test shows. Of the seven rows five remain.
  std::vector<RequestCase> asserting;
  for (auto& c : SixRequests())
    if (std::string(c.endpoint) != "getdata" && std::string(c.endpoint) != "uploaddata")
      asserting.push_back(c);
  ASSERT_EQ(asserting.size(), 5u);
  for (const auto& config : configs) {
    VQAccountNetwork::Setup(config.url, server.appId(), config.key);
    for (const auto& c : asserting) {
      SCOPED_TRACE(std::string(c.name) + " / " + config.message);
      // The error has to come out of the call itself. Reaching the line after it means that the
      // request was let through.
      try {
        c.issue(count);
        ADD_FAILURE() << "no error raised";
      } catch (const acc::AccountException& e) {
        EXPECT_EQ(std::string(e.what()), config.message);
      }
    }
  }
  // A few frames are run so that a late callback or a request sent in spite of the error would
  // show up.
  RunFrames(3);
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Network, UserDataRequestsWithoutHostOrNetworkAnswerAtOnceAndSendNothing) {
  const std::string url = server.baseUrl();
  // The message names both the host and the reachability, whichever of them is the cause. With an
  // empty url nothing stands between "host = " and the comma.
  struct Case {
    std::string url;
    engine::Reachability reach;
    std::string errmsg;
  } cases[] = {
      {"", engine::Reachability::ReachableViaLocalAreaNetwork,
       "host = ,internetReachability = ReachableViaLocalAreaNetwork"},
      {url, engine::Reachability::NotReachable, "host = " + url + ",internetReachability = NotReachable"},
  };
  for (const auto& c : cases) {
    VQAccountNetwork::Setup(c.url, server.appId(), "");  // no key needed to answer at once
    engine::Application::Get().set_internetReachability(c.reach);
    std::vector<Outcome> got;
    auto keep = [&](const acc::GetUserDataResponse& r) {
      got.push_back({static_cast<int>(r.errcode), r.errmsg});
    };
    VQAccountNetwork::GetUserData("vq1", keep);
    VQAccountNetwork::UploadData("vq1", 60, 0, keep);
    // No frame has run since the two calls, so both answers must have been given before the calls
    // returned.
    ASSERT_EQ(got.size(), 2u) << "answered inside the call";
    for (const auto& o : got) {
      EXPECT_EQ(o.errcode, 100);
      EXPECT_EQ(o.errmsg, c.errmsg);
    }
  }
  RunFrames(3);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Network, RepliesReachTheirOwnCallbacksInTheOrderTheServerAnswers) {
  // The request sent first is held back, so the second one is answered first. A client that queued
  // its replies would give the opposite order.
  server.SetFault("smscode", AccountTestServer::Fault::Delay(150));
  std::vector<std::string> order;
  std::optional<acc::CommonResponse> sms;
  std::optional<acc::CheckRealNameResponse> check;
  VQAccountNetwork::RequestSMSVerifyCode("13800138000", [&](const acc::CommonResponse& r) {
    order.push_back("smscode");
    sms = r;
  });
  VQAccountNetwork::CheckRealName("11010520100101123X", "李四", [&](const acc::CheckRealNameResponse& r) {
    order.push_back("checkrealname");
    check = r;
  });
  PumpUntil([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"checkrealname", "smscode"}));
  // The birth date comes from the id number: in 11010520100101123X the eight digits after the
  // first six are 20100101.
  EXPECT_EQ(check->result.birth, "20100101");
  EXPECT_FALSE(check->result.realNameId.empty());
  EXPECT_EQ(sms->errcode, ResultCode::Success);
  EXPECT_FALSE(server.IssuedCode("13800138000").empty());
}

TEST_F(Network, AnUnansweredRequestStaysPendingWhileFramesRun) {
  server.SetFault("getdata", AccountTestServer::Fault::Silent());
  bool called = false;
  // Two requests are left open: this one is made directly to keep a handle for isDone and timeout,
  // the next one has a callback to watch.
  auto request = VQAccountNetwork::HttpPostJsonBody("getdata", R"({"appId":"vq-test-app","vqId":"vq1"})");
  VQAccountNetwork::GetUserData("vq1", [&](const acc::GetUserDataResponse&) { called = true; });
  // Both must have reached the server first; otherwise the frames below would only show that
  // nothing had been sent yet.
  PumpUntil([&] { return server.RequestCount("getdata") == 2; });
  RunFrames(30);
  EXPECT_FALSE(called);
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->timeout(), 0);  // no time-out of its own
  // The test ends here: the runtime goes first, then the server's stop ends the connections.
}

TEST_F(Network, ErrorStringsFollowTheTableOrder) {
  // Code 2 wins over the message: "codeerror" gives the server text with 2 and the text for an
  // expired code with 3. After that the message decides, in exact case, so "NOUSER" finds nothing.
  // Unknown messages give an empty text.
  struct Case {
    int code;
    const char* msg;
    const char* text;
  } cases[] = {
      {2, "codeerror", "服务器数据异常"},
      {2, "anything", "服务器数据异常"},
      {0, "notype", "暂时不支持当前的登录方式"},
      {3, "codeerror", "验证码已失效，请重新获取"},
      {0, "checkerror", "身份信息认证失败"},
      {0, "idcheckerror", "身份信息认证失败"},
      {0, "iderror", "身份信息认证失败"},
      {1, "nouser", "当前的登录帐号已失效，请重新登录"},
      {0, "novqid", "当前的登录帐号已失效，请重新登录"},
      {0, "norealnameid", "身份认证信息异常"},
      {4, "alisenderror", "获取验证码失败，请稍后再试"},
      {100, "responseCode = 302,message = moved", ""},
      {0, "NOUSER", ""},
      {0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.msg);
    EXPECT_EQ(acc::VQAccountApi::GetErrorStrings(c.code, c.msg), c.text);
  }
}

TEST_F(Network, DiagnosticLinesOnlyWhileVerbose) {
  server.SetFault("getdata", AccountTestServer::Fault::Status(500));
  // One request that succeeds and one that fails with 500, so that the ordinary lines and the
  // error line are both covered, first with the switch off and then with it on.
  auto some = [&] {
    Run([](auto done) { VQAccountNetwork::RequestSMSVerifyCode("13800138000", done); });
    Run([](auto done) { VQAccountNetwork::GetUserData("vq1", done); });
  };
  log.Clear();
  some();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.Events().empty()) << log.Events().front().message;

  acc::LogUtil::verbose = true;
  some();
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "POST: " + server.baseUrl() + "/smscode"));
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "POST: " + server.baseUrl() + "/getdata"));
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "network error:HTTP/1.1 500"));
}

TEST_F(Network, ABadReplyLeavesOneDiagnosticLine) {
  acc::LogUtil::verbose = true;
  server.SetFault("vqaccount", AccountTestServer::Fault::Raw("not json"));
  // Cleared just before the request, so that only lines from this one reply are counted.
  log.Clear();
  Run([](auto done) { VQAccountNetwork::LoginByThird("o1", "", "qq", done); });
  // The lines are counted, because a mere search would also pass if the same bad reply were
  // reported twice.
  size_t bad = 0;
  for (const auto& e : log.Events())
    if (e.message.find("bad reply") != std::string::npos) ++bad;
  EXPECT_EQ(bad, 1u);
}

}  // namespace
}  // namespace velqo::test
