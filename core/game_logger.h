#pragma once
// Capture of what reaches the engine console: each line, from any thread, becomes a record kept in
// a bounded queue (oldest dropped first) and, when it passes the level and text filters, is handed
// to the listeners on the main thread through GameMainThread. Captures only while isOpen.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/object.h"

namespace engine {
class SceneObject;
}

struct GameLoggerShared;

class GameLogger : public engine::Component {
 public:
  struct Log {
    std::string Condition;
    std::string StackTrace;
    int Type = 3;      // 0 error, 1 assert, 2 warning, 3 log, 4 exception
    std::string Time;  // local wall-clock time of capture, "HH:mm:ss.fff"
  };
  using LogMessageListener = std::function<void(int type, const std::string& condition,
                                                const std::string& stackTrace, const std::string& time)>;
  using LogListener = std::function<void(const Log&)>;

  GameLogger();

  // The instance: the remembered one, else an active GameLogger in the loaded scenes, else a new
  // scene object "GameLogger" with one.
  static GameLogger* INSTANCE();
  // The static operations act on the instance when there is one, and never create it.
  static void Destroy();
  static void Clear();
  static void Quit();
  static void SetLogMessageListener(LogMessageListener listener);
  static void SetLogListener(LogListener listener);

  // Stores the filters (they apply to forwarding from now on) and returns the kept records whose
  // type is at most level and whose text contains filter, oldest first.
  std::vector<Log> GetLog(int level, const std::string& filter = "");
  // Shows or hides the log page and switches capture with it; nothing without a log page.
  void ShowLog(bool show);

  bool isOpen() const;
  void set_isOpen(bool value);
  std::string conditionFilter() const;
  void set_conditionFilter(std::string value);
  int levelFilter() const;
  void set_levelFilter(int value);
  int Capacity() const;
  // Lowering it drops the oldest records down to the new capacity.
  void set_Capacity(int value);
  engine::SceneObject* logPage() const;
  void set_logPage(engine::SceneObject* page);
  size_t recordCount() const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::SceneObject> _logPage;
  std::shared_ptr<GameLoggerShared> _shared;
  int _listenerId = 0;
};
