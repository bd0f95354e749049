/*
 * Routes calls on native members to registered handlers and carries native messages back to scene
 * objects. The setters adapt each handler to one common signature and file it under kind, class
 * and member; calls meet in Invoke, which turns a missing handler, a null object or a throw into
 * an error result. Messages go the other way: SendMessage queues them and the input-phase hook
 * delivers them. The mutex guards the handler table, the queue, the object counter and the set of
 * misses already logged. AlertDialogs stands apart and keeps dialogs open until a button is
 * pressed.
 */
#include "engine/platform/native_bridge.h"

#include <algorithm>
#include <exception>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

std::string NativeResult::asString(std::string_view fallback) const {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  return std::string(fallback);
}

int32_t NativeResult::asInt(int32_t fallback) const {
  if (auto* i = std::get_if<int32_t>(&value)) return *i;
  return fallback;
}

bool NativeResult::asBool(bool fallback) const {
  if (auto* b = std::get_if<bool>(&value)) return *b;
  return fallback;
}

// The stored type must match exactly, as in the other accessors: an int32_t 3 is not converted and
// yields the fallback here.
double NativeResult::asDouble(double fallback) const {
  if (auto* d = std::get_if<double>(&value)) return *d;
  return fallback;
}

NativeObject NativeResult::asObject() const {
  if (auto* o = std::get_if<NativeObject>(&value)) return *o;
  return {};
}

NativeBridge::NativeBridge() : runtime_(&Runtime::Get()) {
  hook_ = runtime_->AddPhaseHook(Phase::Input, [this] { Deliver(); });
}

// The hook's lambda captures this, so it must be gone before the object is.
NativeBridge::~NativeBridge() { runtime_->RemovePhaseHook(hook_); }

void NativeBridge::Set(Kind kind, std::string_view className, std::string_view member, AnyHandler handler) {
  std::lock_guard lock(mutex_);
  Key key{kind, std::string(className), std::string(member)};
  // An empty handler removes the entry, which is how RemoveHandler works through this same path.
  if (handler)
    handlers_.insert_or_assign(std::move(key), std::move(handler));
  else
    handlers_.erase(key);
}

void NativeBridge::SetHandler(std::string_view className, std::string_view method, NativeHandler handler) {
  AnyHandler any;
  // Tested before wrapping: a lambda around an empty function would itself count as a handler, and
  // would throw std::bad_function_call when invoked.
  if (handler)
    any = [h = std::move(handler)](const NativeObject&, const NativeArgs& args) { return h(args); };
  Set(Kind::StaticMethod, className, method, std::move(any));
}

void NativeBridge::RemoveHandler(std::string_view className, std::string_view method) {
  Set(Kind::StaticMethod, className, method, nullptr);
}

bool NativeBridge::HasHandler(std::string_view className, std::string_view method) const {
  std::lock_guard lock(mutex_);
  return handlers_.count(Key{Kind::StaticMethod, std::string(className), std::string(method)}) != 0;
}

void NativeBridge::SetStaticFieldHandler(std::string_view className, std::string_view field,
                                         NativeStaticFieldHandler handler) {
  AnyHandler any;
  if (handler) any = [h = std::move(handler)](const NativeObject&, const NativeArgs&) { return h(); };
  Set(Kind::StaticField, className, field, std::move(any));
}

void NativeBridge::SetMethodHandler(std::string_view className, std::string_view method,
                                    NativeObjectHandler handler) {
  Set(Kind::Method, className, method, std::move(handler));
}

void NativeBridge::SetFieldHandler(std::string_view className, std::string_view field,
                                   NativeFieldHandler handler) {
  AnyHandler any;
  if (handler)
    any = [h = std::move(handler)](const NativeObject& self, const NativeArgs&) { return h(self); };
  Set(Kind::Field, className, field, std::move(any));
}

void NativeBridge::SetConstructor(std::string_view className, NativeObjectHandler handler) {
  // The member name must equal the one New passes, or the lookup misses.
  Set(Kind::Constructor, className, "<init>", std::move(handler));
}

NativeObject NativeBridge::MakeObject(std::string_view className) {
  std::lock_guard lock(mutex_);
  return NativeObject{nextObject_++, std::string(className)};
}

NativeResult NativeBridge::Invoke(Kind kind, std::string_view className, std::string_view member,
                                  const NativeObject& self, const NativeArgs& args) {
  // Indexed by the value of Kind, so the order here must follow the enum's.
  static constexpr const char* kWhat[] = {"method", "static field", "instance method", "field",
                                          "constructor"};
  const char* what = kWhat[static_cast<int>(kind)];
  const std::string name =
      kind == Kind::Constructor ? std::string(className) : std::string(className) + "." + std::string(member);
  NativeResult result;
  if ((kind == Kind::Method || kind == Kind::Field) && !self) {
    // A fault of the caller: said every time.
    result.error = std::string("native ") + what + " " + std::string(member) + " on a null object";
    Console::Error("NativeBridge: " + result.error);
    return result;
  }
  AnyHandler handler;
  Key key{kind, std::string(className), std::string(member)};
  {
    // The lock covers the lookup alone, so a running handler may call back into the bridge and
    // other threads may send messages meanwhile.
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(key);
    if (it != handlers_.end()) handler = it->second;  // a copy: the handler may replace itself
  }
  bool log = true;
  if (!handler) {
    result.error = std::string("no native ") + what + " " + name;
    // A missing member stays missing for the run: said once, not on every call.
    std::lock_guard lock(mutex_);
    // insert tells whether the key is new, and only then is the miss logged. A handler that throws
    // leaves log true and is reported on each call.
    log = missingLogged_.insert(std::move(key)).second;
  } else {
    try {
      result.value = handler(self, args);
      result.ok = true;
    } catch (const std::exception& e) {
      result.error = std::string("native ") + what + " " + name + " failed: " + e.what();
    } catch (...) {
      result.error = std::string("native ") + what + " " + name + " failed";
    }
  }
  // Arguments are not logged: they may carry tokens.
  if (!result.ok && log) Console::Error("NativeBridge: " + result.error);
  return result;
}

