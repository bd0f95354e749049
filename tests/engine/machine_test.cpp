// Wall clock, tick counter, folders and the application service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "engine/base/runtime.h"
#include "engine/platform/app.h"
#include "engine/platform/folders.h"
#include "engine/platform/wall_clock.h"
#include "support/engine_fixture.h"

using namespace std::chrono;
using engine::WallClock;

namespace {

class Machine : public velqo::test::EngineTest {};

// sys_days turns the civil date into whole days since the 1970 epoch; the time of day is added on
// top, giving an instant with millisecond resolution.
WallClock::Utc UtcAt(int y, unsigned mo, unsigned d, int h, int mi, int s = 0, int ms = 0) {
  return WallClock::Utc{sys_days{year{y} / mo / d}.time_since_epoch() + hours(h) + minutes(mi) + seconds(s) +
                        milliseconds(ms)};
}

// floor, unlike a plain duration cast, rounds towards the past, so a time before 1970 still gets
// the right day and a time of day that is not negative.
std::string Civil(WallClock::Local t) {
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> hms{t - day};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld.%03ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()), static_cast<long>(hms.subseconds().count()));
  return buf;
}

// ---- wall clock ----

TEST_F(Machine, LocalTimeInAFixedZone) {
  struct Case {
    int offsetMinutes;
    const char* local;
  };
  const WallClock::Utc at = UtcAt(2024, 2, 29, 20, 30, 0, 250);  // a leap day, late evening UTC
  // Offsets are minutes east of UTC. 20:30 plus 480 minutes is 28:30, which reads as 04:30 on 1
  // March; 20:30 minus 720 minutes is 08:30 on the same day.
  const Case cases[] = {
      {0, "2024-02-29 20:30:00.250"},    {480, "2024-03-01 04:30:00.250"},  // crosses into March
      {330, "2024-03-01 02:00:00.250"},  {-300, "2024-02-29 15:30:00.250"},
      {-720, "2024-02-29 08:30:00.250"}, {840, "2024-03-01 10:30:00.250"},
  };
  auto& clock = WallClock::Get();
  clock.Set(at);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetMinutes);
    clock.SetUtcOffset(minutes(c.offsetMinutes));
    EXPECT_TRUE(clock.hasFixedZone());
    EXPECT_EQ(clock.UtcOffsetAt(at), minutes(c.offsetMinutes));
    // No frame runs in this test, so the set clock still stands at the chosen instant and both
    // routes to local time must agree.
    EXPECT_EQ(Civil(clock.localNow()), c.local);
    EXPECT_EQ(Civil(clock.ToLocal(at)), c.local);
    EXPECT_EQ(clock.ToUtc(clock.ToLocal(at)), at);
  }
}

TEST_F(Machine, UtcOffsetsBeyondEighteenHoursAreRefused) {
  struct Case {
    int minutes;
    bool accepted;
  };
  auto& clock = WallClock::Get();
  // The limit of 18 hours is itself allowed: 1080 minutes pass and 1081 throw, on either side of
  // UTC.
  for (Case c : {Case{18 * 60, true}, {-18 * 60, true}, {18 * 60 + 1, false}, {-18 * 60 - 1, false}}) {
    SCOPED_TRACE(c.minutes);
    // A known offset before each row lets the refused calls show that they leave it in place.
    clock.SetUtcOffset(minutes(60));
    if (c.accepted) {
      EXPECT_NO_THROW(clock.SetUtcOffset(minutes(c.minutes)));
      EXPECT_EQ(clock.UtcOffsetAt({}), minutes(c.minutes));
    } else {
      EXPECT_THROW(clock.SetUtcOffset(minutes(c.minutes)), std::invalid_argument);
      EXPECT_EQ(clock.UtcOffsetAt({}), minutes(60));  // unchanged
    }
  }
}

