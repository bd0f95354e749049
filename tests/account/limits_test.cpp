// The limits for minors on a logged-in account whose figures come from the account server, with the
// local date, time and zone set here: payment classes, the play window, the allowed days and the
// holiday lists, and the notices the checks open.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/account_utils.h"
#include "account/notice_mask_canvas.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/rect.h"
#include "engine/platform/input.h"
#include "engine/platform/wall_clock.h"

namespace velqo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using acc::HolidayCache;
using acc::NoticeMaskCanvas;
using acc::UserType;
using acc::Utils;
using acc::VQAccountApi;
using acc::Common::PayLimitType;
using acc::Common::TimelimitStatus;
using Texts = acc::Common::AntiAddictionMetaConfigs;

// The fixture fixes the clock and the zone, and takes the account's figures through the server and
// back, so the checks run on the same path of data as after a real login. A test only chooses the
// date, the birth date and the month's total.
class Limits : public AccountTest {
 protected:
  Limits() {
    fs::copy(fs::path(VELQO_SOURCE_DIR) / "account" / "builtin", engine::Folders::Get().builtinResources,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    engine::WallClock::Get().SetUtcOffset(hours{8});
    // Monday 2026-12-28, 20:30 at UTC+8.
    SetLocal(2026, 12, 28, 20, 30, 0);
  }

  // Takes local time at UTC+8 and sets the clock in UTC: 20:30 local is 12:30 UTC, and 03:00 local
  // falls on the day before. The 8 hours taken off have to match the offset set in the
  // constructor.
  static void SetLocal(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    engine::WallClock::Get().Set(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} - hours{8});
  }

  // A phone login whose server figures hold this birth date and month total.
  void LoginWith(const std::string& birth, int32_t paidMonth) {
    // Logs in once and then reuses the account, so a later case changes only the figures. A test
    // that needs the state without an account has to check it before its first call.
    if (!acc::VQAccountManager::current()) PhoneLogin("13800138000");
    const auto account = acc::VQAccountManager::current();
    // The figures are changed at the server and then fetched, because the limits read the
    // account's own copy, which UpdateExtraData replaces.
    server.EditAccount(account->vqId(), [&](AccountTestServer::Account& a) {
      a.birth = birth;
      a.totalPaidMonth = paidMonth;
    });
    std::optional<acc::GetUserDataResponse> reply;
    acc::VQAccountNetwork::GetUserData(account->vqId(),
                                       [&](const acc::GetUserDataResponse& r) { reply = r; });
    PumpUntil([&] { return reply.has_value(); });
    // A failed ASSERT leaves only this helper, not the test that called it; the test would go on
    // with the old figures.
    ASSERT_TRUE(reply->isSuccess());
    account->UpdateExtraData(reply->result);
  }

  // The notice shown now, "" when none.
  static std::string Notice() {
    if (!NoticeMaskCanvas::isActive()) return "";
    return engine::Utf16ToUtf8(NoticeMaskCanvas::GetInstance()->_text->text());
  }
  // Does not ask whether a notice is open, so it belongs after a check that one is.
  static std::string Title() { return engine::Utf16ToUtf8(NoticeMaskCanvas::GetInstance()->_title->text()); }

