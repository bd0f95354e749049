// The Android bridge through the fake's call log, the native ping and its replies, and the iOS
// counterpart's fixed answers.
#include <optional>
#include <string>
#include <vector>

#include "account/ios_customer.h"
#include "account/sdk_fixture.h"

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// Tests here call the bridge through android(), read what reached the native side from fake.calls,
// and let replies arrive with Step() or Frames(). Replies come either from answers prepared with
// fake.SetPing or by hand through Reply(), so a test controls both their content and the frame
// they land in.
class Android : public SdkTest {
 protected:
  Android() { (void)sdk(); }  // the receiver of the replies

  // Holds what the completion callback of a Pings call delivered. The counter tells "not yet" from
  // "once" and "twice", and the optionals keep an absent array apart from an empty one: a refused
  // batch brings no arrays, while a batch without addresses brings empty ones.
  struct Batch {
    int reports = 0;
    bool success = false;
    std::optional<Strings> urls;
    std::optional<Ints> delays, times;
  };
  // The callback keeps a reference to the Batch, so the Batch has to outlive the pings it waits
  // for. Each report overwrites the values and raises the counter, so a Batch used for two calls
  // shows the latest result.
  AndroidCustomer::PingsComplete Into(Batch& b) {
    return [&b](bool ok, const std::optional<Strings>& u, const std::optional<Ints>& d,
                const std::optional<Ints>& t) {
      ++b.reports;
      b.success = ok;
      b.urls = u;
      b.delays = d;
      b.times = t;
    };
  }
};

