// UI component events: look-ups by type and name, listeners, custom events, weighted sets, and
// entry lists authored in templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/random_extensions.h"
#include "engine/base/scene_object.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui/ui_event.h"
#include "ui/ui_random_events.h"

namespace {

using engine::SceneObject;

class UIEventTest : public velqo::test::EngineTest {
 protected:
  UIEvent* Make() { return SceneObject::Create("ev")->AddComponent<UIEvent>(); }
  // An authored entry, as a template would give it.
  static UIEventEntry& Authored(UIEvents& events, UIEventType type, std::string name) {
    // Writes the fields directly and skips the constructors, so a nameless entry stays nameless
    // until something reads its name.
    UIEventEntry& e = events._eventList.emplace_back();
    e._eventType = type;
    e._eventName = std::move(name);
    return e;
  }
  std::string LogText() const {
    std::string s;
    for (const auto& e : log.Events()) s += e.message + "\n";
    return s;
  }
  std::vector<std::string> fired;
  // Copies the text but keeps a pointer to the fixture, whose list collects the notes in firing
  // order.
  VelqoUI::UIEventCallback Note(std::string s) {
    return [this, s] { fired.push_back(s); };
  }
};

// An entry answers to its type and to one name: its own if it has one, else the member name of its
// type. Look-ups take the first match in list order.
TEST_F(UIEventTest, EntryLookUps) {
  struct Fire {
    bool byType;
    UIEventType type;
    std::string name;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<UIEventType, std::string>> authored;
    std::vector<Fire> fires;
    std::vector<std::string> expected;  // listeners are named after their entry's position
  };
  using T = UIEventType;
  // In the duplicates row, OnEnd by type gives entry 0, "n" gives entry 2 although entry 3 has the
  // same name, and "OnEnd" gives entry 0 again through its member name. In the Tap row the given
  // name replaces the member name, so "OnClick" finds nothing.
  const std::vector<Case> cases = {
      {"nameless OnClick answers its member name and its type",
       {{T::OnClick, ""}},
       {{false, {}, "OnClick"}, {true, T::OnClick, ""}},
       {"0", "0"}},
      {"Tap answers Tap and its type, not OnClick",
       {{T::OnClick, "Tap"}},
       {{false, {}, "OnClick"}, {false, {}, "Tap"}, {true, T::OnClick, ""}},
       {"0", "0"}},
      {"Custom reaches the first entry made by name",
       {{T::OnEnd, "x"}, {T::Custom, "a"}, {T::Custom, "b"}},
       {{true, T::Custom, ""}},
       {"1"}},
      {"duplicates: only the first fires",
       {{T::OnEnd, ""}, {T::OnEnd, ""}, {T::OnStart, "n"}, {T::OnFree, "n"}},
       {{true, T::OnEnd, ""}, {false, {}, "n"}, {false, {}, "OnEnd"}},
       {"0", "2", "0"}},
      {"no entry, nothing fires",
       {{T::OnClick, ""}},
       {{true, T::OnBusy, ""}, {false, {}, "Missing"}, {false, {}, ""}},
       {}},
  };
  for (const Case& c : cases) {
    UIEvent* ev = Make();
    for (size_t i = 0; i < c.authored.size(); ++i) {
      // The listener notes its entry's index, so the fired list shows which entry answered each
      // call.
      Authored(ev->_uiEvents, c.authored[i].first, c.authored[i].second).AddListener(Note(std::to_string(i)));
    }
    fired.clear();
    for (const Fire& f : c.fires) f.byType ? ev->FireUIEvent(f.type) : ev->FireUIEvent(f.name);
    EXPECT_EQ(fired, c.expected) << c.what;
  }

  // A nameless entry keeps the name once read.
  UIEvents events;
  UIEventEntry& e = Authored(events, T::OnClick, "");
  EXPECT_EQ(e._eventName, "");
  // Reading the name has a side effect: the member name is stored in the entry, as the next check
  // on the field shows.
  EXPECT_EQ(e.eventName(), "OnClick");
  EXPECT_EQ(e._eventName, "OnClick");
  EXPECT_EQ(e.eventType(), T::OnClick);
  EXPECT_EQ(UIEventEntry(T::OnDraging).eventName(), "OnDraging");
  // An entry built from a name alone is Custom.
  EXPECT_EQ(UIEventEntry(std::string("n")).eventType(), T::Custom);
  EXPECT_EQ(VelqoUI::UIEventTypeName(T::OnFailed), "OnFailed");
  // No enumerator has the value 40, so the number itself becomes the name.
  EXPECT_EQ(VelqoUI::UIEventTypeName(static_cast<UIEventType>(40)), "40");
}

// Without forceAdd a listener is dropped when no entry matches; with it, a matching entry is
// created first.
TEST_F(UIEventTest, ListenersWithAndWithoutForceAdd) {
  using T = UIEventType;
  struct Case {
    bool byName;
    bool forceAdd;
    // Also the number of times the listener fires, since one listener is added and one event
    // fired.
    size_t entries;
  };
  for (const Case& c :
       {Case{true, false, 0}, Case{true, true, 1}, Case{false, false, 0}, Case{false, true, 1}}) {
    UIEvent* ev = Make();
    fired.clear();
    if (c.byName)
      ev->AddEventListener(std::string("Shake"), Note("l"), c.forceAdd);
    else
      ev->AddEventListener(T::OnEnd, Note("l"), c.forceAdd);
    ASSERT_EQ(ev->_uiEvents._eventList.size(), c.entries);
    if (c.entries) {
      UIEventEntry& e = ev->_uiEvents._eventList[0];
      EXPECT_EQ(e.eventType(), c.byName ? T::Custom : T::OnEnd);
      EXPECT_EQ(e.eventName(), c.byName ? "Shake" : "OnEnd");
    }
    // Fired by name in both forms, so the entry created by type must also answer to "OnEnd".
    ev->FireUIEvent(c.byName ? std::string("Shake") : std::string("OnEnd"));
    EXPECT_EQ(fired.size(), c.entries);
  }

  // With two OnEnd entries, listeners go to the first; removal by the same function pointer.
  UIEvent* ev = Make();
  Authored(ev->_uiEvents, T::OnEnd, "");
  Authored(ev->_uiEvents, T::OnEnd, "second");
  // Static so that the lambda can use it without a capture; a lambda with captures would not
  // convert to the function pointer that removal compares.
  static int calls = 0;
  // A static keeps its value when the test is repeated in one process.
  calls = 0;
  void (*fn)() = [] { ++calls; };
  ev->AddEventListener(T::OnEnd, fn, false);
  // The same function added twice counts as two listeners and is called twice.
  ev->AddEventListener(T::OnEnd, fn, false);
  EXPECT_EQ(ev->_uiEvents._eventList[0].listenerCount(), 2u);
  EXPECT_EQ(ev->_uiEvents._eventList[1].listenerCount(), 0u);
  // Reaches the second entry, which has no listeners, because both were added to the first.
  ev->FireUIEvent(std::string("second"));
  EXPECT_EQ(calls, 0);
  ev->FireUIEvent(T::OnEnd);
  EXPECT_EQ(calls, 2);
  // Takes away one of the two registrations, so the next fire adds one call: 2 + 1 = 3.
  ev->RemoveEventListener(T::OnEnd, fn);
  ev->FireUIEvent(T::OnEnd);
  EXPECT_EQ(calls, 3);
  ev->RemoveEventListener(T::OnEnd, [] {});  // another function: nothing
  // Removing from a name without an entry does nothing, and the remaining listener brings the
  // count to 4.
  ev->RemoveEventListener(std::string("none"), fn);
  ev->FireUIEvent(T::OnEnd);
  EXPECT_EQ(calls, 4);
}

// The function's return value is recorded for each name. False lets the same name call again, true
// blocks it until it is reset.
TEST_F(UIEventTest, CustomEventsAreCalledUntilHandled) {
  UIEvent* ev = Make();
  ev->FireCustomEvent("a");  // no function: nothing recorded
  EXPECT_TRUE(ev->_customEventRecord.empty());

  std::vector<std::string> calls;
  bool answer = false;
  // Captures answer by reference, so the test can switch it from false to true without setting a
  // new function.
  ev->SetCustomEvent([&](const std::string& n) {
    calls.push_back(n);
    return answer;
  });
  ev->FireCustomEvent("a");
  ev->FireCustomEvent("a");  // false: called again
  answer = true;
  ev->FireCustomEvent("a");
  ev->FireCustomEvent("a");  // true: not again
  ev->FireCustomEvent("b");
  // Two calls answered false and one answered true make three for "a"; the fourth fire is blocked.
  // "b" has its own record and is called once.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "a", "a", "b"}));
  // Frees "a" alone: it is called again and "b" is not, so the count goes from 4 to 5.
  ev->ResetCustomEvent("a");
  ev->FireCustomEvent("a");
  ev->FireCustomEvent("b");  // still handled
  EXPECT_EQ(calls.size(), 5u);
  ev->ResetCustomEvent("");
  ev->FireCustomEvent("a");
  ev->FireCustomEvent("b");
  // Both names were called again after the reset, 5 + 2.
  EXPECT_EQ(calls.size(), 7u);

  // A throwing function records nothing and the throw reaches the caller.
  ev->ResetCustomEvent("");
  ev->SetCustomEvent([](const std::string&) -> bool { throw std::runtime_error("script error"); });
  // The throw comes before any answer, so there is nothing to record and "c" can be tried again.
  EXPECT_THROW(ev->FireCustomEvent("c"), std::runtime_error);
  EXPECT_EQ(ev->_customEventRecord.count("c"), 0u);

  // A function that clears itself while it runs.
  ev->SetCustomEvent([ev](const std::string&) {
    // Empties the member that holds the function now running. The call must still return and have
    // its answer recorded, as the checks below show.
    ev->SetCustomEvent(nullptr);
    return true;
  });
  ev->FireCustomEvent("d");
  EXPECT_TRUE(ev->_customEventRecord.at("d"));
  EXPECT_FALSE(ev->_customEvent);
}

// Firing must not depend on the entry, its list or the component once the listeners have started
// to run, since the second listener removes all three.
TEST_F(UIEventTest, AListenerMayDestroyTheObjectOrClearTheListWhileItFires) {
  UIEvent* ev = Make();
  // Taken now, because the component cannot be asked for its object once it is destroyed.
  SceneObject* obj = ev->sceneObject();
  engine::Ref<UIEvent> ref(ev);
  ev->AddEventListener(UIEventType::OnClick, Note("first"), true);
  ev->AddEventListener(
      UIEventType::OnClick,
      [ev, obj] {
        ev->_uiEvents.Clear();
        engine::DestroyImmediate(obj);
      },
      true);
  ev->AddEventListener(UIEventType::OnClick, Note("third"), true);
  ev->FireUIEvent(UIEventType::OnClick);
  // The third listener still runs after the list was cleared and the object destroyed.
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "third"}));
  // The reference reads as empty once its component has been destroyed.
  EXPECT_FALSE(ref);
  Step();
}

