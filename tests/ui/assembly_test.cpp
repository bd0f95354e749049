// The show and hide lifecycle of UI assemblies, frame by frame on the manual clock: events and
// callbacks recorded with the frame they happened in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"
#include "ui/ui_assembly.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_scene.h"

using namespace velqo::test;
using engine::SceneObject;
using Type = UIAssembly::UIEventType;

namespace {

// Fixture that turns a show or hide into a list of texts, each led by the frame number it happened
// in. Make wires an assembly's events and its pre-show callback to that list, Mark does the same
// for completion and cancel callbacks, and Next moves the clock. A test then compares the whole
// list, which checks the order, the frame and the absence of further calls at once. As the scene
// manager's state is static, TearDown empties it.
class AssemblyTest : public EngineTest {
 protected:
  void TearDown() override {
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
    EngineTest::TearDown();
  }

  // One frame of `ms` milliseconds; what happens before the first frame is noted as frame 0.
  void Next(int n = 1, double ms = 250) {
    for (int i = 0; i < n; ++i) {
      // Raised before the step, so that callbacks running inside the step carry the number of the
      // new frame.
      ++frame;
      Step(ms);
    }
  }
  void Note(const std::string& s) { log.push_back(std::to_string(frame) + " " + s); }
  void State(UIAssembly* a) {
    Note(std::string("active=") + (a->sceneObject()->activeSelf() ? "1" : "0") +
         " isActive=" + (a->isActive() ? "1" : "0"));
  }
  UIAssembly::Callback Mark(std::string s) {
    // The text is copied, but the frame is read when the callback runs, so the note shows the time
    // of the call and not of the setup.
    return [this, s] { Note(s); };
  }

  // An assembly on a fresh object (inactive unless asked), recording its show and hide events and
  // holding every show whose handle it is given while `hold` is set.
  UIAssembly* Make(bool active = false) {
    SceneObject* o = SceneObject::Create("A");
    o->SetActive(active);
    auto* a = o->AddComponent<UIAssembly>();
    // The final true creates the entry for a type that has none yet; with false a missing entry is
    // refused.
    for (Type t : {Type::OnShowBegin, Type::OnShowEnd, Type::OnHideBegin, Type::OnHideEnd, Type::OnShowBack})
      a->uiEvents().AddEventListener(t, Mark(UIAssembly::EventTypeName(t)), true);
    a->onPreShow = [this](std::shared_ptr<UIActionOp> op) {
      // An immediate show passes no handle, so op has to be checked first. Wait must be called
      // during this callback, before the show decides whether to go on.
      if (op && hold) {
        op->Wait();
        ops.push_back(op);
      }
    };
    return a;
  }

