#pragma once
// Named sets of weighted designer events; firing a set fires one of its items, picked by weight
// with the calling thread's shared random generator.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/scene/designer_event.h"
#include "ui/ui_event.h"

namespace VelqoUI {

class UIRandomEventItem {
 public:
  void FireEvent() { _event.Invoke(); }

  int32_t weight = 0;
  engine::DesignerEvent<> _event;
};

class UIRandomEvent {
 public:
  // Fires one item; an empty set fires nothing.
  void FireRandomEvent();
  // The item picked by weight (a total below 1 picks uniformly by index); none for an empty set.
  UIRandomEventItem* RandomEvent();

  std::string eventName;
  std::vector<std::unique_ptr<UIRandomEventItem>> _eventList;
  // The sum of the weights, computed at the first pick and kept when the items change.
  int32_t _totalWeight = -1;
};

using UIRandomEventList = std::vector<std::unique_ptr<UIRandomEvent>>;

class UIRandomEvents : public engine::Component {
 public:
  // Fires one item of the first set of that name; nothing when no set has it.
  void FireEvent(const std::string& name);

  engine::Ref<UIEvent> _uiEvent;  // held for designers
  UIRandomEventList _randomEvents;
};

}  // namespace VelqoUI

namespace engine {

// Template JSON: [{"eventName": "hit", "_eventList": [{"weight": 3, "_event": [<call>...]}, ...],
// "_totalWeight": -1}, ...]; every key is optional.
template <>
struct FieldCodec<VelqoUI::UIRandomEventList> {
  static constexpr FieldKind kind = FieldKind::List;
  static void Read(VelqoUI::UIRandomEventList& value, const Json& j, FieldReader& reader);
  static void Copy(VelqoUI::UIRandomEventList& to, const VelqoUI::UIRandomEventList& from,
                   const CloneMap& map);
};

}  // namespace engine

using VelqoUI::UIRandomEvent;
using VelqoUI::UIRandomEventItem;
using VelqoUI::UIRandomEvents;