// ---- weighted sets ----

class UIRandomEventsTest : public UIEventTest {
 protected:
  UIRandomEvent& Set(UIRandomEvents* r, std::string name, const std::vector<int>& weights) {
    auto set = std::make_unique<UIRandomEvent>();
    set->eventName = std::move(name);
    for (size_t i = 0; i < weights.size(); ++i) {
      auto item = std::make_unique<UIRandomEventItem>();
      item->weight = weights[i];
      // Each item notes its index, so the fired text is the index that was picked.
      item->_event.AddListener(Note(std::to_string(i)));
      set->_eventList.push_back(std::move(item));
    }
    // The set is held by pointer, so this reference stays valid when more sets are added to the
    // component.
    return *r->_randomEvents.emplace_back(std::move(set));
  }
};

// Repeats the pick on a copy of the generator and compares it with the item that fired, so the
// test needs no fixed seed and checks both the number of draws and their range.
TEST_F(UIRandomEventsTest, PicksByWeightWithTheSharedGenerator) {
  // The index each draw must pick, given the weights.
  struct Case {
    std::vector<int> weights;
    bool uniform;  // a total below 1 picks by index
  };
  // The totals are 4, 0, -3, 2 and 1. The second and third are below 1 and pick by index, so the
  // weights play no part there.
  for (const Case& c : {Case{{3, 0, 1}, false}, Case{{0, 0, 0}, true}, Case{{-2, -1}, true},
                        Case{{-1, 3}, false}, Case{{1}, false}}) {
    UIRandomEvents* r = SceneObject::Create("r")->AddComponent<UIRandomEvents>();
    Set(*&r, "hit", c.weights);
    int total = 0;
    for (int w : c.weights) total += w;
    for (int round = 0; round < 40; ++round) {
      // Must be copied before firing, since firing advances the shared generator.
      Xoshiro256PlusRandom copy = RandomExtensions::INSTANCE();
      fired.clear();
      r->FireEvent("hit");
      size_t expected = 0;
      if (c.uniform) {
        expected = static_cast<size_t>(copy.Next(static_cast<int32_t>(c.weights.size())));
      } else {
        const int draw = copy.Next(total);
        int running = 0;
        // Takes the first item whose running sum exceeds the draw. For weights 3, 0, 1 the sums
        // are 3, 3, 4, so draw 3 passes the first two and takes index 2. For -1, 3 the sums are -1
        // and 2, so index 1 is taken for both possible draws.
        for (expected = 0; expected < c.weights.size(); ++expected)
          if ((running += c.weights[expected]) > draw) break;
        if (expected == c.weights.size()) expected = 0;
      }
      ASSERT_EQ(fired, std::vector<std::string>{std::to_string(expected)}) << c.weights.size();
      if (c.weights == std::vector<int>{3, 0, 1}) {
        EXPECT_NE(expected, 1u) << "weight 0 never taken";
      }
    }
  }
}

