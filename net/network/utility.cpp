/*
 * Writes log lines to the debug log and the engine console, and converts between 100 ns tick times
 * and Unix time. The current time and the local offsets come from one atomically shared clock
 * pointer, or from the system while none is attached. Conversions to Unix time go through UTC
 * first, so the kind of the input decides whether an offset is taken off.
 */
#include "net/network/utility.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/platform/wall_clock.h"

namespace Assets::Network::Utility {

// Without arguments the text skips the formatter, so braces in a plain line stay as they are.
void Logger::Log(std::string_view format, const std::vector<std::string>& args) {
  VQDebug::Log(args.empty() ? std::string(format) : VQDebug::Format(format, args), "VQDebug");
}

void Logger::LogError(std::string_view format, const std::vector<std::string>& args) {
  engine::Console::Warning("[ERR]" + (args.empty() ? std::string(format) : VQDebug::Format(format, args)));
}

Logger& Logger::Default() {
  static Logger logger;
  return logger;
}

namespace {

std::atomic<engine::WallClock*> g_clock{nullptr};

int64_t NowUnixMs() {
  if (engine::WallClock* c = g_clock.load(std::memory_order_acquire)) return c->unixMilliseconds();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The offset holds for the given instant, not for now, so a summer date gets its summer offset.
// tm_gmtoff is in seconds: 7200 gives 120 minutes.
std::chrono::minutes Offset(int64_t utcMs) {
  engine::WallClock* c = g_clock.load(std::memory_order_acquire);
  const engine::WallClock::Utc at{std::chrono::milliseconds(utcMs)};
  if (c) return c->UtcOffsetAt(at);
  const time_t secs = static_cast<time_t>(utcMs / 1000);
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return std::chrono::minutes(0);
  return std::chrono::minutes(tm.tm_gmtoff / 60);
}

// The two extreme values pass through conversions unshifted, so a minimum or maximum can still be
// recognised afterwards.
bool IsEdge(int64_t ticks) { return ticks == DateTime::kMinTicks || ticks == DateTime::kMaxTicks; }

int64_t Clamp(int64_t ticks) {
  return ticks < DateTime::kMinTicks   ? DateTime::kMinTicks
         : ticks > DateTime::kMaxTicks ? DateTime::kMaxTicks
                                       : ticks;
}

}  // namespace

void DateTimeEx::AttachClock(engine::WallClock* clock) { g_clock.store(clock, std::memory_order_release); }

DateTime DateTimeEx::UtcNow() {
  static std::mutex mutex;
  static int64_t lastTick = -1;
  static DateTime last;
  // The steady tick only decides when to read again; the value comes from NowUnixMs, so a changed
  // wall clock shows at the next tick.
  const int64_t tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
  std::lock_guard lock(mutex);
  if (tick != lastTick) {
    lastTick = tick;
    last = {DateTime::kEpochTicks + NowUnixMs() * DateTime::kTicksPerMs, DateTimeKind::Utc};
  }
  return last;
}

DateTime DateTimeEx::ToUniversalTime(DateTime t) {
  if (t.kind == DateTimeKind::Utc) return t;
  if (IsEdge(t.ticks)) return {t.ticks, DateTimeKind::Utc};
  // Local or unspecified: taken as local time.
  const int64_t localMs = (t.ticks - DateTime::kEpochTicks) / DateTime::kTicksPerMs;
  // Offset wants a UTC instant but only local time is known. The first lookup treats local as UTC,
  // the second uses the corrected instant: at UTC+2, local 12:00 is looked up at 12:00, then at
  // 10:00.
  const int64_t guessOffset = Offset(localMs).count() * 60000;
  const int64_t offset = Offset(localMs - guessOffset).count() * 60000;
  return {Clamp(t.ticks - offset * DateTime::kTicksPerMs), DateTimeKind::Utc};
}

DateTime DateTimeEx::ToLocalTime(DateTime t, DateTimeKind kind) {
  if (t.kind == kind) return t;
  if (IsEdge(t.ticks)) return {t.ticks, kind};
  // Local input is only relabelled. Unspecified input counts as UTC here, whereas ToUniversalTime
  // takes it as local.
  if (t.kind == DateTimeKind::Local) return {t.ticks, kind};
  const int64_t utcMs = (t.ticks - DateTime::kEpochTicks) / DateTime::kTicksPerMs;
  const int64_t offset = Offset(utcMs).count() * 60000;
  return {Clamp(t.ticks + offset * DateTime::kTicksPerMs), kind};
}

int64_t DateTimeEx::ToMillisecondsSinceEpoch(DateTime t) {
  return (ToUniversalTime(t).ticks - DateTime::kEpochTicks) / DateTime::kTicksPerMs;
}

int64_t DateTimeEx::ToSecondsSinceEpoch(DateTime t) { return ToMillisecondsSinceEpoch(t) / 1000; }

DateTime DateTimeEx::ToDateTimeFromMillisecondsSinceEpoch(int64_t ms) {
  // Division to milliseconds drops the last 9999 ticks of the maximum, so its millisecond value is
  // mapped back to kMaxTicks by hand.
  if (ms == ToMillisecondsSinceEpoch(DateTime::MaxValue())) return {DateTime::kMaxTicks, DateTimeKind::Utc};
  constexpr int64_t lo = (DateTime::kMinTicks - DateTime::kEpochTicks) / DateTime::kTicksPerMs;
  constexpr int64_t hi = (DateTime::kMaxTicks - DateTime::kEpochTicks) / DateTime::kTicksPerMs;
  // Checked before the multiplication below, which therefore cannot overflow.
  if (ms < lo || ms > hi)
    throw std::out_of_range("milliseconds out of the range of times: " + std::to_string(ms));
  return {DateTime::kEpochTicks + ms * DateTime::kTicksPerMs, DateTimeKind::Utc};
}

DateTime DateTimeEx::ToDateTimeFromSecondsSinceEpoch(int64_t s) {
  constexpr int64_t limit = INT64_MAX / 1000;
  if (s > limit || s < -limit)
    throw std::out_of_range("seconds out of the range of times: " + std::to_string(s));
  return ToDateTimeFromMillisecondsSinceEpoch(s * 1000);
}

}  // namespace Assets::Network::Utility
