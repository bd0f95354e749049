#include "engine/base/console.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "engine/base/object.h"

namespace engine {

namespace {

struct Registry {
  std::mutex mutex;
  int nextId = 1;
  // Copy-on-write so that listeners run outside the lock and may add or remove listeners.
  std::shared_ptr<const std::vector<std::pair<int, Console::Listener>>> listeners =
      std::make_shared<std::vector<std::pair<int, Console::Listener>>>();
  std::atomic<int> outputLevel{static_cast<int>(LogType::Log)};
  std::mutex outputMutex;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: logging may happen during exit
  return *r;
}

std::string Demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = status == 0 && out ? out : name;
  std::free(out);
  return s;
}

// Output rank of a type: errors first, plain logs last.
int Rank(LogType type) {
  switch (type) {
    case LogType::Error:
    case LogType::Exception:
    case LogType::Assert:
      return 0;
    case LogType::Warning:
      return 2;
    case LogType::Log:
      return 3;
  }
  return 3;
}

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "error";
    case LogType::Assert:
      return "assert";
    case LogType::Warning:
      return "warning";
    case LogType::Log:
      return "log";
    case LogType::Exception:
      return "exception";
  }
  return "log";
}

void Console::Write(LogType type, std::string_view message, std::string_view stackTrace,
                    const Object* context) {
  Registry& r = registry();
  LogEvent ev{type, std::string(message), std::string(stackTrace), context ? context->GetInstanceID() : 0};
  if (Rank(type) <= r.outputLevel.load(std::memory_order_relaxed)) {
    std::lock_guard lock(r.outputMutex);
    std::fprintf(stderr, "[%s] %.*s\n", LogTypeName(type), static_cast<int>(message.size()), message.data());
    if (!stackTrace.empty())
      std::fprintf(stderr, "%.*s\n", static_cast<int>(stackTrace.size()), stackTrace.data());
  }
  std::shared_ptr<const std::vector<std::pair<int, Listener>>> snapshot;
  {
    std::lock_guard lock(r.mutex);
    snapshot = r.listeners;
  }
  for (const auto& [id, fn] : *snapshot) {
    try {
      fn(ev);
    } catch (...) {
      // A failing listener must not break logging for the others.
    }
  }
}

void Console::Log(std::string_view m, const Object* c) { Write(LogType::Log, m, {}, c); }
void Console::Warning(std::string_view m, const Object* c) { Write(LogType::Warning, m, {}, c); }
void Console::Error(std::string_view m, const Object* c) { Write(LogType::Error, m, {}, c); }
void Console::Assert(std::string_view m, const Object* c) { Write(LogType::Assert, m, {}, c); }

void Console::Exception(const std::exception& e, const Object* context) {
  if (dynamic_cast<const LoggedError*>(&e)) return;
  Write(LogType::Exception, Demangle(typeid(e).name()) + ": " + e.what(), {}, context);
}

void Console::CurrentException(const Object* context) {
  try {
    throw;
  } catch (const std::exception& e) {
    Exception(e, context);
  } catch (...) {
    Write(LogType::Exception, "unknown exception", {}, context);
  }
}

int Console::AddListener(Listener listener) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto next = std::make_shared<std::vector<std::pair<int, Listener>>>(*r.listeners);
  int id = r.nextId++;
  next->emplace_back(id, std::move(listener));
  r.listeners = std::move(next);
  return id;
}

void Console::RemoveListener(int id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto next = std::make_shared<std::vector<std::pair<int, Listener>>>(*r.listeners);
  std::erase_if(*next, [id](const auto& p) { return p.first == id; });
  r.listeners = std::move(next);
}

void Console::SetOutputLevel(int level) { registry().outputLevel.store(level); }
int Console::OutputLevel() { return registry().outputLevel.load(); }

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogEvent> events;
};

LogCapture::LogCapture() : state_(new State()) {
  State* s = state_;
  id_ = Console::AddListener([s](const LogEvent& ev) {
    std::lock_guard lock(s->mutex);
    s->events.push_back(ev);
  });
}

LogCapture::~LogCapture() {
  Console::RemoveListener(id_);
  delete state_;
}

std::vector<LogEvent> LogCapture::Events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

std::vector<LogEvent> LogCapture::OfType(LogType type) const {
  std::lock_guard lock(state_->mutex);
  std::vector<LogEvent> out;
  for (const auto& e : state_->events)
    if (e.type == type) out.push_back(e);
  return out;
}

bool LogCapture::Contains(LogType type, std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& e : state_->events)
    if (e.type == type && e.message.find(text) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count(LogType type) const {
  std::lock_guard lock(state_->mutex);
  size_t n = 0;
  for (const auto& e : state_->events) n += e.type == type;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

}  // namespace engine
