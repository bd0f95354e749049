/*
 * Keeps track of the current battle root and its clock, and reorders registered units by depth in
 * each late update. Init makes a root current and starts its loop; Destroy undoes both, and
 * between the two LOOPER hands the clock to units and effects. The field switcher activates one
 * root out of its list and passes the grid restores on to the root of the selected type.
 */
#include "battle/ubattle.h"

#include <algorithm>

#include <fmt/format.h>

#include "battle/effect_filter.h"
#include "battle/ubattle_unit.h"
#include "engine/scene/registry.h"
#include "luabind/error.h"

namespace {
engine::Ref<UBattle> g_current;  // weak: a destroyed root reads as none

// The fieldType entry is bound straight to the stored member, so filling it through the registry
// does not run set_fieldType and switches no root.
const engine::Registrar kRegister([] {
  engine::Register<UBattle>("UBattle")
      .Field("playerList", &UBattle::playerList)
      .Field("looper", &UBattle::looper);
  engine::Register<UBattleField>("UBattleField")
      .Field("fieldType", &UBattleField::_fieldType)
      .Field("uBattleList", &UBattleField::uBattleList);
});
}  // namespace

UBattle* UBattle::INSTANCE() { return g_current.get(); }

GameLoop* UBattle::LOOPER() {
  UBattle* b = g_current.get();
  return b ? b->looper.get() : nullptr;
}

void UBattle::Init(GameLoop::LoopCallBack loopCallBack) {
  GameLoop* l = looper.get();
  // Tested before g_current is assigned, so a root without a loop throws and leaves the previous
  // battle current.
  if (!l) throw luabind::Error("UBattle.Init: the battle root has no looper");
  g_current = this;
  // The reset has to come first: setting the callback starts the loop, and a reset afterwards
  // would act on the running one.
  l->Reset();
  l->SetLoopCallBack(std::move(loopCallBack));
}

void UBattle::Destroy() {
  GameLoop* l = looper.get();
  if (!l) throw luabind::Error("UBattle.Destroy: the battle root has no looper");
  l->Reset();
  l->SetLoopCallBack(nullptr);
  sortUnitList.clear();
  g_current = nullptr;
  UBattleEffectFilter::ClearAll();
}

UBattlePlayer* UBattle::GetUBattlePlayer(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= playerList.size()) return nullptr;
  return playerList[static_cast<size_t>(index)].get();
}

void UBattle::AddSortUnit(UBattleUnit* unit) { sortUnitList.emplace_back(unit); }

// Matches by unit id and not by pointer. Entries whose unit was destroyed read as null and are
// passed over; SortUnits clears them out.
void UBattle::RemoveSortUnit(UBattleUnit* unit) {
  if (!unit) return;
  const int32_t id = unit->unitId();
  for (auto it = sortUnitList.begin(); it != sortUnitList.end(); ++it) {
    const UBattleUnit* u = it->get();
    if (u && u->unitId() == id) {
      sortUnitList.erase(it);
      return;
    }
  }
}

void UBattle::SortUnits() {
  if (sortUnitList.empty()) return;
  // Destroyed units go before the sort, so the comparer sees only live ones and the ranks have no
  // gaps: of three entries with one destroyed, the remaining two get 0 and 1.
  std::erase_if(sortUnitList, [](const engine::Ref<UBattleUnit>& r) { return r.get() == nullptr; });
  std::sort(sortUnitList.begin(), sortUnitList.end(), UBattleUnit::PositionComparer);
  const int32_t n = static_cast<int32_t>(sortUnitList.size());
  for (int32_t i = 0; i < n; ++i) sortUnitList[static_cast<size_t>(i)]->Sort(i);
}

void UBattle::RestoreCanvasGrid() {
  // The index is checked against the size on every turn, so a call that changes playerList leaves
  // no stale iterator behind.
  for (size_t i = 0; i < playerList.size(); ++i)
    if (UBattlePlayer* p = playerList[i].get()) p->RestoreCanvasGrid();
}

void UBattle::RestoreGrid() {
  for (size_t i = 0; i < playerList.size(); ++i)
    if (UBattlePlayer* p = playerList[i].get()) p->RestoreGrid();
}

namespace {
// A type outside the list throws, with op naming the caller in the message. A null result
// therefore means an entry that exists but is empty.
UBattle* RootAt(const UBattleField& field, const char* op) {
  const int32_t t = field.fieldType();
  if (t < 0 || static_cast<size_t>(t) >= field.uBattleList.size())
    throw luabind::Error(fmt::format("UBattleField.{}: fieldType {} is outside the {} battle roots", op, t,
                                     field.uBattleList.size()));
  return field.uBattleList[static_cast<size_t>(t)].get();
}
}  // namespace

void UBattleField::RestoreCanvasGrid() {
  if (UBattle* b = RootAt(*this, "RestoreCanvasGrid")) b->RestoreCanvasGrid();
}

void UBattleField::RestoreGrid() {
  if (UBattle* b = RootAt(*this, "RestoreGrid")) b->RestoreGrid();
}

// With three roots, a value of 5 is stored although SwitchBattle then changes no root; the Restore
// calls throw until a valid type is set. Setting the value already held does not touch the active
// flags.
void UBattleField::set_fieldType(int32_t value) {
  if (value == _fieldType) return;
  _fieldType = value;
  SwitchBattle(value);
}

UBattle* UBattleField::SwitchBattle(int32_t type) {
  if (type < 0 || static_cast<size_t>(type) >= uBattleList.size()) return nullptr;
  for (size_t i = 0; i < uBattleList.size(); ++i)
    if (UBattle* b = uBattleList[i].get()) b->sceneObject()->SetActive(static_cast<int32_t>(i) == type);
  // Stored here as well, so a direct call to SwitchBattle keeps fieldType in step with the active
  // root.
  _fieldType = type;
  return uBattleList[static_cast<size_t>(type)].get();
}