  // Confirms as a player would, with the pointer at the middle of the button, found from two
  // opposite corners. The first Step lets the new notice be laid out before its corners are read;
  // press and release then get a frame each.
  void Confirm() {
    engine::SceneObject* button = NoticeMaskCanvas::GetInstance()->confirmButton->sceneObject();
    Step();
    engine::Vector3 c[4];
    button->GetComponent<engine::UIRect>()->GetWorldCorners(c);
    engine::Input::Get().MovePointer({(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2});
    engine::Input::Get().PressButton(engine::PointerButton::Primary);
    Step();
    engine::Input::Get().ReleaseButton(engine::PointerButton::Primary);
    Step();
  }
};

// The ages hold from 28 December 2026, the fixture's date. On the 25th, which other tests set,
// each is still one year younger but in the same band: kTeen is 11 then, and the teen band begins
// at 8.
constexpr const char* kTeen = "20141228";   // 12 years
constexpr const char* kYoung = "20091228";  // 17 years
constexpr const char* kChild = "20201228";  // 6 years
constexpr const char* kAdult = "20001228";

// Adjacent literals are joined into one string, so the breaks inside a word add nothing to the
// expected text.
const std::string kTeenPayText =
    "您属于8周岁以上未满16周岁未成年人，已经被纳入防沉迷系统。充值金额单次不得高于50元人民币，每月累计充值金"
    "额不得"
    "高于200元人民币。";

TEST_F(Limits, PaymentsAreClassedByBandMonthTotalAndSingleLimitWithTheirNotices) {
  struct Case {
    const char* name;
    const char* birth;  // nullptr: no account
    int32_t paidMonth, amount;
    UserType band;
    PayLimitType type;
    std::string notice;  // "" : callback(true) at once
  };
  // Amounts are in hundredths of a yuan. A teen may pay 50 yuan at once and 200 a month: 15000 +
  // 5000 = 20000 still passes, while 5001 makes 20001. That payment breaks both limits and is
  // reported as the month's, so the month is tested first; with nothing paid before, the same 5001
  // breaks the single limit. For the young band, 39999 + 2 = 40001 is just past 400 yuan. The
  // adult's two figures add up to 4,000,000,000, more than an int32_t can hold.
  const Case cases[] = {
      {"no account", nullptr, 0, 100, UserType::Unknown, PayLimitType::NotRealName, Texts::DesPayNotRealName},
      {"no birthday", "", 0, 100, UserType::Unknown, PayLimitType::NotRealName, Texts::DesPayNotRealName},
      {"teen up to the month limit", kTeen, 15000, 5000, UserType::Teen, PayLimitType::None, ""},
      {"teen past the month limit", kTeen, 15000, 5001, UserType::Teen, PayLimitType::ExceedPerMonth,
       kTeenPayText},
      {"teen large single payment", kTeen, 0, 5001, UserType::Teen, PayLimitType::ExceedPerTransaction,
       kTeenPayText},
      {"young limits in whole yuan", kYoung, 39999, 2, UserType::Young, PayLimitType::ExceedPerMonth,
       "您属于16周岁以上未满18周岁未成年人，已经被纳入防沉迷系统。充值金额单次不得高于100元人民币，每月累计充"
       "值金"
       "额不得高于400元人民币。"},
      {"child", kChild, 0, 1, UserType::Child, PayLimitType::Child, Texts::DesPayLimitChild},
      {"adult large", kAdult, 2000000000, 2000000000, UserType::Adult, PayLimitType::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case without an account has to stay first, since later cases leave one logged in and
    // there is no logout between them.
    if (c.birth) LoginWith(c.birth, c.paidMonth);
    const auto result = VQAccountApi::CheckPayLimit(c.amount);
    EXPECT_EQ(result.userType, c.band);
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.totalPaidMonth, c.birth ? c.paidMonth : 0);

    std::vector<bool> answers;
    // The same amount goes through the dialog form, which should agree with the plain check: no
    // limit answers true at once, any limit opens its notice first.
    VQAccountApi::CheckPayLimitWithDialog(c.amount, [&](bool ok) { answers.push_back(ok); });
    if (c.notice.empty()) {
      EXPECT_EQ(answers, std::vector<bool>{true});
      EXPECT_FALSE(NoticeMaskCanvas::isActive());
      continue;
    }
    EXPECT_TRUE(answers.empty()) << "only on confirmation";
    EXPECT_EQ(Notice(), c.notice);
    EXPECT_EQ(Title(), "系统提示");
    Confirm();
    // Confirming a payment notice only acknowledges it; the answer is still false, and the payment
    // must not go on.
    EXPECT_EQ(answers, std::vector<bool>{false});
  }
}

TEST_F(Limits, TheWindowIsOpenStrictlyBetweenItsBoundsToTheSecond) {
  struct Case {
    int h, m, s;
    bool open;
    int32_t left;
  };
  // The seconds left run to 21:00 whether or not the window has opened: 7200 at 19:00 and 3600 at
  // 20:00:00, when it is still closed. One second later it is open with 3599 left. After the end
  // the figure stays at 0; it would be -7200 at 23:00 without that floor.
  const Case cases[] = {
      {19, 0, 0, false, 7200}, {20, 0, 0, false, 3600}, {20, 0, 1, true, 3599},
      {20, 59, 59, true, 1},   {21, 0, 0, false, 0},    {23, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.m) + ":" + std::to_string(c.s));
    // Friday is an allowed day, so a Limit below can only be due to the hour.
    SetLocal(2026, 12, 25, c.h, c.m, c.s);  // a Friday
    EXPECT_EQ(VQAccountApi::isChildAvaliableTime(), c.open);
    EXPECT_EQ(VQAccountApi::getChildLeftAvaliableTime(), c.left);
    EXPECT_EQ(VQAccountApi::CheckTimeLimit().status(),
              c.open ? TimelimitStatus::None : TimelimitStatus::Limit)
        << "an account without a birthday is judged as a minor";
  }
}