TEST_F(UIRandomEventsTest, DrawsMapToItemsAndTheTotalIsCached) {
  // Draws 0 to 2 take the first item of weights 3, 0, 1 and draw 3 the third: shown through a
  // generator copy that predicts the draw.
  UIRandomEvents* r = SceneObject::Create("r")->AddComponent<UIRandomEvents>();
  UIRandomEvent& set = Set(r, "s", {3, 0, 1});
  // One slot for each possible draw, with -1 for a draw not seen yet. The loop ends when all four
  // have come up, or after 400 tries.
  std::vector<int> byDraw(4, -1);
  for (int i = 0; i < 400 && std::count(byDraw.begin(), byDraw.end(), -1) > 0; ++i) {
    Xoshiro256PlusRandom copy = RandomExtensions::INSTANCE();
    // The bound must equal the set's total, 3 + 0 + 1, or the copy would predict another draw.
    const int draw = copy.Next(4);
    fired.clear();
    set.FireRandomEvent();
    byDraw[static_cast<size_t>(draw)] = std::stoi(fired.at(0));
  }
  EXPECT_EQ(byDraw, (std::vector<int>{0, 0, 0, 2}));
  EXPECT_EQ(set._totalWeight, 4);

  // The cached total stays when the items change: weight 100 added, the draw still below 4.
  auto item = std::make_unique<UIRandomEventItem>();
  item->weight = 100;
  item->_event.AddListener(Note("3"));
  set._eventList.push_back(std::move(item));
  // With the cached total of 4 the draw is at most 3, and the third item's running sum of 4
  // already exceeds it, so the new item is never reached.
  for (int i = 0; i < 50; ++i) {
    fired.clear();
    set.FireRandomEvent();
    ASSERT_NE(fired.at(0), "3");
  }
  EXPECT_EQ(set._totalWeight, 4);

  // An empty set, or a name no set has, fires nothing and draws nothing.
  Set(r, "empty", {});
  Xoshiro256PlusRandom before = RandomExtensions::INSTANCE();
  fired.clear();
  r->FireEvent("empty");
  r->FireEvent("nope");
  EXPECT_TRUE(fired.empty());
  // The copy and the shared generator give the same next number only if neither fire took one. The
  // comparison itself advances both.
  EXPECT_EQ(before.NextUInt64(), RandomExtensions::INSTANCE().NextUInt64());
}

