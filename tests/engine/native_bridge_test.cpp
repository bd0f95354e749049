// Native bridge calls, replies delivered as messages to named scene objects, and alert dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/platform/native_bridge.h"
#include "support/engine_fixture.h"

using engine::NativeArgs;
using engine::NativeBridge;
using engine::NativeMap;
using engine::NativeValue;
using engine::SceneObject;

namespace {

class Bridge : public velqo::test::EngineTest {};

constexpr const char* kUtils = "com.velqo.kpx.utils.AndroidUtils";

// Records every message it takes, with the frame and thread it arrived on.
class Receiver : public engine::Component, public engine::MessageReceiver {
 public:
  struct Got {
    std::string method, argument;
    uint64_t frame;
    std::thread::id thread;
  };
  // Not owned. It must be set before a message is taken; a receiver whose filter turns the message
  // away can leave it null.
  std::vector<Got>* got = nullptr;
  std::string only;  // takes only this method when set
  std::function<void()> action;

  // The return value says whether the message was taken, and the bridge warns when no component of
  // the target takes it. The entry is stored before action runs, so an action can count the
  // current message in got. The method name is copied into a string because a string_view does not
  // own its characters.
  bool ReceiveMessage(std::string_view method, const std::string& argument) override {
    if (!only.empty() && method != only) return false;
    got->push_back(
        {std::string(method), argument, engine::Runtime::Get().frameCount(), std::this_thread::get_id()});
    if (action) action();
    return true;
  }
};

// ---- calls ----

TEST_F(Bridge, AHandlerAnswersWithTheArgumentsItWasGiven) {
  auto& bridge = NativeBridge::Get();
  NativeArgs seen;
  bridge.SetHandler(kUtils, "showMessageOK", [&](const NativeArgs& args) {
    seen = args;
    // An empty value: the call succeeds without a result.
    return NativeValue{};
  });
  NativeMap segmentation{{"level", "3"}, {"mode", "pvp"}};
  auto r =
      bridge.CallStatic(kUtils, "showMessageOK", {std::string("title"), int32_t{2}, true, 1.5, segmentation});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.error.empty());
  // Comparing variants compares the held type as well as the value, so true must arrive as a bool
  // and 2 as an int32_t.
  EXPECT_EQ(seen, (NativeArgs{std::string("title"), int32_t{2}, true, 1.5, segmentation}));
  EXPECT_FALSE(log.Count(engine::LogType::Error));
}

TEST_F(Bridge, ResultsReadAsTheirTypeOrTheFallback) {
  auto& bridge = NativeBridge::Get();
  struct Case {
    const char* method;
    NativeValue value;
    std::string asString;
    int32_t asInt;
    bool asBool;
    double asDouble;
  };
  // A result reads only as the type it holds, with no conversion: the int32_t 2 gives the fallback
  // both as a bool and as a double. The fallbacks fb and -1 differ from the stored values, so the
  // two can't be confused.
  const Case cases[] = {
      {"getCountryCode", std::string("SG"), "SG", -1, false, -1},
      {"keyboard", int32_t{2}, "fb", 2, false, -1},
      {"isPermissionsGranted", true, "fb", -1, true, -1},
      {"sum", 2.25, "fb", -1, false, 2.25},
      {"nothing", NativeValue{}, "fb", -1, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The value is copied into the handler, so the handler does not refer back to the row.
    bridge.SetHandler(kUtils, c.method, [v = c.value](const NativeArgs&) { return v; });
    auto r = bridge.CallStatic(kUtils, c.method);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.asString("fb"), c.asString);
    EXPECT_EQ(r.asInt(-1), c.asInt);
    EXPECT_EQ(r.asBool(false), c.asBool);
    EXPECT_EQ(r.asDouble(-1), c.asDouble);
  }
}

