/*
 * Registers handlers for the application's Android calls on the shared native bridge and answers
 * them from scripted state. Each handler first checks that the fake still lives, then passes
 * through Answer, which logs the call before it throws a scripted failure or gives a scripted
 * result or the handler's default. Native maps keep their contents here by object id. Pings take a
 * second path: the call queues a reply, and Tick, run at the end of each frame, counts it down and
 * sends it to GameSDK.
 */
#include "support/android_bridge_fake.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "account/android_customer.h"
#include "engine/base/runtime.h"

namespace velqo::test {

using engine::NativeArgs;
using engine::NativeObject;
using engine::NativeValue;

namespace {

// The cases follow the order of the alternatives in NativeValue, so a change there changes the
// logged texts. For a class name without a dot, rfind returns npos, and npos + 1 is 0, which keeps
// the whole name.
std::string TypeOf(const NativeValue& v) {
  switch (v.index()) {
    case 0:
      return "none";
    case 1:
      return "bool";
    case 2:
      return "int";
    case 3:
      return "double";
    case 4:
      return "string";
    case 5:
      return "map";
    default: {
      const std::string& c = std::get<NativeObject>(v).className;
      return c.substr(c.rfind('.') + 1);
    }
  }
}

std::string LastPart(const std::string& name) { return name.substr(name.rfind('.') + 1); }

}  // namespace

std::string AndroidBridgeFake::Call::Text() const {
  std::string t = LastPart(className);
  if (kind == Kind::New) return "new " + t;
  t += "." + member;
  if (kind == Kind::StaticField || kind == Kind::Field) return t;
  t += "(";
  for (size_t i = 0; i < args.size(); ++i) t += (i ? ", " : "") + TypeOf(args[i]);
  return t + ")";
}

std::vector<std::string> AndroidBridgeFake::Texts() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.Text());
  return out;
}

// Matches the member name alone, so equally named members of different classes come back together.
std::vector<AndroidBridgeFake::Call> AndroidBridgeFake::CallsOf(const std::string& member) const {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.member == member) out.push_back(c);
  return out;
}

void AndroidBridgeFake::SetResult(const std::string& className, const std::string& member,
                                  NativeValue value) {
  results_[{className, member}] = std::move(value);
}

void AndroidBridgeFake::Fail(const std::string& className, const std::string& member,
                             const std::string& why) {
  failures_[{className, member}] = why;
}

void AndroidBridgeFake::Unfail(const std::string& className, const std::string& member) {
  failures_.erase({className, member});
}

engine::NativeMap AndroidBridgeFake::MapContents(const NativeObject& map) const {
  auto it = maps_.find(map.id);
  return it == maps_.end() ? engine::NativeMap{} : it->second;
}

// The log entry comes first, so a call that then fails is still in calls. A failure wins over a
// result set for the same member, and that result shows again after Unfail.
NativeValue AndroidBridgeFake::Answer(Kind kind, const std::string& className, const std::string& member,
                                      const NativeArgs& args, NativeValue fallback) {
  calls.push_back({kind, className, member, args});
  if (auto f = failures_.find({className, member}); f != failures_.end()) throw std::runtime_error(f->second);
  if (auto r = results_.find({className, member}); r != results_.end()) return r->second;
  return fallback;
}

void AndroidBridgeFake::Static(const char* className, const char* method, NativeValue fallback) {
  // The lambda owns copies of the names and of alive_, since it can run after the fake is gone;
  // then this dangles, and the flag, kept by the shared pointer, must be read before anything
  // else.
  bridge_.SetHandler(className, method,
                     [this, alive = alive_, c = std::string(className), m = std::string(method),
                      fallback](const NativeArgs& args) -> NativeValue {
                       if (!*alive) return {};
                       return Answer(Kind::Static, c, m, args, fallback);
                     });
}

