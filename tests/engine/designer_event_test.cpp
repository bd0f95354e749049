/*
 * Exercises designer events, which combine stored persistent calls, looked up by method name with
 * arguments given as text, JSON or objects, with listeners added at run time. A registrar
 * publishes two test components during static initialization, before a test can name them in a
 * call or a template. Calls made on the receiver become strings, so the tests compare plain lists
 * for conversion, order and count. The tests then go from single calls to listener lists that
 * change while firing, and on to calls loaded from templates. Case tables reuse one receiver and
 * one log, which have to be cleared before each row.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/base/runtime.h"
#include "engine/scene/designer_event.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using engine::Argument;
using engine::DesignerEvent;
using engine::Json;
using engine::LogType;
using engine::PersistentCall;
using engine::Ref;
using engine::SceneObject;

namespace designer_event_test {

// The public methods each leave one line in calls, so a test can check in a single comparison
// which method ran, with which converted value and in what order.
class Receiver : public engine::Component {
 public:
  std::vector<std::string> calls;
  void Add(int n) { Note("Add " + std::to_string(n)); }
  void Scale(float f) {
    // A stream prints 2.5 as "2.5", where std::to_string would give "2.500000" and make the
    // expected strings harder to read.
    std::ostringstream s;
    s << "Scale " << f;
    Note(s.str());
  }
  void Toggle(bool on) { Note(on ? "Toggle on" : "Toggle off"); }
  void SetLabel(const std::string& text) { Note("SetLabel " + text); }
  void MoveTo(engine::Vector3 v) {
    std::ostringstream s;
    s << "MoveTo " << v.x << "," << v.y << "," << v.z;
    Note(s.str());
  }
  // A null object is written as "none", which keeps a call made with a null argument distinct from
  // a call that was not made.
  void Point(SceneObject* o) { Note("Point " + (o ? o->name() : std::string("none"))); }
  void Follow(Ref<Receiver> r) { Note("Follow " + (r ? r->sceneObject()->name() : std::string("none"))); }
  void Reset() { Note("Reset"); }
  void Pair(int a, const std::string& b) { Note("Pair " + std::to_string(a) + " " + b); }
  void Fail() {
    // The note comes before the throw, so the table can expect both the recorded call and the
    // logged "boom".
    Note("Fail");
    throw std::runtime_error("boom");
  }
  void Secret() { Note("Secret"); }  // not on the allow-list

 private:
  void Note(std::string s) { calls.push_back(std::move(s)); }
};

class Clicker : public engine::Component {
 public:
  DesignerEvent<> onClick;
  DesignerEvent<int> onValue;
};

// Persistent calls and templates find methods and fields by the names given here, not by the C++
// names. A method left out, as Secret is, cannot be called this way even though it is public.
const engine::Registrar kRegister([] {
  engine::Register<Receiver>("DevReceiver")
      .Method("Add", &Receiver::Add)
      .Method("Scale", &Receiver::Scale)
      .Method("Toggle", &Receiver::Toggle)
      .Method("SetLabel", &Receiver::SetLabel)
      .Method("MoveTo", &Receiver::MoveTo)
      .Method("Point", &Receiver::Point)
      .Method("Follow", &Receiver::Follow)
      .Method("Reset", &Receiver::Reset)
      .Method("Pair", &Receiver::Pair)
      .Method("Fail", &Receiver::Fail);
  // Registering the events as fields is what lets a template fill in their persistent calls and a
  // copied object receive them.
  engine::Register<Clicker>("DevClicker")
      .Field("onClick", &Clicker::onClick)
      .Field("onValue", &Clicker::onValue);
});

}  // namespace designer_event_test

namespace {

using designer_event_test::Clicker;
using designer_event_test::Receiver;
using Calls = std::vector<std::string>;

// Members are initialized in declaration order after the base class, so host has to stay above
// receiver and other above otherReceiver, because each component is added to the object declared
// before it.
class DesignerEvents : public velqo::test::EngineTest {
 public:  // the case tables reach the fixture's objects
  SceneObject* host = SceneObject::Create("host");
  Receiver* receiver = host->AddComponent<Receiver>();
  SceneObject* other = SceneObject::Create("other");
  Receiver* otherReceiver = other->AddComponent<Receiver>();
};

// One row of a call table. The calls list is the exact content expected afterwards, so an empty
// list means that the method must not run.
struct ArgCase {
  const char* name;
  const char* method;
  std::vector<Argument> args;
  Calls calls;
  const char* error = nullptr;  // expected error (or exception) text
};

// Text is parsed to suit the parameter, while JSON has to have the right kind already: text "5"
// fits an int and so does JSON 3, but JSON "3" is refused. An argument that does not fit stops the
// whole call, so Pair does not run with only its first value.
TEST_F(DesignerEvents, PersistentCallsReadEachArgumentKindIntoTheParameter) {
  const ArgCase cases[] = {
      {"text to int", "Add", {Argument::FromText("5")}, {"Add 5"}},
      {"text with blanks", "Add", {Argument::FromText(" 7 ")}, {"Add 7"}},
      {"text that is no int", "Add", {Argument::FromText("abc")}, {}, "argument 1 (text 'abc') does not fit"},
      {"JSON number to int", "Add", {Argument::FromJson(3)}, {"Add 3"}},
      {"JSON text to int", "Add", {Argument::FromJson("3")}, {}, "does not fit its parameter"},
      {"text to float", "Scale", {Argument::FromText("2.5")}, {"Scale 2.5"}},
      {"text to bool in any case", "Toggle", {Argument::FromText("True")}, {"Toggle on"}},
      {"digit to bool", "Toggle", {Argument::FromText("0")}, {"Toggle off"}},
      {"text stays text, even JSON-looking",
       "SetLabel",
       {Argument::FromText(R"({"a":1})")},
       {R"(SetLabel {"a":1})"}},
      {"JSON record to vector",
       "MoveTo",
       {Argument::FromJson({{"x", 1}, {"y", 2}, {"z", 3}})},
       {"MoveTo 1,2,3"}},
      {"JSON text to vector", "MoveTo", {Argument::FromText("[4, 5, 6]")}, {"MoveTo 4,5,6"}},
      {"object to a scene object", "Point", {Argument::FromObject(nullptr)}, {"Point none"}},
      {"text for an object parameter", "Point", {Argument::FromText("other")}, {}, "does not fit"},
      {"no arguments", "Reset", {}, {"Reset"}},
      {"two arguments", "Pair", {Argument::FromText("1"), Argument::FromJson("x")}, {"Pair 1 x"}},
      {"second argument does not fit",
       "Pair",
       {Argument::FromText("1"), Argument::FromJson(2)},
       {},
       "argument 2"},
      {"not on the allow-list",
       "Secret",
       {},
       {},
       "'DevReceiver.Secret': no callable method with 0 arguments"},
      {"wrong number of arguments", "Add", {}, {}, "no callable method with 0 arguments"},
      {"a method that throws", "Fail", {}, {"Fail"}, "boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one receiver and one log. Without clearing, a call or an error from an
    // earlier row could make this one pass or fail.
    receiver->calls.clear();
    log.Clear();
    // The target is the scene object, so the type name "DevReceiver" is needed to pick the
    // component on it.
    PersistentCall{Ref<engine::Object>(host), "DevReceiver", c.method, c.args}.Invoke();
    EXPECT_EQ(receiver->calls, c.calls);
    // A mismatch is logged as an error and a throwing method as an exception, so either kind may
    // hold the expected text.
    if (c.error) {
      EXPECT_TRUE(log.Contains(LogType::Error, c.error) || log.Contains(LogType::Exception, c.error));
    } else {
      // The streamed message is evaluated only when the check fails, which means there is at least
      // one event to index.
      EXPECT_TRUE(log.Events().empty()) << log.Events()[0].message;
    }
  }
}

// An object argument must itself be what the parameter takes. A scene object is not exchanged for
// a component it carries, so Follow refuses other although that object has a Receiver.
TEST_F(DesignerEvents, ObjectArgumentsPassByDynamicType) {
  const ArgCase cases[] = {
      {"scene object", "Point", {Argument::FromObject(other)}, {"Point other"}},
      {"component as a Ref", "Follow", {Argument::FromObject(otherReceiver)}, {"Follow other"}},
      {"scene object for a component",
       "Follow",
       {Argument::FromObject(other)},
       {},
       "(object 'other') does not fit"},
      {"object for an int", "Add", {Argument::FromObject(other)}, {}, "does not fit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    log.Clear();
    // Here the target is the component itself, so the type name can stay empty.
    PersistentCall{Ref<engine::Object>(receiver), "", c.method, c.args}.Invoke();
    EXPECT_EQ(receiver->calls, c.calls);
    if (c.error) {
      EXPECT_TRUE(log.Contains(LogType::Error, c.error));
    }
  }
  // A destroyed object argument passes none.
  engine::DestroyImmediate(other);
  receiver->calls.clear();
  PersistentCall{Ref<engine::Object>(receiver), "", "Point", {Argument::FromObject(other)}}.Invoke();
  EXPECT_EQ(receiver->calls, (Calls{"Point none"}));
}

// One row for finding the target. The target is a function because the table cannot hold fixture
// objects directly, and because the object named "bare" should exist only once its row runs. A
// null error demands an empty log, even where called is false.
struct TargetCase {
  const char* name;
  std::function<Ref<engine::Object>(DesignerEvents&)> target;
  const char* type;
  bool called;
  const char* error;
};

TEST_F(DesignerEvents, TheTargetIsAnObjectWithATypeOrAComponent) {
  // The extra component lets a row point at one component while naming another type. The call is
  // then expected to reach the Receiver on the same object.
  host->AddComponent<Clicker>();
  const TargetCase cases[] = {
      {"object and type", [](auto& f) { return Ref<engine::Object>(f.host); }, "DevReceiver", true, nullptr},
      {"component, own type", [](auto& f) { return Ref<engine::Object>(f.receiver); }, "", true, nullptr},
      {"other component of the object and a type",
       [](auto& f) { return Ref<engine::Object>(f.host->template GetComponent<Clicker>()); }, "DevReceiver",
       true, nullptr},
      {"object without a type", [](auto& f) { return Ref<engine::Object>(f.host); }, "", false,
       "no component type is named"},
      {"unknown type", [](auto& f) { return Ref<engine::Object>(f.host); }, "Nope", false,
       "'Nope' is not a registered component type"},
      {"object lacking the component", [](auto&) { return Ref<engine::Object>(SceneObject::Create("bare")); },
       "DevReceiver", false, "'bare' has no DevReceiver component"},
      {"no target", [](auto&) { return Ref<engine::Object>(); }, "DevReceiver", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    log.Clear();
    // Reset takes no arguments, so a failure here can come only from finding the target or the
    // method, not from converting a value.
    PersistentCall{c.target(*this), c.type, "Reset", {}}.Invoke();
    EXPECT_EQ(!receiver->calls.empty(), c.called);
    if (c.error) {
      EXPECT_TRUE(log.Contains(LogType::Error, c.error));
    } else {
      EXPECT_TRUE(log.Events().empty());
    }
  }
  // A target destroyed since the call was stored does nothing, silently.
  PersistentCall call{Ref<engine::Object>(otherReceiver), "", "Reset", {}};
  engine::Destroy(other);
  // The log is cleared after the destroy request, so the final check judges only what Invoke
  // itself writes.
  log.Clear();
  call.Invoke();
  EXPECT_TRUE(otherReceiver->calls.empty());
  EXPECT_TRUE(log.Events().empty());
}

TEST_F(DesignerEvents, RunTimeListenersComeAndGoWhilePersistentCallsStay) {
  DesignerEvent<int> event;
  event.AddPersistentCall({Ref<engine::Object>(receiver), "", "Add", {Argument::FromText("1")}});
  std::vector<std::string> heard;
  // Only the address of owner matters, as the key under which listeners are grouped. Its value is
  // not used.
  const int owner = 0;
  engine::ListenerId a = event.AddListener([&](int v) { heard.push_back("a" + std::to_string(v)); });
  // The listeners b and c share an owner while a has none, so a is removed by its id and the other
  // two together by the owner's address.
  event.AddListener([&](int v) { heard.push_back("b" + std::to_string(v)); }, &owner);
  event.AddListener([&](int v) { heard.push_back("c" + std::to_string(v)); }, &owner);
  // The persistent call passes its stored "1" and ignores the 7, which reaches only the run-time
  // listeners.
  event.Invoke(7);
  EXPECT_EQ(receiver->calls, (Calls{"Add 1"}));  // persistent calls first
  EXPECT_EQ(heard, (std::vector<std::string>{"a7", "b7", "c7"}));
  EXPECT_TRUE(event.RemoveListener(a));
  // The second removal of the same id returns false, so the result tells whether a listener was
  // really taken out.
  EXPECT_FALSE(event.RemoveListener(a));
  EXPECT_EQ(event.RemoveListeners(&owner), 2u);
  EXPECT_EQ(event.RemoveListeners(nullptr), 0u);
  event.AddListener([&](int) { heard.push_back("d"); });
  // Removing all listeners leaves persistent calls in place, which is why the invoke with 8 still
  // adds "Add 1" while heard stays empty.
  event.RemoveAllListeners();
  EXPECT_EQ(event.listenerCount(), 0u);
  EXPECT_EQ(event.persistentCallCount(), 1u);
  heard.clear();
  receiver->calls.clear();
  event.Invoke(8);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(receiver->calls, (Calls{"Add 1"}));
}

// One row for changes made during an invoke. The second list matters as much as the first, since
// it shows which listeners the first invoke left registered.
struct SnapshotCase {
  const char* name;
  // Sets up listeners on the event; they append to the trace.
  std::function<void(DesignerEvent<>&, std::vector<std::string>&)> setup;
  std::vector<std::string> first, second;  // what two invokes hear
};

// An invoke runs the listeners that were registered when it began, except those removed before
// their turn. Additions wait for the next invoke, whereas removals count at once.
TEST_F(DesignerEvents, InvokeWalksASnapshotOfTheListeners) {
  using Trace = std::vector<std::string>;
  const SnapshotCase cases[] = {
      {"a listener added while firing waits for the next invoke",
       [](DesignerEvent<>& e, Trace& t) {
         // State used by the listeners is held in shared pointers copied into the lambdas, because
         // setup returns before the event fires and plain locals would be gone by then.
         auto added = std::make_shared<bool>(false);
         e.AddListener([&e, &t, added] {
           t.push_back("a");
           // The flag limits this to a single addition, so repeated invokes do not keep growing
           // the list.
           if (!*added) e.AddListener([&t] { t.push_back("late"); });
           *added = true;
         });
         e.AddListener([&t] { t.push_back("b"); });
       },
       {"a", "b"},
       {"a", "b", "late"}},
      {"a listener removed while firing is skipped",
       [](DesignerEvent<>& e, Trace& t) {
         // The remover has to be registered first to run first, but b's id exists only after b is
         // added. The shared slot is captured empty and filled in afterwards, before anything
         // fires.
         auto victim = std::make_shared<engine::ListenerId>();
         e.AddListener([&e, &t, victim] {
           t.push_back("a");
           e.RemoveListener(*victim);
         });
         *victim = e.AddListener([&t] { t.push_back("b"); });
       },
       {"a"},
       {"a"}},
      {"a listener removing itself",
       [](DesignerEvent<>& e, Trace& t) {
         auto self = std::make_shared<engine::ListenerId>();
         *self = e.AddListener([&e, &t, self] {
           t.push_back("a");
           e.RemoveListener(*self);
         });
         e.AddListener([&t] { t.push_back("b"); });
       },
       {"a", "b"},
       {"b"}},
      {"firing again from a listener",
       [](DesignerEvent<>& e, Trace& t) {
         // Traced: the outer call notes a0, raises depth to 1 and fires again, giving a1 and b1.
         // Depth then drops back to 0 and the outer invoke goes on with b0.
         auto depth = std::make_shared<int>(0);
         e.AddListener([&e, &t, depth] {
           t.push_back("a" + std::to_string(*depth));
           // The increment happens whether or not the test succeeds, so the decrement below
           // balances it in the nested call too.
           if ((*depth)++ == 0) e.Invoke();
           --*depth;
         });
         e.AddListener([&t, depth] { t.push_back("b" + std::to_string(*depth)); });
       },
       {"a0", "a1", "b1", "b0"},
       {"a0", "a1", "b1", "b0"}},
      {"removing all while firing",
       [](DesignerEvent<>& e, Trace& t) {
         // The listener b belongs to the running invoke but has not had its turn, so clearing the
         // list silences it at once.
         e.AddListener([&e, &t] {
           t.push_back("a");
           e.RemoveAllListeners();
         });
         e.AddListener([&t] { t.push_back("b"); });
       },
       {"a"},
       {}},
      {"a lone listener adding another and removing itself",
       [](DesignerEvent<>& e, Trace& t) {
         // One listener is added and one removed, so the list has the same length before and
         // after. A check by count alone would miss the change: "late" must stay silent now and be
         // the only one heard next time.
         auto self = std::make_shared<engine::ListenerId>();
         *self = e.AddListener([&e, &t, self] {
           t.push_back("a");
           e.AddListener([&t] { t.push_back("late"); });
           e.RemoveListener(*self);
         });
       },
       {"a"},
       {"late"}},
      {"a removal made by a nested invoke reaches the outer one",
       [](DesignerEvent<>& e, Trace& t) {
         // In the first invoke a adds c and fires again. The nested invoke starts later, so it
         // includes c and gives a1, b1, c1, with b removing itself. The outer invoke then skips b,
         // which is gone, and c, which it did not begin with.
         auto depth = std::make_shared<int>(0);
         auto added = std::make_shared<bool>(false);
         auto b = std::make_shared<engine::ListenerId>();
         e.AddListener([&e, &t, depth, added] {
           t.push_back("a" + std::to_string(*depth));
           // The nested call stops here, so the event is fired again only once and the recursion
           // ends.
           if (*depth > 0) return;
           if (!*added) e.AddListener([&t, depth] { t.push_back("c" + std::to_string(*depth)); });
           *added = true;
           ++*depth;
           e.Invoke();
           --*depth;
         });
         *b = e.AddListener([&e, &t, depth, b] {
           t.push_back("b" + std::to_string(*depth));
           e.RemoveListener(*b);
         });
       },
       {"a0", "a1", "b1", "c1"},
       {"a0", "a1", "c1", "c0"}},
      {"a throwing listener is logged and the next still runs",
       [](DesignerEvent<>& e, Trace& t) {
         e.AddListener([] { throw std::runtime_error("listener failed"); });
         e.AddListener([&t] { t.push_back("b"); });
       },
       {"b"},
       {"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new event, so listeners left over from one row cannot be heard in the next.
    DesignerEvent<> event;
    Trace trace;
    c.setup(event, trace);
    event.Invoke();
    EXPECT_EQ(trace, c.first);
    trace.clear();
    event.Invoke();
    EXPECT_EQ(trace, c.second);
  }
  // The log is not cleared inside the loop, so the exception from the throwing row can still be
  // found here.
  EXPECT_TRUE(log.Contains(LogType::Exception, "listener failed"));
}

// One way of destroying things from inside a listener. The action receives both the component and
// the separately owned event, and uses just the one its row is about.
struct DestroyCase {
  const char* name;
  std::function<void(Clicker*, std::unique_ptr<DesignerEvent<>>&)> action;
  bool ownEvent;  // fire a free-standing event that the listener frees
};

// Unlike explicit removal, destroying the owner or freeing the event does not silence the
// remaining listeners: the invoke under way still reaches "after".
TEST_F(DesignerEvents, AListenerMayDestroyTheEventsOwnerWhileItFires) {
  const DestroyCase cases[] = {
      {"destroy the object at once", [](Clicker* c, auto&) { engine::DestroyImmediate(c->sceneObject()); },
       false},
      {"destroy the object at the end of the frame",
       [](Clicker* c, auto&) { engine::Destroy(c->sceneObject()); }, false},
      {"free the event itself", [](Clicker*, auto& owned) { owned.reset(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* button = SceneObject::Create("button");
    auto* clicker = button->AddComponent<Clicker>();
    auto* own = button->AddComponent<Receiver>();
    Ref<Receiver> ownRef(own);
    auto owned = std::make_unique<DesignerEvent<>>();
    // Rows that destroy the object fire the component's own event. The last row fires the separate
    // one, so that freeing it leaves the button alive.
    DesignerEvent<>& event = c.ownEvent ? *owned : clicker->onClick;
    event.AddPersistentCall({Ref<engine::Object>(own), "", "Reset", {}});
    std::vector<std::string> heard;
    event.AddListener([&, clicker] {
      heard.push_back("destroyer");
      c.action(clicker, owned);
    });
    event.AddListener([&] { heard.push_back("after"); });
    event.Invoke();
    EXPECT_EQ(heard, (std::vector<std::string>{"destroyer", "after"}));
    EXPECT_EQ(own->calls, (Calls{"Reset"}));  // persistent calls ran before the listeners
    // The Ref is already empty in both destroy rows, even when removal waits for the end of the
    // frame. It still holds in the row that frees only the event.
    EXPECT_EQ(static_cast<bool>(ownRef), c.ownEvent);
    Step();
    // Nothing has destroyed the button in this row, so it is removed here.
    if (c.ownEvent) engine::DestroyImmediate(button);
  }
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);
}

// Targets appear in both accepted forms: an object with the type beside it, or a reference that
// leads to the component itself. The id "outside" is not defined in the panel, which gives the
// test an unresolved target.
const char* kPanel = R"({
  "name": "Panel", "id": "root",
  "components": [{"type": "DevClicker", "fields": {
    "onClick": [
      {"target": {"ref": "body"}, "type": "DevReceiver", "method": "Add", "args": [{"text": "2"}]},
      {"target": {"ref": "body", "type": "DevReceiver"}, "method": "Point", "args": [{"object": {"ref": "root"}}]},
      {"target": {"ref": "outside"}, "type": "DevReceiver", "method": "Reset"}
    ],
    "onValue": [{"target": {"ref": "bodyReceiver"}, "method": "MoveTo", "args": [{"json": [1, 2, 3]}]}]}}],
  "children": [{"name": "Body", "id": "body", "components": [{"type": "DevReceiver", "id": "bodyReceiver"}]}]
})";

TEST_F(DesignerEvents, PersistentCallsLoadFromTemplatesAndFollowTheCopy) {
  auto t = engine::Template::Parse(kPanel, "panel");
  ASSERT_TRUE(t);
  EXPECT_TRUE(log.Contains(LogType::Error, "reference 'outside' names nothing"));
  // The load error is expected and cleared here, so the later empty-log check also proves that
  // firing the call without a target stays silent.
  log.Clear();
  Clicker* proto = t->root()->GetComponent<Clicker>();
  ASSERT_EQ(proto->onClick.persistentCallCount(), 3u);
  EXPECT_FALSE(proto->onClick.persistentCall(2).target);  // unresolved: kept, with no target

  SceneObject* copy = engine::Instantiate(*t);
  Clicker* clicker = copy->GetComponent<Clicker>();
  Receiver* body = copy->transform()->Find("Body")->sceneObject()->GetComponent<Receiver>();
  std::vector<int> heard;
  clicker->onValue.AddListener([&](int v) { heard.push_back(v); });
  // "Point Panel(Clone)" shows that a reference to the root now means the copy's root and not the
  // template's.
  clicker->onClick.Invoke();
  // The listener receives 4, while MoveTo receives its stored array, so the event's own value does
  // not replace stored arguments.
  clicker->onValue.Invoke(4);
  EXPECT_EQ(body->calls, (Calls{"Add 2", "Point Panel(Clone)", "MoveTo 1,2,3"}));
  EXPECT_EQ(heard, (std::vector<int>{4}));
  // The template's own receiver must stay untouched, or calls from every copy would land on the
  // shared original.
  EXPECT_TRUE(t->root()->transform()->Find("Body")->sceneObject()->GetComponent<Receiver>()->calls.empty());
  EXPECT_TRUE(log.Events().empty());

  // A copy of the copy brings the persistent calls, not the run-time listeners.
  SceneObject* second = engine::Instantiate(copy);
  Clicker* again = second->GetComponent<Clicker>();
  EXPECT_EQ(again->onValue.listenerCount(), 0u);
  EXPECT_EQ(again->onValue.persistentCallCount(), 1u);
  again->onValue.Invoke(5);
  EXPECT_EQ(second->transform()->Find("Body")->sceneObject()->GetComponent<Receiver>()->calls,
            (Calls{"MoveTo 1,2,3"}));
  EXPECT_EQ(heard, (std::vector<int>{4}));
}

// Mistakes in stored calls are reported while the template is parsed, without waiting for the
// event to fire. Calls are numbered from 1 in the messages, so the only call in these arrays is
// "persistent call 1".
TEST_F(DesignerEvents, AuthoringMistakesAreReportedWhenTheTemplateLoads) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"target": {"ref": "me"}, "type": "DevReceiver", "method": "Secret"}])",
       "'DevReceiver.Secret' is no callable method with 0 arguments"},
      {R"([{"target": {"ref": "me"}, "type": "Nope", "method": "Add"}])", "'Nope' is not a registered"},
      {R"([{"target": {"ref": "me"}, "type": "DevReceiver", "method": "Add", "args": [{"text": 5}]}])",
       "persistent call 1: "},
      {R"([{"target": {"ref": "me"}, "type": "DevReceiver", "method": "Add", "args": [{"text": "1", "json": 1}]}])",
       "an argument is"},
      {R"([{"target": {"ref": "me"}, "method": "Add", "when": 1}])", "unknown key 'when'"},
      {R"([{"target": {"ref": "me"}}])", "persistent call 1: "},
      {R"({"calls": []})", "expected an array of persistent calls"},
  };
  for (auto [calls, error] : cases) {
    SCOPED_TRACE(calls);
    log.Clear();
    // The row's JSON is pasted in as the value of onClick, so it can also be something other than
    // an array.
    auto t = engine::Template::Parse(std::string(R"({"id": "me", "components": [{"type": "DevReceiver"},
        {"type": "DevClicker", "fields": {"onClick": )") +
                                         calls + "}}]}",
                                     "mistakes");
    // A bad call is logged but does not reject the template, so parsing still has to return one.
    ASSERT_TRUE(t);
    EXPECT_TRUE(log.Contains(LogType::Error, error));
  }
}

}  // namespace
