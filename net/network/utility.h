#pragma once
// Helpers of the older session layer: its logger and its UTC time helpers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class WallClock;
}

namespace Assets::Network::Utility {

// Lines are formatted with {0}-style arguments. Never pass frame bytes or tokens, only lengths.
class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void Log(std::string_view format, const std::vector<std::string>& args = {}) = 0;
  virtual void LogError(std::string_view format, const std::vector<std::string>& args = {}) = 0;
};

// Log through VQDebug under the flag "VQDebug"; LogError as an engine warning "[ERR]<text>".
// Safe from any thread.
class Logger : public ILogger {
 public:
  void Log(std::string_view format, const std::vector<std::string>& args = {}) override;
  void LogError(std::string_view format, const std::vector<std::string>& args = {}) override;
  static Logger& Default();
};

enum class DateTimeKind { Unspecified = 0, Utc = 1, Local = 2 };

// A calendar time as 100 ns ticks since 0001-01-01 00:00, with its kind.
struct DateTime {
  static constexpr int64_t kMinTicks = 0;
  static constexpr int64_t kMaxTicks = 3155378975999999999;   // 9999-12-31 23:59:59.9999999
  static constexpr int64_t kEpochTicks = 621355968000000000;  // 1970-01-01 00:00
  static constexpr int64_t kTicksPerMs = 10000;
  int64_t ticks = 0;
  DateTimeKind kind = DateTimeKind::Unspecified;
  static DateTime MinValue() { return {kMinTicks, DateTimeKind::Unspecified}; }
  static DateTime MaxValue() { return {kMaxTicks, DateTimeKind::Unspecified}; }
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class DateTimeEx {
 public:
  // Now, UTC. The clock is read again only when the millisecond tick differs from the previous
  // call's; the cached pair is kept under one lock. Reads the attached wall clock (the engine's),
  // else the system clock.
  static DateTime UtcNow();
  static DateTime ToUniversalTime(DateTime t);
  static DateTime ToLocalTime(DateTime t, DateTimeKind kind);
  static int64_t ToMillisecondsSinceEpoch(DateTime t);
  static int64_t ToSecondsSinceEpoch(DateTime t);
  // std::out_of_range beyond the representable times.
  static DateTime ToDateTimeFromMillisecondsSinceEpoch(int64_t ms);
  static DateTime ToDateTimeFromSecondsSinceEpoch(int64_t s);

  // The clock UtcNow and the local conversions read (main thread, while no other thread reads it;
  // the layer's IO service attaches the runtime's and detaches it before the runtime goes).
  static void AttachClock(engine::WallClock* clock);
};

}  // namespace Assets::Network::Utility
