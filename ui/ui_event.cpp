/*
 * Keeps events as an ordered list of entries, each found by type or by name, with optional
 * designer calls and run-time listeners. Adding or removing a listener builds a new listener list
 * and leaves the old one to an invoke still going through it. Custom events take a separate path,
 * through one function and a record of its answers by name. Templates fill the entries through the
 * codec at the end, which carries designer calls but not run-time listeners.
 */
#include "ui/ui_event.h"

#include <array>
#include <stdexcept>

#include "engine/scene/registry.h"
#include "luabind/call.h"

namespace VelqoUI {

namespace {

// Indexed by the enum's value, so the order must follow UIEventType: 2 gives "OnClick" and 19
// gives "Custom". Leaving a name out still compiles but shifts the later ones.
constexpr std::array<std::string_view, kUIEventTypeCount> kNames = {"OnActive",
                                                                    "OnInActive",
                                                                    "OnClick",
                                                                    "OnPressDown",
                                                                    "OnPressUp",
                                                                    "OnLongPressDown",
                                                                    "OnLongPressUp",
                                                                    "OnLongPressTrigger",
                                                                    "OnPressMoveLeftOrDown",
                                                                    "OnPressMoveRightOrUp",
                                                                    "OnFree",
                                                                    "OnBusy",
                                                                    "OnDragBegin",
                                                                    "OnDragEnd",
                                                                    "OnDraging",
                                                                    "OnStart",
                                                                    "OnEnd",
                                                                    "OnEndSuccess",
                                                                    "OnEndFailed",
                                                                    "Custom",
                                                                    "OnDestroy",
                                                                    "OnRelease",
                                                                    "OnEnter",
                                                                    "OnLeave",
                                                                    "OnSuccess",
                                                                    "OnFailed"};

}  // namespace

// Stored data can hold any integer as a type, hence the range test: 14 gives "OnDraging", 26 gives
// "26" and -1 gives "-1".
std::string UIEventTypeName(UIEventType type) {
  const auto n = static_cast<int32_t>(type);
  if (n >= 0 && n < kUIEventTypeCount) return std::string(kNames[static_cast<size_t>(n)]);
  return std::to_string(n);
}

// ---- UIEventEntry ----

UIEventEntry::UIEventEntry(UIEventType type) : _eventType(type), _eventName(UIEventTypeName(type)) {}

UIEventEntry::UIEventEntry(std::string name) : _eventType(UIEventType::Custom), _eventName(std::move(name)) {}

void UIEventEntry::FillName() { _eventName = UIEventTypeName(_eventType); }

engine::DesignerEvent<>& UIEventEntry::evt() {
  if (!_evt) _evt = std::make_unique<engine::DesignerEvent<>>();
  return *_evt;
}

void UIEventEntry::AddListener(UIEventCallback callback) {
  if (!callback) return;
  // The current list is not grown in place: an invoke that holds three listeners still runs three
  // after a fourth is added. List starts with refs at 1, which ListRef takes over without counting
  // again.
  auto* next = new List;
  if (_listeners) next->items = _listeners->items;
  next->items.push_back(Listener{std::move(callback)});
  _listeners = ListRef(next);
}

void UIEventEntry::RemoveListener(const UIEventCallback& callback) {
  if (!callback || !_listeners) return;
  auto& items = _listeners->items;
  // Goes from the end, so removing A from [A, B, A] leaves [A, B]; the test before the decrement
  // stops the unsigned index at 0.
  for (size_t i = items.size(); i-- > 0;) {
    if (items[i].removed || !luabind::SameCallback(items[i].fn, callback)) continue;
    items[i].removed = true;  // skipped by an invoke that holds this list
    auto* next = new List;
    next->items = items;
    next->items.erase(next->items.begin() + static_cast<std::ptrdiff_t>(i));
    _listeners = ListRef(next);
    return;
  }
}

// ---- UIEvents ----

bool UIEvents::Contains(UIEventType type) {
  UIEventEntry* e;
  return GetEntry(type, e);
}

bool UIEvents::Contains(std::string_view name) {
  UIEventEntry* e;
  return GetEntry(name, e);
}

UIEventEntry& UIEvents::EnsureEntry(UIEventType type) {
  UIEventEntry* e;
  if (GetEntry(type, e)) return *e;
  return _eventList.emplace_back(type);
}

// Matches a typed entry through its name too, but an entry made here has type Custom: after adding
// "OnClick" by name, a look-up by type OnClick still misses it.
UIEventEntry& UIEvents::EnsureEntry(std::string_view name) {
  UIEventEntry* e;
  if (GetEntry(name, e)) return *e;
  return _eventList.emplace_back(std::string(name));
}

void UIEvents::AddEventListener(UIEventType type, UIEventCallback callback, bool forceAdd) {
  UIEventEntry* e;
  if (GetEntry(type, e))
    e->AddListener(std::move(callback));
  else if (forceAdd)
    EnsureEntry(type).AddListener(std::move(callback));
}

void UIEvents::AddEventListener(std::string_view name, UIEventCallback callback, bool forceAdd) {
  UIEventEntry* e;
  if (GetEntry(name, e))
    e->AddListener(std::move(callback));
  else if (forceAdd)
    EnsureEntry(name).AddListener(std::move(callback));
}

// Takes off one registration at most; the entry stays, so Contains still finds it when no listener
// is left.
void UIEvents::RemoveEventListener(UIEventType type, const UIEventCallback& callback) {
  UIEventEntry* e;
  if (GetEntry(type, e)) e->RemoveListener(callback);
}

void UIEvents::RemoveEventListener(std::string_view name, const UIEventCallback& callback) {
  UIEventEntry* e;
  if (GetEntry(name, e)) e->RemoveListener(callback);
}

// ---- UIEvent ----

void UIEvent::FireCustomEvent(const std::string& eventName) {
  // A name recorded as false passes, so the function is asked again: answers of false, false and
  // true make three calls, and the fourth fire returns here.
  if (auto it = _customEventRecord.find(eventName); it != _customEventRecord.end() && it->second) return;
  if (!_customEvent) return;
  // A copy: the function may replace itself, or destroy this component, while it runs.
  const CustomEventFunc fn = _customEvent;
  const bool handled = fn(eventName);
  _customEventRecord[eventName] = handled;
}

// A false record and a missing one mean the same to FireCustomEvent, so both branches let the
// function be asked again.
void UIEvent::ResetCustomEvent(const std::string& eventName) {
  if (eventName.empty())
    _customEventRecord.clear();
  else
    _customEventRecord[eventName] = false;
}

namespace {

const engine::Registrar kRegister([] {
  // FireUIEvent is overloaded, so its address needs the cast; the string form also reaches typed
  // entries that have no other name.
  engine::Register<UIEvent>("UIEvent")
      .Field("_uiEvents", &UIEvent::_uiEvents)
      .Method("FireUIEvent", static_cast<void (UIEvent::*)(const std::string&)>(&UIEvent::FireUIEvent))
      .Method("FireCustomEvent", &UIEvent::FireCustomEvent)
      .Method("ResetCustomEvent", &UIEvent::ResetCustomEvent);
});

}  // namespace

}  // namespace VelqoUI