// ---- authored in templates ----

TEST_F(UIEventTest, TemplateAuthoredEntriesAreInstantiatedWithTheirCalls) {
  const auto t = engine::Template::Parse(R"({
    "name": "panel",
    "components": [{"type": "UIEvent", "id": "ev", "fields": {"_uiEvents": {"_eventList": [
        {"_eventType": 2, "_eventName": "", "_evt": [
            {"target": {"ref": "childEv"}, "method": "FireUIEvent", "args": [{"text": "Done"}]}]},
        {"_eventType": 19, "_eventName": "Tap"}]}}},
      {"type": "UIRandomEvents", "fields": {"_uiEvent": {"ref": "ev"}, "_randomEvents": [
        {"eventName": "roll", "_eventList": [{"weight": 1, "_event": [
            {"target": {"ref": "childEv"}, "method": "FireUIEvent", "args": [{"text": "Rolled"}]}]}]}]}}],
    "children": [{"name": "child", "components": [{"type": "UIEvent", "id": "childEv", "fields": {
        "_uiEvents": {"_eventList": [{"_eventType": 19, "_eventName": "Done"},
                                     {"_eventType": 19, "_eventName": "Rolled"}]}}}]}]
  })",
                                         "panel");
  ASSERT_TRUE(t) << LogText();
  EXPECT_FALSE(log.Contains(engine::LogType::Error, "")) << LogText();
  SceneObject* copy = engine::Instantiate(*t);
  ASSERT_TRUE(copy);
  UIEvent* ev = copy->GetComponent<UIEvent>();
  UIEvent* child = copy->transform()->GetChild(0)->sceneObject()->GetComponent<UIEvent>();
  ASSERT_TRUE(ev && child);
  ASSERT_EQ(ev->_uiEvents._eventList.size(), 2u);
  // Added without forceAdd, so these listeners are kept only because the template supplied entries
  // with these names.
  child->AddEventListener(std::string("Done"), Note("done"), false);
  child->AddEventListener(std::string("Rolled"), Note("rolled"), false);
  // A listener on the template's own child. "prototype" must not appear in the result, which shows
  // that the copy's calls do not reach back into the template.
  t->root()->transform()->GetChild(0)->sceneObject()->GetComponent<UIEvent>()->AddEventListener(
      std::string("Done"), Note("prototype"), false);

  ev->FireUIEvent(std::string("OnClick"));  // nameless authored entry; its call reaches the copy's child
  // The entry exists but has neither a stored call nor a listener, so nothing is noted.
  ev->FireUIEvent(std::string("Tap"));
  UIRandomEvents* r = copy->GetComponent<UIRandomEvents>();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->_uiEvent.get(), ev);
  // The set has a single item of weight 1, so the random pick is certain.
  r->FireEvent("roll");
  EXPECT_EQ(fired, (std::vector<std::string>{"done", "rolled"}));

  // Bad shapes are reported and skipped.
  log.Clear();
  const auto bad = engine::Template::Parse(
      R"({"components": [{"type": "UIEvent", "fields": {"_uiEvents": {"_eventList": [{"_bogus": 1}]}}},
                         {"type": "UIRandomEvents", "fields": {"_randomEvents": 5}}]})",
      "bad");
  // Parsing still returns a template; the bad fields are seen only in the log.
  ASSERT_TRUE(bad);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "_bogus")) << LogText();
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "_randomEvents")) << LogText();
}

}  // namespace