TEST_F(Bridge, FailedCallsAreLoggedAndGiveNone) {
  auto& bridge = NativeBridge::Get();
  bridge.SetHandler(kUtils, "throws",
                    [](const NativeArgs&) -> NativeValue { throw std::runtime_error("no activity"); });
  // Not a std::exception, so there is no text to add and the error ends at "failed".
  bridge.SetHandler(kUtils, "throwsOther", [](const NativeArgs&) -> NativeValue { throw 5; });
  // A null handler counts as no handler and gives the same error as a name that was never set.
  bridge.SetHandler(kUtils, "empty", nullptr);
  struct Case {
    const char* className;
    const char* method;
    const char* error;
  };
  const Case cases[] = {
      {kUtils, "getDeviceID", "no native method com.velqo.kpx.utils.AndroidUtils.getDeviceID"},
      {"com.velqo.kpx.Missing", "throws",
       "no native method com.velqo.kpx.Missing.throws"},  // handlers are per class
      {kUtils, "empty", "no native method com.velqo.kpx.utils.AndroidUtils.empty"},
      {kUtils, "throws", "native method com.velqo.kpx.utils.AndroidUtils.throws failed: no activity"},
      {kUtils, "throwsOther", "native method com.velqo.kpx.utils.AndroidUtils.throwsOther failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    log.Clear();
    // The argument must stay out of the log, whichever way the call fails.
    auto r = bridge.CallStatic(c.className, c.method, {std::string("secret-token")});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
    // A failed result can still be read and gives the fallback.
    EXPECT_EQ(r.asString("CN"), "CN");
    EXPECT_TRUE(log.Contains(engine::LogType::Error, c.error));
    EXPECT_FALSE(log.Contains(engine::LogType::Error, "secret-token"));
  }
}

TEST_F(Bridge, AMissingMethodIsLoggedOncePerClassAndMethod) {
  auto& bridge = NativeBridge::Get();
  bridge.SetHandler(kUtils, "throws",
                    [](const NativeArgs&) -> NativeValue { throw std::runtime_error("no activity"); });
  struct Call {
    const char* className;
    const char* method;
  };
  // Each missing pair logs at its first call only; every call still fails.
  const Call calls[] = {{kUtils, "getDeviceID"},    {kUtils, "getDeviceID"},
                        {kUtils, "getNetOperator"}, {"com.velqo.Other", "getDeviceID"},
                        {kUtils, "getDeviceID"},    {kUtils, "throws"},
                        {kUtils, "throws"}};
  // getDeviceID on kUtils is missing three times and logged once; throws fails twice and is logged
  // twice.
  for (const Call& c : calls) EXPECT_FALSE(bridge.CallStatic(c.className, c.method).ok);
  // Matches the whole message, prefix included, so a longer or similar one is not counted.
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (const auto& e : log.OfType(engine::LogType::Error)) n += e.message == "NativeBridge: " + text;
    return n;
  };
  EXPECT_EQ(count("no native method com.velqo.kpx.utils.AndroidUtils.getDeviceID"), 1u);
  EXPECT_EQ(count("no native method com.velqo.kpx.utils.AndroidUtils.getNetOperator"), 1u);
  EXPECT_EQ(count("no native method com.velqo.Other.getDeviceID"), 1u);
  // A handler that fails is a fault of that call: logged every time.
  EXPECT_EQ(count("native method com.velqo.kpx.utils.AndroidUtils.throws failed: no activity"), 2u);
  // A method whose handler went away is missing from then on, and said so once.
  bridge.SetHandler(kUtils, "later", [](const NativeArgs&) { return NativeValue{true}; });
  EXPECT_TRUE(bridge.CallStatic(kUtils, "later").ok);
  bridge.RemoveHandler(kUtils, "later");
  EXPECT_FALSE(bridge.CallStatic(kUtils, "later").ok);
  EXPECT_FALSE(bridge.CallStatic(kUtils, "later").ok);
  EXPECT_EQ(count("no native method com.velqo.kpx.utils.AndroidUtils.later"), 1u);
}

