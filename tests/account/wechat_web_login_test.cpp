// The iOS login bridge: the WeChat web login against a loopback WeChat API with its step records
// and failures, Apple sign-in's result, and the request component's attempts and time-outs on the
// manual real clock.
#include <cctype>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/http_web_request.h"
#include "account/third_login_ios.h"
#include "account/third_login_util.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"
#include "support/wechat_api_fake.h"

namespace velqo::test {
namespace {

using acc::Account::HttpWebRequest;
using acc::Account::Third::AppleSignInResult;
using acc::Account::Third::ThirdLoginUtil;
using acc::Account::Third::ThirdLoginUtilIOS;
using acc::Account::Third::ThirdUserInfo;

// Tests the iOS login bridge and the web request component beneath it. In the login tests a code
// delivered as a native message starts a chain of requests to a loopback WeChat API; each stage
// records a numbered step, and the outcome lands in got as an "ok" or "failed" line. Comparing the
// steps shows which branch ran, since the failures share one text. The timer tests at the end use
// a server that answers too late and measure attempts on the manual clock.
class IOSLogin : public AccountTest {
 protected:
  IOSLogin() {
    engine::Application::Get().set_platform(engine::Platform::IOS);
    acc::VQAccountApi::SetStepRecord([this](const std::string& s) { steps.push_back(s); });
    // The address and the config have to point at the fake before a code is delivered, because the
    // delivery starts the first request. Login with type 1 just sets up the callbacks here; no
    // step is recorded until the code arrives.
    ThirdLoginUtilIOS::apiBaseUrl = wechat.baseUrl();
    acc::Common::InitializeConfig config;
    config.WX_IOS_AppId = wechat.appId();
    config.WX_IOS_AppSecret = wechat.appSecret();
    ThirdLoginUtil::Init(config);
    ThirdLoginUtil::Login(
        1,
        [this](const ThirdUserInfo& i) {
          got.push_back("ok " + i.openid + " " + i.nickname + " " + i.headimgurl);
        },
        [this](const std::string& t) { got.push_back("failed " + t); });
  }
  // The address is static, so it is put back for tests that run after the fake server is gone.
  ~IOSLogin() override { ThirdLoginUtilIOS::apiBaseUrl = "https://api.weixin.qq.com"; }

  // The native side delivers the authorisation code; frames run until an answer arrives or the
  // steps settle.
  void Deliver(const std::string& code) {
    // The message is addressed by object and method name, as the native side does it, so both
    // strings have to match the receiver.
    engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatLoginEnd", code);
    // A step containing "_-" marks a failure, such as LoginStepWechat_-2, and ends the wait even
    // if no callback has come. The two extra frames then let a callback that follows the step
    // arrive.
    PumpUntil(
        [&] { return !got.empty() || (!steps.empty() && steps.back().find("_-") != std::string::npos); });
    RunFrames(2);
  }

