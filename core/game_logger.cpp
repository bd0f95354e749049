/*
 * Turns console events into records held in a block that the component, the console callback and
 * posted deliveries own jointly, so one still in flight when the component dies touches valid
 * memory. Capture stores an event under the mutex and decides whether to forward it; Deliver then
 * runs the listeners. Atomics carry the switches a capturing thread reads, while the mutex guards
 * the queue and the text filter.
 */
#include "core/game_logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/game_main_thread.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/wall_clock.h"

// What the capture, on any thread, shares with the component.
struct GameLoggerShared {
  std::atomic<bool> isOpen{false};
  std::atomic<int> capacity{1000};
  std::atomic<int> levelFilter{4};
  // Mirrors whether either listener is set, because capturing threads may not touch the
  // std::function objects themselves.
  std::atomic<bool> hasListener{false};
  engine::WallClock* clock = nullptr;

  mutable std::mutex mutex;
  std::string conditionFilter;
  std::deque<GameLogger::Log> queue;

  // Main thread only.
  bool alive = true;
  GameLogger::LogMessageListener onLogMessageReceived;
  GameLogger::LogListener onLogReceived;

  // The caller must hold the mutex.
  void Trim(size_t keep) {
    while (queue.size() > keep) queue.pop_front();
  }
  void UpdateHasListener() { hasListener = onLogMessageReceived || onLogReceived; }
};

namespace {

engine::Ref<GameLogger> g_instance;

// Set while a listener runs on this thread: lines it logs are kept but not forwarded, so a listener
// that logs cannot feed itself.
thread_local int t_listenerDepth = 0;

std::string TimeText(engine::WallClock* clock) {
  using namespace std::chrono;
  auto local = clock->localNow();
  auto ms = local.time_since_epoch().count() % 86400000;
  // The remainder keeps the sign of a time before the epoch: -1 becomes 86399999, which prints as
  // 23:59:59.999.
  if (ms < 0) ms += 86400000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return buf;
}

void Deliver(const std::shared_ptr<GameLoggerShared>& s, const GameLogger::Log& log) {
  if (!s->alive) return;
  ++t_listenerDepth;
  // Restores the depth even when a listener throws; otherwise forwarding would stay off on this
  // thread.
  struct Leave {
    ~Leave() { --t_listenerDepth; }
  } leave;
  // Read when the step runs, not when it was posted.
  if (auto l = s->onLogMessageReceived) l(log.Type, log.Condition, log.StackTrace, log.Time);
  // The first listener may have destroyed the component.
  if (!s->alive) return;
  if (auto l = s->onLogReceived) l(log);
}

void Capture(const std::shared_ptr<GameLoggerShared>& s, const engine::LogEvent& ev) {
  if (!s->isOpen.load()) return;
  GameLogger::Log log{ev.message, ev.stackTrace, static_cast<int>(ev.type), TimeText(s->clock)};
  bool forward;
  {
    std::lock_guard lock(s->mutex);
    int cap = s->capacity.load();
    // Leaves room for the new record: capacity 1000 trims to 999 before the push. With capacity 0
    // or less the newest record is still kept.
    size_t keep = cap > 0 ? static_cast<size_t>(cap) - 1 : 0;
    s->Trim(keep);
    // The filters decide only forwarding; the record is queued either way.
    forward = t_listenerDepth == 0 && s->hasListener.load() && log.Type <= s->levelFilter.load() &&
              (s->conditionFilter.empty() || log.Condition.find(s->conditionFilter) != std::string::npos);
    if (forward)
      s->queue.push_back(log);
    else
      s->queue.push_back(std::move(log));
  }
  // Posted after the lock is released, since Post may run Deliver inline and a listener that logs
  // or calls GetLog would lock the same mutex again.
  if (forward) GameMainThread::Post([s, log = std::move(log)] { Deliver(s, log); });
}

}  // namespace