AndroidBridgeFake::AndroidBridgeFake() : bridge_(engine::NativeBridge::Get()) {
  using A = AndroidCustomer;
  for (const char* m : {"Init", "CountlyRecordEvent", "SetEventQueneSizeToSend", "SetLoggingEnable"})
    Static(A::ANDROID_COUNTLY_CLASS_NAME, m);
  Static(A::ANDROID_UTILS_CLASS_NAME, "getDeviceID", std::string("android-device-1"));
  Static(A::ANDROID_UTILS_CLASS_NAME, "getCountryCode", std::string("SG"));
  Static(A::ANDROID_UTILS_CLASS_NAME, "getNetOperator", std::string("Carrier"));
  Static(A::ANDROID_UTILS_CLASS_NAME, "showMessageOK");
  Static(A::ANDROID_UTILS_CLASS_NAME, "startActivity", true);
  Static(A::ANDROID_PERMISSION_CLASS_NAME, "isPermissionsGranted", false);
  Static(A::ANDROID_PERMISSION_CLASS_NAME, "requestPermissions", true);
  Static(A::ANDROID_PERMISSION_CLASS_NAME, "jumpToPermissionSetting");
  Static(A::ANDROID_LOCALNOTIFY_CLASS_NAME, "addNotification");
  Static(A::ANDROID_LOCALNOTIFY_CLASS_NAME, "cancleNotification");
  for (const char* m : {"InitLogin", "Login", "Share"}) Static(kLoginUtilClass, m);

  // The ping: logged like the others, answered later as set up.
  bridge_.SetHandler(
      A::ANDROID_UTILS_CLASS_NAME, "ping", [this, alive = alive_](const NativeArgs& args) -> NativeValue {
        if (!*alive) return {};
        // A scripted failure throws here, before anything is queued, so that ping gets no reply
        // message. A scripted result changes only the return value; the reply still comes.
        NativeValue r = Answer(Kind::Static, A::ANDROID_UTILS_CLASS_NAME, "ping", args, NativeValue{});
        const std::string url = args.empty() ? "" : std::get<std::string>(args[0]);
        PingAnswer answer;
        // An address without SetPing keeps the PingAnswer defaults. An empty pingTime queues
        // nothing, while -1 is sent like other values.
        if (auto it = pings_.find(url); it != pings_.end()) answer = it->second;
        if (answer.pingTime)
          pending_.push_back({url, answer.afterFrames, *answer.pingTime, answer.url.value_or(url)});
        return r;
      });

  // Made once, so repeated getters hand out the same objects. Callers go from currentActivity to
  // the package manager for hasSystemFeature, or through resources and configuration to keyboard.
  activity_ = bridge_.MakeObject(kActivityClass);
  packageManager_ = bridge_.MakeObject(kPackageManagerClass);
  resources_ = bridge_.MakeObject(kResourcesClass);
  configuration_ = bridge_.MakeObject(kConfigurationClass);
  bridge_.SetStaticFieldHandler(
      A::ANDROID_ENGINE_PLAYER, "currentActivity", [this, alive = alive_]() -> NativeValue {
        if (!*alive) return {};
        // Logged, and open to a scripted failure, even without an activity; hasActivity false then
        // overrides a scripted result too.
        NativeValue a = Answer(Kind::StaticField, A::ANDROID_ENGINE_PLAYER, "currentActivity", {}, activity_);
        return hasActivity ? a : NativeValue{};
      });
  auto method = [this](const char* className, const char* name,
                       std::function<NativeValue(const NativeArgs&)> f) {
    bridge_.SetMethodHandler(className, name,
                             [this, alive = alive_, c = std::string(className), m = std::string(name), f](
                                 const NativeObject&, const NativeArgs& args) -> NativeValue {
                               if (!*alive) return {};
                               // f runs before Answer, so the default comes from the fake's state
                               // at call time, even when a script then replaces it.
                               return Answer(Kind::Method, c, m, args, f(args));
                             });
  };
  method(kActivityClass, "getPackageManager",
         [this](const NativeArgs&) { return NativeValue(packageManager_); });
  method(kActivityClass, "getResources", [this](const NativeArgs&) { return NativeValue(resources_); });
  method(kResourcesClass, "getConfiguration",
         [this](const NativeArgs&) { return NativeValue(configuration_); });
  method(kPackageManagerClass, "hasSystemFeature", [this](const NativeArgs& args) {
    const auto* f = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
    return NativeValue(f && systemFeatures.count(*f) > 0);
  });
  bridge_.SetFieldHandler(
      kConfigurationClass, "keyboard", [this, alive = alive_](const NativeObject&) -> NativeValue {
        if (!*alive) return {};
        return Answer(Kind::Field, kConfigurationClass, "keyboard", {}, int32_t{keyboard});
      });

  // The native map.
  bridge_.SetConstructor(A::kMapClass,
                         [this, alive = alive_](const NativeObject& self, const NativeArgs& args) {
                           if (!*alive) return NativeValue{};
                           // The result is dropped, but a scripted failure throws before the map
                           // is counted or given an entry.
                           Answer(Kind::New, A::kMapClass, "<init>", args, NativeValue{});
                           ++mapsMade_;
                           maps_[self.id];
                           return NativeValue{};
                         });
  bridge_.SetMethodHandler(A::kMapClass, "clear",
                           [this, alive = alive_](const NativeObject& self, const NativeArgs& args) {
                             if (!*alive) return NativeValue{};
                             Answer(Kind::Method, A::kMapClass, "clear", args, NativeValue{});
                             maps_[self.id].clear();
                             return NativeValue{};
                           });
  bridge_.SetMethodHandler(
      A::kMapClass, "put", [this, alive = alive_](const NativeObject& self, const NativeArgs& args) {
        if (!*alive) return NativeValue{};
        NativeValue r = Answer(Kind::Method, A::kMapClass, "put", args, NativeValue{});
        auto& m = maps_[self.id];
        const std::string k = std::get<std::string>(args.at(0)), v = std::get<std::string>(args.at(1));
        bool replaced = false;
        // Replacing in place keeps a key at its first position: a=1, b=2, a=3 leaves a=3, b=2.
        for (auto& [key, value] : m)
          if (key == k) value = v, replaced = true;
        if (!replaced) m.emplace_back(k, v);
        return r;
      });

  engine::Runtime::Get().AddPhaseHook(engine::Phase::EndOfFrame, [this, alive = alive_] {
    if (*alive) Tick();
  });
}

AndroidBridgeFake::~AndroidBridgeFake() { *alive_ = false; }

// A reply set for n frames goes out in the nth Tick after the ping: framesLeft 1 drops to 0 in the
// next one, and 0 or less is due then as well.
void AndroidBridgeFake::Tick() {
  std::vector<Pending> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (--it->framesLeft <= 0) {
      due.push_back(*it);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // Sent only after the walk over pending_, because a receiver that pings again during SendMessage
  // would append to pending_ and could invalidate the iterator.
  for (const Pending& p : due) {
    nlohmann::json reply{{"Url", p.replyUrl}, {"PingTime", p.pingTime}};
    bridge_.SendMessage("GameSDK", "OnAndroidPingCallBack", reply.dump());
  }
}

}  // namespace velqo::test