TEST_F(Machine, ASetClockFollowsTheManualClockToTheMillisecond) {
  auto& clock = WallClock::Get();
  const WallClock::Utc start = UtcAt(2023, 11, 14, 22, 13, 20);
  Step(500);  // the clock counts from when it is set, not from start-up
  clock.Set(start);
  EXPECT_TRUE(clock.isSet());
  EXPECT_EQ(clock.utcNow(), start);
  Step(1500);
  EXPECT_EQ(clock.utcNow(), start + milliseconds(1500));
  rt().AdvanceClock(250);  // an idle gap counts on the main thread at once
  EXPECT_EQ(clock.unixMilliseconds(), (start + milliseconds(1750)).time_since_epoch().count());
  // Many short frames: the reading must not drift behind through rounding.
  for (int i = 0; i < 1500; ++i) Step(16);
  // 1750 ms so far plus 1500 frames of 16 ms make 25,750 ms exactly.
  EXPECT_EQ(clock.utcNow(), start + milliseconds(1750 + 1500 * 16));

  clock.UseSystemClock();
  EXPECT_FALSE(clock.isSet());
  // The clock reads in whole milliseconds, so the bounds are floored too; an unfloored lower bound
  // could lie a fraction after the reading.
  const auto before = floor<milliseconds>(system_clock::now());
  const auto now = clock.utcNow();
  const auto after = floor<milliseconds>(system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST_F(Machine, OtherThreadsReadASetClockAsOfTheLatestFrame) {
  auto& clock = WallClock::Get();
  const WallClock::Utc start = UtcAt(2030, 1, 1, 0, 0);
  clock.Set(start);
  Step(100);
  rt().AdvanceClock(40);  // no frame yet: a worker still sees the frame's reading
  WallClock::Utc seen{};
  std::thread([&] { seen = clock.utcNow(); }).join();
  EXPECT_EQ(seen, start + milliseconds(100));
  // A frame of zero length adds no time but publishes the idle 40 ms to other threads: 100 + 40 =
  // 140.
  Step(0);
  std::thread([&] { seen = clock.utcNow(); }).join();
  EXPECT_EQ(seen, start + milliseconds(140));

  // A worker reading while frames run sees time only move forwards.
  std::atomic<bool> done{false};
  // A plain bool is enough: the reader alone changes it while running, and the main thread looks
  // after join. done is read and written concurrently, so it has to be atomic.
  bool monotonic = true;
  std::thread reader([&] {
    WallClock::Utc last{};
    while (!done.load()) {
      WallClock::Utc t = clock.utcNow();
      if (t < last) monotonic = false;
      last = t;
    }
  });
  for (int i = 0; i < 200; ++i) Step(5);
  done = true;
  reader.join();
  EXPECT_TRUE(monotonic);
  // 140 ms from before plus 200 frames of 5 ms.
  EXPECT_EQ(clock.utcNow(), start + milliseconds(1140));
}

TEST_F(Machine, TheMachineZoneConvertsBothWays) {
  auto& clock = WallClock::Get();
  // Sets a fixed zone first so that UseSystemZone has something to undo.
  clock.SetUtcOffset(minutes(90));
  clock.UseSystemZone();
  EXPECT_FALSE(clock.hasFixedZone());
  // The machine's zone is unknown, so the checks state relations and no particular offset. Dates
  // in January and July cover both offsets where the zone has summer time.
  for (WallClock::Utc t : {UtcAt(2023, 1, 15, 12, 0, 0, 7), UtcAt(2023, 7, 15, 12, 0, 0, 7)}) {
    const minutes offset = clock.UtcOffsetAt(t);
    EXPECT_LE(abs(offset), hours(18));
    EXPECT_EQ(clock.ToLocal(t).time_since_epoch(), t.time_since_epoch() + offset);
    EXPECT_EQ(clock.ToUtc(clock.ToLocal(t)), t);
  }
}

// ---- tick counter ----

TEST(TickCounter, WrapsAsASigned32BitMillisecondCount) {
  struct Case {
    double ms;
    int32_t tick;
  };
  const Case cases[] = {
      {0, 0},
      {2147483647.0, INT32_MAX},
      {2147483648.0, INT32_MIN},  // 24.8 days: wraps to the most negative value
      {4294967295.0, -1},
      {4294967296.0, 0},  // 49.7 days: back to 0
      {4294968530.0, 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    // A fresh Runtime for each row starts the count at zero, so one AdvanceClock gives the total.
    // In the last row 4,294,968,530 less 4,294,967,296 (2 to the power 32) leaves 1234.
    engine::Runtime rt;
    rt.AdvanceClock(c.ms);
    EXPECT_EQ(rt.tickCount(), c.tick);
  }
}

// ---- folders ----

class EnvVar {
 public:
  // Changes the variable for the lifetime of the object; a null value unsets it, which is not the
  // same as setting it to an empty string. The old value is copied because setenv may invalidate
  // the pointer that getenv returned.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Puts back the earlier state, including not being set at all. Objects in one scope are
  // destroyed in reverse order, so nested changes unwind correctly.
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Not copied: the string must outlive this object, as the literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(Machine, ApplicationFoldersFollowTheUserDirectories) {
  struct Case {
    const char* dataHome;
    const char* cacheHome;
    const char* persistent;
    const char* cache;
  };
  // In the last row a relative data path and an empty cache path count as not set, so both fall
  // back to folders under HOME.
  const Case cases[] = {
      {"/x/data", "/x/cache", "/x/data/com.velqo.kpx", "/x/cache/com.velqo.kpx"},
      {nullptr, nullptr, "/home/p/.local/share/com.velqo.kpx", "/home/p/.cache/com.velqo.kpx"},
      {"relative/data", "", "/home/p/.local/share/com.velqo.kpx", "/home/p/.cache/com.velqo.kpx"},
  };
  EnvVar home("HOME", "/home/p");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.persistent);
    EnvVar data("XDG_DATA_HOME", c.dataHome), cache("XDG_CACHE_HOME", c.cacheHome);
    auto f = engine::Folders::ForApplication("com.velqo.kpx", "/opt/velqo");
    EXPECT_EQ(f.persistentData, c.persistent);
    EXPECT_EQ(f.temporaryCache, c.cache);
    EXPECT_EQ(f.packageContent, "/opt/velqo/content");
    EXPECT_EQ(f.builtinResources, "/opt/velqo/builtin");
  }
}

TEST_F(Machine, WritableFoldersAreCreatedOrTheFailureIsReported) {
  engine::Folders f;
  // The parents a and b are not made beforehand, so CreateWritable has to create the whole chain.
  f.persistentData = tempDir() / "a" / "b" / "data";
  f.temporaryCache = tempDir() / "a" / "cache";
  EXPECT_TRUE(f.CreateWritable());
  EXPECT_TRUE(std::filesystem::is_directory(f.persistentData));
  EXPECT_TRUE(std::filesystem::is_directory(f.temporaryCache));
  EXPECT_TRUE(f.CreateWritable());  // existing folders are fine

  // The temporary stream closes at the end of the statement, leaving a regular file where a folder
  // is wanted, so creating the folder fails.
  std::ofstream(tempDir() / "file") << "x";
  f.temporaryCache = tempDir() / "file";
  EXPECT_FALSE(f.CreateWritable());
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "file"));
  f.persistentData.clear();
  log.Clear();
  EXPECT_FALSE(f.CreateWritable());
  // One error for the empty path and one for the file: a failure with one folder does not keep the
  // other from being tried.
  EXPECT_EQ(log.Count(engine::LogType::Error), 2u);
}