GameLogger* GameLogger::INSTANCE() {
  if (GameLogger* g = g_instance.get()) return g;
  GameLogger* found = engine::SceneObject::FindObjectOfType<GameLogger>();
  if (!found) found = engine::SceneObject::Create("GameLogger")->AddComponent<GameLogger>();
  g_instance = found;
  return found;
}

void GameLogger::Destroy() {
  if (GameLogger* g = g_instance.get()) engine::DestroyImmediate(g->sceneObject());
  g_instance.Reset();
}

void GameLogger::Clear() {
  if (GameLogger* g = g_instance.get()) {
    std::lock_guard lock(g->_shared->mutex);
    g->_shared->queue.clear();
  }
}

void GameLogger::Quit() {
  if (GameLogger* g = g_instance.get()) g->set_isOpen(false);
}

void GameLogger::SetLogMessageListener(LogMessageListener listener) {
  if (GameLogger* g = g_instance.get()) {
    g->_shared->onLogMessageReceived = std::move(listener);
    // Must follow the assignment, as the flag is computed from the listeners. Passing an empty
    // function removes this listener.
    g->_shared->UpdateHasListener();
  }
}

void GameLogger::SetLogListener(LogListener listener) {
  if (GameLogger* g = g_instance.get()) {
    g->_shared->onLogReceived = std::move(listener);
    g->_shared->UpdateHasListener();
  }
}

// Types compare as numbers, so level 2 returns types 0 to 2 and leaves out 3 and 4.
std::vector<GameLogger::Log> GameLogger::GetLog(int level, const std::string& filter) {
  std::vector<Log> out;
  std::lock_guard lock(_shared->mutex);
  _shared->levelFilter = level;
  _shared->conditionFilter = filter;
  for (const Log& l : _shared->queue)
    if (l.Type <= level && (filter.empty() || l.Condition.find(filter) != std::string::npos))
      out.push_back(l);
  return out;
}

void GameLogger::ShowLog(bool show) {
  engine::SceneObject* page = _logPage.get();
  if (!page) return;
  page->SetActive(show);
  set_isOpen(show);
}

engine::SceneObject* GameLogger::logPage() const { return _logPage.get(); }
void GameLogger::set_logPage(engine::SceneObject* page) { _logPage = page; }

bool GameLogger::isOpen() const { return _shared->isOpen.load(); }
void GameLogger::set_isOpen(bool value) { _shared->isOpen = value; }

std::string GameLogger::conditionFilter() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->conditionFilter;
}
void GameLogger::set_conditionFilter(std::string value) {
  std::lock_guard lock(_shared->mutex);
  _shared->conditionFilter = std::move(value);
}

int GameLogger::levelFilter() const { return _shared->levelFilter.load(); }
void GameLogger::set_levelFilter(int value) { _shared->levelFilter = value; }

int GameLogger::Capacity() const { return _shared->capacity.load(); }
// Stores and trims under one lock, so a concurrent Capture cannot refill the queue to the old
// limit in between.
void GameLogger::set_Capacity(int value) {
  std::lock_guard lock(_shared->mutex);
  _shared->capacity = value;
  _shared->Trim(value > 0 ? static_cast<size_t>(value) : 0);
}

size_t GameLogger::recordCount() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->queue.size();
}

GameLogger::GameLogger() : _shared(std::make_shared<GameLoggerShared>()) {}

void GameLogger::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  // Set before the callback is registered, because an event may arrive on another thread straight
  // away.
  _shared->clock = &engine::WallClock::Get();
  // The callback holds the block rather than the component, which it could outlive.
  std::shared_ptr<GameLoggerShared> s = _shared;
  _listenerId = engine::Console::AddListener([s](const engine::LogEvent& ev) { Capture(s, ev); });
}

void GameLogger::OnDestroy() {
  engine::Console::RemoveListener(_listenerId);
  _listenerId = 0;
  if (g_instance.raw() == this) g_instance.Reset();
  // Makes deliveries that are already posted return without calling a listener.
  _shared->alive = false;
  _shared->onLogMessageReceived = nullptr;
  _shared->onLogReceived = nullptr;
  _shared->UpdateHasListener();
}
