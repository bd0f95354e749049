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

double NativeResult::asDouble(double fallback) const {
  if (auto* d = std::get_if<double>(&value)) return *d;
  return fallback;
}

NativeBridge::NativeBridge() : runtime_(&Runtime::Get()) {
  hook_ = runtime_->AddPhaseHook(Phase::Input, [this] { Deliver(); });
}

NativeBridge::~NativeBridge() { runtime_->RemovePhaseHook(hook_); }

void NativeBridge::SetHandler(std::string_view className, std::string_view method, NativeHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.insert_or_assign({std::string(className), std::string(method)}, std::move(handler));
}

void NativeBridge::RemoveHandler(std::string_view className, std::string_view method) {
  std::lock_guard lock(mutex_);
  handlers_.erase({std::string(className), std::string(method)});
}

bool NativeBridge::HasHandler(std::string_view className, std::string_view method) const {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(std::pair{std::string(className), std::string(method)});
  return it != handlers_.end() && it->second;
}

NativeResult NativeBridge::CallStatic(std::string_view className, std::string_view method, NativeArgs args) {
  NativeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(std::pair{std::string(className), std::string(method)});
    if (it != handlers_.end()) handler = it->second;  // a copy: the handler may replace itself
  }
  NativeResult result;
  const std::string name = std::string(className) + "." + std::string(method);
  bool log = true;
  if (!handler) {
    result.error = "no native method " + name;
    // A missing method stays missing for the run: said once, not on every call.
    std::lock_guard lock(mutex_);
    log = missingLogged_.emplace(std::string(className), std::string(method)).second;
  } else {
    try {
      result.value = handler(args);
      result.ok = true;
    } catch (const std::exception& e) {
      result.error = "native method " + name + " failed: " + e.what();
    } catch (...) {
      result.error = "native method " + name + " failed";
    }
  }
  // Arguments are not logged: they may carry tokens.
  if (!result.ok && log) Console::Error("NativeBridge: " + result.error);
  return result;
}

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
    SceneObject* target = SceneObject::Find(m.object);
    if (!target) {
      Console::Warning("NativeBridge: no active object '" + m.object + "' for message " + m.method);
      continue;
    }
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
        taken = receiver->ReceiveMessage(m.method, m.argument) || taken;
      } catch (...) {
        Console::CurrentException(c);
        taken = true;
      }
    }
    if (!taken) Console::Warning("NativeBridge: '" + m.object + "' takes no message " + m.method);
  }
}

NativeBridge& NativeBridge::Get() { return Runtime::Get().Service<NativeBridge>(); }

int AlertDialogs::Show(AlertDialog dialog) {
  open_.push_back({nextId_, std::move(dialog)});
  return nextId_++;
}

bool AlertDialogs::Press(int id, DialogButton button) {
  auto it = std::find_if(open_.begin(), open_.end(), [id](const Open& o) { return o.id == id; });
  if (it == open_.end()) return false;
  if (button == DialogButton::Negative && it->dialog.negativeLabel.empty()) return false;
  // Closed before the action runs, so the action may show another dialog.
  std::function<void()> action =
      std::move(button == DialogButton::Positive ? it->dialog.onPositive : it->dialog.onNegative);
  open_.erase(it);
  if (action) {
    try {
      action();
    } catch (...) {
      Console::CurrentException();
    }
  }
  return true;
}

AlertDialogs& AlertDialogs::Get() { return Runtime::Get().Service<AlertDialogs>(); }

}  // namespace engine