// ---- application and device ----

TEST(SystemLanguage, FromLocaleNames) {
  using L = engine::SystemLanguage;
  struct Case {
    const char* locale;
    L language;
  };
  // Region or script decides between the two Chinese forms, and a bare zh stays general. Case,
  // encoding and an @ suffix make no difference, and C and POSIX name no language.
  const Case cases[] = {
      {"zh_CN.UTF-8", L::ChineseSimplified},
      {"zh-Hans", L::ChineseSimplified},
      {"zh_SG", L::ChineseSimplified},
      {"zh_TW.Big5", L::ChineseTraditional},
      {"zh-Hant-HK", L::ChineseTraditional},
      {"zh_HK", L::ChineseTraditional},
      {"zh", L::Chinese},
      {"ZH_cn", L::ChineseSimplified},
      {"ar_SA.UTF-8", L::Arabic},
      {"en_US.UTF-8@euro", L::English},
      {"ja", L::Japanese},
      {"C", L::Unknown},
      {"POSIX", L::Unknown},
      {"C.UTF-8", L::Unknown},
      {"", L::Unknown},
      {"xx_YY", L::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(engine::LanguageFromLocale(c.locale), c.language);
  }
  EXPECT_STREQ(engine::SystemLanguageName(L::ChineseSimplified), "ChineseSimplified");
}

TEST_F(Machine, MachineDetectionReadsTheLocaleInPosixPrecedence) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    engine::SystemLanguage language;
  };
  // LC_ALL beats LC_MESSAGES, which beats LANG. A null entry unsets the variable.
  const Case cases[] = {
      {nullptr, nullptr, "zh_TW.UTF-8", engine::SystemLanguage::ChineseTraditional},
      {nullptr, "ar_EG", "zh_TW.UTF-8", engine::SystemLanguage::Arabic},
      {"ko_KR", "ar_EG", "zh_TW.UTF-8", engine::SystemLanguage::Korean},
      {"", "", "C", engine::SystemLanguage::Unknown},  // empty variables are skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    EnvVar all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
    auto& app = engine::Application::Get();
    // No row expects English, so a detection that changed nothing would fail.
    app.set_systemLanguage(engine::SystemLanguage::English);
    app.DetectFromMachine();
    EXPECT_EQ(app.systemLanguage(), c.language);
    EXPECT_EQ(app.operatingSystem().rfind("Linux", 0), 0u) << app.operatingSystem();
    EXPECT_FALSE(app.deviceModel().empty());
    EXPECT_GT(app.systemMemoryMB(), 0);
  }
}

