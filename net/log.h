#pragma once
// The transport's logging facade: every line goes through VQDebug with the flag "VQDebug".
// Safe from any thread. Never pass frame bytes or tokens here, only their lengths.
#include <exception>
#include <string_view>

namespace Assets::Transport::Utility {

class Log {
 public:
  static void Trace(std::string_view message);
  static void Debug(std::string_view message);
  static void Info(std::string_view message);
  static void Warning(std::string_view message);
  static void Error(std::string_view message);
  static void Fatal(std::string_view message);
  // The exception's full text (type and message).
  static void Error(const std::exception& e);
  static void Fatal(const std::exception& e);
  // The exception in flight (inside a catch block).
  static void Error(std::exception_ptr e);
};

}  // namespace Assets::Transport::Utility
