/*
 * Decides whether a battle effect is accepted and fires the answer as a UI event. The filter by
 * kind trims a queue shared through AllFilters, works out the target, and scans the remaining
 * entries only when there are enough of them to refuse. The filter by unit builds a text key and
 * lets the box of the start unit do the counting, so its Check must come before Remove, which
 * gives the count back. The registrations at the top expose the stored fields and the methods to
 * the engine by name.
 */
#include "battle/effect_filter.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "battle/ubattle_effect.h"
#include "battle/ubattle_unit.h"
#include "engine/base/runtime.h"
#include "engine/scene/registry.h"
#include "ui/ui_event.h"

namespace {
const engine::Registrar kRegister([] {
  engine::Register<UBattleEffectFilter>("UBattleEffectFilter")
      .Field("key", &UBattleEffectFilter::key)
      .Field("uEffect", &UBattleEffectFilter::uEffect)
      .Field("duration", &UBattleEffectFilter::duration)
      .Field("isCheckUnit", &UBattleEffectFilter::isCheckUnit)
      .Field("checkPositionSpace", &UBattleEffectFilter::checkPositionSpace)
      .Field("checkInterval", &UBattleEffectFilter::checkInterval)
      .Field("checkMaxCount", &UBattleEffectFilter::checkMaxCount)
      .Field("uiEvent", &UBattleEffectFilter::uiEvent)
      .Method("Check", &UBattleEffectFilter::Check);
  engine::Register<UBattleUnitEffectFilter>("UBattleUnitEffectFilter")
      .Field("key", &UBattleUnitEffectFilter::key)
      .Field("uEffect", &UBattleUnitEffectFilter::uEffect)
      .Field("maxCount", &UBattleUnitEffectFilter::maxCount)
      .Field("uiEvent", &UBattleUnitEffectFilter::uiEvent)
      .Method("Check", &UBattleUnitEffectFilter::Check)
      .Method("Remove", &UBattleUnitEffectFilter::Remove);
  engine::Register<UBattleUnitEffectBox>("UBattleUnitEffectBox")
      .Field("battleUnit", &UBattleUnitEffectBox::battleUnit);
});
}  // namespace

// ---- UBattleEffectFilter ----

void UBattleEffectFilter::EffectQueue::push_back(const EffectItem& item) {
  if (_count == _items.size()) {
    std::vector<EffectItem> grown(_items.empty() ? 8 : _items.size() * 2);
    // Copies through operator[], so the entries land oldest first from slot 0; that is why the
    // head is reset after the swap.
    for (size_t i = 0; i < _count; ++i) grown[i] = (*this)[i];
    _items.swap(grown);
    _head = 0;
  }
  // The mask wraps the index and needs a power-of-two length: with 8 slots, head 6 and 3 entries,
  // the new one goes to (6 + 3) & 7 = 1.
  _items[(_head + _count) & (_items.size() - 1)] = item;
  ++_count;
}

void UBattleEffectFilter::Check() {
  if (key == 0) return;
  nowTime = static_cast<float>(engine::Runtime::Get().realtimeSinceStartup());
  // Creates an empty queue the first time a key is seen. Expired entries leave from the front,
  // which works because entries are added in time order.
  EffectQueue& queue = AllFilters[key];
  while (!queue.empty() && nowTime - queue.front().time >= duration) queue.pop_front();

  int32_t unitId = 0;
  engine::Vector3 position;
  if (UBattleEffect* e = uEffect.get()) {
    unitId = e->GetEndUnitId();
    position = e->GetEndPosition();
  } else {
    position = transform()->position();
  }
  bool accepted = true;
  // A queue shorter than the limit cannot hold enough matches, so the scan is skipped.
  if (static_cast<int64_t>(queue.size()) >= checkMaxCount) {
    const bool sameUnit = isCheckUnit;
    const float now = nowTime, interval = checkInterval, space = checkPositionSpace;
    const int32_t maxCount = checkMaxCount;
    int32_t count = 0;
    accepted = !queue.AnyOf([&](const EffectItem& e) {
      if (sameUnit && e.unitId != unitId) return false;
      if (interval > 0 && now - e.time >= interval) return false;
      if (space > 0 &&
          (std::fabs(e.position.x - position.x) > space || std::fabs(e.position.y - position.y) > space))
        return false;
      // Answering true stops the scan and rejects: with a limit of 2, the second matching entry
      // decides.
      return ++count >= maxCount;
    });
  }
  // Rejected effects are not recorded, so repeated attempts do not lengthen the wait.
  if (accepted) queue.push_back({unitId, position, nowTime});
  if (VelqoUI::UIEvent* e = uiEvent.get())
    e->FireUIEvent(accepted ? UIEventType::OnSuccess : UIEventType::OnFailed);
}

// ---- UBattleUnitEffectFilter ----

namespace {
UBattleUnitEffectBox* StartBox(UBattleEffect* e) {
  UBattleUnit* start = e ? e->GetStartUnit() : nullptr;
  return start ? start->uEffectBox.get() : nullptr;
}
}  // namespace

void UBattleUnitEffectFilter::Check() {
  if (key == 0) return;
  UBattleEffect* e = uEffect.get();
  UBattleUnitEffectBox* box = StartBox(e);
  if (!box) return;
  realKey.clear();
  // End unit 12 with key 5 gives "12_5".
  fmt::format_to(std::back_inserter(realKey), "{}_{}", e->GetEndUnitId(), key);
  const bool accepted = box->Check(realKey, maxCount);
  if (!accepted) realKey.clear();
  _holdsCount = accepted;
  if (VelqoUI::UIEvent* ev = uiEvent.get())
    ev->FireUIEvent(accepted ? UIEventType::OnSuccess : UIEventType::OnFailed);
}

void UBattleUnitEffectFilter::Remove() {
  // The flag makes a second call do nothing, so one accepted check is never subtracted twice.
  if (realKey.empty() || !_holdsCount) return;
  if (UBattleUnitEffectBox* box = StartBox(uEffect.get())) {
    box->Remove(realKey);
    _holdsCount = false;
  }
}

// ---- UBattleUnitEffectBox ----

bool UBattleUnitEffectBox::Check(const std::string& key, int32_t maxCount) {
  auto it = effectBox.find(key);
  const int32_t count = it == effectBox.end() ? 0 : it->second;
  // With maxCount 2 the first two calls raise the count to 1 and 2, and the third is refused
  // without changing it.
  if (count >= maxCount) return false;
  if (it == effectBox.end())
    effectBox.emplace(key, 1);
  else
    ++it->second;
  return true;
}

void UBattleUnitEffectBox::Remove(const std::string& key) {
  auto it = effectBox.find(key);
  // The entry stays in the map at 0, and a later Check counts up from there.
  if (it != effectBox.end() && it->second > 0) --it->second;
}
