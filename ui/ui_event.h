#pragma once
// UI component events: typed or named entries of designer events (persistent calls authored in
// templates plus run-time listeners), fired by the components that find a UIEvent on their object,
// by scripts and by designers; and a script's custom-event function, called once per name until it
// reports the name handled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/component.h"
#include "engine/scene/designer_event.h"

namespace VelqoUI {

enum class UIEventType : int32_t {
  OnActive = 0,
  OnInActive = 1,
  OnClick = 2,
  OnPressDown = 3,
  OnPressUp = 4,
  OnLongPressDown = 5,
  OnLongPressUp = 6,
  OnLongPressTrigger = 7,
  OnPressMoveLeftOrDown = 8,
  OnPressMoveRightOrUp = 9,
  OnFree = 10,
  OnBusy = 11,
  OnDragBegin = 12,
  OnDragEnd = 13,
  OnDraging = 14,
  OnStart = 15,
  OnEnd = 16,
  OnEndSuccess = 17,
  OnEndFailed = 18,
  Custom = 19,
  OnDestroy = 20,
  OnRelease = 21,
  OnEnter = 22,
  OnLeave = 23,
  OnSuccess = 24,
  OnFailed = 25,
};
inline constexpr int32_t kUIEventTypeCount = 26;

// The member name of a type ("OnClick"); a value outside the enumeration gives its number as text.
std::string UIEventTypeName(UIEventType type);

using UIEventCallback = std::function<void()>;

// One typed or named event.
class UIEventEntry {
 public:
  UIEventEntry() = default;  // empty, for stored data
  // Named after the type's member name.
  explicit UIEventEntry(UIEventType type);
  // Of type Custom.
  explicit UIEventEntry(std::string name);
  UIEventEntry(const UIEventEntry&) = delete;
  UIEventEntry& operator=(const UIEventEntry&) = delete;
  UIEventEntry(UIEventEntry&&) noexcept = default;
  UIEventEntry& operator=(UIEventEntry&&) noexcept = default;

  UIEventType eventType() const { return _eventType; }
  // The name; an empty one first becomes the type's member name, which the entry keeps.
  const std::string& eventName() {
    if (_eventName.empty()) FillName();
    return _eventName;
  }
  // The designer event, made empty on first use when there is none.
  engine::DesignerEvent<>& evt();
  bool hasEvt() const { return _evt != nullptr; }
  void FillName();

  // Run-time listeners, called after the designer event's own calls and listeners.
  void AddListener(UIEventCallback callback);
  // Removes the last listener added with the same callback (the same script function, or the same
  // function pointer).
  void RemoveListener(const UIEventCallback& callback);
  size_t listenerCount() const { return _listeners ? _listeners->items.size() : 0; }
  // Calls over a snapshot: a listener may add (heard from the next invoke), remove (skipped if not
  // yet run), fire again or destroy the entry's owner. A throwing listener is logged.
  void Invoke() {
    if (!_evt && !_listeners) return;
    const ListRef listeners = _listeners;  // taken first: the entry may go meanwhile
    if (_evt) _evt->Invoke();
    if (listeners) CallListeners(*listeners);
  }

  UIEventType _eventType = UIEventType::OnActive;
  std::string _eventName;
  std::unique_ptr<engine::DesignerEvent<>> _evt;

 private:
  struct Listener {
    UIEventCallback fn;
    bool removed = false;
  };
  // Copied on write; an invoke holds the list it started with. Main thread only, so the count is
  // a plain integer (firing is hot).
  struct List {
    uint32_t refs = 1;
    std::vector<Listener> items;  // a removed one is marked in the lists that invokes still hold
  };
  class ListRef {
   public:
    ListRef() = default;
    explicit ListRef(List* p) : p_(p) {}
    ListRef(const ListRef& o) : p_(o.p_) {
      if (p_) ++p_->refs;
    }
    ListRef(ListRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ListRef& operator=(ListRef o) noexcept {
      std::swap(p_, o.p_);
      return *this;
    }
    ~ListRef() {
      if (p_ && --p_->refs == 0) delete p_;
    }
    explicit operator bool() const { return p_ != nullptr; }
    List* operator->() const { return p_; }
    List& operator*() const { return *p_; }

   private:
    List* p_ = nullptr;
  };
  // Touches only the snapshot: the entry may be gone once a listener returns.
  static void CallListeners(const List& snapshot) {
    for (const Listener& l : snapshot.items) {
      if (l.removed) continue;
      try {
        l.fn();
      } catch (...) {
        engine::detail::LogListenerException();
      }
    }
  }
  ListRef _listeners;
};

// An ordered list of entries: every look-up takes the first match.
class UIEvents {
 public:
  UIEvents() = default;
  UIEvents(const UIEvents&) = delete;
  UIEvents& operator=(const UIEvents&) = delete;

