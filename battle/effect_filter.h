#pragma once
// Effect throttles, placed on effect templates beside the effect and called by its designer
// events: UBattleEffectFilter limits the effects of one kind accepted within a sliding window of
// real time (the same kind in the whole battle shares one queue); UBattleUnitEffectFilter limits
// how many effects of one kind a start unit has running toward one end unit, counted in the start
// unit's UBattleUnitEffectBox. Each answers on its UIEvent with OnSuccess or OnFailed.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"

class UBattleEffect;
class UBattleUnit;
namespace VelqoUI {
class UIEvent;
}

class UBattleEffectFilter : public engine::Component {
 public:
  struct EffectItem {
    int32_t unitId = 0;
    engine::Vector3 position{};
    float time = 0;  // real seconds since start-up when accepted
  };

  // Oldest first. A ring that keeps its storage, so a steady window allocates nothing.
  class EffectQueue {
   public:
    size_t size() const { return _count; }
    bool empty() const { return _count == 0; }
    const EffectItem& operator[](size_t i) const { return _items[(_head + i) & (_items.size() - 1)]; }
    const EffectItem& front() const { return _items[_head]; }
    void push_back(const EffectItem& item);
    void pop_front() {
      _head = (_head + 1) & (_items.size() - 1);
      --_count;
    }
    void clear() { _head = _count = 0; }
    // Calls f on the entries oldest first until it answers true; whether one did.
    template <class F>
    bool AnyOf(F&& f) const {
      const EffectItem* items = _items.data();
      const size_t first = std::min(_count, _items.size() - _head);
      for (const EffectItem *e = items + _head, *end = e + first; e != end; ++e)
        if (f(*e)) return true;
      for (const EffectItem *e = items, *end = e + (_count - first); e != end; ++e)
        if (f(*e)) return true;
      return false;
    }

   private:
    std::vector<EffectItem> _items;  // a power of two long, or empty
    size_t _head = 0;
    size_t _count = 0;
  };

  // Accepted effects per key, shared by every filter of the process.
  static inline std::unordered_map<int32_t, EffectQueue> AllFilters;

  // Stored fields.
  int32_t key = 0;  // the effect kind; 0 switches the filter off
  engine::Ref<UBattleEffect> uEffect;
  float duration = 1;            // window in seconds
  bool isCheckUnit = false;      // count only entries at the same target unit
  float checkPositionSpace = 0;  // above 0: count only entries this close in x and in y
  float checkInterval = 0;       // above 0: count only entries younger than this (seconds)
  int32_t checkMaxCount = 1;     // counted entries at which an effect is rejected
  engine::Ref<VelqoUI::UIEvent> uiEvent;

  float nowTime = 0;  // real time of the last check

  // Accepts (recorded, OnSuccess) or rejects (OnFailed) the current effect, aimed at the effect's
  // end unit and end point (without an effect: unit 0 at the filter's own position); nothing for
  // key 0. The window runs on real time since start-up, so a paused battle does not stop it.
  void Check();
  static void ClearAll() { AllFilters.clear(); }
  void ClearAllFilters() { ClearAll(); }
};

// A limit on the effects of one kind a start unit has running toward one end unit, counted in the
// start unit's effect box under "{end unit id}_{key}".
class UBattleUnitEffectFilter : public engine::Component {
 public:
  // Stored fields.
  int32_t key = 0;  // the effect kind; 0 switches the filter off
  engine::Ref<UBattleEffect> uEffect;
  int32_t maxCount = 0;
  engine::Ref<VelqoUI::UIEvent> uiEvent;

  std::string realKey;  // the key of the last accepted check, "" after a rejection

  // Nothing without a key, an effect, its start unit or that unit's box; otherwise the box counts
  // realKey (OnSuccess) or refuses it (OnFailed, realKey emptied).
  void Check();
  // Gives back the count of the last accepted check, once: the effect's end and its release may
  // both ask.
  void Remove();

 private:
  bool _holdsCount = false;
};

// Running effect counts per key on one unit.
class UBattleUnitEffectBox : public engine::Component {
 public:
  engine::Ref<UBattleUnit> battleUnit;  // stored; not used by the operations
  std::map<std::string, int32_t, std::less<>> effectBox;

  // Counts one more of key unless maxCount are running already.
  bool Check(const std::string& key, int32_t maxCount);
  // One fewer of key, not below 0.
  void Remove(const std::string& key);
  void Clear() { effectBox.clear(); }
};
