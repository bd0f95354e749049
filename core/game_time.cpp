/*
 * Converts between tick-based dates and Unix time, shifts dates between UTC and the local zone,
 * and serves the current time. On the main thread the clock reading is cached per tick, and its
 * whole seconds per frame, in plain static fields; other threads bypass that cache and read the
 * clock directly. A runtime service clears the cache and the shared clock pointer when its runtime
 * ends. The server clock adds elapsed real seconds to a stored base and falls back to the device
 * clock while that base is 0.
 */
#include "core/game_time.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "engine/base/runtime.h"
#include "engine/platform/wall_clock.h"

namespace {

using std::chrono::milliseconds;

constexpr int64_t kEpochTicks = DateTimeExtensions::unixEpoch.ticks;
constexpr int64_t kTicksPerMs = DateTime::TicksPerMillisecond;

DateTime FromUnixMs(int64_t ms) { return DateTime(kEpochTicks + ms * kTicksPerMs, DateTimeKind::Utc); }

// Milliseconds since 1970 of a date's value, floored (the zone rules work in whole milliseconds).
int64_t FlooredUnixMs(int64_t ticks) {
  const int64_t d = ticks - kEpochTicks;
  // Division truncates toward zero, so a negative distance is rounded up in size first: -1 tick
  // gives -(10000 / 10000) = -1 ms, and -10001 ticks give -2 ms.
  return d >= 0 ? d / kTicksPerMs : -((-d + kTicksPerMs - 1) / kTicksPerMs);
}

int64_t Clamp(int64_t ticks) {
  return ticks < DateTime::MinTicks   ? DateTime::MinTicks
         : ticks > DateTime::MaxTicks ? DateTime::MaxTicks
                                      : ticks;
}

// The smallest and largest dates act as markers; the zone conversions test for them so that an
// offset does not turn them into ordinary dates.
bool IsExtreme(const DateTime& d) { return d.ticks == DateTime::MinTicks || d.ticks == DateTime::MaxTicks; }

// The current runtime's wall clock as the main thread last found it, for other threads (the
// runtime's service list is the main thread's).
std::atomic<engine::WallClock*> g_clock{nullptr};

DateTime ReadClock() {
  int64_t ms;
  // The published pointer comes first because it can be used from any thread. Without a runtime
  // the system clock answers, so a reading is possible before start-up and after shutdown.
  if (engine::WallClock* c = g_clock.load(std::memory_order_acquire))
    ms = c->unixMilliseconds();
  else if (engine::Runtime::TryGet())
    ms = engine::WallClock::Get().unixMilliseconds();
  else
    ms = std::chrono::floor<milliseconds>(std::chrono::system_clock::now()).time_since_epoch().count();
  return FromUnixMs(ms);
}

// Main thread: makes sure the wall clock and, after it, the cache reset exist in this runtime (so
// the reset, the newer service, ends first).
void PrepareClock(engine::Runtime& rt);

}  // namespace

// A runtime service whose end forgets the cached reading, so a later runtime (whose tick counter
// starts again at 0) reads its own clock.
struct UtcNowCacheReset {
  ~UtcNowCacheReset() {
    DateTimeExtensions::lastTicks = -1;
    DateTimeExtensions::lastFrame = UINT64_MAX;
    g_clock.store(nullptr, std::memory_order_release);
  }
};

namespace {
void PrepareClock(engine::Runtime& rt) {
  engine::WallClock& clock = engine::WallClock::Get();
  rt.Service<UtcNowCacheReset>();
  // The release store pairs with the acquire load in ReadClock: a thread that sees the pointer
  // also sees the clock fully built.
  g_clock.store(&clock, std::memory_order_release);
}
}  // namespace

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   DateTimeKind k)
    : kind(k) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // The ok() test refuses days the month lacks, such as 30 February; a leap second (60) is refused
  // too.
  if (year < 1 || year > 9999 || !ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
    throw std::out_of_range("DateTime: not a valid date and time");
  // Dates before 1970 give a negative count, which the epoch offset brings back to 0 or more. For
  // 1970-01-02 00:00:01 the sum is 86400000 + 1000 = 86401000 ms.
  const int64_t ms = duration_cast<milliseconds>(sys_days{ymd}.time_since_epoch()).count() +
                     ((hour * 60 + minute) * 60 + second) * int64_t{1000} + millisecond;
  ticks = kEpochTicks + ms * kTicksPerMs;
}

// The tick counter starts at 0, so -1 makes the first main-thread call read the clock.
int32_t DateTimeExtensions::lastTicks = -1;
DateTime DateTimeExtensions::lastDateTime{};
uint64_t DateTimeExtensions::lastFrame = UINT64_MAX;
int64_t DateTimeExtensions::lastFrameSeconds = 0;

DateTime DateTimeExtensions::UtcNow() {
  engine::Runtime* rt = engine::Runtime::TryGet();
  // The cached fields have no lock, so only the main thread may go past this line.
  if (!rt || !rt->isMainThread()) return ReadClock();
  const int32_t ticks = rt->tickCount();
  if (ticks != lastTicks) {
    // Runs before the reading is stored, so the service that will clear the cache exists by the
    // time there is something to clear.
    PrepareClock(*rt);
    lastDateTime = ReadClock();
    lastTicks = ticks;
  }
  return lastDateTime;
}