  int frame = 0;
  bool hold = false;
  std::vector<std::shared_ptr<UIActionOp>> ops;
  // Hides the engine log that EngineTest offers under the same name.
  std::vector<std::string> log;
};

// The timeline cases are plain lambdas that get the fixture as an argument, so the protected
// members they use are made public here.
class Timeline : public AssemblyTest {
 public:
  using AssemblyTest::hold;
  using AssemblyTest::log;
  using AssemblyTest::Mark;
  using AssemblyTest::Next;
  using AssemblyTest::Note;
  using AssemblyTest::ops;
  using AssemblyTest::rt;
  using AssemblyTest::State;
  UIAssembly* MakeOne() { return Make(); }
};

struct TimelineCase {
  const char* name;
  std::function<void(Timeline&, UIAssembly*)> run;
  std::vector<std::string> expected;
};

TEST_F(Timeline, ShowAndHideTimelines) {
  using T = Timeline;
  const std::vector<TimelineCase> cases = {
      {"a hold released two frames later activates at the next check",
       [](T& t, UIAssembly* a) {
         t.hold = true;
         a->Show(0, true, t.Mark("complete"), t.Mark("cancel"));
         t.Next(2);
         t.State(a);
         // The release comes after frame 2 has run. The waiting show looks at its handle once a
         // frame, so it completes in frame 3.
         t.ops[0]->Pulse();
         t.Next();
         t.State(a);
       },
       {"0 OnShowBegin", "2 active=0 isActive=0", "3 complete", "3 OnShowEnd", "3 active=1 isActive=1"}},
      {"a cancel during the hold calls only the cancel callback",
       [](T& t, UIAssembly* a) {
         t.hold = true;
         a->Show(0, true, t.Mark("complete"), t.Mark("cancel"));
         t.Next();
         // The cancel is noticed in frame 2. The show then ends without OnShowEnd, and the object
         // stays inactive.
         t.ops[0]->Cancel();
         t.Next();
         t.State(a);
         t.Next(2);
       },
       {"0 OnShowBegin", "2 cancel", "2 active=0 isActive=0"}},
      {"a second show during a hold stops the first",
       [](T& t, UIAssembly* a) {
         t.hold = true;
         a->Show(0, true, t.Mark("complete 1"), t.Mark("cancel 1"));
         t.Next();
         t.hold = false;
         a->Show(0, true, t.Mark("complete 2"), t.Mark("cancel 2"));
         // This handle belongs to the show that was replaced. Releasing it has no effect: neither
         // "complete 1" nor "cancel 1" appears, as a replaced show ends silently.
         t.ops[0]->Pulse();
         t.Next(2);
         t.State(a);
       },
       {"0 OnShowBegin", "1 OnShowBegin", "1 complete 2", "1 OnShowEnd", "3 active=1 isActive=1"}},
      {"no hold and no delay: all inside Show",
       [](T& t, UIAssembly* a) {
         a->Show(0, true, t.Mark("complete"));
         t.Note("returned");
         t.State(a);
       },
       {"0 OnShowBegin", "0 complete", "0 OnShowEnd", "0 returned", "0 active=1 isActive=1"}},
      {"a delay in scaled seconds: 1 s under time scale 2 is two frames of 250 ms",
       [](T& t, UIAssembly* a) {
         t.rt().set_timeScale(2);
         a->Show(1, true, t.Mark("complete"));
         t.Next();
         t.State(a);
         t.Next();
       },
       {"0 OnShowBegin", "1 active=0 isActive=0", "2 complete", "2 OnShowEnd"}},
      {"the already-shown path, staged then immediate",
       [](T& t, UIAssembly* a) {
         a->Show(0.0f);
         t.Next();
         // On a visible assembly both forms fire OnShowBack instead of the begin and end pair. The
         // staged form also calls its completion callback, while the immediate one does not, so
         // "complete immediate" is missing from the expected list.
         a->Show(0, true, t.Mark("complete staged"), t.Mark("cancel"));
         a->Show(true, t.Mark("complete immediate"));
       },
       {"0 OnShowBegin", "0 OnShowEnd", "1 OnShowBack", "1 complete staged", "1 OnShowBack"}},
      {"the immediate show on a hidden assembly cannot be held",
       [](T& t, UIAssembly* a) {
         t.hold = true;
         a->Show(true, t.Mark("complete"));
         t.Note(t.ops.empty() ? "no handle" : "handle");
       },
       {"0 OnShowBegin", "0 complete", "0 OnShowEnd", "0 no handle"}},
      {"HideDelay(1) and a show within the second",
       [](T& t, UIAssembly* a) {
         a->Show(0.0f);
         t.Next();
         // The hide begins in frame 1 and is due four frames of 250 ms later, in frame 5. The show
         // in frame 2 finds the assembly still visible, answers with OnShowBack and does not call
         // off the hide.
         a->HideDelay(1);
         t.Next();
         a->Show(0, true, t.Mark("complete"));
         t.State(a);
         t.Next(3);
         t.State(a);
       },
       {"0 OnShowBegin", "0 OnShowEnd", "1 OnHideBegin", "2 OnShowBack", "2 complete",
        "2 active=1 isActive=1", "5 OnHideEnd", "5 active=0 isActive=0"}},
      {"Hide and the invert operations",
       [](T& t, UIAssembly* a) {
         // Two inversions show and hide again. The Hide after them finds nothing to do and leaves
         // no note, and the last inversion shows at once because its first delay, the one for
         // showing, is 0.
         a->InvertVisible();
         a->InvertVisible();
         t.State(a);
         a->Hide();
         a->InvertVisibleDelay(0, 0.5f);
         t.State(a);
       },
       {"0 OnShowBegin", "0 OnShowEnd", "0 OnHideBegin", "0 OnHideEnd", "0 active=0 isActive=0",
        "0 OnShowBegin", "0 OnShowEnd", "0 active=1 isActive=1"}},
      {"the assembly destroyed during a held show",
       [](T& t, UIAssembly* a) {
         t.hold = true;
         a->Show(0, true, t.Mark("complete"), t.Mark("cancel"));
         t.Next();
         // Neither callback runs after the destruction, and the handle kept in ops can still be
         // released without effect.
         engine::Destroy(a->sceneObject());
         t.Next();
         t.ops[0]->Pulse();
         t.Next(2);
         t.Note("end");
       },
       {"0 OnShowBegin", "4 end"}},
      {"the assembly destroyed while the hold is released in the same frame",
       [](T& t, UIAssembly* a) {
         t.hold = true;
         a->Show(0, true, t.Mark("complete"), t.Mark("cancel"));
         // The cancel is set before any frame could notice it, and by the next frame the assembly
         // is gone, so even the cancel callback stays silent.
         t.ops[0]->Cancel();
         engine::Destroy(a->sceneObject());
         t.Next(2);
       },
       {"0 OnShowBegin"}},
  };
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the notes, handles, hold, frame number and time scale go
    // back to their start values; one case leaves the scale at 2. The assembly is new for each
    // case.
    log.clear();
    ops.clear();
    hold = false;
    frame = 0;
    rt().set_timeScale(1);
    c.run(*this, MakeOne());
    EXPECT_EQ(log, c.expected);
  }
}

