// Script bindings of action selectors, their way lists and the selection wait handle.
#include <memory>
#include <string>

#include "engine/base/scene_object.h"
#include "luabind/registry.h"
#include "ui/action_selector.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  // The lambdas tell the two Select overloads apart. Selecting by an unknown name becomes index
  // -1, which takes the staged path and ends there without calling onStartSelect or playing
  // anything.
  b.Class<ActionSelector, engine::Component>("ActionSelector")
      .Method("Select", [](ActionSelector& s, int32_t index) { s.Select(index); })
      .Method("Select", [](ActionSelector& s, const std::string& name) { s.Select(name); })
      .Method("SelectDefault", &ActionSelector::SelectDefault)
      .Method("IsWayNeedWaitOrCancel", &ActionSelector::IsWayNeedWaitOrCancel)
      .Property(
          "onStartSelect", [](ActionSelector& s) { return s.onStartSelect; },
          &ActionSelector::set_onStartSelect)
      .Field("defaultActionIndex", &ActionSelector::defaultActionIndex)
      .Property("defaultActionName", &ActionSelector::defaultActionName,
                &ActionSelector::set_defaultActionName)
      .Property("wayList", [](ActionSelector& s) { return s.wayList(); });

  // Writable, so an onStartSelect handler can redirect the selection: the staged routine reads the
  // name back after the wait and raises an error if no way has it.
  b.Class<ActionSelectOp, UIActionOp>("ActionSelectOp").Field("selectName", &ActionSelectOp::selectName);

  // AddNewActionWay goes through a lambda so that scripts get their own shared pointer, not a
  // reference into the list's vector. Indexes count from 0 here, and GetWay(Count) yields none.
  b.Class<ActionWayList>("ActionWayList")
      .Property("Count", &ActionWayList::Count)
      .Method("GetWay", &ActionWayList::GetWay)
      .Method("IndexOf", &ActionWayList::IndexOf)
      .Method("FindWayByName", &ActionWayList::FindWayByName)
      .Method("AddNewActionWay", [](ActionWayList& l) { return l.AddNewActionWay(); })
      .Method("RemoveAt", &ActionWayList::RemoveAt);

  b.Class<ActionWay>("ActionWay")
      .Field("name", &ActionWay::name)
      .Field("param", &ActionWay::param)
      .Field("isNeedWaitOrCancel", &ActionWay::isNeedWaitOrCancel)
      .Property("Count", &ActionWay::Count)
      .Method("Play", &ActionWay::Play);
});

}  // namespace
