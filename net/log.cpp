/*
 * Folds six severities into three VQDebug calls, so Trace, Debug and Info come out alike, as do
 * Error and Fatal; exceptions become text first, then take the string overloads.
 */
#include "net/log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

#include "core/vq_debug.h"

namespace Assets::Transport::Utility {

namespace {

// typeid sees the dynamic type through the reference, so a caught std::runtime_error("x") gives
// "std::runtime_error: x". The demangler allocates with malloc, hence the free; if it fails, the
// mangled name is used.
std::string FullText(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return text + ": " + e.what();
}

}  // namespace

void Log::Trace(std::string_view message) { VQDebug::Log(message, "VQDebug"); }
void Log::Debug(std::string_view message) { VQDebug::Log(message, "VQDebug"); }
void Log::Info(std::string_view message) { VQDebug::Log(message, "VQDebug"); }
void Log::Warning(std::string_view message) { VQDebug::LogWarning(message, "VQDebug"); }
void Log::Error(std::string_view message) { VQDebug::LogError(message, false, "VQDebug"); }
void Log::Fatal(std::string_view message) { VQDebug::LogError(message, false, "VQDebug"); }
void Log::Error(const std::exception& e) { Error(FullText(e)); }
void Log::Fatal(const std::exception& e) { Fatal(FullText(e)); }

void Log::Error(std::exception_ptr e) {
  try {
    // A null pointer throws nothing, so nothing is logged.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    Error(ex);
  } catch (...) {
    Error(std::string_view("unknown exception"));
  }
}

}  // namespace Assets::Transport::Utility