  bool GetEntry(UIEventType type, UIEventEntry*& entry) {
    for (UIEventEntry& e : _eventList)
      if (e.eventType() == type) {
        entry = &e;
        return true;
      }
    entry = nullptr;
    return false;
  }
  // By ordinal comparison with each entry's name (nameless entries answer their type's name).
  bool GetEntry(std::string_view name, UIEventEntry*& entry) {
    for (UIEventEntry& e : _eventList) {
      const std::string& n = e.eventName();
      if (n.size() == name.size() && std::char_traits<char>::compare(n.data(), name.data(), n.size()) == 0) {
        entry = &e;
        return true;
      }
    }
    entry = nullptr;
    return false;
  }
  bool Contains(UIEventType type);
  bool Contains(std::string_view name);
  // The entry found, else a new one appended.
  UIEventEntry& EnsureEntry(UIEventType type);
  UIEventEntry& EnsureEntry(std::string_view name);
  void InvokeEvent(UIEventType type) {
    UIEventEntry* e;
    if (GetEntry(type, e)) e->Invoke();
  }
  void InvokeEvent(std::string_view name) {
    UIEventEntry* e;
    if (GetEntry(name, e)) e->Invoke();
  }
  // Without an entry, one is made only with forceAdd.
  void AddEventListener(UIEventType type, UIEventCallback callback, bool forceAdd);
  void AddEventListener(std::string_view name, UIEventCallback callback, bool forceAdd);
  void RemoveEventListener(UIEventType type, const UIEventCallback& callback);
  void RemoveEventListener(std::string_view name, const UIEventCallback& callback);
  void Clear() { _eventList.clear(); }

  // Entries may move while the list grows: keep a found entry only for the current call. An
  // invoke holds its own snapshot, so a listener may change the list.
  std::vector<UIEventEntry> _eventList;
};

class UIEvent : public engine::Component {
 public:
  using CustomEventFunc = std::function<bool(const std::string&)>;

  UIEvents& uiEvents() { return _uiEvents; }

  void FireUIEvent(UIEventType type) { _uiEvents.InvokeEvent(type); }
  void FireUIEvent(const std::string& name) { _uiEvents.InvokeEvent(name); }
  // None clears it.
  void SetCustomEvent(CustomEventFunc func) { _customEvent = std::move(func); }
  // Calls the custom-event function with the name unless the name is recorded as handled, and
  // records its answer. A throwing function records nothing; the throw reaches the caller.
  void FireCustomEvent(const std::string& eventName);
  // "" forgets every record; another name is recorded as not handled.
  void ResetCustomEvent(const std::string& eventName);
  void AddEventListener(UIEventType type, UIEventCallback callback, bool forceAdd) {
    _uiEvents.AddEventListener(type, std::move(callback), forceAdd);
  }
  void AddEventListener(const std::string& name, UIEventCallback callback, bool forceAdd) {
    _uiEvents.AddEventListener(name, std::move(callback), forceAdd);
  }
  void RemoveEventListener(UIEventType type, const UIEventCallback& callback) {
    _uiEvents.RemoveEventListener(type, callback);
  }
  void RemoveEventListener(const std::string& name, const UIEventCallback& callback) {
    _uiEvents.RemoveEventListener(name, callback);
  }

  // The entries (the field "uiEvents" of the callers), authored in templates.
  UIEvents _uiEvents;
  // The custom-event function; the facade sets it directly as "customEvent".
  CustomEventFunc _customEvent;
  std::unordered_map<std::string, bool> _customEventRecord;

 protected:
  void OnDestroy() override { _customEvent = nullptr; }
};

}  // namespace VelqoUI

namespace engine {

// Template JSON of an entry list: {"_eventList": [{"_eventType": 2, "_eventName": "Tap",
// "_evt": [<persistent call>...]}, ...]}; every key is optional.
template <>
struct FieldCodec<VelqoUI::UIEvents> {
  static constexpr FieldKind kind = FieldKind::Record;
  static void Read(VelqoUI::UIEvents& value, const Json& j, FieldReader& reader);
  static void Copy(VelqoUI::UIEvents& to, const VelqoUI::UIEvents& from, const CloneMap& map);
};

}  // namespace engine

using VelqoUI::UIEvent;
using VelqoUI::UIEventEntry;
using VelqoUI::UIEvents;
using VelqoUI::UIEventType;