// Texts() gives each call with the types of its arguments, so the table fixes the overload chosen
// and the argument order, while the values are checked after the loop. The rows share one customer
// object and depend on their order: "the same map again" expects no "new HashMap" because the row
// before it made the map, and "the package manager kept" relies on "ChromeOS" having fetched it.
TEST_F(Android, EachOperationMakesItsNativeCallWithItsArgumentOrder) {
  AndroidCustomer& a = *android();
  struct Case {
    const char* name;
    std::function<void()> call;
    Strings texts;
  };
  const Case cases[] = {
      {"CountlyInit",
       [&] { a.CountlyInit("u", "k", "d"); },
       {"CountlyInterface.Init(string, string, string)"}},
      {"event", [&] { a.CountlyRecordEvent("e", 2); }, {"CountlyInterface.CountlyRecordEvent(string, int)"}},
      {"event with sum",
       [&] { a.CountlyRecordEvent("e", 2, 1.5); },
       {"CountlyInterface.CountlyRecordEvent(string, int, double)"}},
      {"event with segmentation",
       [&] {
         // Two pairs give two put calls. The map travels second in the native call, ahead of the
         // count, although the C++ call takes the count first.
         a.CountlyRecordEvent("e", 2, Segmentation{{"zeta", "1"}, {"alpha", "2"}});
       },
       {"new HashMap", "HashMap.clear()", "HashMap.put(string, string)", "HashMap.put(string, string)",
        "CountlyInterface.CountlyRecordEvent(string, HashMap, int)"}},
      {"the same map again, with a sum",
       [&] {
         // The map from the previous row still holds zeta and alpha, so the clear has to come
         // before the put or the old pairs would go out with this event.
         a.CountlyRecordEvent("e", 3, Segmentation{{"k", "v"}}, 0.5);
       },
       {"HashMap.clear()", "HashMap.put(string, string)",
        "CountlyInterface.CountlyRecordEvent(string, HashMap, int, double)"}},
      {"no table",
       [&] { a.CountlyRecordEvent("e", 3, std::nullopt); },
       {"CountlyInterface.CountlyRecordEvent(string, none, int)"}},
      {"queue size",
       [&] { a.CountlySetEventQueneSize(9); },
       {"CountlyInterface.SetEventQueneSizeToSend(int)"}},
      {"logging", [&] { a.CountlySetLoggingEnable(true); }, {"CountlyInterface.SetLoggingEnable(bool)"}},
      {"device id", [&] { EXPECT_EQ(a.GetDeviceID(), "android-device-1"); }, {"AndroidUtils.getDeviceID()"}},
      {"country", [&] { EXPECT_EQ(a.GetCountryCode(), "SG"); }, {"AndroidUtils.getCountryCode()"}},
      {"operator", [&] { EXPECT_EQ(a.GetNetOperatorName(), "Carrier"); }, {"AndroidUtils.getNetOperator()"}},
      {"dialog",
       [&] { a.ShowMessageOK("t", "m", "ok"); },
       {"AndroidUtils.showMessageOK(string, string, string)"}},
      {"activity", [&] { a.StartActivity("https://x", true); }, {"AndroidUtils.startActivity(string, bool)"}},
      {"ping", [&] { a.Ping("1.2.3.4", 3, 2, nullptr); }, {"AndroidUtils.ping(string, int, int)"}},
      {"check", [&] { a.CheckPermissions("CAMERA"); }, {"PermissionProvider.isPermissionsGranted(string)"}},
      {"request", [&] { a.RequestPermissions("CAMERA"); }, {"PermissionProvider.requestPermissions(string)"}},
      {"settings", [&] { a.ShowPermissionSetting(); }, {"PermissionProvider.jumpToPermissionSetting()"}},
      {"notify",
       [&] { a.RegisterLocalNotify(7, "hello", 30); },
       {"NotificationMgr.addNotification(int, string, int)"}},
      {"cancel", [&] { a.UnRegisterLocalNotify(7); }, {"NotificationMgr.cancleNotification(int)"}},
      {"ChromeOS",
       [&] { a.IsChromeOS(); },
       {"EnginePlayer.currentActivity", "Activity.getPackageManager()",
        "PackageManager.hasSystemFeature(string)"}},
      {"the package manager kept",
       [&] { a.IsGooglePlayGamesOnPC(); },
       {"PackageManager.hasSystemFeature(string)"}},
      {"keyboard",
       [&] { a.HasKeyboard(); },
       {"EnginePlayer.currentActivity", "Activity.getResources()", "Resources.getConfiguration()",
        "Configuration.keyboard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the texts of earlier rows would still be in the log, and the comparison needs
    // the calls of this row alone.
    fake.calls.clear();
    c.call();
    EXPECT_EQ(fake.Texts(), c.texts);
  }
  // Values in order: the map is cleared and then filled in the table's order.
  fake.calls.clear();
  // Four calls are expected: the clear at 0, the puts at 1 and 2, the event at 3. There is no "new
  // HashMap" because the table above already made the map. Giving zeta before alpha shows that
  // pairs keep the given order, since sorting would swap them.
  a.CountlyRecordEvent("lvl", 4, Segmentation{{"zeta", "1"}, {"alpha", "2"}});
  ASSERT_EQ(fake.calls.size(), 4u);
  EXPECT_EQ(fake.calls[1].args, (engine::NativeArgs{std::string("zeta"), std::string("1")}));
  EXPECT_EQ(fake.calls[2].args, (engine::NativeArgs{std::string("alpha"), std::string("2")}));
  // std::get throws when the argument is not a native object, so this line also checks that a map
  // handle was passed and not its text.
  const auto map = std::get<engine::NativeObject>(fake.calls[3].args[1]);
  EXPECT_EQ(fake.MapContents(map), (engine::NativeMap{{"zeta", "1"}, {"alpha", "2"}}));
  EXPECT_EQ(fake.calls[3].args[0], engine::NativeValue(std::string("lvl")));
  EXPECT_EQ(fake.calls[3].args[2], engine::NativeValue(int32_t{4}));
  // The table's two events with segmentation and the one just sent all used the same native map.
  EXPECT_EQ(fake.mapsMade(), 1);
}

// The line joins class, method and arguments without separators: 7, "Come back!" and 3600 become
// "7Come back!3600".
TEST_F(Android, ALocalNotificationWritesItsLogLine) {
  android()->RegisterLocalNotify(7, "Come back!", 3600);
  EXPECT_TRUE(
      log.Contains(engine::LogType::Log, "classLocalNotify CallStatic addNotification7Come back!3600"));
}

// A native failure has to surface as NativeCallError and not as a default value, both when the
// called method itself fails and when a step before it does.
TEST_F(Android, FailingCallsRaiseTheirTypedError) {
  using A = AndroidCustomer;
  fake.Fail(A::ANDROID_UTILS_CLASS_NAME, "getDeviceID");
  EXPECT_THROW(android()->GetDeviceID(), NativeCallError);
  fake.Fail(A::kMapClass, "put");
  EXPECT_THROW(android()->CountlyRecordEvent("e", 1, Segmentation{{"k", "v"}}), NativeCallError);
  // Filling the map comes before the event call, so a failing put leaves no event behind, not even
  // one with an incomplete table.
  EXPECT_TRUE(fake.CallsOf("CountlyRecordEvent").empty());
  // The keyboard query starts from the current activity, as its row in the table above shows, so
  // without an activity it cannot reach the configuration and throws.
  fake.hasActivity = false;
  EXPECT_THROW(android()->HasKeyboard(), NativeCallError);
}

TEST_F(Android, APingSendsItsTimeOutInWholeSeconds) {
  // GameSDK divides its milliseconds by 1000: 1500 gives 1, 3000 gives 3; below 2 sends 1.
  struct Case {
    int overTime, sent;
  };
  // The first two rows divide as integers before Ping sees the value, so 1500 arrives as 1 with
  // its half second lost. 0 and -4 show the lower bound: both go out as 1, while 2 passes
  // unchanged.
  for (const Case& c : {Case{1500 / 1000, 1}, Case{3000 / 1000, 3}, Case{0, 1}, Case{2, 2}, Case{-4, 1}}) {
    fake.calls.clear();
    android()->Ping("10.0.0.1", 4, c.overTime, nullptr);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].args, (engine::NativeArgs{std::string("10.0.0.1"), int32_t{4}, int32_t{c.sent}}))
        << c.overTime;
  }
}