  WeChatApiFake wechat;
  std::vector<std::string> got, steps;
};

using Steps = std::vector<std::string>;

TEST_F(IOSLogin, TheWebLoginRunsItsFourRequestsAndRefreshesAnExpiredToken) {
  Deliver(wechat.code());
  const std::string user =
      std::string("ok ") + WeChatApiFake::kOpenId + " 微信用户 https://img.example/head.png";
  EXPECT_EQ(got, std::vector<std::string>{user});
  // The numbers name stages and are not in running order: 6 comes before 5 on the way to the user
  // info. Step 4 is missing because the token was valid and no refresh was sent.
  EXPECT_EQ(steps, (Steps{"LoginStepWechat_1", "LoginStepWechat_2", "LoginStepWechat_3", "LoginStepWechat_6",
                          "LoginStepWechat_5"}));
  EXPECT_EQ(wechat.http().RequestCount(WeChatApiFake::kRefresh), 0u);

  // A check that fails takes the refresh branch; the new token reads the user.
  got.clear();
  steps.clear();
  wechat.ExpireAccessToken();
  // Entering at the check reuses the tokens stored by the first login, so the record begins at 3
  // and not at 1.
  ThirdLoginUtilIOS::INSTANCE()->WechatCheckToken();
  PumpUntil([&] { return !got.empty(); });
  EXPECT_EQ(got, std::vector<std::string>{user});
  // Step 4 appears between the check and the user info: the refresh succeeded and the chain went
  // on without a new code.
  EXPECT_EQ(steps,
            (Steps{"LoginStepWechat_3", "LoginStepWechat_4", "LoginStepWechat_6", "LoginStepWechat_5"}));
  // Both tokens are replaced by the refresh. Keeping the old refresh token would leave the next
  // refresh working from a stale pair.
  EXPECT_EQ(ThirdLoginUtilIOS::accessToken, "at-2");
  EXPECT_EQ(ThirdLoginUtilIOS::refreshToken, "rt-2");
}

TEST_F(IOSLogin, EachFailingStepReportsItsNumberAndAnEmptyCodeEndsSilently) {
  // An empty path means no fault is set. A fault is written as a status, such as {500}, or as 0
  // with a body that replaces the normal reply.
  struct Case {
    const char* name;
    const char* path;
    WeChatApiFake::Fault fault;
    bool expire;
    std::string code;
    Steps steps;
  };
  // Taken from the fixture's fake but sent to the fresh ones too, so the fakes have to accept the
  // same code.
  const std::string code = wechat.code();
  // The negative number names the stage that failed: -2 for the token, -3 for the check, -4 for
  // the refresh, -5 for the user info. An unusable body counts the same as a refused request, as
  // "check not JSON" and the reply with missing fields show.
  const Case cases[] = {
      {"token refused",
       WeChatApiFake::kToken,
       {500},
       false,
       code,
       {"LoginStepWechat_1", "LoginStepWechat_-2"}},
      {"a wrong code: no tokens in the reply",
       "",
       {},
       false,
       "other",
       {"LoginStepWechat_1", "LoginStepWechat_-2"}},
      {"check refused",
       WeChatApiFake::kCheck,
       {404},
       false,
       code,
       {"LoginStepWechat_1", "LoginStepWechat_2", "LoginStepWechat_-3"}},
      {"check not JSON",
       WeChatApiFake::kCheck,
       {0, "<html>"},
       false,
       code,
       {"LoginStepWechat_1", "LoginStepWechat_2", "LoginStepWechat_-3"}},
      {"refresh refused",
       WeChatApiFake::kRefresh,
       {502},
       true,
       code,
       {"LoginStepWechat_1", "LoginStepWechat_2", "LoginStepWechat_3", "LoginStepWechat_-4"}},
      {"user info refused",
       WeChatApiFake::kUserInfo,
       {500},
       false,
       code,
       {"LoginStepWechat_1", "LoginStepWechat_2", "LoginStepWechat_3", "LoginStepWechat_-5"}},
      {"user info without its fields",
       WeChatApiFake::kUserInfo,
       {0, R"({"openid":"x"})"},
       false,
       code,
       {"LoginStepWechat_1", "LoginStepWechat_2", "LoginStepWechat_3", "LoginStepWechat_-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    steps.clear();
    // A new fake for each case keeps faults from carrying over. The static address, id and secret
    // still describe the fixture's fake, so they have to be moved to this one before the delivery.
    WeChatApiFake fresh;
    ThirdLoginUtilIOS::apiBaseUrl = fresh.baseUrl();
    ThirdLoginUtilIOS::WXAppId = fresh.appId();
    ThirdLoginUtilIOS::WXAppSecret = fresh.appSecret();
    if (*c.path) fresh.SetFault(c.path, c.fault);
    // The refresh case needs two faults: this one sends the check into the refresh branch, and the
    // 502 from the table then makes the refresh fail, giving 3 followed by -4.
    if (c.expire) {
      // The check finds the token expired on its first look.
      fresh.SetFault(WeChatApiFake::kCheck, {0, R"({"errcode":42001,"errmsg":"expired"})"});
    }
    Deliver(c.code);
    // The player sees the same text whichever stage failed, so the steps are what tells the cases
    // apart.
    EXPECT_EQ(got, std::vector<std::string>{"failed 登陆失败"});
    EXPECT_EQ(steps, c.steps);
  }

  got.clear();
  steps.clear();
  engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatLoginEnd", "");
  // An empty code brings neither an answer nor a failed step, so there is no condition to wait for
  // and a few frames are run instead.
  RunFrames(3);
  EXPECT_EQ(steps, Steps{"LoginStepWechat_1"});
  EXPECT_TRUE(got.empty());
}

TEST_F(IOSLogin, RequestObjectsAreNamedWithoutTheQueryAndNoSecretIsLogged) {
  // Verbose logging puts the most text in the log, which makes the search for secrets below
  // meaningful.
  acc::LogUtil::verbose = true;
  wechat.SetFault(WeChatApiFake::kUserInfo, {0, std::nullopt, 300});
  engine::NativeBridge::Get().SendMessage("LoginUtil", "WechatLoginEnd", wechat.code());
  PumpUntil([&] { return wechat.http().RequestCount(WeChatApiFake::kUserInfo) > 0; });
  EXPECT_EQ(HttpWebRequest::ObjectName(wechat.baseUrl() + "/sns/userinfo?access_token=at-1&openid=o"),
            "HttpWebRequest:" + wechat.baseUrl() + WeChatApiFake::kUserInfo);
  auto* request = engine::SceneObject::FindObjectOfType<HttpWebRequest>();
  ASSERT_NE(request, nullptr);
  // Finished request objects stay for a while, so the search may return an earlier request of the
  // chain. That is why just the common "/sns/" prefix is compared.
  EXPECT_EQ(request->sceneObject()->name().rfind("HttpWebRequest:" + wechat.baseUrl() + "/sns/", 0), 0u);
  EXPECT_EQ(request->sceneObject()->name().find('?'), std::string::npos);
  PumpUntil([&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  const auto requests = wechat.http().requests();
  ASSERT_EQ(requests.size(), 3u);
  // The secret and the code do belong in the query that is sent; they are kept out of object names
  // and log lines alone.
  EXPECT_EQ(requests[0].target, std::string(WeChatApiFake::kToken) + "?appid=" + wechat.appId() +
                                    "&secret=" + wechat.appSecret() + "&code=" + wechat.code() +
                                    "&grant_type=authorization_code")
      << "the request goes out as given";
  for (const auto& e : log.Events()) {
    for (const std::string& secret : {wechat.appSecret(), wechat.code(), std::string("at-1"),
                                      std::string("rt-1"), std::string(WeChatApiFake::kOpenId)})
      EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
  }
}

TEST_F(IOSLogin, AppleSignInGivesTheErrorOrTheUserWithADisplayNameStandIn) {
  acc::Common::InitializeConfig config;
  std::vector<std::string> apple;
  // Type 3 replaces the callbacks set in the constructor, so these results go to apple and got
  // stays untouched.
  ThirdLoginUtil::Login(
      3, [&](const ThirdUserInfo& i) { apple.push_back(i.openid + "|" + i.nickname + "|" + i.headimgurl); },
      [&](const std::string& t) { apple.push_back("failed " + t); });
  auto* ios = ThirdLoginUtilIOS::INSTANCE();
  // The fields are error, user id and display name. With no name, the first five characters of the
  // id and "***" stand in: "001234.abcdef" becomes "00123***".
  ios->AppleOnLogin({"", "001234.abcdef", ""});
  ios->AppleOnLogin({"", "001234.abcdef", "Ann"});
  // The cut counts characters and not bytes: five of these take fifteen bytes in UTF-8, and a cut
  // after five bytes would split one in the middle.
  ios->AppleOnLogin({"", "用户编号甲乙丙", ""});
  // A non-empty error decides the outcome before the other fields are looked at; its text is
  // passed on unchanged and the step is -1.
  ios->AppleOnLogin({"The user cancelled", "", ""});
  EXPECT_EQ(apple, (std::vector<std::string>{"001234.abcdef|00123***|", "001234.abcdef|Ann|",
                                             "用户编号甲乙丙|用户编号甲***|", "failed The user cancelled"}));
  EXPECT_EQ(steps, (Steps{"LoginStepIos_1", "LoginStepIos_1", "LoginStepIos_1", "LoginStepIos_-1"}));
}

// Measures requests in simulated seconds, so time-outs of several seconds run quickly.
class WebRequestTimer : public AccountTest {
 protected:
  // Frames of 100 ms until the callback; the real seconds it took.
  double RunUntilDone() {
    const double start = rt().realtimeSinceStartup();
    // The limit is 400 frames of 100 ms, 40 simulated seconds. A request that fails to call back
    // ends the loop with no results, and the caller's comparison reports it.
    for (int i = 0; i < 400 && results.empty(); ++i) {
      Step(100);
      engine::WebService::Get().Wait(1);
    }
    return rt().realtimeSinceStartup() - start;
  }
  HttpServer server;
  std::vector<std::string> results;
};

TEST_F(WebRequestTimer, AttemptsGrowBySecondAndTheLastEndsWithTimeoutResponse) {
  // The reply is held back beyond the longest case, so the attempts run out before it comes.
  server.Route("GET", "/slow", HttpServer::Response{200, "", {}, "late", 60000});
  struct Case {
    int repeatTimes;
    double seconds;  // until "Timeout Response"
  };
  // The first attempt lasts 3 s and each further one a second more: one attempt ends at 3 s, three
  // at 3 + 4 + 5 = 12 s.
  for (const Case& c : {Case{1, 3}, Case{3, 3 + 4 + 5}}) {
    SCOPED_TRACE(c.repeatTimes);
    results.clear();
    const engine::Routine routine = HttpWebRequest::Request(
        server.url("/slow?token=t"), [&](HttpWebRequest& r) { results.push_back("ok " + r.text); },
        [&](HttpWebRequest& r) { results.push_back(r.error); }, c.repeatTimes);
    // The Ref turns false once the object is destroyed, which lets the lifetime be checked after
    // the callback without touching freed memory.
    const engine::Ref<engine::SceneObject> object(routine.owner()->sceneObject());
    EXPECT_EQ(object->name(), "HttpWebRequest:" + server.url("/slow"));
    const double took = RunUntilDone();
    EXPECT_EQ(results, std::vector<std::string>{"Timeout Response"});
    // The margin has to be wider than one 100 ms frame, since the end is noticed on a frame
    // boundary.
    EXPECT_NEAR(took, c.seconds, 0.25);
    Step(1900);
    EXPECT_TRUE(object) << "kept 2 s after the callback";
    // 1.9 s and 0.2 s make 2.1 s, just past the time the object is kept; the short frame after it
    // gives the removal a chance to take effect.
    Step(200);
    Step(16);
    EXPECT_FALSE(object);
  }
}

TEST_F(WebRequestTimer, AResumeGrantsOneMoreAttemptAndADoneRequestCallsBack) {
  server.Route("GET", "/slow", HttpServer::Response{200, "", {}, "late", 60000});
  HttpWebRequest::Request(
      server.url("/slow"), [&](HttpWebRequest& r) { results.push_back("ok " + r.text); },
      [&](HttpWebRequest& r) { results.push_back(r.error); }, 1);
  Step(1000);
  rt().SendAppPause(true);
  rt().SendAppPause(false);  // one more attempt, of 4 s
  // Starts counting after the first second has passed, hence the 1.0 added below: about 6 s
  // measured here plus 1 s gives 3 + 4 = 7.
  const double took = RunUntilDone();
  EXPECT_EQ(results, std::vector<std::string>{"Timeout Response"});
  EXPECT_NEAR(took + 1.0, 3 + 4, 0.25);

  results.clear();
  server.Route("POST", "/echo",
               [](const HttpServer::Request& r) { return HttpServer::Response::Text("got " + r.body); });
  HttpWebRequest::RequestWithData(
      server.url("/echo"), "名字=值", [&](HttpWebRequest& r) { results.push_back("ok " + r.text); },
      [&](HttpWebRequest& r) { results.push_back(r.error); }, 1);
  PumpUntil([&] { return !results.empty(); });
  EXPECT_EQ(results, std::vector<std::string>{"ok got 名字=值"}) << "UTF-8 bytes";

  results.clear();
  // The caller's "content-type" differs in case from the usual spelling. It has to replace the
  // default, not travel beside it.
  HttpWebRequest::RequestWithDataHeader(
      server.url("/echo"), R"({"a":1})", {{"content-type", "application/json"}, {"X-Trace", "7"}},
      [&](HttpWebRequest& r) { results.push_back("ok " + r.text); },
      [&](HttpWebRequest& r) { results.push_back(r.error); }, 1);
  PumpUntil([&] { return !results.empty(); });
  EXPECT_EQ(results, std::vector<std::string>{R"(ok got {"a":1})"});
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("X-Trace"), "7");
  size_t types = 0;
  for (const auto& header : sent.headers) {
    std::string name = header.first;
    // Header names are case-insensitive, so they are lowered before counting; otherwise a
    // duplicate in another spelling would be missed. The cast is needed because tolower is
    // undefined for negative char values.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    types += name == "content-type";
  }
  EXPECT_EQ(types, 1u) << "one content type";
}

}  // namespace
}  // namespace velqo::test
