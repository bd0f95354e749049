#pragma once
// The bridge to the application's native part (Android or iOS code).
// - Calls: static methods and static fields by class and member name, and on native objects their
//   methods and fields by name and new objects of a class, answered by handlers that the platform
//   layer or a test installs. An object's members are looked up under its class name. A call
//   without a handler, on a null object, or whose handler throws, fails with a none value and the
//   reason in the result; it never throws. A failing handler is logged each time, a missing one
//   once per kind, class and member in the bridge's run. Arguments are never logged.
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
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class Runtime;

// Ordered string pairs, passed to the native side as a map.
using NativeMap = std::vector<std::pair<std::string, std::string>>;

// A handle of an object of the native side: an id the bridge gave out and the object's class.
// Id 0 is the null object.
struct NativeObject {
  int64_t id = 0;
  std::string className;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(const NativeObject&, const NativeObject&) = default;
};

// std::monostate is none.
using NativeValue = std::variant<std::monostate, bool, int32_t, double, std::string, NativeMap, NativeObject>;
using NativeArgs = std::vector<NativeValue>;
using NativeHandler = std::function<NativeValue(const NativeArgs& args)>;
// Methods of objects and constructors: self is the object called (a constructor's new object).
using NativeObjectHandler = std::function<NativeValue(const NativeObject& self, const NativeArgs& args)>;
using NativeStaticFieldHandler = std::function<NativeValue()>;
using NativeFieldHandler = std::function<NativeValue(const NativeObject& self)>;

struct NativeResult {
  bool ok = false;
  NativeValue value;
  std::string error;  // why the call failed

  // The value when it holds that type, else the fallback.
  std::string asString(std::string_view fallback = {}) const;
  int32_t asInt(int32_t fallback = 0) const;
  bool asBool(bool fallback = false) const;
  double asDouble(double fallback = 0) const;
  NativeObject asObject() const;  // the null object unless it holds one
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
  void SetStaticFieldHandler(std::string_view className, std::string_view field,
                             NativeStaticFieldHandler handler);
  void SetMethodHandler(std::string_view className, std::string_view method, NativeObjectHandler handler);
  void SetFieldHandler(std::string_view className, std::string_view field, NativeFieldHandler handler);
  // Runs when New makes an object of the class; its result is ignored (the new object is the
  // call's result).
  void SetConstructor(std::string_view className, NativeObjectHandler handler);
  // A handle for a new native object (handlers return these as results). Any thread.
  NativeObject MakeObject(std::string_view className);

  // Any thread; see the delivery rule above.
  void SendMessage(std::string_view objectName, std::string_view method, std::string_view argument);
  size_t pendingMessages() const;

  // ---- framework side ----
  NativeResult CallStatic(std::string_view className, std::string_view method, NativeArgs args = {});
  NativeResult GetStatic(std::string_view className, std::string_view field);
  NativeResult Call(const NativeObject& self, std::string_view method, NativeArgs args = {});
  NativeResult GetField(const NativeObject& self, std::string_view field);
  // A new object of the class (the result holds it).
  NativeResult New(std::string_view className, NativeArgs args = {});

  // The bridge of the current runtime. Take it on the main thread; the reference may then be used
  // from any thread.
  static NativeBridge& Get();

 private:
  struct Message {
    std::string object, method, argument;
  };
  enum class Kind { StaticMethod, StaticField, Method, Field, Constructor };
  using AnyHandler = std::function<NativeValue(const NativeObject& self, const NativeArgs& args)>;
  using Key = std::tuple<Kind, std::string, std::string>;
  void Set(Kind kind, std::string_view className, std::string_view member, AnyHandler handler);
  NativeResult Invoke(Kind kind, std::string_view className, std::string_view member,
                      const NativeObject& self, const NativeArgs& args);
  void Deliver();

  Runtime* runtime_;
  int hook_ = 0;
  mutable std::mutex mutex_;
  std::map<Key, AnyHandler> handlers_;
  std::vector<Message> queue_;
  std::set<Key> missingLogged_;
  int64_t nextObject_ = 1;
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
