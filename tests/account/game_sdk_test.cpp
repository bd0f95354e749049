// The SDK facade: the channel SDK's road, role reports and payments, the guarded native services,
// the device features on each platform and the advertising facades.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/sdk_fixture.h"
#include "core/game_main_thread.h"
#include "engine/platform/wall_clock.h"

namespace velqo::test {
namespace {

using Answer = ChannelSdkFake::InitAnswer;

// The fixture keeps one list for what the script callbacks hear, so a test can check order and
// content with a single comparison. GoogleTest builds a new fixture for each test, so the list
// starts empty there; inside a table of cases the test has to clear it itself.
class GameSdk : public SdkTest {
 protected:
  std::vector<std::string> heard;
  // Registering the callbacks is a login request too. Before the init it only marks the login as
  // pending, after it the channel's login is called at once, so a test that counts loginCalls has
  // to count its Listen calls.
  void Listen() {
    sdk()->SdkLogin(
        [this](bool ok, const std::string& info) {
          // The same callback serves both outcomes: info is the account as JSON after a success
          // and the channel's reason after a failure, and the prefix keeps the two apart in the
          // list.
          heard.push_back((ok ? "login ok " : "login no ") + info);
        },
        [this](const std::string& why) { heard.push_back("logout " + why); });
  }
};

TEST_F(GameSdk, ALoginBeforeInitWaitsForTheInitAndThenLogsIn) {
  Listen();
  EXPECT_TRUE(sdk()->isSdkLoginPending);
  EXPECT_EQ(channel->loginCalls, 0);
  // Answer::Later leaves the init open, which makes the state between SdkInit and the channel's
  // answer visible: init asked once, login not yet.
  channel->initAnswers = {Answer::Later};
  sdk()->SdkInit();
  EXPECT_EQ(channel->initCalls, 1);
  EXPECT_EQ(channel->loginCalls, 0);
  // The pending login runs inside the success notice itself. No frame passes between this line and
  // the checks, so moving the login to a later frame would fail here.
  channel->FinishInit(true);
  EXPECT_TRUE(sdk()->isSdkInit);
  EXPECT_FALSE(sdk()->isSdkLoginPending);
  EXPECT_EQ(channel->loginCalls, 1);
  channel->LoginSucceeds({"u-1", "玩家", "tok", 3});
  EXPECT_EQ(heard, (std::vector<std::string>{
                       R"(login ok {"userId":"u-1","userName":"玩家","token":"tok","channelType":3})"}));
  // Initialised: a second init asks nothing, a login goes straight to the channel.
  sdk()->SdkInit();
  // This second registration is what raises loginCalls from 1 to 2; the pending flag plays no part
  // once the SDK is initialised.
  Listen();
  EXPECT_EQ(channel->initCalls, 1);
  EXPECT_EQ(channel->loginCalls, 2);
}

TEST_F(GameSdk, AFailedInitIsRetriedFromTheNextFrameNeverInsideTheCall) {
  struct Case {
    const char* name;
    std::deque<Answer> answers;
    bool failLater;  // the first init fails on a later frame instead
  };
  // Each case lists one answer per expected init call and ends with a success, so the number of
  // answers is also the number of calls the test expects.
  const Case cases[] = {
      {"failing inside the call twice",
       {Answer::FailInside, Answer::FailInside, Answer::SucceedInside},
       false},
      {"failing later", {Answer::Later, Answer::SucceedInside}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The facade and the fake channel are carried from case to case. The case before ended
    // initialised, and an initialised facade asks the channel nothing, so the flag and both
    // counters go back by hand.
    GameSDK::INSTANCE()->isSdkInit = false;
    channel->initCalls = 0;
    channel->loginCalls = 0;
    channel->initAnswers = c.answers;
    // Registered before the init, so that the login stays pending through the failed attempts and
    // its single call can be checked after the last one.
    Listen();
    sdk()->SdkInit();
    EXPECT_EQ(channel->initCalls, 1);  // no retry inside the failing call
    if (c.failLater) {
      // A frame passes while the answer is still open. The count must stay at 1, because only a
      // failure leads to a retry, not the waiting.
      Step();
      EXPECT_EQ(channel->initCalls, 1);
      // This failure arrives outside SdkInit, yet the rule is the same: the notice only arranges
      // the retry and the next frame makes it.
      channel->FinishInit(false);
      EXPECT_EQ(channel->initCalls, 1);
    }
    const int expected = static_cast<int>(c.answers.size());
    // One call has been made already, so the loop runs once less than there are answers. With
    // three answers, frame 1 brings the count to 2 and frame 2 brings it to 3; the later failure
    // has two answers and needs one frame.
    for (int frame = 1; frame < expected; ++frame) {
      Step();
      EXPECT_EQ(channel->initCalls, frame + 1) << "one retry per frame";
    }
    EXPECT_TRUE(sdk()->isSdkInit);
    EXPECT_EQ(channel->loginCalls, 1);  // the pending login
    // Three more frames after the success show that the retrying has stopped and does not go on
    // counting.
    Frames(3);
    EXPECT_EQ(channel->initCalls, expected);
  }
}

TEST_F(GameSdk, ExitAsksTheChannelOnlyWhenForcedOrWhenItHasItsOwnDialog) {
  struct Case {
    bool force, hasExitDialog, result;
    int exitCalls;
  };
  // The result and the call count go together: only the row with neither force nor a channel
  // dialog gives false and leaves the channel alone. A caller can therefore read false as "no
  // channel exit was started".
  const Case cases[] = {
      {false, false, false, 0}, {false, true, true, 1}, {true, false, true, 1}, {true, true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "force " << c.force << " dialog " << c.hasExitDialog);
    channel->exitCalls = 0;
    channel->hasExitDialog = c.hasExitDialog;
    // The callback does nothing because asking for the exit does not finish it; its answer comes
    // with the channel's own success event, raised further down.
    EXPECT_EQ(sdk()->SdkExit([](const std::string&) {}, c.force), c.result);
    EXPECT_EQ(channel->exitCalls, c.exitCalls);
  }
  // The channel's exit success: the script hears "" first, then the game ends through the channel.
  int exitGameSeen = -1;
  // exitGameSeen starts at -1, so a callback that was not called cannot pass for one that saw 0
  // exit calls.
  sdk()->SdkExit(
      [&](const std::string& text) {
        EXPECT_EQ(text, "");
        // Reading the counter inside the callback is what proves the order: 0 while the script is
        // being told, 1 once ExitSucceeds has returned.
        exitGameSeen = channel->exitGameCalls;
      },
      true);
  channel->ExitSucceeds();
  EXPECT_EQ(exitGameSeen, 0);
  EXPECT_EQ(channel->exitGameCalls, 1);
}

TEST_F(GameSdk, ListenerEventsReachTheScriptCallbacks) {
  // Without callbacks every event is skipped.
  (void)sdk();
  // Events can arrive before the script has registered anything. An empty callback must then be
  // left uncalled, which the test sees by the absence of an Exception entry in the log.
  channel->LoginSucceeds({});
  channel->LogsOut();
  channel->PaySucceeds({});
  channel->ExitSucceeds();
  EXPECT_FALSE(log.Count(engine::LogType::Exception));

  // The login, payment and exit callbacks are registered once and serve all the cases below. Login
  // success, login failure, logout and switch follow one another without a new registration, so an
  // event must not use up its callback.
  Listen();
  sdk()->SdkPay(
      6, 6, 1, "o", "i", "n", "d", "x", "个", "",
      [&](const std::string& status, const std::string& result) {
        heard.push_back("pay " + status + " " + result);
      },
      std::nullopt);
  // Forced, so that the callback is taken whether or not the channel has an exit dialog of its
  // own.
  sdk()->SdkExit([&](const std::string& t) { heard.push_back("exit '" + t + "'"); }, true);
  const engine::ChannelPayResult pay{"ch-9", "cp-1", "extra"};
  const std::string payJson = R"({"orderId":"ch-9","cpOrderId":"cp-1","extrasParams":"extra"})";
  struct Case {
    const char* event;
    // The events are held as functions and raised inside the loop, after the list is cleared, so
    // each case sees only what its own event caused.
    std::function<void()> raise;
    std::vector<std::string> heard;
  };
  // Logout and account switch share the logout callback and differ only in the word it is given.
  // The three payment outcomes likewise carry the same JSON record and differ only in the status
  // before it.
  const Case cases[] = {
      {"login success",
       [&] {
         channel->LoginSucceeds({"7", "n", "t", 1});
       },
       {R"(login ok {"userId":"7","userName":"n","token":"t","channelType":1})"}},
      {"login failure", [&] { channel->LoginFails("net down"); }, {"login no net down"}},
      {"logout", [&] { channel->LogsOut(); }, {"logout Logout"}},
      {"switch", [&] { channel->SwitchesAccount(); }, {"logout Switch"}},
      {"pay success", [&] { channel->PaySucceeds(pay); }, {"pay Success " + payJson}},
      {"pay failure", [&] { channel->PayFails(pay); }, {"pay Failed " + payJson}},
      {"pay cancel", [&] { channel->PayCancelled(pay); }, {"pay Cancel " + payJson}},
      {"exit", [&] { channel->ExitSucceeds(); }, {"exit ''"}},
      {"ignored notices",
       [&] {
         // These four notices have no script callback to go to, so the expected list is empty
         // although four events are raised in a row.
         channel->Result(1, "r");
         channel->ExtendResult(2, "e");
         channel->PrivacyAgreed();
         channel->PrivacyRefused();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    heard.clear();
    c.raise();
    EXPECT_EQ(heard, c.heard);
  }
  // The channel's records are passed on, never logged.
  for (const auto& e : log.Events()) {
    // "ch-9" occurs only in the channel's payment record, and the quoted token key only in the
    // account JSON, so either text in a log entry means that a record was written out. The order
    // that SdkPay logs itself carries the id "o" and does not trip the check.
    EXPECT_EQ(e.message.find("ch-9"), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find("\"token\""), std::string::npos) << e.message;
  }
}

TEST_F(GameSdk, RoleReportsNeedTheEightKeysAndFillTheRest) {
  // The order of the pairs matters to the loop below, which drops by position: the first eight are
  // the required keys and the ninth, roleCreateTime, is not dropped. A new required key belongs
  // before it, with the loop's bound raised to match.
  const Segmentation full = {{"gameRoleBalance", "10"}, {"gameRoleID", "r1"}, {"gameRoleLevel", "5"},
                             {"gameRoleName", "阿"},    {"partyName", "p"},   {"serverID", "3"},
                             {"serverName", "三服"},    {"vipLevel", "2"},    {"roleCreateTime", "1234"}};
  for (size_t drop = 0; drop < 8; ++drop) {
    Segmentation t = full;
    const std::string key = t[drop].first;
    // Exactly one key is missing in each round, so the error can be checked for the name of that
    // key and not just for its type.
    t.erase(t.begin() + static_cast<long>(drop));
    SCOPED_TRACE(key);
    try {
      sdk()->SdkSetRoleData("Enter", t);
      // Reached only when the call did not throw. ADD_FAILURE records the failure and lets the
      // loop go on to the remaining keys.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "GameSDK.SdkSetRoleData: the role table has no \"" + key + "\"");
    }
  }
  // None of the eight refused tables reached the channel, so the keys are checked before anything
  // is sent.
  EXPECT_TRUE(channel->roles.empty());

  using namespace std::chrono;
  // The clock is given in milliseconds, while the created role's time is expected in whole
  // seconds: 1,790,000,000,500 ms becomes "1790000000", the half second dropped.
  engine::WallClock::Get().Set(engine::WallClock::Utc(milliseconds(1'790'000'000'500)));
  struct Case {
    const char* type;
    engine::ChannelRoleReport report;
    const char* createTime;
  };
  // A Create report takes its time from the clock although the table holds "1234"; the other two
  // pass the table's value on. The script's name LevelUp becomes the channel's Update.
  const Case cases[] = {{"Create", engine::ChannelRoleReport::Create, "1790000000"},
                        {"Enter", engine::ChannelRoleReport::Enter, "1234"},
                        {"LevelUp", engine::ChannelRoleReport::Update, "1234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    channel->roles.clear();
    sdk()->SdkSetRoleData(c.type, full);
    ASSERT_EQ(channel->roles.size(), 1u);
    const auto& [report, r] = channel->roles[0];
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(r.roleCreateTime, c.createTime);
    EXPECT_EQ(r.gameRoleName, "阿");
    EXPECT_EQ(r.serverName, "三服");
    EXPECT_EQ(r.vipLevel, "2");
    // The defaults of the optional keys.
    EXPECT_EQ(std::vector<std::string>({r.gameRoleGender, r.gameRolePower, r.partyId, r.professionId,
                                        r.profession, r.partyRoleId, r.partyRoleName, r.friendlist}),
              std::vector<std::string>({"男", "38", "1", "1", "战士", "1", "帮主", "无"}));
  }
}

TEST_F(GameSdk, APaymentWithoutARoleSendsTheDefaultRoleAndLogsTheOrder) {
  std::vector<std::string> paid;
  // The arguments run price, amount, count, the game's order id, goods id, name, description,
  // extras, quantifier, callback address. Several neighbours are strings, so a swap would compile;
  // the distinct values here are what would show it.
  sdk()->SdkPay(
      0.1f, 6.5, 2, "cp-77", "gem_60", "60 宝石", "a pack", "ext=1", "个", "https://pay.example/cb",
      [&](const std::string& s, const std::string&) { paid.push_back(s); }, std::nullopt);
  ASSERT_EQ(channel->pays.size(), 1u);
  const auto& [order, role] = channel->pays[0];
  EXPECT_EQ(order.goodsID, "gem_60");
  EXPECT_EQ(order.goodsName, "60 宝石");
  EXPECT_EQ(order.goodsDesc, "a pack");
  EXPECT_EQ(order.quantifier, "个");
  EXPECT_EQ(order.count, 2);
  EXPECT_EQ(order.cpOrderID, "cp-77");
  // The price is a float and 0.1 has no exact binary form, hence the tolerant float comparison;
  // the amount is a double.
  EXPECT_FLOAT_EQ(order.price, 0.1f);
  EXPECT_DOUBLE_EQ(order.amount, 6.5);
  EXPECT_EQ(order.callbackUrl, "https://pay.example/cb");
  EXPECT_EQ(order.extrasParams, "ext=1");
  // With no role table the whole role is filled in, down to the server and the level. Its creation
  // time is "0" here, not the clock's time as in a Create report.
  EXPECT_EQ(std::vector<std::string>({role.gameRoleName, role.serverID, role.serverName, role.partyName,
                                      role.gameRoleBalance, role.gameRoleGender, role.gameRolePower,
                                      role.profession, role.gameRoleID, role.gameRoleLevel, role.vipLevel,
                                      role.roleCreateTime}),
            std::vector<std::string>(
                {"召唤师", "1", "一服", "天下第一帮", "0", "男", "38", "战士", "1", "1", "1", "0"}));
  // The whole JSON is compared, which fixes the field order as well. The float price has to appear
  // as 0.1; widened to a double before printing it would read 0.10000000149.
  EXPECT_TRUE(log.Contains(
      engine::LogType::Warning,
      R"({"goodsID":"gem_60","goodsName":"60 宝石","goodsDesc":"a pack","quantifier":"个","count":2,"cpOrderID":"cp-77","price":0.1,"amount":6.5,"callbackUrl":"https://pay.example/cb","extrasParams":"ext=1"})"));
  // A role table given overrides what it names.
  sdk()->SdkPay(1, 1, 1, "", "", "", "", "", "", "", nullptr,
                Segmentation{{"gameRoleName", "Bo"}, {"serverID", "9"}});
  // The override works key by key: the table names the role and the server id, while the server
  // name, which it leaves out, keeps its default.
  EXPECT_EQ(channel->pays[1].second.gameRoleName, "Bo");
  EXPECT_EQ(channel->pays[1].second.serverID, "9");
  EXPECT_EQ(channel->pays[1].second.serverName, "一服");
  channel->PaySucceeds({});
  EXPECT_TRUE(paid.empty());  // the second payment replaced the callback with none
}

TEST_F(GameSdk, GuardedServicesGiveTheirFallbacksWhenTheBridgeFails) {
  using A = AndroidCustomer;
  // The first round asks a working bridge. Its answers differ from the fallbacks below, so those
  // can be seen to come from the failures and not from the fake's normal values.
  EXPECT_EQ(sdk()->GetDeviceID(), "android-device-1");
  EXPECT_EQ(sdk()->GetCountryCode(), "SG");
  EXPECT_EQ(sdk()->GetNetOperatorName(), "Carrier");
  EXPECT_FALSE(sdk()->CheckPermissions("CAMERA"));
  fake.Fail(A::ANDROID_UTILS_CLASS_NAME, "getDeviceID", "token-in-reason");
  fake.Fail(A::ANDROID_UTILS_CLASS_NAME, "getCountryCode");
  fake.Fail(A::ANDROID_UTILS_CLASS_NAME, "getNetOperator");
  fake.Fail(A::ANDROID_PERMISSION_CLASS_NAME, "isPermissionsGranted");
  for (const char* m : {"Init", "CountlyRecordEvent", "SetEventQueneSizeToSend", "SetLoggingEnable"})
    fake.Fail(A::ANDROID_COUNTLY_CLASS_NAME, m);
  fake.Fail(A::ANDROID_UTILS_CLASS_NAME, "showMessageOK");
  fake.Fail(A::ANDROID_UTILS_CLASS_NAME, "startActivity");
  fake.Fail(A::ANDROID_PERMISSION_CLASS_NAME, "jumpToPermissionSetting");
  // The country falls back to "CN" and the two others to an empty text, so a caller cannot tell a
  // failed call from a phone without an operator.
  EXPECT_EQ(
      std::vector<std::string>({sdk()->GetDeviceID(), sdk()->GetCountryCode(), sdk()->GetNetOperatorName()}),
      std::vector<std::string>({"", "CN", ""}));
  // The answer turns from false to true: when the bridge fails, the permission counts as granted.
  EXPECT_TRUE(sdk()->CheckPermissions("CAMERA"));
  // The forwarded services swallow their failures.
  sdk()->CountlyInit("https://c.example", "app-key-secret", "dev");
  // The three forms, without segmentation, with it, and with a sum as well, are each called, since
  // each has to catch the bridge's failure. The check is simply that nothing is thrown out of
  // these calls.
  sdk()->CountlyRecordEvent("e", 1);
  sdk()->CountlyRecordEvent("e", 1, Segmentation{{"k", "v"}});
  sdk()->CountlyRecordEvent("e", 1, Segmentation{{"k", "v"}}, 2.5);
  sdk()->CountlySetEventQueneSize(5);
  sdk()->CountlySetLoggingEnable(true);
  sdk()->ShowOKMessage("t", "m", "ok");
  sdk()->StartActivity("https://x", true);
  sdk()->JoinQQGroup("");
  sdk()->ShowPermissionSetting();
  // The failing Init call had the app key among its arguments, so an error entry that printed them
  // would reveal it.
  EXPECT_FALSE(log.Contains(engine::LogType::Error, "app-key-secret"));
}

TEST_F(GameSdk, ServicesOutsideAndroidAnswerTheirFixedValues) {
  struct Case {
    engine::Platform platform;
    const char* deviceId;
    bool bridgeAsked;
  };
  // The desktop reaches the Android bridge (nothing answers it on a real desktop); iOS never does.
  const Case cases[] = {{engine::Platform::Desktop, "android-device-1", true},
                        {engine::Platform::IOS, "", false}};
  // The loop leaves the platform on iOS, and the fixed answers checked after it rely on that.
  // Reordering the cases would run those checks against the desktop.
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::PlatformName(c.platform));
    engine::Application::Get().set_platform(c.platform);
    fake.calls.clear();
    EXPECT_EQ(sdk()->GetDeviceID(), c.deviceId);
    EXPECT_EQ(!fake.calls.empty(), c.bridgeAsked);
  }
  fake.calls.clear();
  EXPECT_EQ(sdk()->GetCountryCode(), "CN");
  EXPECT_EQ(sdk()->GetNetOperatorName(), "");
  EXPECT_TRUE(sdk()->CheckPermissions("CAMERA"));
  EXPECT_FALSE(sdk()->RequestPermissions("CAMERA", nullptr));
  sdk()->CountlyRecordEvent("e", 1, Segmentation{{"k", "v"}});
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(GameSdk, PermissionRequestsAndTheirReply) {
  using A = AndroidCustomer;
  struct Case {
    const char* name;
    bool granted, started;
    bool result;
    std::vector<std::string> heard;  // at once
  };
  // The result says whether a request was made of the bridge, not whether it began: it is true
  // even when requestPermissions answers false. A callback is answered at once, without a reply,
  // in both cases where no later message can be expected.
  const Case cases[] = {
      {"already granted", true, true, false, {"none"}},
      {"no request started", false, false, true, {"none"}},
      {"started", false, true, true, {}},
  };
  std::vector<std::string> heard;
  // A missing reply is written down as "none", which keeps "called without a reply" apart from
  // "not called".
  auto callback = [&](const std::optional<std::string>& reply) { heard.push_back(reply ? *reply : "none"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    fake.calls.clear();
    fake.SetResult(A::ANDROID_PERMISSION_CLASS_NAME, "isPermissionsGranted", c.granted);
    fake.SetResult(A::ANDROID_PERMISSION_CLASS_NAME, "requestPermissions", c.started);
    EXPECT_EQ(sdk()->RequestPermissions("android.permission.CAMERA", callback), c.result);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(fake.CallsOf("requestPermissions").size(), c.granted ? 0u : 1u);
  }
  // The reply arrives as a message to "GameSDK".
  heard.clear();
  // The last case left its callback waiting, and this message answers it. The list is read only
  // after a frame has passed.
  engine::NativeBridge::Get().SendMessage("GameSDK", "OnPermissionsRequest", R"({"CAMERA":true})");
  Step();
  EXPECT_EQ(heard, (std::vector<std::string>{R"({"CAMERA":true})"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, R"(OnPermissionsRequest {"CAMERA":true})"));
  // A failing bridge: false, the callback not called.
  fake.Fail(A::ANDROID_PERMISSION_CLASS_NAME, "isPermissionsGranted");
  heard.clear();
  EXPECT_FALSE(sdk()->RequestPermissions("CAMERA", callback));
  // With the first method working again, the call gets past the granted check and fails at
  // requestPermissions, so both points of failure are covered.
  fake.Unfail(A::ANDROID_PERMISSION_CLASS_NAME, "isPermissionsGranted");
  fake.Fail(A::ANDROID_PERMISSION_CLASS_NAME, "requestPermissions");
  EXPECT_FALSE(sdk()->RequestPermissions("CAMERA", callback));
  EXPECT_TRUE(heard.empty());
}

TEST_F(GameSdk, TheQQGroupLinkIsTheDeepLinkWithTheDefaultKey) {
  // The inner address is percent-encoded as the value of url and ends in k%3D, that is "k=", so
  // the group key is simply appended at the end.
  const std::string prefix =
      "mqqopensdkapi://bizAgent/qm/"
      "qr?url=https%3A%2F%2Fqm.qq.com%2Fcgi-bin%2Fqm%2Fqr%3Ffrom%3Dapp%26p%3Dandroid%26k%3D";
  EXPECT_EQ(GameSDK::qqGroupDefaultKey.size(), 32u);
  struct Case {
    const char* key;
    std::string link;
  };
  const Case cases[] = {{"", prefix + GameSDK::qqGroupDefaultKey}, {"Ab_9", prefix + "Ab_9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    fake.calls.clear();
    sdk()->JoinQQGroup(c.key);
    ASSERT_EQ(fake.CallsOf("startActivity").size(), 1u);
    // The whole argument list is compared, including the flag after the link, so an added or
    // reordered argument fails too.
    EXPECT_EQ(fake.CallsOf("startActivity")[0].args, (engine::NativeArgs{c.link, false}));
  }
}

TEST_F(GameSdk, DeviceFeaturesOnAndroidAskTheBridgeAndRaiseItsFailures) {
  struct Case {
    int keyboard;
    bool hasKeyboard;
  };
  // Only the value 2 counts as a keyboard. The 3 in the table shows that the test is for equality
  // and not for "2 or more".
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}}) {
    fake.keyboard = c.keyboard;
    EXPECT_EQ(sdk()->HasKeyBoard(), c.hasKeyboard) << c.keyboard;
  }
  // Each check looks for its own feature name, so one being present must not make the other true;
  // the second set turns both answers round.
  fake.systemFeatures = {"org.chromium.arc"};
  EXPECT_TRUE(sdk()->IsChromeOS());
  EXPECT_FALSE(sdk()->IsGooglePlayGamesOnPC());
  fake.systemFeatures = {"com.google.android.play.feature.HPE_EXPERIENCE"};
  EXPECT_FALSE(sdk()->IsChromeOS());
  EXPECT_TRUE(sdk()->IsGooglePlayGamesOnPC());
  // Unlike the guarded services, these checks let the bridge's failure through as NativeCallError,
  // so a caller has to be ready for it.
  fake.Fail(AndroidBridgeFake::kPackageManagerClass, "hasSystemFeature", "gone");
  EXPECT_THROW(sdk()->IsChromeOS(), NativeCallError);
  fake.hasActivity = false;
  EXPECT_THROW(sdk()->HasKeyBoard(), NativeCallError);
}

TEST_F(GameSdk, DeviceFeaturesWithoutTheAndroidBridgeAnswerFalseAndSaySoOnce) {
  // The fake is set so that it would answer true to all three checks. A false below can therefore
  // only come from the platform test made before the bridge.
  fake.keyboard = 2;
  fake.systemFeatures = {"org.chromium.arc", "com.google.android.play.feature.HPE_EXPERIENCE"};
  for (engine::Platform p : {engine::Platform::Desktop, engine::Platform::IOS}) {
    SCOPED_TRACE(engine::PlatformName(p));
    engine::Application::Get().set_platform(p);
    fake.calls.clear();
    log.Clear();
    // Two rounds of three checks, yet three warnings: each check speaks up the first time only.
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(sdk()->IsChromeOS());
      EXPECT_FALSE(sdk()->IsGooglePlayGamesOnPC());
      EXPECT_FALSE(sdk()->HasKeyBoard());
    }
    EXPECT_TRUE(fake.calls.empty());
    if (p == engine::Platform::Desktop) {
      EXPECT_EQ(log.Count(engine::LogType::Warning), 3u);
      EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                               "GameSDK.HasKeyBoard: no Android bridge on Desktop; answering false"));
    } else {
      // The desktop case runs first and uses up the three warnings, and clearing the log does not
      // bring them back. The 0 for iOS therefore depends on the order of the platforms.
      EXPECT_EQ(log.Count(engine::LogType::Warning), 0u) << "said once per check in a runtime";
    }
  }
}

TEST_F(GameSdk, AdvertisingEventsArePostedThroughTheMainThreadHandOver) {
  std::vector<std::string> max, topOn;
  // Makes a listener that writes each event as one line, so ("Initialized", "", "", 1) becomes
  // "Initialized|||1". It holds a reference to the list it fills, so the list has to outlive the
  // SDK calls that use it.
  auto record = [](std::vector<std::string>& into) {
    return [&into](const std::string& e, const std::string& a, const std::string& b, int n) {
      into.push_back(e + "|" + a + "|" + b + "|" + std::to_string(n));
    };
  };
  sdk()->MaxAdsInit("sdk-key", "unit-1", "user", record(max));
  EXPECT_EQ(sdk()->rewardedAdUnitId, "unit-1");
  EXPECT_TRUE(max.empty());  // the hand-over runs it on its first frame
  EXPECT_EQ(GameMainThread::queuedCount(), 1u);
  // The first frame of the hand-over empties its queue; from then on events posted from the main
  // thread are heard without a Step.
  Step();
  EXPECT_EQ(max, (std::vector<std::string>{"Initialized|||1"}));
  EXPECT_TRUE(sdk()->IsMaxAdsRewardedAdReady("unit-1"));
  sdk()->MaxAdsInitRewardedAd();
  EXPECT_TRUE(sdk()->isMaxAdsRewardedAdInit);
  sdk()->MaxAdsShowRewardedAd("unit-1");  // on the main thread after its first frame: at once
  EXPECT_EQ(max.back(), "RewardedAdReceivedReward|||1");
  sdk()->MaxAdsSetRewardedAdAutoRetry(false);
  EXPECT_FALSE(sdk()->isRewardedAdAutoRetry);

  sdk()->TopOnAdsInit("app", "key", "place-2", true, record(topOn));
  ASSERT_TRUE(sdk()->topOnInitListener.has_value());
  EXPECT_EQ(sdk()->topOnAdsPlacementId, "place-2");
  sdk()->TopOnAdsShowRewardedAd("place-2");
  sdk()->TopOnAdsShowRewardedAdWithScene("scene", "place-2");
  // No frame has passed since TopOnAdsInit, so all three events, the init's included, came through
  // at once. Both ways of showing, with and without a scene, report the same reward event.
  EXPECT_EQ(topOn, (std::vector<std::string>{"Initialized|||1", "RewardedAdReceivedReward|||1",
                                             "RewardedAdReceivedReward|||1"}));
  // Still the init and one reward: the two advertising services keep separate listeners, and
  // TopOn's events did not reach the first one.
  EXPECT_EQ(max.size(), 2u);
  sdk()->topOnInitListener->initFail("nope");  // its init callback is empty
}

}  // namespace
}  // namespace velqo::test
