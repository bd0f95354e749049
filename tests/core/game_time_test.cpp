/*
 * Checks date conversion between kinds, ticks and Unix time, and the client and server clocks that
 * are read from the wall clock and from real time since start-up. Tests set the zone or the time
 * on the shared WallClock, move the runtime with Step, Frames or AdvanceClock, and then read the
 * result. The order matters: the current UTC time is held for the length of a tick, so a new
 * wall-clock setting shows only after the runtime has moved. The server time sits in the UGameTime
 * singleton, where 0 means that none has been received and the client clock is used.
 */
#include "core/game_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/platform/wall_clock.h"
#include "support/engine_fixture.h"

using engine::WallClock;
using K = DateTimeKind;

namespace {

class GameTimeTest : public velqo::test::EngineTest {
 protected:
  WallClock& clock = WallClock::Get();
  // Puts the singleton back to "no server time", so that a time given in one test does not decide
  // what GetNowTime returns in another.
  ~GameTimeTest() override { UGameTime::INSTANCE()->InitServerTime(0); }

  static WallClock::Utc UnixSeconds(int64_t s) { return WallClock::Utc{std::chrono::seconds(s)}; }
  // Moves the runtime's real time to the given seconds since start-up.
  void RealTimeTo(double s) { rt().AdvanceClock(s * 1000 - rt().realtimeSinceStartup() * 1000); }
};

// Takes the milliseconds last, unlike the constructor, so that dates on a whole second can leave
// them out.
DateTime At(int y, int mo, int d, int h, int mi, int s, DateTimeKind k, int ms = 0) {
  return DateTime(y, mo, d, h, mi, s, ms, k);
}

// One input and what both conversions must make of it in the given zone. Only the ticks of the two
// expected dates are compared; the loop checks the kinds against fixed values.
struct Conversion {
  const char* name;
  // Minutes that local time is ahead of UTC: 480 is eight hours ahead, -330 is five and a half
  // hours behind.
  int zoneMinutes;
  DateTime in;
  DateTime universal;  // ToUniversalTime
  DateTime local;      // ToLocalTime(in, Local)
};

TEST_F(GameTimeTest, ConversionsFollowTheKindAndTheZoneTheTestSets) {
  const DateTime min = DateTime::MinValue(), max = DateTime::MaxValue();
  // In the -330 row, midnight read as local gives 05:30 UTC, while midnight read as UTC gives
  // 18:30 on the day before. The smallest and largest dates stay unshifted even where the shift
  // would fit: at +8, ToLocalTime leaves 0 ticks and does not give 08:00. In the last row, adding
  // an hour to MaxTicks - 10 would pass the end, so the result stops at MaxTicks.
  const Conversion cases[] = {
      {"UTC date, zone +8", 480, At(2024, 2, 29, 20, 30, 0, K::Utc), At(2024, 2, 29, 20, 30, 0, K::Utc),
       At(2024, 3, 1, 4, 30, 0, K::Local)},
      {"local date, zone +8", 480, At(2024, 3, 1, 4, 30, 0, K::Local), At(2024, 2, 29, 20, 30, 0, K::Utc),
       At(2024, 3, 1, 4, 30, 0, K::Local)},
      // The platform's asymmetry: unspecified is local to ToUniversalTime, UTC to ToLocalTime.
      {"unspecified date, zone -5:30", -330, At(2024, 1, 1, 0, 0, 0, K::Unspecified),
       At(2024, 1, 1, 5, 30, 0, K::Utc), At(2023, 12, 31, 18, 30, 0, K::Local)},
      {"sub-millisecond ticks survive", 60,
       DateTime(At(2000, 6, 1, 12, 0, 0, K::Local).ticks + 1234, K::Local),
       DateTime(At(2000, 6, 1, 11, 0, 0, K::Utc).ticks + 1234, K::Utc),
       DateTime(At(2000, 6, 1, 12, 0, 0, K::Local).ticks + 1234, K::Local)},
      {"smallest date keeps its value", 480, min, DateTime(0, K::Utc), DateTime(0, K::Local)},
      {"largest date keeps its value", -480, max, DateTime(DateTime::MaxTicks, K::Utc),
       DateTime(DateTime::MaxTicks, K::Local)},
      {"a local date past the largest UTC one is clamped", -60, DateTime(DateTime::MaxTicks - 10, K::Local),
       DateTime(DateTime::MaxTicks, K::Utc), DateTime(DateTime::MaxTicks - 10, K::Local)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, because the conversions read the zone from the shared clock and the
    // rows differ in it.
    clock.SetUtcOffset(std::chrono::minutes(c.zoneMinutes));
    const DateTime u = DateTimeExtensions::ToUniversalTime(c.in);
    EXPECT_EQ(u.ticks, c.universal.ticks);
    EXPECT_EQ(u.kind, K::Utc);
    const DateTime l = DateTimeExtensions::ToLocalTime(c.in);
    EXPECT_EQ(l.ticks, c.local.ticks);
    EXPECT_EQ(l.kind, K::Local);
  }
}

TEST_F(GameTimeTest, ToLocalTimeSetsTheAskedKind) {
  clock.SetUtcOffset(std::chrono::hours(2));
  const DateTime utc = At(2030, 5, 5, 10, 0, 0, K::Utc);
  // Already of the asked kind: unchanged, even when that kind is UTC.
  const DateTime same = DateTimeExtensions::ToLocalTime(utc, K::Utc);
  EXPECT_EQ(same.ticks, utc.ticks);
  EXPECT_EQ(same.kind, K::Utc);
  // A different kind is asked for, so the +2 offset is applied (10:00 becomes 12:00) and the
  // result carries the asked kind, not Local.
  const DateTime shifted = DateTimeExtensions::ToLocalTime(utc, K::Unspecified);
  EXPECT_EQ(shifted.ticks, At(2030, 5, 5, 12, 0, 0, K::Local).ticks);
  EXPECT_EQ(shifted.kind, K::Unspecified);
}

TEST_F(GameTimeTest, UnixMillisecondsAndSeconds) {
  clock.SetUtcOffset(std::chrono::hours(8));
  struct Case {
    const char* name;
    DateTime date;
    int64_t ms;
    int64_t s;
  };
  const int64_t epoch = DateTimeExtensions::unixEpoch.ticks;
  // The local row is 08:00:01.500 at +8, which is 1.5 s after the epoch: 1500 ms and 1 s. A
  // millisecond is 10,000 ticks, so 15,000 ticks before the epoch are -1.5 ms and give -1;
  // rounding down would give -2. The extreme dates give unshifted values despite the zone.
  const Case cases[] = {
      {"epoch", DateTimeExtensions::unixEpoch, 0, 0},
      {"a local date is converted first", At(1970, 1, 1, 8, 0, 1, K::Local, 500), 1500, 1},
      {"truncated toward zero before 1970", DateTime(epoch - 15000, K::Utc), -1, 0},
      {"seconds truncated toward zero", DateTime(epoch - 15000000, K::Utc), -1500, -1},
      {"the last int32 second", At(2038, 1, 19, 3, 14, 7, K::Utc), 2147483647000, 2147483647},
      {"after 2038 the seconds do not wrap", At(2040, 1, 1, 0, 0, 0, K::Utc), 2208988800000, 2208988800},
      {"smallest date", DateTime::MinValue(), -62135596800000, -62135596800},
      {"largest date", DateTime::MaxValue(), 253402300799999, 253402300799},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DateTimeExtensions::ToMillisecondsSinceEpoch(c.date), c.ms);
    EXPECT_EQ(DateTimeExtensions::ToSecondsSinceEpoch(c.date), c.s);
  }
  EXPECT_EQ(DateTimeExtensions::dateTimeMaxValueMillisecondsSinceEpoch, 253402300799999);
}

TEST_F(GameTimeTest, TheSmallestAndLargestDatesRoundTrip) {
  for (const DateTime d : {DateTime::MinValue(), DateTime::MaxValue()}) {
    const DateTime back = DateTimeExtensions::ToDateTimeFromMillisecondsSinceEpoch(
        DateTimeExtensions::ToMillisecondsSinceEpoch(d));
    // The largest date must return with its full tick count, although a millisecond count carries
    // nothing finer than a millisecond.
    EXPECT_EQ(back.ticks, d.ticks);
    EXPECT_EQ(back.kind, K::Utc);
  }
  // Whole seconds lose the largest date's fraction.
  EXPECT_EQ(DateTimeExtensions::ToDateTimeFromSecondsSinceEpoch(253402300799).ticks,
            At(9999, 12, 31, 23, 59, 59, K::Utc).ticks);
  EXPECT_EQ(DateTimeExtensions::ToDateTimeFromSecondsSinceEpoch(-2).ticks,
            At(1969, 12, 31, 23, 59, 58, K::Utc).ticks);
  // The first two values lie one millisecond outside the valid range at each end. The 64-bit
  // extremes must be refused as well, not overflow on the way to ticks.
  for (const int64_t ms : {int64_t{253402300800000}, int64_t{-62135596800001}, INT64_MAX, INT64_MIN})
    EXPECT_THROW(DateTimeExtensions::ToDateTimeFromMillisecondsSinceEpoch(ms), std::out_of_range) << ms;
  // This many seconds no longer fits in 64 bits once multiplied by 1,000, so the range has to be
  // checked before scaling.
  EXPECT_THROW(DateTimeExtensions::ToDateTimeFromSecondsSinceEpoch(INT64_MAX / 100), std::out_of_range);
}

TEST_F(GameTimeTest, UtcNowReadsTheWallClockOncePerTick) {
  clock.Set(UnixSeconds(1700000000));
  Step(1);
  EXPECT_EQ(DateTimeExtensions::ToMillisecondsSinceEpoch(DateTimeExtensions::UtcNow()), 1700000000001);
  EXPECT_EQ(DateTimeExtensions::UtcNow().kind, K::Utc);
  clock.Set(UnixSeconds(1800000000));  // a jump within the tick is seen from the next tick
  EXPECT_EQ(DateTimeExtensions::ToMillisecondsSinceEpoch(DateTimeExtensions::UtcNow()), 1700000000001);
  // Moving the clock by 250 ms starts a new tick, which picks up the jump and the added time
  // together: 1800000000 s plus 250 ms.
  rt().AdvanceClock(250);
  EXPECT_EQ(DateTimeExtensions::ToMillisecondsSinceEpoch(DateTimeExtensions::UtcNow()), 1800000000250);
  EXPECT_EQ(UGameTime::GetNowClientMSTime(), 1800000000250);
  EXPECT_EQ(UGameTime::GetNowClientTime(), 1800000000);
  // Other threads read the same clock, as of the latest frame.
  Step(0);
  int64_t offThread = 0;
  // The join comes before offThread is read, so a plain integer is enough.
  std::thread([&] {
    offThread = DateTimeExtensions::ToMillisecondsSinceEpoch(DateTimeExtensions::UtcNow());
  }).join();
  EXPECT_EQ(offThread, 1800000000250);
}

TEST_F(GameTimeTest, ServerTimeMovesWithWholeSecondsOfRealTime) {
  clock.Set(UnixSeconds(1600000000));
  UGameTime* t = UGameTime::INSTANCE();
  RealTimeTo(10.9);
  EXPECT_EQ(t->GetNowTime(), UGameTime::GetNowClientTime());  // no server time yet
  t->InitServerTime(1700000000);
  RealTimeTo(12.2);
  // Whole seconds are subtracted, not the exact times: 10.9 counts as 10 and 12.2 as 12, so 2 s
  // have passed, where the exact difference is only 1.3 s.
  EXPECT_EQ(t->GetNowTime(), 1700000002);
  rt().set_timeScale(0.25f);  // real time: not scaled
  // Ten more real seconds bring the total to 12. Scaled by 0.25 they would have added only about
  // 2.
  Frames(10, 1000);
  EXPECT_EQ(t->GetNowTime(), 1700000012);
  t->InitServerTime(0);
  EXPECT_EQ(t->GetNowTime(), UGameTime::GetNowClientTime());
  EXPECT_EQ(t->GetNowTime(), 1600000000 + 22);
}

TEST_F(GameTimeTest, ServerTimeKeepsTheThirtyTwoBitsItIsGiven) {
  // The server and the scripts exchange 32-bit seconds; past the end of that range the clock wraps
  // as the server's own does, without undefined behaviour.
  UGameTime* t = UGameTime::INSTANCE();
  t->InitServerTime(INT32_MAX - 1);
  Frames(3, 1000);
  // Three seconds after INT32_MAX - 1 the count has gone through INT32_MAX and INT32_MIN to
  // INT32_MIN + 1.
  EXPECT_EQ(t->GetNowTime(), INT32_MIN + 1);
}

}  // namespace