// The replies are prepared to come in the order b, c, a, which differs from the order of the
// addresses. Each time must still land in the slot of its own address, and the batch may report
// only when no slot is waiting.
TEST_F(Android, ABatchCompletesAfterItsLastReplyInTheOrderGiven) {
  fake.SetPing("a", {3, 80, {}});
  fake.SetPing("b", {1, 20, {}});
  fake.SetPing("c", {2, -1, {}});
  Batch batch;
  android()->Pings({"a", "b", "c"}, {0, 50, 10}, 2, 1, Into(batch));
  // -99 marks a slot that still waits. It differs from -1, which is a finished ping without a
  // usable time, as "c" gets below; mixing the two would make a batch end too early or never.
  EXPECT_EQ(android()->pingTimeList(), (Ints{-99, -99, -99}));
  Frames(3);
  EXPECT_EQ(batch.reports, 0);  // "a" is still out
  EXPECT_EQ(android()->pingTimeList(), (Ints{-99, 20, -1}));
  Step();
  ASSERT_EQ(batch.reports, 1);
  EXPECT_TRUE(batch.success);
  // The addresses and delays come back as they were passed in, so the caller can match the three
  // arrays by index: "b" is at 1 with delay 50 and time 20.
  EXPECT_EQ(batch.urls, (Strings{"a", "b", "c"}));
  EXPECT_EQ(batch.delays, (Ints{0, 50, 10}));
  EXPECT_EQ(batch.times, (Ints{80, 20, -1}));
  // The list is emptied when the batch ends.
  EXPECT_TRUE(android()->pingList().empty());
}

