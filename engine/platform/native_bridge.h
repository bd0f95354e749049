#pragma once
// The bridge to the application's native part (Android or iOS code).
// - Calls: static methods by class and method name, answered by handlers that the platform layer
//   or a test installs. A call without a handler, or whose handler throws, fails with a none value
//   and the reason in the result; it never throws. A failing handler is logged each time, a
//   missing one once per class and method in the bridge's run.
// - Messages: the native side replies with a method name and a text to a scene object named by the
//   reply. Messages may be sent from any thread; each is delivered on the main thread in the input
//   phase of the next frame, in the order sent, to every live component (enabled or not) that
//   implements MessageReceiver on the active object of that name (or path "a/b").
// - Alert dialogs: shown and recorded; the platform layer or a test presses their buttons.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class Runtime;

// Ordered string pairs, passed to the native side as a map.
using NativeMap = std::vector<std::pair<std::string, std::string>>;
// std::monostate is none.
using NativeValue = std::variant<std::monostate, bool, int32_t, double, std::string, NativeMap>;
using NativeArgs = std::vector<NativeValue>;
using NativeHandler = std::function<NativeValue(const NativeArgs& args)>;

struct NativeResult {
  bool ok = false;
  NativeValue value;
  std::string error;  // why the call failed

  // The value when it holds that type, else the fallback.
  std::string asString(std::string_view fallback = {}) const;
  int32_t asInt(int32_t fallback = 0) const;
  bool asBool(bool fallback = false) const;
  double asDouble(double fallback = 0) const;
};

// Implemented by components that take native replies. Return whether the method is one of yours;
// when no component of the object takes a message, a warning is logged.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  virtual bool ReceiveMessage(std::string_view method, const std::string& argument) = 0;
};

class NativeBridge {
 public:
  NativeBridge();
  ~NativeBridge();
  NativeBridge(const NativeBridge&) = delete;
  NativeBridge& operator=(const NativeBridge&) = delete;

  // ---- platform side ----
  // Replaces any handler of the method.
  void SetHandler(std::string_view className, std::string_view method, NativeHandler handler);
  void RemoveHandler(std::string_view className, std::string_view method);
  bool HasHandler(std::string_view className, std::string_view method) const;

  // Any thread; see the delivery rule above.
  void SendMessage(std::string_view objectName, std::string_view method, std::string_view argument);
  size_t pendingMessages() const;

  // ---- framework side ----
  NativeResult CallStatic(std::string_view className, std::string_view method, NativeArgs args = {});

  // The bridge of the current runtime. Take it on the main thread; the reference may then be used
  // from any thread.
  static NativeBridge& Get();

 private:
  struct Message {
    std::string object, method, argument;
  };
  void Deliver();

  Runtime* runtime_;
  int hook_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, NativeHandler, std::less<>> handlers_;
  std::vector<Message> queue_;
  std::set<std::pair<std::string, std::string>> missingLogged_;
};

enum class DialogButton { Positive, Negative };

struct AlertDialog {
  std::string title;
  std::string message;
  std::string positiveLabel;
  std::string negativeLabel;  // empty: a dialog with one button
  std::function<void()> onPositive;
  std::function<void()> onNegative;
};

// Native alert dialogs. A dialog stays open until one of its buttons is pressed, which closes it and
// then runs that button's action. Main thread only.
class AlertDialogs {
 public:
  struct Open {
    int id;
    AlertDialog dialog;
  };

  // Returns the dialog's id (from 1).
  int Show(AlertDialog dialog);
  // False when no open dialog has the id or it has no such button.
  bool Press(int id, DialogButton button);
  // Open dialogs, oldest first.
  const std::vector<Open>& open() const { return open_; }
  // The newest open dialog, or none.
  const Open* top() const { return open_.empty() ? nullptr : &open_.back(); }
  int shownCount() const { return nextId_ - 1; }

  static AlertDialogs& Get();

 private:
  std::vector<Open> open_;
  int nextId_ = 1;
};

}  // namespace engine