TEST_F(Limits, AllowedDaysReadTheFirstThreeEntriesAndTheHolidayLists) {
  struct Case {
    const char* name;
    std::string weekendDay;
    unsigned day;  // of 2026-12, 20:30
    std::vector<std::string> holidays, undays;
    bool allowed;
  };
  // Sunday matches both 7 and 0. That is why the malformed entries are tried on a Sunday: a
  // lenient parser that read "x" or "0a" as 0 would let the day in. The holiday lists go before
  // the weekday, in both directions: a make-up Saturday is refused and a holiday Tuesday is
  // allowed. A fourth entry is not read, so the 1 in "5|6|7|1" does not open Monday.
  const Case cases[] = {
      {"Friday", "5|6|7", 25, {}, {}, true},
      {"Saturday", "5|6|7", 26, {}, {}, true},
      {"Sunday as 7", "5|6|7", 27, {}, {}, true},
      {"Monday", "5|6|7", 28, {}, {}, false},
      {"make-up Saturday", "5|6|7", 26, {}, {"1226"}, false},
      {"holiday Tuesday", "5|6|7", 29, {"1229"}, {}, true},
      {"past the third entry", "5|6|7|1", 28, {}, {}, false},
      {"Sunday as 0", "0", 27, {}, {}, true},
      {"a word matches nothing", "x|6", 27, {}, {}, false},
      {"a number with a tail matches nothing", "0a|6", 27, {}, {}, false},
      {"empty entries", "||", 27, {}, {}, false},
      {"negative keeps its sign", "-1|6", 26, {}, {}, true},
      {"a negative entry matches nothing", "-1", 27, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLocal(2026, 12, c.day, 20, 30, 0);
    // Set in every case, empty lists included, so that a holiday from one case does not decide the
    // next.
    HolidayCache::Update(c.holidays, c.undays);
    VQAccountApi::limits().weekendDay = c.weekendDay;
    EXPECT_EQ(VQAccountApi::isAvaliableDay(), c.allowed);
    // The clock stands at 20:30 in all cases, inside the window, so the status follows the day
    // alone.
    EXPECT_EQ(VQAccountApi::CheckTimeLimit().status(),
              c.allowed ? TimelimitStatus::None : TimelimitStatus::Limit);
  }
}

TEST_F(Limits, AHolidayListTakesEffectTheSameDayAndTheFlagsLastToTheDaysEnd) {
  SetLocal(2026, 12, 29, 20, 30, 0);  // Tuesday
  EXPECT_FALSE(VQAccountApi::isAvaliableDay());
  // The flags for this day were already computed as false by the line before, so Update has to
  // drop them; otherwise the new list would count only from the next day.
  HolidayCache::Update({"1229", "1230"}, {});
  EXPECT_TRUE(VQAccountApi::isAvaliableDay()) << "both flags computed afresh";
  HolidayCache::Update({}, {"1229"});
  EXPECT_TRUE(VQAccountApi::isUnHoliday()) << "the make-up flag asked first";
  EXPECT_FALSE(VQAccountApi::isHoliday());

  // Lists changed without Update stay unseen until the day ends.
  HolidayCache::_unholidays["2026"].clear();
  SetLocal(2026, 12, 29, 23, 59, 59);
  EXPECT_TRUE(VQAccountApi::isUnHoliday());
  SetLocal(2026, 12, 30, 0, 0, 0);
  // At midnight the flag kept from the 29th no longer applies and the new day gets its own.
  EXPECT_FALSE(VQAccountApi::isUnHoliday());
}

TEST_F(Limits, HolidayListsAreStoredPerYearAndLoadedOnce) {
  SetLocal(2026, 12, 29, 12, 0, 0);
  // The entries are month and day without a year; they are stored under the year of the clock,
  // 2026 here.
  HolidayCache::Update({"1229", "0101"}, {"1226"});
  auto& prefs = engine::Preferences::Get();
  EXPECT_EQ(HolidayCache::GetPrefKeyOfYear("2026"), "_anti_addiction_holiday_2026");
  EXPECT_EQ(HolidayCache::GetPrefKeyOfYear2("2026"), "_anti_addiction_un_holiday_2026");
  // The list is written with commas in the order it was given, unsorted.
  EXPECT_EQ(prefs.GetString("_anti_addiction_holiday_2026"), "1229,0101");
  EXPECT_EQ(prefs.GetString("_anti_addiction_un_holiday_2026"), "1226");

  // The trailing comma is deliberate input: a list stored in this form has to be read as its two
  // dates.
  prefs.SetString("_anti_addiction_holiday_2027", "0101,0102,");
  // Drops what is held in memory but not the preferences, so the answers below have to come from
  // storage.
  HolidayCache::Reset();
  EXPECT_TRUE(HolidayCache::IsHoliday("2026", "0101")) << "read back from the preferences";
  // Without a year, the current one is meant.
  EXPECT_TRUE(HolidayCache::IsUnHoliday("1226"));
  EXPECT_TRUE(HolidayCache::IsHoliday("2027", "0102"));
  EXPECT_FALSE(HolidayCache::IsHoliday("2027", "0103"));
  EXPECT_FALSE(HolidayCache::IsUnHoliday("2027", "0101")) << "an absent list is empty";
  prefs.SetString("_anti_addiction_holiday_2027", "0103");
  EXPECT_FALSE(HolidayCache::IsHoliday("2027", "0103")) << "kept in memory once loaded";
}

TEST_F(Limits, TheTimeNoticeFollowsTheBandThenTheHour) {
  // A short template in place of the long text: {0} is where the age range goes, so a teen's
  // notice should read as this prefix followed by the range. The text is a shared static, which is
  // why it is set before any check.
  Texts::DesChildLimit = "限制{0}";
  struct Case {
    const char* name;
    const char* birth;
    unsigned day;
    int h, m;
    bool timerCheck;
    std::string notice;               // "" : no notice
    std::vector<bool> before, after;  // answers before and after the confirmation
  };
  // The 29 minutes come from the clock set in the loop: at 20:30:30 there are 1770 seconds left,
  // 29 and a half minutes, and the fraction is dropped.
  const std::string warning =
      "您属于12周岁以上未满16周岁未成年人，已经被纳入防沉迷系统。根据国家新闻出版署《关于防止未成年人沉迷网络"
      "游戏的"
      "通知》和《关于进一步严格管理切实防止未成年人沉迷网络游戏的通知》，仅周五、周六、周日和法定节假日每日20"
      "时至21"
      "时可进行游戏，目前游戏剩余29分钟。充值金额单次不得高于50元人民币，每月累计充值金额不得高于200元人民币"
      "。";
  // The band decides first. A child is refused even inside the window, and an adult gets true at
  // once even at 03:00 on a Monday. For a teen the window decides, and inside it the caller
  // matters: a timer check stays silent and gives no answer, while a script check shows the
  // remaining time and answers true once confirmed.
  const Case cases[] = {
      {"child inside the window", kChild, 25, 20, 30, false, Texts::DesChild12Limit, {}, {false}},
      {"teen outside the window", kTeen, 25, 19, 0, false, "限制12周岁以上未满16周岁", {}, {false}},
      {"teen on a Monday", kTeen, 28, 20, 30, true, "限制12周岁以上未满16周岁", {}, {false}},
      {"adult at once", kAdult, 28, 3, 0, false, "", {true}, {true}},
      {"timer check inside the window", kTeen, 25, 20, 30, true, "", {}, {}},
      {"script check inside the window", kTeen, 25, 20, 30, false, warning, {}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLocal(2026, 12, c.day, c.h, c.m, 30);
    LoginWith(c.birth, 0);
    std::vector<bool> answers;
    VQAccountApi::CheckTimeLimitWithDialog([&](bool ok) { answers.push_back(ok); }, c.timerCheck);
    // An answer given together with the notice, before it is confirmed, would show up here.
    EXPECT_EQ(answers, c.before);
    EXPECT_EQ(Notice(), c.notice);
    if (!c.notice.empty()) {
      EXPECT_EQ(Title(), "系统提示");
      Confirm();
    }
    // The list holds every answer since the start of the case, so a second answer after the
    // confirmation would fail as well.
    EXPECT_EQ(answers, c.after);
  }
}

TEST_F(Limits, BandAgesAndTheDayBoundaries) {
  EXPECT_EQ(Utils::GetMinAgeByUserType(UserType::Unknown), 0);
  EXPECT_EQ(Utils::GetMinAgeByUserType(UserType::Child), 0);
  EXPECT_EQ(Utils::GetMinAgeByUserType(UserType::Teen), 8);
  // The upper age is exclusive: the child band ends at 8 and the teen band begins at 8, so a
  // player of exactly 8 is a teen. Unknown gets the empty range from 0 to 0.
  EXPECT_EQ(Utils::GetMaxAgeByUserType(UserType::Child), 8);
  EXPECT_EQ(Utils::GetMaxAgeByUserType(UserType::Adult), 2147483647);
  EXPECT_EQ(Utils::GetMaxAgeByUserType(UserType::Unknown), 0);

  auto& clock = engine::WallClock::Get();
  clock.SetUtcOffset(hours{8});
  // The moment is chosen so that the local day, month and year all differ from those in UTC; a
  // function that forgot the offset would still answer 2026.
  clock.Set(sys_days{year{2026} / 12 / 31} + hours{20});  // 2027-01-01 04:00 local
  const auto at = [](int y, unsigned m, unsigned d) { return acc::DateTime{local_days{year{y} / m / d}}; };
  EXPECT_EQ(Utils::currentYear(), "2027");
  EXPECT_EQ(Utils::todayStartTime(), at(2027, 1, 1));
  // The end times are the first moment after the period, so they are exclusive: the day ends at
  // the next midnight, the first half month at the start of the 16th and the month at the start of
  // the next.
  EXPECT_EQ(Utils::todayEndTime(), at(2027, 1, 2));
  EXPECT_EQ(Utils::halfMonthEndTime(), at(2027, 1, 16));
  EXPECT_EQ(Utils::monthEndTime(), at(2027, 2, 1));
}

}  // namespace
}  // namespace velqo::test

