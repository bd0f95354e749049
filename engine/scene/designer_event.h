#pragma once
// Events. Event<Args...> holds run-time listeners; DesignerEvent<Args...> adds persistent calls,
// authored in templates and called by type and method name through the component registry's
// allow-list. Both invoke over a snapshot, so a listener may add, remove, fire again or destroy the
// event's owner while it runs.
#include <algorithm>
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
    auto l = std::make_shared<Listener>(Listener{false, std::move(fn), id, key});
    if (!one_ && !list_) {
      one_ = std::move(l);
    } else {
      List& list = Writable();
      list.push_back(std::move(l));
    }
    return id;
  }
  bool RemoveListener(ListenerId id) {
    return EraseIf([&](auto& l) { return l->id == id; }) > 0;
  }
  // Removes every listener added with the key; returns how many.
  size_t RemoveListeners(const void* key) {
    return key ? EraseIf([&](auto& l) { return l->key == key; }) : 0;
  }
  // Removes every listener whose callback satisfies pred (identity tests of script functions);
  // returns how many.
  template <class P>
  size_t RemoveListenersIf(P&& pred) {
    return EraseIf([&](auto& l) { return pred(l->fn); });
  }
  void RemoveAllListeners() {
    if (one_) one_->removed = true;
    if (list_)
      for (auto& l : *list_) l->removed = true;
    one_.reset();
    list_.reset();
  }
  size_t listenerCount() const { return one_ ? 1 : list_ ? list_->size() : 0; }

  // Calls the listeners present when the call starts, in the order added. One removed meanwhile is
  // skipped; one added meanwhile waits for the next call. A throwing listener is logged.
  void Invoke(Args... args) { Call(TakeSnapshot(), args...); }

 protected:
  struct Listener {
    bool removed;
    Callback fn;
    ListenerId id;
    const void* key;
  };
  using List = std::vector<std::shared_ptr<Listener>>;
  // The listeners as they stand: a lone listener on its own (the usual case, one allocation to
  // reach), else a copy-on-write list, which a change made while an invoke holds it copies.
  struct Snapshot {
    std::shared_ptr<Listener> one;
    std::shared_ptr<const List> list;
  };

  Snapshot TakeSnapshot() const { return one_ ? Snapshot{one_, nullptr} : Snapshot{nullptr, list_}; }

  List& Writable() {
    if (!list_) {
      list_ = std::make_shared<List>();
      if (one_) list_->push_back(std::move(one_));
    } else if (list_.use_count() > 1) {
      list_ = std::make_shared<List>(*list_);
    }
    return *list_;
  }
  template <class P>
  size_t EraseIf(P&& pred) {
    if (one_) {
      if (!pred(one_)) return 0;
      one_->removed = true;
      one_.reset();
      return 1;
    }
    if (!list_) return 0;
    // Only copied when something goes.
    auto it = std::find_if(list_->begin(), list_->end(), pred);
    if (it == list_->end()) return 0;
    const size_t at = static_cast<size_t>(it - list_->begin());
    List& list = Writable();
    (*(list.begin() + at))->removed = true;
    auto out = list.begin() + at;
    for (auto in = out + 1; in != list.end(); ++in) {
      if (pred(*in))
        (*in)->removed = true;
      else
        *out++ = std::move(*in);
    }
    const size_t gone = static_cast<size_t>(list.end() - out);
    list.erase(out, list.end());
    return gone;
  }
  static void CallOne(const Listener& l, Args&... args) {
    if (l.removed || !l.fn) return;
    try {
      l.fn(args...);
    } catch (...) {
      detail::LogListenerException();
    }
  }
  // Touches only the snapshot: the event itself may be gone once a listener returns.
  static void Call(const Snapshot& snapshot, Args&... args) {
    if (snapshot.one) {
      CallOne(*snapshot.one, args...);
    } else if (snapshot.list) {
      for (const auto& l : *snapshot.list) CallOne(*l, args...);
    }
  }

  std::shared_ptr<Listener> one_;
  std::shared_ptr<List> list_;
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
    const auto listeners = this->TakeSnapshot();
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