TEST_F(Bridge, HandlersAreReplacedAndRemoved) {
  auto& bridge = NativeBridge::Get();
  bridge.SetHandler(kUtils, "getNetOperator",
                    [](const NativeArgs&) { return NativeValue{std::string("A")}; });
  // Setting a handler again replaces it, so A is never returned. The call in progress still
  // returns B, and the replacement answers from the next call on.
  bridge.SetHandler(kUtils, "getNetOperator", [&](const NativeArgs&) {
    // A handler may replace itself while it runs.
    bridge.SetHandler(kUtils, "getNetOperator",
                      [](const NativeArgs&) { return NativeValue{std::string("C")}; });
    return NativeValue{std::string("B")};
  });
  EXPECT_EQ(bridge.CallStatic(kUtils, "getNetOperator").asString(), "B");
  EXPECT_EQ(bridge.CallStatic(kUtils, "getNetOperator").asString(), "C");
  EXPECT_TRUE(bridge.HasHandler(kUtils, "getNetOperator"));
  bridge.RemoveHandler(kUtils, "getNetOperator");
  EXPECT_FALSE(bridge.HasHandler(kUtils, "getNetOperator"));
  EXPECT_FALSE(bridge.CallStatic(kUtils, "getNetOperator").ok);
}

// ---- messages ----

TEST_F(Bridge, AReplySentDuringACallArrivesInTheNextFrameBeforeUpdates) {
  std::vector<Receiver::Got> got;
  SceneObject* sdk = SceneObject::Create("GameSDK");
  sdk->AddComponent<Receiver>()->got = &got;
  auto& bridge = NativeBridge::Get();
  // The native ping answers by message; the caller records what it waits for after the call.
  bridge.SetHandler(kUtils, "ping", [&](const NativeArgs& args) {
    // SendMessage just queues, so the receiver does not run inside CallStatic and one message is
    // pending afterwards.
    bridge.SendMessage("GameSDK", "OnAndroidPingCallBack",
                       R"({"Url":")" + std::get<std::string>(args[0]) + R"(","PingTime":35})");
    return NativeValue{};
  });
  // Puts the call after frame 1, so delivery is expected with frameCount at 2.
  Step();
  ASSERT_TRUE(bridge.CallStatic(kUtils, "ping", {std::string("10.0.0.1"), int32_t{1}, int32_t{1}}).ok);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(bridge.pendingMessages(), 1u);
  Step();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "OnAndroidPingCallBack");
  EXPECT_EQ(got[0].argument, R"({"Url":"10.0.0.1","PingTime":35})");
  EXPECT_EQ(got[0].frame, 2u);
  EXPECT_EQ(bridge.pendingMessages(), 0u);
}

// Runs a test's own code inside the update phase; with no function set it does nothing.
struct Updater : engine::Component {
  std::function<void()> onUpdate;
  void OnUpdate() override {
    if (onUpdate) onUpdate();
  }
};

TEST_F(Bridge, MessagesSentDuringAFrameWaitForTheNextOne) {
  std::vector<Receiver::Got> got;
  SceneObject* sdk = SceneObject::Create("GameSDK");
  auto* receiver = sdk->AddComponent<Receiver>();
  receiver->got = &got;
  auto& bridge = NativeBridge::Get();
  int sent = 0;
  sdk->AddComponent<Updater>()->onUpdate = [&] {
    // sent grows on each update, so the message goes out in the first frame alone.
    if (sent++ == 0) bridge.SendMessage("GameSDK", "FromUpdate", "u");
  };
  receiver->action = [&] {
    // The size is 1 during the first delivery alone. This message waits for frame 3 although it is
    // sent while the queue is being delivered, so a receiver that answers itself can't keep one
    // frame going forever.
    if (got.size() == 1) bridge.SendMessage("GameSDK", "FromDelivery", "d");  // sent while delivering
  };
  Step();  // frame 1: the update sends
  EXPECT_TRUE(got.empty());
  Step();  // frame 2: delivered; the receiver sends again
  Step();  // frame 3
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "FromUpdate");
  EXPECT_EQ(got[0].frame, 2u);
  EXPECT_EQ(got[1].method, "FromDelivery");
  EXPECT_EQ(got[1].frame, 3u);
}