namespace velqo::test {
namespace {

// Time passes here only as far as the steps say, so the waits and the seconds uploaded can be
// predicted exactly. The uploads are read back from the requests the server received.
class LimitTimer : public Limits {
 protected:
  LimitTimer() {
    // Two intervals far enough apart to tell which one is in use: 60 seconds for an adult and 10
    // for a teen.
    VQAccountApi::config->timerInterval = 60;
    VQAccountApi::config->teenTimerInterval = 10;
  }
  void LoggedIn(const char* birth) {
    LoginWith(birth, 0);
    // LoginWith does not pass through the login window, so the mark that the timer looks for is
    // set directly.
    VQAccountApi::_isLoginSuccess = true;
  }
  // The uploads received, each checked for its signature; their added seconds.
  std::vector<std::string> Uploads() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.path.find("uploaddata") == std::string::npos) continue;
      EXPECT_EQ(r.Header("Authorization"), server.SignatureOf(r.body));
      // The value is sent as a quoted string. The searched text is 13 characters long, so the
      // value runs from 13 past the match to the next quote: "addSecond":"60" gives 60. When the
      // key is absent the whole body goes into the list, and the failed comparison then shows it.
      const auto at = r.body.find("\"addSecond\":\"");
      out.push_back(at == std::string::npos ? r.body
                                            : r.body.substr(at + 13, r.body.find('"', at + 13) - at - 13));
    }
    return out;
  }
  int32_t ServerSeconds() {
    return server.AccountById(acc::VQAccountManager::current()->vqId())->onlineSeconds;
  }
  void WaitForUploads(size_t n) {
    // The request count rises when the server receives the upload, which is before the client has
    // handled the reply; hence the frames after it.
    PumpUntil([&] { return server.RequestCount("uploaddata") >= n; });
    RunFrames(3);  // the reply reaches the account
  }
};