// Both objects start active. The first frame switches off the one nobody has shown, while a show
// made before that frame keeps its object visible.
TEST_F(AssemblyTest, FirstFrameHidesAnAssemblyNotShownByThen) {
  UIAssembly* never = Make(true);
  UIAssembly* early = Make(true);
  early->Show(0.0f);
  EXPECT_TRUE(never->sceneObject()->activeSelf());
  Next();
  EXPECT_FALSE(never->sceneObject()->activeSelf());
  EXPECT_FALSE(never->isActive());
  EXPECT_TRUE(early->sceneObject()->activeSelf());
  EXPECT_TRUE(early->isActive());
}

// The delay starts after the release and does not run alongside the hold. Counted from Show, half
// a second would be over in frame 2; the expected completion is in frame 3.
TEST_F(AssemblyTest, StagedShowRunsOnTheServiceObject) {
  UIAssembly* a = Make();
  hold = true;
  a->Show(0.5f, true, Mark("complete"));
  // The routine belongs to "UIManager", so it goes on while the assembly's own object is inactive.
  SceneObject* manager = UIAssemblyCache::INSTANCE()->sceneObject();
  EXPECT_EQ(manager->name(), "UIManager");
  EXPECT_FALSE(a->sceneObject()->activeSelf());
  ops[0]->Pulse();
  Next(3);  // frame 1 sees the release and starts the half second, due at frame 3
  EXPECT_EQ(log, (std::vector<std::string>{"0 OnShowBegin", "3 complete", "3 OnShowEnd"}));
}

TEST_F(AssemblyTest, EntriesAnswerTheirTypeNameWithoutStoringIt) {
  UIAssembly* a = Make();
  UIAssembly::UIEvents& ev = a->uiEvents();
  ev._eventList.emplace_back();  // nameless OnShowBegin entry, as templates make them
  ev._eventList.back()._eventType = Type::OnShowEnd;
  ev._eventList.back()._eventName.clear();
  EXPECT_EQ(ev._eventList.back().eventName(), "OnShowEnd");
  // The name is worked out from the type on reading, and the stored field stays empty.
  EXPECT_TRUE(ev._eventList.back()._eventName.empty());
  int fired = 0;
  ev._eventList.back().evt().AddListener([&] { ++fired; });
  // The first entry of the type answers first: the one Make added fires, the nameless one not.
  a->FireUIEvent(std::string("OnShowEnd"));
  EXPECT_EQ(fired, 0);
  // Make adds its entries in the order of its type list, so index 1 is OnShowEnd. With it gone,
  // the nameless entry is the first of that type and fires.
  ev._eventList.erase(ev._eventList.begin() + 1);  // drop Make's OnShowEnd entry
  a->FireUIEvent(std::string("OnShowEnd"));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(ev.EnsureEntry(std::string_view()), nullptr);
  // A name that is no event type's creates an entry of type Custom, whereas an empty name gives
  // null.
  UIAssembly::UIEventEntry* custom = ev.EnsureEntry(std::string_view("Tap"));
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->_eventType, Type::Custom);
  // With false, a missing name is refused and no entry is left behind.
  EXPECT_FALSE(ev.AddEventListener(
      std::string_view("Missing"), [] {}, false));
  EXPECT_FALSE(ev.Contains(std::string_view("Missing")));
}

TEST_F(AssemblyTest, CommonShowHideTogglesItsObject) {
  SceneObject* o = SceneObject::Create("C");
  auto* c = o->AddComponent<CommonShowHide>();
  std::vector<std::string> seen;
  c->onShow.AddListener([&] { seen.push_back(std::string("show ") + (o->activeSelf() ? "1" : "0")); });
  c->onHide.AddListener([&] { seen.push_back(std::string("hide ") + (o->activeSelf() ? "1" : "0")); });
  // The object starts active, so the first toggle hides it and the second shows it. The noted 0
  // and 1 prove that the object has already changed when the event fires.
  c->AutoChangeState();
  c->AutoChangeState();
  EXPECT_EQ(seen, (std::vector<std::string>{"hide 0", "show 1"}));
}

}  // namespace