TEST_F(Bridge, RepliesFromWorkerThreadsArriveOnTheMainThreadInOrder) {
  std::vector<Receiver::Got> got;
  SceneObject::Create("LoginUtil")->AddComponent<Receiver>()->got = &got;
  auto& bridge = NativeBridge::Get();  // taken on the main thread
  Step();
  // The worker finishes before the Step, so the three messages are already queued and arrive
  // together in frame 2, in sending order.
  std::thread([&] {
    for (int i = 0; i < 3; ++i) bridge.SendMessage("LoginUtil", "OnWeChatLogin", std::to_string(i));
  }).join();
  EXPECT_TRUE(got.empty());  // nothing runs outside a frame
  Step();
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].argument, std::to_string(i));
    EXPECT_EQ(got[i].frame, 2u);
    EXPECT_EQ(got[i].thread, std::this_thread::get_id());
  }

  // A worker sending while frames run: every message arrives once, in order, on the main thread.
  got.clear();
  constexpr int kCount = 500;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) bridge.SendMessage("LoginUtil", "Tick", std::to_string(i));
  });
  // got is filled during Step on this thread, so reading its size needs no lock. The frame limit
  // ends the loop if a message is lost, where it would otherwise never finish.
  for (int frames = 0; got.size() < kCount && frames < 1000000; ++frames) Step(1);
  worker.join();
  // An extra frame after the worker has ended, so that a message delivered twice would show up in
  // the count.
  Step(1);
  ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(got[i].argument, std::to_string(i));
    EXPECT_EQ(got[i].thread, std::this_thread::get_id());
  }
}

TEST_F(Bridge, DeliveryFindsTheActiveObjectByNameOrPath) {
  struct Case {
    const char* target;
    size_t deliveredTo;  // receivers reached
    const char* warning;
  };
  std::vector<Receiver::Got> got;
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* child = SceneObject::Create("Child", root->transform());
  child->AddComponent<Receiver>()->got = &got;
  SceneObject* asleep = SceneObject::Create("Asleep");
  asleep->AddComponent<Receiver>()->got = &got;
  asleep->SetActive(false);
  // got stays null here, which works because the filter refuses M before got is used.
  SceneObject* picky = SceneObject::Create("Picky");
  picky->AddComponent<Receiver>()->only = "Other";
  SceneObject::Create("Plain");
  SceneObject* disabled = SceneObject::Create("Disabled");
  auto* off = disabled->AddComponent<Receiver>();
  off->got = &got;
  off->set_enabled(false);
  // A target is a bare name or a path from the root. The two warnings tell a target that is absent
  // or inactive from one that was found but had no receiver willing to take the message.
  const Case cases[] = {
      {"Child", 1, nullptr},
      {"Root/Child", 1, nullptr},
      {"Disabled", 1, nullptr},  // a disabled component still takes messages
      {"Missing", 0, "no active object 'Missing' for message M"},
      {"Asleep", 0, "no active object 'Asleep' for message M"},
      {"Picky", 0, "'Picky' takes no message M"},
      {"Plain", 0, "'Plain' takes no message M"},
  };
  auto& bridge = NativeBridge::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    got.clear();
    // Warnings are counted per row, so the log starts empty each time.
    log.Clear();
    bridge.SendMessage(c.target, "M", "secret-code");
    Step();
    EXPECT_EQ(got.size(), c.deliveredTo);
    if (c.warning) {
      EXPECT_TRUE(log.Contains(engine::LogType::Warning, c.warning));
    }
    EXPECT_EQ(log.Count(engine::LogType::Warning), c.warning ? 1u : 0u);
    // The warning names the target and the method but leaves out the argument.
    EXPECT_FALSE(log.Contains(engine::LogType::Warning, "secret-code"));
  }
}