NativeResult NativeBridge::CallStatic(std::string_view className, std::string_view method, NativeArgs args) {
  return Invoke(Kind::StaticMethod, className, method, NativeObject{}, args);
}

NativeResult NativeBridge::GetStatic(std::string_view className, std::string_view field) {
  return Invoke(Kind::StaticField, className, field, NativeObject{}, {});
}

NativeResult NativeBridge::Call(const NativeObject& self, std::string_view method, NativeArgs args) {
  return Invoke(Kind::Method, self.className, method, self, args);
}

NativeResult NativeBridge::GetField(const NativeObject& self, std::string_view field) {
  return Invoke(Kind::Field, self.className, field, self, {});
}

NativeResult NativeBridge::New(std::string_view className, NativeArgs args) {
  // Made before the constructor handler runs, so the handler receives the new object as self and
  // can tie its own state to the id. What the handler returns is replaced by this object; on
  // failure the id is simply used up.
  NativeObject made = MakeObject(className);
  NativeResult r = Invoke(Kind::Constructor, className, "<init>", made, args);
  if (r.ok) r.value = std::move(made);
  return r;
}

// Only queues copies of the strings, so the caller learns nothing about whether the message finds
// a receiver.
void NativeBridge::SendMessage(std::string_view objectName, std::string_view method,
                               std::string_view argument) {
  std::lock_guard lock(mutex_);
  queue_.push_back({std::string(objectName), std::string(method), std::string(argument)});
}

size_t NativeBridge::pendingMessages() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void NativeBridge::Deliver() {
  std::vector<Message> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);  // messages sent while delivering wait for the next frame
  }
  for (const Message& m : batch) {
    // Looked up at delivery, not at sending, so an object created in between still gets the
    // message.
    SceneObject* target = SceneObject::Find(m.object);
    if (!target) {
      Console::Warning("NativeBridge: no active object '" + m.object + "' for message " + m.method);
      continue;
    }
    // Gathered before any receiver is called, because a receiver may add or destroy components and
    // upset a loop by index. The Ref shows later whether its component still lives.
    std::vector<std::pair<Ref<Component>, MessageReceiver*>> receivers;
    for (size_t i = 0; i < target->componentCount(); ++i) {
      Component* c = target->componentAt(i);
      if (auto* r = c->alive() ? dynamic_cast<MessageReceiver*>(c) : nullptr) receivers.emplace_back(c, r);
    }
    bool taken = false;
    for (auto& [ref, receiver] : receivers) {
      Component* c = ref.get();
      if (!c) continue;  // destroyed by an earlier receiver
      try {
        // The call stands left of the || so that it runs even when an earlier receiver has taken
        // the message; with the operands swapped the rest would be skipped.
        taken = receiver->ReceiveMessage(m.method, m.argument) || taken;
      } catch (...) {
        Console::CurrentException(c);
        // A throw counts as taken, so the warning below does not claim that nobody handles the
        // message.
        taken = true;
      }
    }
    if (!taken) Console::Warning("NativeBridge: '" + m.object + "' takes no message " + m.method);
  }
}

NativeBridge& NativeBridge::Get() { return Runtime::Get().Service<NativeBridge>(); }

int AlertDialogs::Show(AlertDialog dialog) {
  open_.push_back({nextId_, std::move(dialog)});
  // The id just stored is returned and the counter moves on, so dialogs open together can be told
  // apart.
  return nextId_++;
}

bool AlertDialogs::Press(int id, DialogButton button) {
  auto it = std::find_if(open_.begin(), open_.end(), [id](const Open& o) { return o.id == id; });
  if (it == open_.end()) return false;
  // Without a label there is no negative button to press, and the dialog stays open.
  if (button == DialogButton::Negative && it->dialog.negativeLabel.empty()) return false;
  // Closed before the action runs, so the action may show another dialog.
  std::function<void()> action =
      std::move(button == DialogButton::Positive ? it->dialog.onPositive : it->dialog.onNegative);
  // The action was moved out first, since erasing destroys the dialog that held it.
  open_.erase(it);
  if (action) {
    try {
      // A throw is logged and Press still returns true, because the dialog has been closed either
      // way.
      action();
    } catch (...) {
      Console::CurrentException();
    }
  }
  return true;
}

AlertDialogs& AlertDialogs::Get() { return Runtime::Get().Service<AlertDialogs>(); }

}  // namespace engine
