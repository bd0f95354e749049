/*
 * Plays designer-wired ways, either at once or after scripts have had a chance to hold the choice.
 * Select finds a way by index and either plays it directly or starts SelectRoutine, which hands a
 * shared handle to onStartSelect, waits on it and plays the way the handle then names. Both paths
 * end in ActionWay::Play, and both pass through the lazily created way list. The registrar at the
 * bottom names the types and their stored fields for the engine.
 */
#include "ui/action_selector.h"

#include <stdexcept>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/stored_kinds.h"
#include "luabind/error.h"

namespace VelqoUI {

void BaseAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  (void)param;
}

void ActionWay::Play(engine::SceneObject* target) {
  for (size_t i = 0; i < _actions.size(); ++i) {
    // The copied pointer keeps the action alive if its own Play changes _actions.
    const std::shared_ptr<BaseAction> action = _actions[i];
    if (!action) continue;
    // With _paramList {"", "b"}, param "a" and three actions, they receive "a", "b" and "".
    std::string p = i < _paramList.size() ? _paramList[i] : std::string();
    if (i == 0 && p.empty()) p = param;
    action->Play(target, p);
  }
  onStartPlay.Invoke();
}

std::shared_ptr<ActionWay> ActionWayList::GetWay(int32_t index) const {
  // Also absorbs the -1 of IndexOf, which FindWayByName passes on unchecked.
  if (index < 0 || index >= Count()) return nullptr;
  return _actionWays[static_cast<size_t>(index)];
}

int32_t ActionWayList::IndexOf(const std::string& name) const {
  // Unset entries are skipped, and the first of several equal names wins.
  for (size_t i = 0; i < _actionWays.size(); ++i)
    if (_actionWays[i] && _actionWays[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

std::shared_ptr<ActionWay> ActionWayList::FindWayByName(const std::string& name) const {
  return GetWay(IndexOf(name));
}

const std::shared_ptr<ActionWay>& ActionWayList::AddNewActionWay() {
  // The reference points into the vector, so a later add or removal can invalidate it.
  return _actionWays.emplace_back(std::make_shared<ActionWay>());
}

void ActionWayList::RemoveAt(int32_t index) {
  if (index < 0 || index >= Count())
    throw std::out_of_range("RemoveAt: no action way at index " + std::to_string(index));
  _actionWays.erase(_actionWays.begin() + index);
}

const std::shared_ptr<ActionWayList>& ActionSelector::wayList() const {
  if (!_wayList) _wayList = std::make_shared<ActionWayList>();
  return _wayList;
}

bool ActionSelector::IsWayNeedWaitOrCancel(int32_t index) const {
  const std::shared_ptr<ActionWay> way = wayList()->GetWay(index);
  // A missing way counts as needing the wait, which keeps Select from dereferencing null;
  // SelectRoutine then ends without playing.
  return !way || way->isNeedWaitOrCancel;
}

void ActionSelector::Select(int32_t index) {
  if (IsWayNeedWaitOrCancel(index)) {
    StartRoutine(SelectRoutine(engine::Ref<ActionSelector>(this), index));
    return;
  }
  engine::SceneObject* target = sceneObject();
  // Fetched before the callback, so a callback that edits the list does not change what plays
  // here.
  const std::shared_ptr<ActionWay> way = wayList()->GetWay(index);
  if (onStartSelect) {
    // Calling a copy keeps the function alive if the callback replaces or clears onStartSelect.
    const StartSelect fn = onStartSelect;
    fn(nullptr);
  }
  way->Play(target);
}

engine::Routine ActionSelector::SelectRoutine(engine::Ref<ActionSelector> self, int32_t index) {
  auto op = std::make_shared<ActionSelectOp>();
  ActionSelector* selector = self.get();
  const std::shared_ptr<ActionWay> way = selector ? selector->wayList()->GetWay(index) : nullptr;
  if (!way) co_return;
  op->selectName = way->name;
  if (selector->onStartSelect) {
    const StartSelect fn = selector->onStartSelect;
    fn(op);
  }
  if (op->keepWaiting()) co_await op;
  // The selector may be destroyed during the wait, so the handle is read again.
  selector = self.get();
  if (!selector || op->isCanceled()) co_return;
  // Looked up by name because a script may have rewritten selectName meanwhile.
  const std::shared_ptr<ActionWay> chosen = selector->wayList()->FindWayByName(op->selectName);
  if (!chosen) throw luabind::Error("Can not find action way named:" + op->selectName);
  chosen->Play(selector->sceneObject());
}

std::string ActionSelector::defaultActionName() const {
  const std::shared_ptr<ActionWay> way = wayList()->GetWay(defaultActionIndex);
  return way ? way->name : std::string();
}

void ActionSelector::set_defaultActionName(const std::string& name) {
  const int32_t index = wayList()->IndexOf(name);
  if (index < 0) {
    engine::Console::Warning("Can not find action named:" + name);
    return;
  }
  defaultActionIndex = index;
}

namespace {
const engine::Registrar kRegister([] {
  engine::RegisterKind<BaseAction, BaseAction>("BaseAction");
  engine::RegisterRecord<ActionWay>("ActionWay")
      .Field("name", &ActionWay::name)
      .Field("param", &ActionWay::param)
      .Field("isNeedWaitOrCancel", &ActionWay::isNeedWaitOrCancel)
      .Field("_actions", &ActionWay::_actions)
      .Field("_paramList", &ActionWay::_paramList)
      .Field("onStartPlay", &ActionWay::onStartPlay);
  engine::RegisterRecord<ActionWayList>("ActionWayList").Field("_actionWays", &ActionWayList::_actionWays);
  engine::Register<ActionSelector>("ActionSelector")
      .Field("defaultActionIndex", &ActionSelector::defaultActionIndex)
      .Field("_wayList", &ActionSelector::_wayList)
      .Method("Select", static_cast<void (ActionSelector::*)(const std::string&)>(&ActionSelector::Select))
      .Method("SelectDefault", &ActionSelector::SelectDefault);
});
}  // namespace

}  // namespace VelqoUI