class Thrower : public engine::Component, public engine::MessageReceiver {
 public:
  bool ReceiveMessage(std::string_view, const std::string&) override {
    throw std::runtime_error("receiver broke");
  }
};

TEST_F(Bridge, EveryReceiverOfTheObjectGetsTheMessageEvenAfterOneThrows) {
  std::vector<Receiver::Got> got;
  SceneObject* sdk = SceneObject::Create("GameSDK");
  auto* first = sdk->AddComponent<Receiver>();
  first->got = &got;
  sdk->AddComponent<Thrower>();
  auto* doomed = sdk->AddComponent<Receiver>();
  doomed->got = &got;
  auto* last = sdk->AddComponent<Receiver>();
  last->got = &got;
  int deliveries = 0;
  // One reaches first, doomed and last. During Two, first destroys doomed before its turn, so the
  // delivery in progress has to skip it and still go on to last.
  first->action = [&] {
    if (deliveries++ == 1) engine::DestroyImmediate(doomed);  // on the second message
  };
  auto& bridge = NativeBridge::Get();
  bridge.SendMessage("GameSDK", "One", "");
  bridge.SendMessage("GameSDK", "Two", "");
  Step();
  std::vector<std::string> order;
  for (auto& g : got) order.push_back(g.method);
  EXPECT_EQ(order, (std::vector<std::string>{"One", "One", "One", "Two", "Two"}));
  // Thrower fails once per message. Other receivers took both messages, so no warning is due.
  EXPECT_EQ(log.Count(engine::LogType::Exception), 2u);
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "receiver broke"));
  EXPECT_FALSE(log.Count(engine::LogType::Warning));
}

// ---- alert dialogs ----

TEST_F(Bridge, DialogsStayOpenUntilAButtonIsPressed) {
  auto& dialogs = engine::AlertDialogs::Get();
  std::vector<std::string> trace;
  const int ask = dialogs.Show({"删除确认", "你确定要删除吗？", "确定", "取消",
                                [&] { trace.push_back("delete"); }, [&] { trace.push_back("keep"); }});
  // An empty negative label makes this a dialog with one button, and both actions may be null.
  const int notice = dialogs.Show({"用户登录", "登录数据已逾期，请重新登录", "确定", "", nullptr, nullptr});
  ASSERT_EQ(dialogs.open().size(), 2u);
  // top is the dialog shown last, while open lists them from the oldest.
  EXPECT_EQ(dialogs.top()->id, notice);
  EXPECT_EQ(dialogs.open()[0].dialog.negativeLabel, "取消");

  struct Case {
    int id;
    engine::DialogButton button;
    bool pressed;
    size_t openAfter;
  };
  // The rows run in order on the same two dialogs and depend on each other. A press is refused,
  // and closes nothing, for a button the dialog lacks, a closed dialog or an unknown id.
  const Case cases[] = {
      {notice, engine::DialogButton::Negative, false, 2},  // a one-button dialog has no negative button
      {notice, engine::DialogButton::Positive, true, 1},   // no action: just closes
      {notice, engine::DialogButton::Positive, false, 1},  // closed already
      {999, engine::DialogButton::Positive, false, 1},    {ask, engine::DialogButton::Negative, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialogs.Press(c.id, c.button), c.pressed) << c.id;
    EXPECT_EQ(dialogs.open().size(), c.openAfter) << c.id;
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"keep"}));
  EXPECT_EQ(dialogs.top(), nullptr);
  // Counts the dialogs shown so far, so closing them does not lower it.
  EXPECT_EQ(dialogs.shownCount(), 2);
}