TEST_F(LimitTimer, AnAdultsTickCallsBackTrueAndUploadsTheSecondsPlayed) {
  LoggedIn(kAdult);
  std::vector<bool> answers;
  VQAccountApi::StartTimelimitCounter([&](bool ok) { answers.push_back(ok); });
  Step(16);
  // With the 16 ms before it this makes 58.016 seconds, just short of the interval; the next 2
  // seconds cross it once.
  Step(58000);
  EXPECT_TRUE(answers.empty());
  Step(2000);
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_TRUE(VQAccountApi::isOnline()) << "the count starts at the first tick";
  // The first tick has no starting point to measure from, so it only begins the count. The second
  // one, 60 seconds later, is the first with something to send.
  EXPECT_EQ(server.RequestCount("uploaddata"), 0u);
  Step(60000);
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  WaitForUploads(1);
  EXPECT_EQ(Uploads(), std::vector<std::string>{"60"});
  EXPECT_EQ(ServerSeconds(), 60);
  EXPECT_EQ(acc::VQAccountManager::current()->userExtraData().onlineSeconds, 60) << "the reply's figures";

  // A second start replaces the callback and restarts the wait.
  std::vector<bool> second;
  // The new wait begins here in full: silent after 30 seconds, called after 61. The old callback
  // stays at its two answers.
  VQAccountApi::StartTimelimitCounter([&](bool ok) { second.push_back(ok); });
  Step(30000);
  EXPECT_TRUE(second.empty());
  Step(31000);
  EXPECT_EQ(second, std::vector<bool>{true});
  EXPECT_EQ(answers.size(), 2u);
  engine::SceneObject* behaviour = engine::SceneObject::Find("AntiAddictionBehaviour");
  ASSERT_NE(behaviour, nullptr);
  // The behaviour lives in the kept scene and a second request finds the same object, so repeated
  // starts do not set several timers running side by side.
  EXPECT_EQ(behaviour->scene(), rt().keptScene());
  EXPECT_EQ(VQAccountApi::EnsureBehaviour()->sceneObject(), behaviour) << "one behaviour";
}

