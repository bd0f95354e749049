#include "lua/lua_file_logger.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/platform/thread_pool.h"

namespace {

struct LoggerState {
  std::mutex mutex;
  std::condition_variable wake;  // new entries, stop requests
  std::condition_variable idle;  // an entry written, the writer ended
  std::deque<LuaFileLogger::FileLog> queue;
  bool running = false;
  bool stopRequested = false;  // shutdown: drain and end
  size_t inFlight = 0;         // taken from the queue, not yet written
};
LoggerState& S() {
  static LoggerState s;
  return s;
}

void Write(const LuaFileLogger::FileLog& e) {
  if (e.Content == "log_reset") {
    std::ofstream(e.FileName, std::ios::binary | std::ios::trunc);
    return;
  }
  std::ofstream out(e.FileName, std::ios::binary | std::ios::app);
  out.write(e.Content.data(), static_cast<std::streamsize>(e.Content.size()));
  if (!out) engine::Console::Warning("log: cannot write " + e.FileName);
}

void Writer() {
  LoggerState& s = S();
  std::unique_lock lock(s.mutex);
  bool ending = false;  // "log_end" seen: stop once the queue is empty
  for (;;) {
    if (s.queue.empty()) {
      if (ending || s.stopRequested) break;
      s.wake.wait_for(lock, std::chrono::milliseconds(500));
      continue;
    }
    LuaFileLogger::FileLog e = std::move(s.queue.front());
    s.queue.pop_front();
    if (e.Content == "log_end") {
      ending = true;
      continue;
    }
    ++s.inFlight;
    lock.unlock();
    try {
      Write(e);
    } catch (...) {
      engine::Console::CurrentException();
    }
    lock.lock();
    --s.inFlight;
    s.idle.notify_all();
  }
  s.running = false;
  s.idle.notify_all();
}

// Lives among the runtime's services, made after the thread pool, so it goes first at shutdown:
// it asks the writer to drain and waits for it before the pool joins its threads.
struct WriterShutdown {
  ~WriterShutdown() {
    LoggerState& s = S();
    std::unique_lock lock(s.mutex);
    s.stopRequested = true;
    s.wake.notify_all();
    s.idle.wait(lock, [&] { return !s.running; });
    s.stopRequested = false;
  }
};

}  // namespace

void LuaFileLogger::LogAsync(std::string fileName, std::string content) {
  LoggerState& s = S();
  std::unique_lock lock(s.mutex);
  s.queue.push_back({std::move(fileName), std::move(content)});
  if (s.running) {
    s.wake.notify_all();
    return;
  }
  engine::Runtime* rt = engine::Runtime::TryGet();
  if (!rt) {
    // No thread pool without a runtime: write in place so nothing is lost.
    while (!s.queue.empty()) {
      FileLog e = std::move(s.queue.front());
      s.queue.pop_front();
      if (e.Content != "log_end") Write(e);
    }
    return;
  }
  s.running = true;
  lock.unlock();
  engine::ThreadPool& pool = engine::ThreadPool::Get();
  rt->Service<WriterShutdown>();
  pool.Submit(Writer);
}

void LuaFileLogger::Flush() {
  LoggerState& s = S();
  std::unique_lock lock(s.mutex);
  s.idle.wait(lock, [&] { return s.inFlight == 0 && (s.queue.empty() || !s.running); });
}

bool LuaFileLogger::IsRunning() {
  std::lock_guard lock(S().mutex);
  return S().running;
}