TEST_F(Bridge, ADialogActionMayShowTheNextDialog) {
  auto& dialogs = engine::AlertDialogs::Get();
  bool quit = false;
  const int first =
      dialogs.Show({"用户协议和隐私政策提示", "拒绝后将直接退出游戏客户端。", "狠心离开", "返回",
                    [&] {
                      // Shown from inside the action of the dialog being closed, so the set of
                      // open dialogs changes during Press. The exception that follows is logged,
                      // Press still returns true, and just the new dialog is left open.
                      dialogs.Show({"bye", "", "ok", "", [&] { quit = true; }, nullptr});
                      throw std::runtime_error("action failed after showing");
                    },
                    nullptr});
  EXPECT_TRUE(dialogs.Press(first, engine::DialogButton::Positive));
  ASSERT_EQ(dialogs.open().size(), 1u);
  EXPECT_EQ(dialogs.top()->dialog.title, "bye");
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "action failed after showing"));
  EXPECT_TRUE(dialogs.Press(dialogs.top()->id, engine::DialogButton::Positive));
  EXPECT_TRUE(quit);
}

// ---- native objects ----

TEST_F(Bridge, ObjectsAreReachedThroughTheirClassesMembers) {
  auto& bridge = NativeBridge::Get();
  // A NativeObject carries a class name and an id. The id tells objects apart, and the manager
  // made further down has to get a different one from the activity.
  const engine::NativeObject activity = bridge.MakeObject("android.app.Activity");
  std::vector<std::string> seen;
  bridge.SetStaticFieldHandler("com.velqo.engine.EnginePlayer", "currentActivity", [&] {
    seen.push_back("currentActivity");
    return NativeValue(activity);
  });
  // Instance handlers are registered per class and learn through self which object was called.
  bridge.SetMethodHandler("android.app.Activity", "getPackageManager",
                          [&](const engine::NativeObject& self, const NativeArgs&) {
                            seen.push_back("getPackageManager on " + std::to_string(self.id));
                            return NativeValue(bridge.MakeObject("android.content.pm.PackageManager"));
                          });
  bridge.SetMethodHandler("android.content.pm.PackageManager", "hasSystemFeature",
                          [&](const engine::NativeObject&, const NativeArgs& args) {
                            return NativeValue(std::get<std::string>(args.at(0)) == "org.chromium.arc");
                          });
  bridge.SetFieldHandler("android.content.res.Configuration", "keyboard",
                         [](const engine::NativeObject&) { return NativeValue(int32_t{2}); });
  NativeMap filled;
  bridge.SetConstructor("java.util.HashMap", [&](const engine::NativeObject& self, const NativeArgs&) {
    seen.push_back("new " + self.className);
    // This result is dropped: New returns the object that the constructor received as self.
    return NativeValue(std::string("ignored"));
  });
  bridge.SetMethodHandler(
      "java.util.HashMap", "put", [&](const engine::NativeObject&, const NativeArgs& args) {
        filled.emplace_back(std::get<std::string>(args[0]), std::get<std::string>(args[1]));
        return NativeValue{};
      });

  // The chain goes from a static field to an object, from that object's method to a second object,
  // and on to a method of the second, each step found by the class name the object carries.
  auto a = bridge.GetStatic("com.velqo.engine.EnginePlayer", "currentActivity");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.asObject(), activity);
  auto pm = bridge.Call(a.asObject(), "getPackageManager");
  ASSERT_TRUE(pm.ok);
  EXPECT_EQ(pm.asObject().className, "android.content.pm.PackageManager");
  EXPECT_NE(pm.asObject().id, activity.id);
  EXPECT_TRUE(bridge.Call(pm.asObject(), "hasSystemFeature", {std::string("org.chromium.arc")}).asBool());
  EXPECT_FALSE(bridge.Call(pm.asObject(), "hasSystemFeature", {std::string("other")}).asBool());
  EXPECT_EQ(bridge.GetField(bridge.MakeObject("android.content.res.Configuration"), "keyboard").asInt(), 2);
  auto map = bridge.New("java.util.HashMap");
  ASSERT_TRUE(map.ok);
  EXPECT_EQ(map.asObject().className, "java.util.HashMap");  // the new object, not the handler's result
  EXPECT_TRUE(bridge.Call(map.asObject(), "put", {std::string("k"), std::string("v")}).ok);
  // An object passes to a static call as an argument like any value.
  NativeArgs got;
  bridge.SetHandler(kUtils, "takesMap", [&](const NativeArgs& args) {
    got = args;
    return NativeValue{};
  });
  EXPECT_TRUE(bridge.CallStatic(kUtils, "takesMap", {map.value, int32_t{1}}).ok);
  // The handler sees an object equal to the one sent, next to a plain number.
  EXPECT_EQ(got, (NativeArgs{map.asObject(), int32_t{1}}));
  EXPECT_EQ(filled, (NativeMap{{"k", "v"}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"currentActivity",
                                            "getPackageManager on " + std::to_string(activity.id),
                                            "new java.util.HashMap"}));
  EXPECT_FALSE(log.Count(engine::LogType::Error));
}

