#pragma once
// The profiler of named sections: Begin(key) opens a section inside the open one, End() closes
// the innermost. Statistics live under key paths ("parent_key"); the bookkeeping time of each
// section is measured apart so reports can remove it, with a calibrated script-call overhead, from
// the enclosing sections. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"

namespace engine {
class SceneObject;
}

// Sections keyed by an object are recorded only while isOpen; with isSingle they get the object's
// name appended to the key.
class GamePerfSwitcher : public engine::Component {
 public:
  bool isOpen = true;
  bool isSingle = true;
};

class GamePerf : public engine::Component {
 public:
  // Costs kept per statistic; the oldest is dropped beyond it.
  static constexpr size_t kMaxRecords = 1000;

  struct GamePerfingData {
    std::string key;
    std::string parentKey;
    float beginTime = 0;  // s
    double runTime = 0;   // s
    std::string realKey;
  };

  struct GamePerfStat {
    std::string key;
    std::string parentKey;
    int32_t totalTimes = 0;
    double totalCostTime = 0;  // ms
    double totalRunTime = 0;   // ms
    double lastCostTime = 0;   // ms, rounded to 0.1
    std::vector<double> recordList;
    std::vector<std::string> childList;
    int32_t statLevel = 0;
    std::string realKey;
  };

  static inline bool SHOW_LOG = false;
  static inline bool PERF_OPEN = true;

  static GamePerf* INSTANCE();

  static void Begin(const std::string& key) { Begin(key, nullptr, false); }
  static void Begin(const std::string& key, engine::SceneObject* obj, bool ignoreParent = false);
  static void End() { End(SHOW_LOG); }
  static void End(bool showLog);
  static void Clear(const std::string& key = "");
  // Copies of the statistics; with a filter, those whose last key contains it.
  static std::vector<GamePerfStat> GetPerfList(std::string_view keyFilter = "");
  static void SetPerfListener(std::function<void()> onRefresh);
  void SetPerfStatListener(std::function<void()> onRefresh) { _onStatRefresh = std::move(onRefresh); }
  // totalCostTime without the nested bookkeeping and the calibrated call overhead.
  static double GetPerfTotalCostTime(const GamePerfStat* stat);
  // Times callBack, which should open and close count top-level sections under key, and keeps
  // the call overhead. Throws std::runtime_error when it recorded no section under key.
  static void RefreshLuaCallTime(const std::string& key, int32_t count,
                                 const std::function<void()>& callBack);

  // The statistic of a key path, or none.
  const GamePerfStat* Find(std::string_view realKey) const;
  size_t openCount() const { return _perfingList.size(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void BeginPerf(const std::string& key, bool ignoreParent);
  void EndPerf(bool showLog);
  double ChildOverhead(const GamePerfStat& s, bool top) const;

  std::map<std::string, GamePerfStat, std::less<>> _allPerfStatList;
  std::vector<GamePerfingData> _perfingList;
  std::function<void()> _onStatRefresh;
  static inline double _luaCallCostTime = 0;
  static inline int32_t _luaCallTimes = 0;
};