namespace engine {

void FieldCodec<VelqoUI::UIEvents>::Read(VelqoUI::UIEvents& value, const Json& j, FieldReader& reader) {
  if (!j.is_object()) throw std::invalid_argument("expected an object with \"_eventList\"");
  // Filled apart and moved in at the end, so a throw half-way leaves value as it was. Without
  // "_eventList" the result is an empty list.
  std::vector<VelqoUI::UIEventEntry> list;
  if (auto it = j.find("_eventList"); it != j.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"_eventList\" must be an array of entries");
    for (const Json& e : *it) {
      if (!e.is_object()) throw std::invalid_argument("an entry must be an object");
      // Starts as OnActive, which a missing type therefore means; an empty name becomes the type's
      // name when first asked for.
      VelqoUI::UIEventEntry entry;
      for (const auto& [key, v] : e.items()) {
        if (key == "_eventType")
          entry._eventType = static_cast<VelqoUI::UIEventType>(v.get<int32_t>());
        else if (key == "_eventName")
          entry._eventName = v.is_null() ? std::string() : v.get<std::string>();
        else if (key == "_evt")
          entry.evt().SetPersistentCalls(detail::ReadPersistentCalls(v, reader));
        else
          reader.Error("unknown key \"" + key + "\" in an event entry");
      }
      list.push_back(std::move(entry));
    }
  }
  value._eventList = std::move(list);
}

void FieldCodec<VelqoUI::UIEvents>::Copy(VelqoUI::UIEvents& to, const VelqoUI::UIEvents& from,
                                         const CloneMap& map) {
  std::vector<VelqoUI::UIEventEntry> list;
  list.reserve(from._eventList.size());
  for (const auto& e : from._eventList) {
    VelqoUI::UIEventEntry& entry = list.emplace_back();
    entry._eventType = e._eventType;
    entry._eventName = e._eventName;
    // Tests _evt itself, so the copy gets a designer event only where the source has one.
    if (e._evt) entry.evt().SetPersistentCalls(detail::CopyPersistentCalls(*e._evt, map));
  }
  to._eventList = std::move(list);
}

}  // namespace engine