TEST_F(Bridge, FailedObjectCallsAreLoggedAndGiveNone) {
  auto& bridge = NativeBridge::Get();
  const engine::NativeObject activity = bridge.MakeObject("android.app.Activity");
  bridge.SetMethodHandler("android.app.Activity", "throws",
                          [](const engine::NativeObject&, const NativeArgs&) -> NativeValue {
                            throw std::runtime_error("dead activity");
                          });
  // A member name is looked up per kind: a static method does not answer as a field.
  bridge.SetHandler("android.app.Activity", "getResources",
                    [](const NativeArgs&) { return NativeValue(true); });
  struct Case {
    const char* what;
    std::function<engine::NativeResult()> call;
    const char* error;
    // A missing member is logged on the first call alone, which gives 1; a failing handler or a
    // null object is logged each time, which gives 2.
    int loggedAfterTwoCalls;
  };
  // Each row fails on a different class and member, so a report made in one row can't silence
  // another. getResources is registered as a static method, yet the instance call does not find
  // it. The null object has no class to look up, so its error names the method alone.
  const Case cases[] = {
      {"static field", [&] { return bridge.GetStatic("com.velqo.engine.EnginePlayer", "currentActivity"); },
       "no native static field com.velqo.engine.EnginePlayer.currentActivity", 1},
      {"method", [&] { return bridge.Call(activity, "getResources"); },
       "no native instance method android.app.Activity.getResources", 1},
      {"field", [&] { return bridge.GetField(activity, "keyboard"); },
       "no native field android.app.Activity.keyboard", 1},
      {"constructor", [&] { return bridge.New("java.util.HashMap", {std::string("secret")}); },
       "no native constructor java.util.HashMap", 1},
      {"throwing", [&] { return bridge.Call(activity, "throws", {std::string("secret")}); },
       "native instance method android.app.Activity.throws failed: dead activity", 2},
      {"null object", [&] { return bridge.Call(engine::NativeObject{}, "getResources"); },
       "native instance method getResources on a null object", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    for (int i = 0; i < 2; ++i) {
      auto r = c.call();
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
      // A failed call reads as the null object, which tests false.
      EXPECT_FALSE(r.asObject());
    }
    size_t n = 0;
    for (const auto& e : log.OfType(engine::LogType::Error))
      n += e.message == std::string("NativeBridge: ") + c.error;
    EXPECT_EQ(n, static_cast<size_t>(c.loggedAfterTwoCalls));
    // The constructor and throwing rows pass this text as an argument; neither error may repeat
    // it.
    EXPECT_FALSE(log.Contains(engine::LogType::Error, "secret"));
  }
}

}  // namespace
