#pragma once
// The logging front end of the framework: "[flag] message" lines to the engine console, at a level
// chosen by three switches that scripts set. Safe from any thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"

class VQDebug : public engine::Component {
 public:
  static inline std::atomic<bool> openLog{true};
  // While openLog is off, LogError still writes, as a warning.
  static inline std::atomic<bool> openEditorLog{true};
  // LogError writes at error level (else at warning level unless the caller insists).
  static inline std::atomic<bool> openError{false};

  static void Log(std::string_view message, std::string_view flag = "VQDebug");
  static void LogWarning(std::string_view message, std::string_view flag = "VQDebug");
  static void LogError(std::string_view message, bool showError = false, std::string_view flag = "VQDebug");
  // Composite formatting: "{0}", "{1,-8}" (alignment), "{{" and "}}"; a format item's own
  // format text (":x") is ignored, the arguments being texts. A malformed format is written as it is;
  // so is one with an index or alignment of kMaxFormatWidth or more, or a result of more than
  // kMaxFormatResult bytes.
  static constexpr size_t kMaxFormatWidth = 1000000;
  static constexpr size_t kMaxFormatResult = 16u << 20;
  static void LogFormat(std::string_view format, const std::vector<std::string>& args);
  static std::string Format(std::string_view format, const std::vector<std::string>& args);

  // The scene object's instance id, read once.
  int32_t sceneObjectInstanceId();
  // "[VQDebug] [<object id>] message" at information, warning and LogError level.
  void Info(std::string_view message);
  void Warning(std::string_view message);
  void Error(std::string_view message);

 private:
  int32_t _sceneObjectInstanceId = 0;
};