TEST_F(Machine, ReachabilityAndPlatformNames) {
  using R = engine::Reachability;
  EXPECT_STREQ(engine::ReachabilityName(R::NotReachable), "NotReachable");
  EXPECT_STREQ(engine::ReachabilityName(R::ReachableViaCarrierDataNetwork), "ReachableViaCarrierDataNetwork");
  EXPECT_STREQ(engine::ReachabilityName(R::ReachableViaLocalAreaNetwork), "ReachableViaLocalAreaNetwork");
  auto& app = engine::Application::Get();
  for (auto [p, name, mobile] : {std::tuple{engine::Platform::Desktop, "Desktop", false},
                                 {engine::Platform::Android, "Android", true},
                                 {engine::Platform::IOS, "IOS", true}}) {
    app.set_platform(p);
    EXPECT_STREQ(engine::PlatformName(app.platform()), name);
    EXPECT_EQ(app.isMobilePlatform(), mobile);
  }
}

TEST_F(Machine, BadScreenSizesAndEmptyAddressesAreRefused) {
  auto& app = engine::Application::Get();
  app.SetScreenSize(1920, 1080);
  // A size is refused when either side is not positive, and the earlier size stays. Three bad
  // calls give the three errors counted below.
  for (auto [w, h] : {std::pair{0, 1080}, {1920, 0}, {-5, -5}}) {
    app.SetScreenSize(w, h);
    EXPECT_EQ(app.screenWidth(), 1920);
    EXPECT_EQ(app.screenHeight(), 1080);
  }
  EXPECT_EQ(log.Count(engine::LogType::Error), 3u);

  app.OpenURL("https://example.com/user_agreement.html");
  app.OpenURL("");
  app.OpenURL("mqqopensdkapi://bizAgent/qm/qr?url=x");
  // The empty address is logged and left out of the list; the other two are kept in order,
  // whatever their scheme.
  EXPECT_EQ(app.openedUrls(), (std::vector<std::string>{"https://example.com/user_agreement.html",
                                                        "mqqopensdkapi://bizAgent/qm/qr?url=x"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "OpenURL"));
}

// Both hooks use trace without a check, so it has to be set before a notice can arrive; the tests
// do so in the statement that adds the component.
struct Notices : engine::Component {
  std::vector<std::string>* trace = nullptr;
  void OnLowMemory() override { trace->push_back("component low memory"); }
  void OnAppQuit() override { trace->push_back("component quit"); }
};

TEST_F(Machine, LowMemoryReachesComponentsThenListeners) {
  std::vector<std::string> trace;
  engine::SceneObject::Create("o")->AddComponent<Notices>()->trace = &trace;
  auto& app = engine::Application::Get();
  // Captured by reference, since the first listener is registered before the second has an id.
  int second = 0;
  app.AddLowMemoryListener([&] {
    trace.push_back("first");
    app.RemoveLowMemoryListener(second);  // removed by an earlier listener: skipped this time
    app.AddLowMemoryListener([&] { trace.push_back("added"); });  // waits for the next notice
    throw std::runtime_error("listener failed");
  });
  second = app.AddLowMemoryListener([&] { trace.push_back("second"); });
  app.AddLowMemoryListener([&] { trace.push_back("third"); });
  app.SendLowMemory();
  // second is absent because it was removed before its turn, added because it joined during the
  // notice. third still runs after the first listener throws.
  EXPECT_EQ(trace, (std::vector<std::string>{"component low memory", "first", "third"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "listener failed"));
}

TEST_F(Machine, QuitCollectionAndMemoryCounters) {
  std::vector<std::string> trace;
  engine::SceneObject::Create("o")->AddComponent<Notices>()->trace = &trace;
  auto& app = engine::Application::Get();
  app.Quit();
  app.Quit();
  EXPECT_TRUE(rt().quitRequested());
  EXPECT_EQ(trace, (std::vector<std::string>{"component quit"}));

  app.CollectGarbage();
  app.CollectGarbage();
  EXPECT_EQ(app.collectionCount(), 2);

  // Live readings vary by machine, so they are checked for sign alone.
  const engine::MemoryCounters live = app.memory();
  EXPECT_GE(live.allocated, 0);
  EXPECT_GE(live.reserved, 0);
  // From here memory() returns these values instead of live readings. The first is read back as
  // allocated, the third as unusedReserved.
  app.set_memory(engine::MemoryCounters{300, 512, 212});
  EXPECT_EQ(app.memory().allocated, 300);
  EXPECT_EQ(app.memory().unusedReserved, 212);
}

}  // namespace
