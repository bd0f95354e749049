#pragma once
// The engine console: leveled output plus log events delivered to listeners on the thread that
// logged. Safe to call from any thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Object;

// Log type codes, as listeners receive them.
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

struct LogEvent {
  LogType type;
  std::string message;
  std::string stackTrace;
  int32_t contextId;  // instance id of the context object, 0 when none
};

// An exception whose text was logged where it arose (a script error, say). It unwinds like any
// other; the console's exception logging passes over it so that it is logged once.
class LoggedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Console {
 public:
  using Listener = std::function<void(const LogEvent&)>;

  static void Log(std::string_view message, const Object* context = nullptr);
  static void Warning(std::string_view message, const Object* context = nullptr);
  static void Error(std::string_view message, const Object* context = nullptr);
  static void Assert(std::string_view message, const Object* context = nullptr);
  // Logs a caught exception as type Exception: "<exception type>: <what>" (a LoggedError not again).
  static void Exception(const std::exception& e, const Object* context = nullptr);
  // Logs the exception currently being handled (call from a catch block).
  static void CurrentException(const Object* context = nullptr);
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {},
                    const Object* context = nullptr);

  // Listeners run on the logging thread, outside the console's lock; a listener may log again.
  static int AddListener(Listener listener);
  static void RemoveListener(int id);

  // Output to stderr: entries at or below this code are printed (default Log, i.e. everything);
  // -1 silences the output. Listeners see every entry regardless.
  static void SetOutputLevel(int level);
  static int OutputLevel();
};

// Collects log events while alive; tests use it to assert on what was logged.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEvent> Events() const;
  std::vector<LogEvent> OfType(LogType type) const;
  // Whether any event of the type contains the text.
  bool Contains(LogType type, std::string_view text) const;
  size_t Count(LogType type) const;
  void Clear();

 private:
  struct State;
  State* state_;
  int id_;
};

}  // namespace engine
