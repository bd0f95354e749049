#pragma once
// Effect throttles as far as the battle root and its units use them: the process-wide queues of
// accepted effects (emptied when a battle ends) and the per-unit running counts.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "engine/base/component.h"
#include "engine/base/math.h"

class UBattleUnit;

class UBattleEffectFilter : public engine::Component {
 public:
  struct EffectItem {
    int32_t unitId = 0;
    engine::Vector3 position{};
    float time = 0;
  };
  // Accepted effects per key, oldest first, shared by every filter.
  static inline std::map<int32_t, std::deque<EffectItem>> AllFilters;

  // Removes every key's queue.
  static void ClearAll() { AllFilters.clear(); }
  void ClearAllFilters() { ClearAll(); }
};

// Running effect counts per key on one unit.
class UBattleUnitEffectBox : public engine::Component {
 public:
  engine::Ref<UBattleUnit> battleUnit;  // stored; not used by the operations
  std::map<std::string, int32_t> effectBox;

  // Counts one more of key unless maxCount are running already.
  bool Check(const std::string& key, int32_t maxCount);
  // One fewer of key, not below 0.
  void Remove(const std::string& key);
  void Clear() { effectBox.clear(); }
};