// A single ping and a batch may wait for the same address at once, and a reply carries only the
// address. The first reply goes to the single ping alone, the next one counts for the batch.
TEST_F(Android, ASinglePingsReplyComesFirstThenTheSameAddressCountsForTheBatch) {
  std::vector<std::pair<std::string, int>> single;
  fake.SetPing("a", {1, {}, {}});  // the test answers by hand
  android()->Ping("a", 1, 1, [&](const std::string& url, int t) { single.emplace_back(url, t); });
  Batch batch;
  android()->Pings({"a"}, {5}, 1, 1, Into(batch));
  Reply(R"({"Url":"a","PingTime":11})");
  Step();
  EXPECT_EQ(single, (std::vector<std::pair<std::string, int>>{{"a", 11}}));
  EXPECT_EQ(batch.reports, 0);
  // The single ping's address is cleared once it is answered. If it stayed, the second reply would
  // be taken for the single ping again and the batch would keep waiting.
  EXPECT_EQ(android()->pingUrl(), "");
  Reply(R"({"Url":"a","PingTime":12})");
  Step();
  EXPECT_EQ(single.size(), 1u);
  ASSERT_EQ(batch.reports, 1);
  EXPECT_EQ(batch.times, (Ints{12}));
}

// With no addresses nothing is sent, so no reply of its own can end the batch. A reply for an
// unknown address triggers the completion check, which finds no waiting slot and reports.
TEST_F(Android, AStrayReplyCompletesAnEmptyBatchWithEmptyArrays) {
  Batch batch;
  android()->Pings({}, {}, 1, 1, Into(batch));
  EXPECT_TRUE(fake.CallsOf("ping").empty());
  Reply(R"({"Url":"nobody","PingTime":5})");
  Step();
  ASSERT_EQ(batch.reports, 1);
  EXPECT_TRUE(batch.success);
  // Comparing the optional with an empty vector fails on nullopt, so the arrays must be present
  // and empty.
  EXPECT_EQ(batch.urls, Strings{});
  EXPECT_EQ(batch.times, Ints{});
}

// Only one batch can be out at a time. The second caller learns of the refusal inside its own
// Pings call, before any frame runs, and gets false with no arrays.
TEST_F(Android, ASecondBatchIsRefusedAndTheFirstReportsToItsOwnCaller) {
  Batch first, second;
  android()->Pings({"a", "b"}, {1, 2}, 1, 1, Into(first));
  fake.calls.clear();
  android()->Pings({"c"}, {3}, 1, 1, Into(second));
  ASSERT_EQ(second.reports, 1);
  EXPECT_FALSE(second.success);
  EXPECT_FALSE(second.urls || second.delays || second.times);
  // A refusal sends no ping for "c"; the log was cleared after the first batch went out, so any
  // entry would come from the second call.
  EXPECT_TRUE(fake.calls.empty());
  Frames(2);
  ASSERT_EQ(first.reports, 1);
  EXPECT_EQ(first.urls, (Strings{"a", "b"}));
  // Still one report: the end of the first batch must not reach the callback of the refused one.
  EXPECT_EQ(second.reports, 1);
  // Once it ended the next batch goes out.
  android()->Pings({"c"}, {3}, 1, 1, Into(second));
  Frames(2);
  EXPECT_EQ(second.reports, 2);
  EXPECT_TRUE(second.success);
}