TEST_F(LimitTimer, AMinorInsideTheWindowHearsNothingAndAnAbsentLoginIsLookedForEvery5s) {
  SetLocal(2026, 12, 25, 20, 10, 0);  // Friday, inside the window
  std::vector<bool> answers;
  VQAccountApi::StartTimelimitCounter([&](bool ok) { answers.push_back(ok); });
  Step(16);
  // Nobody is logged in yet, so the counter can only look again after 5 seconds. The login falls
  // at about 3 seconds, and 1900 ms more is still before that look.
  Step(3000);
  LoggedIn(kTeen);
  Step(1900);
  Step(200);  // the 5 s look finds the login: a 10 s wait starts
  Step(9000);
  // 9 + 2 seconds pass the teen's 10-second wait. This first tick only starts the count, so the
  // upload comes from the next one.
  Step(2000);
  // An adult's callback would have heard true by now. For a minor the timer speaks only to refuse,
  // so inside the window there is neither an answer nor a notice.
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(NoticeMaskCanvas::isActive());
  Step(10000);
  WaitForUploads(1);
  EXPECT_EQ(Uploads(), std::vector<std::string>{"10"});
  EXPECT_TRUE(answers.empty());
}

TEST_F(LimitTimer, PauseUploadsResumeCountsAnewAndNoSecondsSendNothing) {
  LoggedIn(kAdult);
  // No counter is started in this test: the application's pause, resume and quit events alone
  // drive the online time.
  VQAccountApi::EnsureBehaviour();
  EXPECT_FALSE(VQAccountApi::isOnline());
  rt().SendAppPause(false);  // counting from now
  EXPECT_TRUE(VQAccountApi::isOnline());
  Step(30000);
  // A pause closes the stretch: its 30 seconds are sent and the account stops counting as online.
  rt().SendAppPause(true);
  EXPECT_FALSE(VQAccountApi::isOnline());
  WaitForUploads(1);
  rt().SendAppPause(false);
  // Resume and pause with no time between them. A stretch of 0 seconds sends no request, which the
  // list of two uploads at the end confirms.
  rt().SendAppPause(true);  // 0 seconds
  rt().SendAppPause(false);
  Step(5000);
  // Quitting closes the last stretch as a pause does, so its 5 seconds are not lost.
  rt().Quit();
  WaitForUploads(2);
  RunFrames(2);
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"30", "5"}));
  EXPECT_EQ(ServerSeconds(), 35);
}

