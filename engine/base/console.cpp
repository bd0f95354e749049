/*
 * Turns each log call into a line on stderr, if its rank passes the output level, and an event for
 * the listeners. The shorthand calls and the exception loggers all end in Write, which prints
 * first and then walks a snapshot of the listener list held in one process-wide registry.
 * LogCapture is itself such a listener, storing events in a separately allocated State under its
 * own mutex.
 */
#include "engine/base/console.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "engine/base/object.h"

namespace engine {

namespace {

using Listeners = std::vector<std::pair<int, Console::Listener>>;

struct Registry {
  std::mutex mutex;  // guards nextId and listeners
  int nextId = 1;
  // Copy-on-write so that listeners run outside the lock and may add or remove listeners.
  std::shared_ptr<const Listeners> listeners = std::make_shared<Listeners>();
  // Whether listeners holds any: a line no listener hears takes neither the lock nor a copy.
  std::atomic<bool> hasListeners{false};
  std::atomic<int> outputLevel{static_cast<int>(LogType::Log)};
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: logging may happen during exit
  return *r;
}

std::string Demangle(const char* name) {
  int status = 0;
  // Returns a malloc'd buffer, or null on failure, in which case the raw name is used; free
  // accepts null.
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = status == 0 && out ? out : name;
  std::free(out);
  return s;
}

// Output rank of a type: errors first, plain logs last.
int Rank(LogType type) {
  // No type has rank 1, so output levels 0 and 1 both print just errors, exceptions and asserts;
  // level 2 adds warnings, 3 adds plain logs, and -1 is below every rank.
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

// The text up to its first NUL byte, as printf's "%.*s" writes it.
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

char* Put(char* out, std::string_view s) {
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// "[type] message" and the stack trace, if any, on the line after it, as one write: stderr is
// unbuffered, and the stream's own lock keeps lines from several threads whole.
void Print(LogType type, std::string_view message, std::string_view stackTrace) {
  const bool withTrace = !stackTrace.empty();
  const std::string_view name = LogTypeName(type);
  message = UpToNul(message);
  stackTrace = withTrace ? UpToNul(stackTrace) : std::string_view();
  // The 4 covers the two brackets, the space and the newline: type "warning" with message "low"
  // needs 7 + 3 + 4 = 14 bytes. The sum must match the writes below exactly, because Put checks no
  // bounds.
  const size_t size = name.size() + message.size() + 4 + (withTrace ? stackTrace.size() + 1 : 0);
  char local[1024];
  std::unique_ptr<char[]> heap;
  char* buf = local;
  if (size > sizeof local) {
    heap.reset(new char[size]);
    buf = heap.get();
  }
  char* p = buf;
  *p++ = '[';
  p = Put(p, name);
  p = Put(p, "] ");
  p = Put(p, message);
  *p++ = '\n';
  if (withTrace) {
    p = Put(p, stackTrace);
    *p++ = '\n';
  }
  std::fwrite(buf, 1, size, stderr);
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
  if (Rank(type) <= r.outputLevel.load(std::memory_order_relaxed)) Print(type, message, stackTrace);
  if (!r.hasListeners.load(std::memory_order_acquire)) return;
  std::shared_ptr<const Listeners> snapshot;
  {
    // The lock is held just long enough to copy the pointer. A listener removed after this can
    // still be called for this event, since the snapshot keeps the old list alive.
    std::lock_guard lock(r.mutex);
    snapshot = r.listeners;
  }
  if (snapshot->empty()) return;
  // Built once for all listeners, with strings of its own; unlike the printed line, it keeps text
  // after a NUL.
  const LogEvent ev{type, std::string(message), std::string(stackTrace),
                    context ? context->GetInstanceID() : 0};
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
  // typeid on a reference to a polymorphic class gives the dynamic type, so a std::runtime_error
  // passed as std::exception is logged under its own name.
  Write(LogType::Exception, Demangle(typeid(e).name()) + ": " + e.what(), {}, context);
}

void Console::CurrentException(const Object* context) {
  try {
    // Rethrows to recover the exception's type; with no exception being handled, this would call
    // std::terminate.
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
  // A published list is never changed, so a Write that holds the old one can iterate it without
  // the lock.
  auto next = std::make_shared<Listeners>(*r.listeners);
  int id = r.nextId++;
  next->emplace_back(id, std::move(listener));
  r.listeners = std::move(next);
  r.hasListeners.store(true, std::memory_order_release);
  return id;
}

void Console::RemoveListener(int id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto next = std::make_shared<Listeners>(*r.listeners);
  // An unknown id removes nothing and leaves the copy equal to the old list.
  std::erase_if(*next, [id](const auto& p) { return p.first == id; });
  r.hasListeners.store(!next->empty(), std::memory_order_release);
  r.listeners = std::move(next);
}

void Console::SetOutputLevel(int level) { registry().outputLevel.store(level); }
int Console::OutputLevel() { return registry().outputLevel.load(); }

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogEvent> events;
};

LogCapture::LogCapture() : state_(new State()) {
  // The lambda holds the State pointer, not this, and runs on whichever thread logs, hence the
  // mutex in State.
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
  // Copied while the lock is held, so later events do not alter the caller's list.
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
