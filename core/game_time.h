#pragma once
// Wall-clock time for the framework and the scripts: dates with a kind, conversions to and from
// Unix time, and the server-time clock.
#include <cstdint>
#include <stdexcept>

enum class DateTimeKind : uint8_t { Unspecified = 0, Utc = 1, Local = 2 };

// A date and time: 100-nanosecond ticks since 0001-01-01 00:00:00, and a kind.
struct DateTime {
  static constexpr int64_t TicksPerMillisecond = 10000;
  static constexpr int64_t MinTicks = 0;
  static constexpr int64_t MaxTicks = 3155378975999999999;  // 9999-12-31 23:59:59.9999999

  int64_t ticks = 0;
  DateTimeKind kind = DateTimeKind::Unspecified;

  constexpr DateTime() = default;
  // Throws std::out_of_range for ticks outside [MinTicks, MaxTicks].
  constexpr explicit DateTime(int64_t t, DateTimeKind k = DateTimeKind::Unspecified) : ticks(t), kind(k) {
    if (t < MinTicks || t > MaxTicks) throw std::out_of_range("DateTime: ticks out of range");
  }
  // A civil date and time; throws std::out_of_range for an invalid or unrepresentable one.
  DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0,
           DateTimeKind kind = DateTimeKind::Unspecified);

  static DateTime MinValue() { return DateTime(MinTicks); }
  static DateTime MaxValue() { return DateTime(MaxTicks); }

  // As on the platform: equal when the ticks are equal, whatever the kinds.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks == b.ticks; }
};

class DateTimeExtensions {
 public:
  // 1970-01-01 00:00:00 UTC.
  static constexpr DateTime unixEpoch{621355968000000000, DateTimeKind::Utc};
  // Milliseconds from unixEpoch to the largest date; marks that date in conversions.
  static constexpr int64_t dateTimeMaxValueMillisecondsSinceEpoch =
      (DateTime::MaxTicks - unixEpoch.ticks) / DateTime::TicksPerMillisecond;

  // The device's UTC time (the engine's wall clock), read again only when the millisecond tick
  // counter has moved since the last read on the main thread. Other threads read the clock itself.
  static DateTime UtcNow();
  // Whole UTC seconds since 1970 as of the current frame: read once per frame on the main thread,
  // for time stamps that are taken far more often than the clock moves.
  static int64_t UtcSecondsOfFrame();

  // A UTC date unchanged; the smallest and largest dates with the kind UTC; any other date (local
  // or unspecified) converted from the local zone.
  static DateTime ToUniversalTime(DateTime date);
  // A date of the given kind unchanged; the smallest and largest dates keep their value; a local
  // date keeps its value; a UTC or unspecified date is converted to the local zone. The result has
  // the given kind.
  static DateTime ToLocalTime(DateTime date, DateTimeKind kind = DateTimeKind::Local);

  // Whole milliseconds since unixEpoch, truncated toward zero.
  static int64_t ToMillisecondsSinceEpoch(DateTime date);
  // Whole seconds since unixEpoch, truncated toward zero. 64-bit, so dates after 2038 do not wrap;
  // a caller that stores 32 bits takes the same low 32 bits it always had.
  static int64_t ToSecondsSinceEpoch(DateTime date);
  // A UTC date; dateTimeMaxValueMillisecondsSinceEpoch gives the largest date. Throws
  // std::out_of_range beyond the representable dates.
  static DateTime ToDateTimeFromMillisecondsSinceEpoch(int64_t ms);
  static DateTime ToDateTimeFromSecondsSinceEpoch(int64_t s);

 private:
  friend struct UtcNowCacheReset;
  static int32_t lastTicks;
  static DateTime lastDateTime;
  static uint64_t lastFrame;
  static int64_t lastFrameSeconds;
};

// The server-time clock: the server's Unix time as the scripts last gave it, moved on by the real
// time since; the device's UTC time until then. Its values are 32-bit Unix seconds, the width the
// server and the scripts exchange.
class UGameTime {
 public:
  static UGameTime* INSTANCE();

  // Stores the server time with the real time since start-up in whole seconds; 0 returns to the
  // device clock.
  void InitServerTime(int32_t serverTime);
  int32_t GetNowTime() const;
  static int32_t GetNowClientTime();
  static int64_t GetNowClientMSTime();

 private:
  int32_t _serverTime = 0;
  int32_t _serverInitTime = 0;
};
