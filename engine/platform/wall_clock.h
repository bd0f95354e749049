#pragma once
// The wall clock: UTC now, and local time in a time zone that is either the machine's (its rules,
// daylight saving included) or a fixed UTC offset that the app or a test sets. The clock itself is
// the system's, unless set: a set clock starts at the given instant and then moves with the
// runtime's real time (the manual clock under test). Safe from any thread; off the main thread a
// set clock reads as of the latest frame.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace engine {

class Runtime;

class WallClock {
 public:
  using Utc = std::chrono::sys_time<std::chrono::milliseconds>;
  using Local = std::chrono::local_time<std::chrono::milliseconds>;

  WallClock();
  ~WallClock();
  WallClock(const WallClock&) = delete;
  WallClock& operator=(const WallClock&) = delete;

  Utc utcNow() const;
  Local localNow() const { return ToLocal(utcNow()); }
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  int64_t unixMilliseconds() const { return utcNow().time_since_epoch().count(); }

  // The clock starts at now and follows the runtime's real time from here.
  void Set(Utc now);
  // Back to the system clock.
  void UseSystemClock();
  bool isSet() const;

  // A fixed zone, UTC + offset; offsets beyond 18 hours either way throw std::invalid_argument.
  void SetUtcOffset(std::chrono::minutes offset);
  // Back to the machine's zone.
  void UseSystemZone();
  bool hasFixedZone() const;

  std::chrono::minutes UtcOffsetAt(Utc at) const;
  Local ToLocal(Utc t) const { return Local{t.time_since_epoch() + UtcOffsetAt(t)}; }
  // In the machine's zone a local time that occurs twice or not at all takes the system's choice.
  Utc ToUtc(Local t) const;

  // The wall clock of the current runtime.
  static WallClock& Get();

 private:
  double RealtimeLocked() const;

  Runtime* runtime_;
  int hook_ = 0;
  mutable std::mutex mutex_;
  bool set_ = false;
  Utc base_{};
  double baseRealtime_ = 0;          // runtime real time when set, seconds
  mutable double lastRealtime_ = 0;  // latest main-thread reading
  bool fixedZone_ = false;
  std::chrono::minutes offset_{0};
};

}  // namespace engine