TEST_F(LimitTimer, AFailedOrUnreadableUploadLeavesTheFiguresAndLosesItsSeconds) {
  LoggedIn(kAdult);
  VQAccountApi::EnsureBehaviour();
  struct Case {
    const char* name;
    AccountTestServer::Fault fault;
  };
  // Three ways an upload can go wrong: the request fails, the reply cannot be read, or the reply
  // is readable and refuses. None of them may touch the account's figures.
  const Case cases[] = {
      {"server error", AccountTestServer::Fault::Status(500)},
      {"not JSON", AccountTestServer::Fault::Raw("<html>busy</html>")},
      {"refused", AccountTestServer::Fault::ServerError(3, "nouser")},
  };
  size_t uploads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFault("uploaddata", c.fault);
    rt().SendAppPause(false);
    Step(20000);
    rt().SendAppPause(true);
    // The server's count covers the whole test, so the number waited for grows by one with each
    // case.
    WaitForUploads(++uploads);
    EXPECT_EQ(acc::VQAccountManager::current()->userExtraData().onlineSeconds, 0);
  }
  server.ClearFault("uploaddata");
  rt().SendAppPause(false);
  Step(7000);
  rt().SendAppPause(true);
  WaitForUploads(++uploads);
  // The three failed stretches of 20 seconds are not sent again. Had they been kept, this figure
  // would be 67 and not 7.
  EXPECT_EQ(acc::VQAccountManager::current()->userExtraData().onlineSeconds, 7)
      << "the lost seconds stay lost";
}

}  // namespace
}  // namespace velqo::test