// A missing reply must not block the bridge for good. In both rows the slot of "b" is never
// matched: either nothing comes, or the answer carries "b-other", which is no address of the
// batch.
TEST_F(Android, ABatchWhoseRepliesDoNotAllComeEndsAfterItsTimeOut) {
  struct Case {
    const char* name;
    AndroidBridgeFake::PingAnswer lost;
  };
  const Case cases[] = {{"a lost reply", {1, std::nullopt, {}}},
                        {"a reply under another Url", {1, 40, "b-other"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.SetPing("a", {1, 25, {}});
    fake.SetPing("b", c.lost);
    Batch batch;
    // 2 pings × 3 s + 2 s.
    android()->Pings({"a", "b"}, {0, 0}, 2, 3, Into(batch));
    Frames(2);
    // The limit is 2 × 3 + 2 = 8 seconds. The two frames and these 7800 milliseconds stay just
    // short of it, and the next 300 go past it.
    rt().Step(7800);
    EXPECT_EQ(batch.reports, 0);
    rt().Step(300);
    ASSERT_EQ(batch.reports, 1);
    // Running out of time still counts as success: "a" keeps its 25 and the waiting slot of "b"
    // becomes -1, so the caller has to look at the times to find the lost one.
    EXPECT_TRUE(batch.success);
    EXPECT_EQ(batch.times, (Ints{25, -1}));
    // The route choice can go on: a new batch is taken.
    Batch next;
    fake.SetPing("b", {1, 9, {}});
    android()->Pings({"b"}, {0}, 1, 1, Into(next));
    Frames(2);
    EXPECT_EQ(next.times, (Ints{9}));
  }
}

// The rows fall into three groups. Text that is not a JSON object is dropped with a warning. A
// known address with a missing, fractional, non-numeric or too large time is finished with -1;
// 99999999999 is above the 2147483647 of a 32-bit int, while the text "42" is accepted as 42. An
// absent or non-text Url matches no slot, so "a" goes on waiting without a warning.
TEST_F(Android, BadRepliesFromTheNativeSideNeverCrash) {
  struct Case {
    const char* reply;
    int time;  // for "a"; -99 while it waits
    bool warned;
  };
  const Case cases[] = {
      {"not json", -99, true},
      {"[1,2]", -99, true},
      {R"({"Url":"a"})", -1, false},
      {R"({"Url":"a","PingTime":"x"})", -1, false},
      {R"({"Url":"a","PingTime":12.5})", -1, false},
      {R"({"Url":"a","PingTime":99999999999})", -1, false},
      {R"({"Url":"a","PingTime":"42"})", 42, false},
      {R"({"PingTime":5})", -99, false},
      {R"({"Url":7,"PingTime":5})", -99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    log.Clear();
    Batch batch;
    fake.SetPing("a", {1, std::nullopt, {}});
    // "z" keeps the batch open while the slot of "a" is read. The empty times make the fake stay
    // silent, so only the replies sent by hand count.
    fake.SetPing("z", {1, std::nullopt, {}});
    android()->Pings({"a", "z"}, {0, 0}, 1, 1, Into(batch));
    Reply(c.reply);
    Step();
    EXPECT_EQ(android()->pingTimeList()[0], c.time);
    EXPECT_EQ(log.Contains(engine::LogType::Warning, "not a JSON object; dropped"), c.warned);
    EXPECT_FALSE(log.Count(engine::LogType::Exception));
    // These two end the batch so that the next row can start its own. Where the bad reply already
    // filled "a", this is a second reply for it, and the batch must still report exactly once.
    Reply(R"({"Url":"a","PingTime":1})");
    Reply(R"({"Url":"z","PingTime":1})");
    Step();
    EXPECT_EQ(batch.reports, 1);
  }
}

TEST_F(Android, TheIOSCounterpartAnswersFixedValuesAndCallsNothing) {
  IOSCustomer& ios = *IOSCustomer::INSTANCE();
  EXPECT_EQ(ios.GetDeviceID(), "");
  EXPECT_EQ(ios.GetCountryCode(), "CN");
  EXPECT_EQ(ios.GetNetOperatorName(), "");
  ios.InitCountly("u", "k", "d");
  ios.CountlyRecordEvent("e", 1);
  ios.CountlyRecordEvent("e", 1, 2.0);
  ios.CountlyRecordEvent("e", 1, Segmentation{{"b", "1"}});
  ios.CountlyRecordEvent("e", 1, Segmentation{{"b", "1"}}, 2.0);
  ios.CountlySetEventQueneSize(3);
  ios.IAPRequestProduct("[\"sku\"]");
  ios.IAPSendPayRequest("sku");
  // The fake records the Android side, so an empty log shows that none of the calls above crossed
  // over to it.
  EXPECT_TRUE(fake.calls.empty());
  // The pairs keep the given order, zeta before alpha, and the quotes inside a value are escaped.
  // Without a table the text is an empty object, so it is valid JSON in either case.
  EXPECT_EQ(IOSCustomer::SegmentationJson(Segmentation{{"zeta", "1"}, {"alpha", "\"q\""}}),
            R"({"zeta":"1","alpha":"\"q\""})");
  EXPECT_EQ(IOSCustomer::SegmentationJson(std::nullopt), "{}");
}

}  // namespace
}  // namespace velqo::test