int64_t DateTimeExtensions::UtcSecondsOfFrame() {
  engine::Runtime* rt = engine::Runtime::TryGet();
  if (!rt || !rt->isMainThread()) return ToSecondsSinceEpoch(UtcNow());
  const uint64_t frame = rt->frameCount();
  if (frame != lastFrame) {
    PrepareClock(*rt);
    lastFrameSeconds = ToSecondsSinceEpoch(UtcNow());
    lastFrame = frame;
  }
  return lastFrameSeconds;
}

DateTime DateTimeExtensions::ToUniversalTime(DateTime date) {
  if (date.kind == DateTimeKind::Utc) return date;
  if (IsExtreme(date)) return DateTime(date.ticks, DateTimeKind::Utc);
  const engine::WallClock& clock = engine::WallClock::Get();
  const int64_t localMs = FlooredUnixMs(date.ticks);
  const int64_t utcMs =
      clock.ToUtc(engine::WallClock::Local{milliseconds(localMs)}).time_since_epoch().count();
  // Only the offset is worked out in milliseconds and then taken from the original ticks, so the
  // part below a millisecond survives. At two hours ahead of UTC, 7200000 ms or 72000000000 ticks
  // are subtracted. The clamp keeps dates near either end from making the constructor throw.
  return DateTime(Clamp(date.ticks - (localMs - utcMs) * kTicksPerMs), DateTimeKind::Utc);
}

DateTime DateTimeExtensions::ToLocalTime(DateTime date, DateTimeKind kind) {
  if (date.kind == kind) return date;
  // A local date asked for under another kind is only relabelled. An unspecified date goes on and
  // is read as UTC, whereas ToUniversalTime reads it as local.
  if (IsExtreme(date) || date.kind == DateTimeKind::Local) return DateTime(date.ticks, kind);
  const engine::WallClock& clock = engine::WallClock::Get();
  const auto offset = clock.UtcOffsetAt(engine::WallClock::Utc{milliseconds(FlooredUnixMs(date.ticks))});
  const int64_t offsetTicks = std::chrono::duration_cast<milliseconds>(offset).count() * kTicksPerMs;
  return DateTime(Clamp(date.ticks + offsetTicks), kind);
}

int64_t DateTimeExtensions::ToMillisecondsSinceEpoch(DateTime date) {
  // Unlike FlooredUnixMs this truncates: 15000 ticks before the epoch give -1, not -2.
  return (ToUniversalTime(date).ticks - kEpochTicks) / kTicksPerMs;
}

int64_t DateTimeExtensions::ToSecondsSinceEpoch(DateTime date) {
  return ToMillisecondsSinceEpoch(date) / 1000;
}

DateTime DateTimeExtensions::ToDateTimeFromMillisecondsSinceEpoch(int64_t ms) {
  // Multiplying back would lose the last 9999 ticks of the largest date, so its marker is mapped
  // to MaxTicks directly.
  if (ms == dateTimeMaxValueMillisecondsSinceEpoch) return DateTime(DateTime::MaxTicks, DateTimeKind::Utc);
  constexpr int64_t kMinMs = (DateTime::MinTicks - kEpochTicks) / kTicksPerMs;
  // Must come before FromUnixMs, whose multiplication by 10000 could overflow for a large ms.
  if (ms < kMinMs || ms > dateTimeMaxValueMillisecondsSinceEpoch)
    throw std::out_of_range("DateTimeExtensions: " + std::to_string(ms) + " ms since 1970 is not a date");
  return FromUnixMs(ms);
}

DateTime DateTimeExtensions::ToDateTimeFromSecondsSinceEpoch(int64_t s) {
  // Guards only the multiplication by 1000 below; whether the result is a valid date is checked by
  // the millisecond version.
  constexpr int64_t kLimit = INT64_MAX / 1000;
  if (s > kLimit || s < -kLimit)
    throw std::out_of_range("DateTimeExtensions: " + std::to_string(s) + " s since 1970 is not a date");
  return ToDateTimeFromMillisecondsSinceEpoch(s * 1000);
}

UGameTime* UGameTime::INSTANCE() {
  static UGameTime instance;
  return &instance;
}

namespace {

int32_t RealSecondsSinceStartup() {
  return static_cast<int32_t>(static_cast<int64_t>(engine::Runtime::Get().realtimeSinceStartup()));
}

// Keeps the low 32 bits, so 2147483648 becomes -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

void UGameTime::InitServerTime(int32_t serverTime) {
  _serverTime = serverTime;
  _serverInitTime = serverTime != 0 ? RealSecondsSinceStartup() : 0;
}

int32_t UGameTime::GetNowTime() const {
  if (_serverTime == 0) return GetNowClientTime();
  // A server time of 1000 stored at second 50 reads as 1000 + 80 - 50 = 1030 at second 80. The sum
  // is taken in 64 bits and wrapped only at the end.
  return Wrap(int64_t{_serverTime} + RealSecondsSinceStartup() - _serverInitTime);
}

int32_t UGameTime::GetNowClientTime() {
  return Wrap(DateTimeExtensions::ToSecondsSinceEpoch(DateTimeExtensions::UtcNow()));
}

int64_t UGameTime::GetNowClientMSTime() {
  return DateTimeExtensions::ToMillisecondsSinceEpoch(DateTimeExtensions::UtcNow());
}
