/*
 * Gives UTC time and converts between UTC and local time. Until Set() is called, time comes from
 * the system clock; afterwards it is the set base plus the runtime's realtime elapsed since then.
 * The zone is chosen separately: a fixed offset or the system's rules. The mutex guards both
 * settings and the cached realtime, which the main thread refreshes for other threads.
 */
#include "engine/platform/wall_clock.h"

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>

#include "engine/base/runtime.h"

namespace engine {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

WallClock::WallClock() : runtime_(&Runtime::Get()) {
  lastRealtime_ = runtime_->realtimeSinceStartup();
  // Keeps the reading that other threads see current.
  hook_ = runtime_->AddPhaseHook(Phase::Input, [this] {
    std::lock_guard lock(mutex_);
    lastRealtime_ = runtime_->realtimeSinceStartup();
  });
}

WallClock::~WallClock() { runtime_->RemovePhaseHook(hook_); }

// The caller must hold mutex_. Off the main thread this returns the last cached reading, so time
// there can stand still between refreshes.
double WallClock::RealtimeLocked() const {
  if (runtime_->isMainThread()) lastRealtime_ = runtime_->realtimeSinceStartup();
  return lastRealtime_;
}

WallClock::Utc WallClock::utcNow() const {
  std::unique_lock lock(mutex_);
  if (!set_) {
    lock.unlock();
    return std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
  }
  // Rounded, so a manual clock that advances in whole milliseconds reads exactly.
  return base_ + milliseconds(std::llround((RealtimeLocked() - baseRealtime_) * 1000.0));
}

void WallClock::Set(Utc now) {
  std::lock_guard lock(mutex_);
  set_ = true;
  base_ = now;
  baseRealtime_ = RealtimeLocked();
}

void WallClock::UseSystemClock() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool WallClock::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void WallClock::SetUtcOffset(minutes offset) {
  // Exactly 18 hours (1080 minutes) either way is accepted.
  if (offset < -minutes(18 * 60) || offset > minutes(18 * 60))
    throw std::invalid_argument("WallClock: a UTC offset of " + std::to_string(offset.count()) +
                                " minutes is beyond 18 hours");
  std::lock_guard lock(mutex_);
  fixedZone_ = true;
  offset_ = offset;
}

void WallClock::UseSystemZone() {
  std::lock_guard lock(mutex_);
  fixedZone_ = false;
}

bool WallClock::hasFixedZone() const {
  std::lock_guard lock(mutex_);
  return fixedZone_;
}

minutes WallClock::UtcOffsetAt(Utc at) const {
  {
    std::lock_guard lock(mutex_);
    if (fixedZone_) return offset_;
  }
  const std::time_t t = static_cast<std::time_t>(std::chrono::floor<seconds>(at).time_since_epoch().count());
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return minutes(0);
  // Floor rounds toward the earlier minute, also below zero: -3630 seconds gives -61 minutes.
  return std::chrono::floor<minutes>(seconds(tm.tm_gmtoff));
}

WallClock::Utc WallClock::ToUtc(Local t) const {
  {
    std::lock_guard lock(mutex_);
    // With an offset of 120 minutes, local 14:00 becomes 12:00 UTC.
    if (fixedZone_) return Utc{t.time_since_epoch() - offset_};
  }
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<milliseconds> hms{t - day};
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(hms.hours().count());
  tm.tm_min = static_cast<int>(hms.minutes().count());
  tm.tm_sec = static_cast<int>(hms.seconds().count());
  // A negative value makes mktime work out whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  // mktime handles whole seconds only, so the milliseconds are added back here.
  return Utc{seconds(secs)} + hms.subseconds();
}

WallClock& WallClock::Get() { return Runtime::Get().Service<WallClock>(); }

}  // namespace engine
