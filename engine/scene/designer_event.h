#pragma once
// Events. Event<Args...> holds run-time listeners; DesignerEvent<Args...> adds persistent calls,
// authored in templates and called by type and method name through the component registry's
// allow-list. Both invoke over a snapshot, so a listener may add, remove, fire again or destroy the
// event's owner while it runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/registry_values.h"

namespace engine {

using ListenerId = uint64_t;

namespace detail {
ListenerId NextListenerId();
void LogListenerException();
}  // namespace detail

template <class... Args>
class Event {
 public:
  using Callback = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // key is an optional identity for RemoveListeners (the listener's owner, a script function...).
  ListenerId AddListener(Callback fn, const void* key = nullptr) {
    const ListenerId id = detail::NextListenerId();
    listeners_.push_back(std::make_shared<Listener>(Listener{id, key, std::move(fn)}));
    return id;
  }
  bool RemoveListener(ListenerId id) {
    return std::erase_if(listeners_, [&](auto& l) { return l->id == id && Drop(*l); }) > 0;
  }
  // Removes every listener added with the key; returns how many.
  size_t RemoveListeners(const void* key) {
    return std::erase_if(listeners_, [&](auto& l) { return key && l->key == key && Drop(*l); });
  }
  // Removes every listener whose callback satisfies pred (identity tests of script functions);
  // returns how many.
  template <class P>
  size_t RemoveListenersIf(P&& pred) {
    return std::erase_if(listeners_, [&](auto& l) { return pred(l->fn) && Drop(*l); });
  }
  void RemoveAllListeners() {
    for (auto& l : listeners_) l->removed = true;
    listeners_.clear();
  }
  size_t listenerCount() const { return listeners_.size(); }

  // Calls the listeners present when the call starts, in the order added. One removed meanwhile is
  // skipped; one added meanwhile waits for the next call. A throwing listener is logged.
  void Invoke(Args... args) {
    Snapshot snapshot = listeners_;
    Call(snapshot, args...);
  }

 protected:
  struct Listener {
    ListenerId id;
    const void* key;
    Callback fn;
    bool removed = false;
  };
  using Snapshot = std::vector<std::shared_ptr<Listener>>;

  static bool Drop(Listener& l) {
    l.removed = true;
    return true;
  }
  // Touches only the snapshot: the event itself may be gone once a listener returns.
  static void Call(const Snapshot& snapshot, Args&... args) {
    for (const auto& l : snapshot) {
      if (l->removed || !l->fn) continue;
      try {
        l->fn(args...);
      } catch (...) {
        detail::LogListenerException();
      }
    }
  }

  Snapshot listeners_;
};

// A stored call: a method of a component on the target, by type and method name, with stored
// arguments read into the method's parameters (see ReadArgument).
struct PersistentCall {
  Ref<Object> target;  // a scene object, or a component
  std::string type;    // component type on the target's object; empty: the target component's type
  std::string method;
  std::vector<Argument> args;

  // Calls through the registry's allow-list. Nothing happens when the target is gone; an unknown
  // type or method, a missing component or an argument that does not convert is logged; the
  // method's own exceptions are logged.
  void Invoke() const;
};

class PersistentCalls {
 public:
  size_t persistentCallCount() const { return calls_ ? calls_->size() : 0; }
  const PersistentCall& persistentCall(size_t index) const { return calls_->at(index); }
  void AddPersistentCall(PersistentCall call);
  void SetPersistentCalls(std::vector<PersistentCall> calls);

 protected:
  // Copy-on-write: an invoke holds the list it started with.
  std::shared_ptr<const std::vector<PersistentCall>> calls_;
};

template <class... Args>
class DesignerEvent : public Event<Args...>, public PersistentCalls {
 public:
  // Persistent calls first, then run-time listeners, each as they stood when the call started.
  // RemoveAllListeners keeps the persistent calls.
  void Invoke(Args... args) {
    auto calls = calls_;
    typename Event<Args...>::Snapshot listeners = this->listeners_;
    if (calls)
      for (const PersistentCall& call : *calls) call.Invoke();
    Event<Args...>::Call(listeners, args...);
  }
};

namespace detail {
// Template JSON of a designer event: an array of calls
//   {"target": <reference>, "type": "TypeName", "method": "Name", "args": [<argument>...]}
// with each argument one of {"text": "..."}, {"json": <any>}, {"object": <reference>}.
std::vector<PersistentCall> ReadPersistentCalls(const Json& j, FieldReader& reader);
std::vector<PersistentCall> CopyPersistentCalls(const PersistentCalls& from, const CloneMap& map);
}  // namespace detail

template <class... Args>
struct FieldCodec<DesignerEvent<Args...>> {
  static constexpr FieldKind kind = FieldKind::Event;
  static void Read(DesignerEvent<Args...>& value, const Json& j, FieldReader& reader) {
    value.SetPersistentCalls(detail::ReadPersistentCalls(j, reader));
  }
  // Persistent calls are copied with their targets and object arguments remapped; run-time
  // listeners belong to the original.
  static void Copy(DesignerEvent<Args...>& to, const DesignerEvent<Args...>& from, const CloneMap& map) {
    to.SetPersistentCalls(detail::CopyPersistentCalls(from, map));
  }
};

}  // namespace engine
