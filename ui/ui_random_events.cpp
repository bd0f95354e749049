/*
 * Picks one item of a named event set at random, in proportion to the weights, and invokes its
 * designer event. FireEvent finds the set by name, RandomEvent chooses the item, and the total
 * weight is cached in the set after the first pick. The field codec at the end reads such sets
 * from template JSON and deep-copies them for clones.
 */
#include "ui/ui_random_events.h"

#include <stdexcept>

#include "core/random_extensions.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

UIRandomEventItem* UIRandomEvent::RandomEvent() {
  const auto count = static_cast<int32_t>(_eventList.size());
  if (count == 0) return nullptr;
  // A total given in the template is used as it is, without summing. Null items count as weight 0.
  if (_totalWeight == -1) {
    int64_t sum = 0;
    for (const auto& item : _eventList) sum += item ? item->weight : 0;
    // Clamped into 32 bits so that -1 stays the "not computed" mark only.
    _totalWeight = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
  }
  if (_totalWeight <= 0)
    return _eventList[static_cast<size_t>(RandomExtensions::INSTANCE().Next(count))].get();
  // Takes the first item whose running sum exceeds r. Weights 3, 1 and 0 give a total of 4: r 0 to
  // 2 picks the first, r 3 the second, and the third is not picked.
  const int32_t r = RandomExtensions::INSTANCE().Next(_totalWeight);
  int64_t running = 0;
  for (const auto& item : _eventList) {
    running += item ? item->weight : 0;
    if (running > r) return item.get();
  }
  // Reached when the kept total is larger than the present weights: with a total of 10, weights 3
  // and 1, and r 7, the first item is taken.
  return _eventList.front().get();
}

void UIRandomEvent::FireRandomEvent() {
  if (UIRandomEventItem* item = RandomEvent()) item->FireEvent();
}

void UIRandomEvents::FireEvent(const std::string& name) {
  for (const auto& set : _randomEvents)
    if (set && set->eventName == name) {
      set->FireRandomEvent();
      return;
    }
}

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UIRandomEvents>("UIRandomEvents")
      .Field("_uiEvent", &UIRandomEvents::_uiEvent)
      .Field("_randomEvents", &UIRandomEvents::_randomEvents)
      .Method("FireEvent", &UIRandomEvents::FireEvent);
});

}  // namespace

}  // namespace VelqoUI

namespace engine {

void FieldCodec<VelqoUI::UIRandomEventList>::Read(VelqoUI::UIRandomEventList& value, const Json& j,
                                                  FieldReader& reader) {
  // Values of the wrong shape throw, while unknown keys are reported to the reader. The sets are
  // gathered in a local list and moved over at the end, so a throw leaves the old value untouched.
  if (!j.is_array()) throw std::invalid_argument("expected an array of random event sets");
  VelqoUI::UIRandomEventList list;
  for (const Json& s : j) {
    if (!s.is_object()) throw std::invalid_argument("a random event set must be an object");
    auto set = std::make_unique<VelqoUI::UIRandomEvent>();
    for (const auto& [key, v] : s.items()) {
      if (key == "eventName") {
        // A null name reads as an empty one.
        set->eventName = v.is_null() ? std::string() : v.get<std::string>();
      } else if (key == "_totalWeight") {
        set->_totalWeight = v.get<int32_t>();
      } else if (key == "_eventList") {
        if (!v.is_array()) throw std::invalid_argument("\"_eventList\" must be an array of items");
        for (const Json& i : v) {
          if (!i.is_object()) throw std::invalid_argument("a random event item must be an object");
          auto item = std::make_unique<VelqoUI::UIRandomEventItem>();
          for (const auto& [ik, iv] : i.items()) {
            if (ik == "weight")
              item->weight = iv.get<int32_t>();
            else if (ik == "_event")
              item->_event.SetPersistentCalls(detail::ReadPersistentCalls(iv, reader));
            else
              reader.Error("unknown key \"" + ik + "\" in a random event item");
          }
          set->_eventList.push_back(std::move(item));
        }
      } else {
        reader.Error("unknown key \"" + key + "\" in a random event set");
      }
    }
    list.push_back(std::move(set));
  }
  value = std::move(list);
}

void FieldCodec<VelqoUI::UIRandomEventList>::Copy(VelqoUI::UIRandomEventList& to,
                                                  const VelqoUI::UIRandomEventList& from,
                                                  const CloneMap& map) {
  VelqoUI::UIRandomEventList list;
  list.reserve(from.size());
  for (const auto& s : from) {
    auto set = std::make_unique<VelqoUI::UIRandomEvent>();
    // A null set or item becomes a default one in the same place, so positions and counts match
    // the source. The cached total is copied along with the weights.
    if (s) {
      set->eventName = s->eventName;
      set->_totalWeight = s->_totalWeight;
      for (const auto& i : s->_eventList) {
        auto item = std::make_unique<VelqoUI::UIRandomEventItem>();
        if (i) {
          item->weight = i->weight;
          item->_event.SetPersistentCalls(detail::CopyPersistentCalls(i->_event, map));
        }
        set->_eventList.push_back(std::move(item));
      }
    }
    list.push_back(std::move(set));
  }
  to = std::move(list);
}

}  // namespace engine
