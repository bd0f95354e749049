#pragma once
// Designer-wired UI flow: stored actions (show, hide or go back between pages, show, hide or load
// assemblies, jump between scenes), each taking a text parameter, grouped into named ways that an
// ActionSelector plays by index or by name. A way may first hand the scripts a wait handle through
// which they hold it, cancel it or switch to another way by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "engine/scene/designer_event.h"
#include "ui/ui_action_op.h"

namespace engine {
class SceneObject;
}

namespace VelqoUI {

// A stored designer action; its kinds register as stored kinds of this family by name.
class BaseAction {
 public:
  virtual ~BaseAction() = default;
  virtual void Play(engine::SceneObject* target, const std::string& param);
};

class ActionWay {
 public:
  int32_t Count() const { return static_cast<int32_t>(_actions.size()); }
  void AddAction(std::shared_ptr<BaseAction> action) { _actions.push_back(std::move(action)); }
  // Plays every set action in list order, each with its parameter, then fires onStartPlay. The
  // first action takes `param` when the parameter list is empty or its first entry is; a later
  // action without an entry takes "".
  void Play(engine::SceneObject* target);

  std::string name;
  std::string param;
  bool isNeedWaitOrCancel = true;
  std::vector<std::shared_ptr<BaseAction>> _actions;
  std::vector<std::string> _paramList;
  engine::DesignerEvent<> onStartPlay;
};

class ActionWayList {
 public:
  int32_t Count() const { return static_cast<int32_t>(_actionWays.size()); }
  // None for an index below 0 or not below the count.
  std::shared_ptr<ActionWay> GetWay(int32_t index) const;
  // -1 when no way has the name.
  int32_t IndexOf(const std::string& name) const;
  std::shared_ptr<ActionWay> FindWayByName(const std::string& name) const;
  const std::shared_ptr<ActionWay>& AddNewActionWay();
  // Errors: an index out of range.
  void RemoveAt(int32_t index);

  std::vector<std::shared_ptr<ActionWay>> _actionWays;
};

// The wait handle of a staged selection, with the name of the way that will play.
class ActionSelectOp : public UIActionOp {
 public:
  std::string selectName;
};

class ActionSelector : public engine::Component {
 public:
  using StartSelect = std::function<void(std::shared_ptr<ActionSelectOp>)>;

  // A way that needs the wait handle (or a missing way) goes through the staged selection on this
  // object, whose first step runs inside the call; otherwise onStartSelect gets none and the way
  // plays at once.
  void Select(int32_t index);
  void Select(const std::string& actionName) { Select(wayList()->IndexOf(actionName)); }
  void SelectDefault() { Select(defaultActionIndex); }
  bool IsWayNeedWaitOrCancel(int32_t index) const;

  // The name of the way at defaultActionIndex, "" when there is none.
  std::string defaultActionName() const;
  // An unknown name is warned about and keeps the index.
  void set_defaultActionName(const std::string& name);
  const std::shared_ptr<ActionWayList>& wayList() const;
  void set_onStartSelect(StartSelect fn) { onStartSelect = std::move(fn); }

  StartSelect onStartSelect;
  int32_t defaultActionIndex = 0;
  mutable std::shared_ptr<ActionWayList> _wayList;

 protected:
  void OnDestroy() override { onStartSelect = nullptr; }

 private:
  static engine::Routine SelectRoutine(engine::Ref<ActionSelector> self, int32_t index);
};

}  // namespace VelqoUI

using VelqoUI::ActionSelectOp;
using VelqoUI::ActionSelector;
using VelqoUI::ActionWay;
using VelqoUI::ActionWayList;
using VelqoUI::BaseAction;
