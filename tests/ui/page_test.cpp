// UI scenes frame by frame: level roots, page stack transitions, sorting orders, the top page and
// Escape, asynchronous shows, unload rules, the warm-up, scene loading and the scene registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/platform/input.h"
#include "tests/ui/page_fixture.h"
#include "ui/ui_group.h"

using namespace velqo::test;
using engine::SceneObject;
using Back = UIPageBackType;
using Show = UIPageShowType;
using Unload = UIPageUnLoadType;

namespace {

// Runs fn and hands back the text of the std::exception it throws, so that a message can be
// compared inside a single EXPECT_EQ. A call that throws nothing gives "(no error)", which then
// shows up in the failure output. An exception of another type is not caught here and fails the
// test.
std::string Error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The cases run in one scene and build on each other. "High" asks for level 7 and leaves eight
// roots behind, so "Mid", whose own level is 6, finds its root already there and the count stays
// 8. Moving "Mid" before "High" would change the expected root counts.
TEST_F(PageTest, LevelRootsGrowWithTheLevelsPagesAskFor) {
  ASSERT_EQ(scene->levelCount(), 6u);
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_NE(scene->GetLevelRoot(i), nullptr);
    EXPECT_EQ(scene->GetLevelRoot(i)->name(), "Level_" + std::to_string(i));
    EXPECT_EQ(scene->GetLevelRoot(i)->transform()->parent(), scene->transform());
    EXPECT_EQ(Stack(i), "");
  }
  struct Case {
    std::string page;
    // The level given to the page itself. It counts only when the show asks for -1, and it is
    // raised to 0 if negative: "OwnLow" has -3 and lands on 0.
    int32_t ownLevel;
    int32_t asked;
    int32_t landed;
    size_t roots;
  } cases[] = {
      {"Own", 2, -1, 2, 6},                            // -1 takes the page's own level
      {"Low", 0, -4, 0, 6},                            // below 0 becomes 0
      {"OwnLow", -3, -1, 0, 6}, {"High", 0, 7, 7, 8},  // adds the roots of 6 and 7
      {"Mid", 6, -1, 6, 8},
  };
  for (const Case& c : cases) {
    UIPage* page = MakePage({c.page, Back::Support, Unload::Never, 0, c.ownLevel});
    scene->ShowPage(c.page, Show::Additive, true, 0, nullptr, c.asked);
    EXPECT_EQ(scene->GetPageRunningLevel(c.page), c.landed) << c.page;
    EXPECT_EQ(page->transform()->parent(), scene->GetLevelRoot(c.landed)->transform()) << c.page;
    EXPECT_EQ(scene->levelCount(), c.roots) << c.page;
    EXPECT_EQ(Stack(c.landed).find(c.page) != std::string::npos, true) << c.page;
  }
  // Holds the highest level index, not the number of roots: 7 while levelCount() is 8.
  EXPECT_EQ(scene->totalPageLevel, 7);
  EXPECT_EQ(scene->GetLevelRoot(6)->name(), "Level_6");
  // A name without a page gives -1, so the result has to be tested before it is used as a level
  // index.
  EXPECT_EQ(scene->GetPageRunningLevel("Nobody"), -1);
}

// Operations: "A" shows A Single, "+A" Additive, "=A" Replace, "<" BackPage(), "<<A"
// BackPageUntil(A); the last back operation's result is kept.
struct Transition {
  // Becomes the last part of the test's name through the lambda at the end of the table, so each
  // title must be unique and hold only characters GoogleTest accepts in names.
  const char* title;
  std::vector<PageSpec> pages;
  const char* ops;
  // Names from the bottom of the stack to its top, joined by commas: after "A +B A" the page shown
  // last stands last, "B,A".
  const char* stack;
  // The visible pages in the order in which the case declares them, not in stack order. "B +A"
  // stacks "B,A" but is listed here as "A,B".
  const char* shown;
  // The pages that got OnPopup, in firing order, so the page popped first comes first: going back
  // from C over B to A gives "C,B".
  const char* popups;
  // Stays empty when ops holds no back operation. The comparison therefore also tells "no back
  // ran" from "back returned false".
  std::optional<bool> backResult;
};

class PageStackTransitions : public PageTest, public ::testing::WithParamInterface<Transition> {};

// Makes every page before the first operation, so the shows find their pages in the scene. Then it
// plays the operations in order and compares only the final state, except for popups, which are
// gathered over the whole run.
TEST_P(PageStackTransitions, StacksShownPagesAndPopups) {
  const Transition& t = GetParam();
  std::vector<std::string> names;
  for (const PageSpec& p : t.pages) {
    MakePage(p);
    names.push_back(p.name);
  }
  std::optional<bool> result;
  std::istringstream ops(t.ops);
  for (std::string op; ops >> op;) {
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test. The rest, from the third character on, is the name to go back to.
    if (op.rfind("<<", 0) == 0)
      result = scene->BackPageUntil(op.substr(2));
    else if (op == "<")
      result = scene->BackPage();
    else if (op[0] == '+')
      scene->ShowPage(op.substr(1), Show::Additive);
    else if (op[0] == '=')
      scene->ShowPage(op.substr(1), Show::Replace);
    else
      scene->ShowPage(op, Show::Single);
  }
  EXPECT_EQ(Stack(), t.stack);
  EXPECT_EQ(Shown(names), t.shown);
  EXPECT_EQ(Events("OnPopup"), t.popups);
  EXPECT_EQ(result, t.backResult);
}

const PageSpec A{"A"}, B{"B"}, C{"C"};
const PageSpec BBlock{"B", Back::NonSupportBlock}, BNonBlock{"B", Back::NonSupportNonBlock};
// With Unload::WhenPop a page is destroyed once it leaves the stack. The replace row of the table
// and the end-of-frame test below both need such a page.
const PageSpec AWhenPop{"A", Back::Support, Unload::WhenPop};

// Some rows only make sense side by side. BackPage refuses to leave a NonSupportBlock or
// NonSupportNonBlock page and returns false, while BackPageUntil in "UntilFound" pops such a page
// on its way down. "UntilOnTop" pops nothing and still returns true. "UntilMissing" finds no Z, so
// it pops B, then A, and returns false with the level empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageStackTransitions,
    ::testing::Values(Transition{"SingleHidesTheOldTop", {A, B}, "A B", "A,B", "B", "", std::nullopt},
                      Transition{"AdditiveKeepsBothShown", {A, B}, "B +A", "B,A", "A,B", "", std::nullopt},
                      Transition{"ReplacePops", {AWhenPop, B}, "A =B", "B", "B", "A", std::nullopt},
                      Transition{"TopAgainChangesNothing", {A, B}, "A B B", "A,B", "B", "", std::nullopt},
                      Transition{"LowerPageMovesUp", {A, B}, "A +B A", "B,A", "A", "", std::nullopt},
                      Transition{"BackReshowsTheNewTop", {A, B}, "A B <", "A", "A", "B", true},
                      Transition{"BackOnEmpty", {A}, "<", "", "", "", false},
                      Transition{"BackOnBlock", {A, BBlock}, "A +B <", "A,B", "A,B", "", false},
                      Transition{"BackOnNonBlock", {A, BNonBlock}, "A +B <", "A,B", "A,B", "", false},
                      Transition{"UntilFound", {A, BBlock, C}, "A +B +C <<A", "A", "A", "C,B", true},
                      Transition{"UntilOnTop", {A, B}, "A B <<B", "A,B", "B", "", true},
                      Transition{"UntilMissingEmptiesTheLevel", {A, B}, "A B <<Z", "", "", "B,A", false}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(PageTest, ReplacedWhenPopPageIsDestroyedAtTheEndOfTheFrame) {
  MakePage(AWhenPop);
  MakePage(B);
  scene->ShowPage("A");
  UIPage* a = scene->GetPage("A");
  // Taken before the replace, because a plain pointer cannot tell whether its object is still
  // alive. The Ref already reads as empty while the object waits for the end of the frame.
  const engine::Ref<UIPage> ref(a);
  scene->ShowPage("B", Show::Replace);
  EXPECT_FALSE(ref) << "its destroy is pending, so it reads as gone";
  EXPECT_EQ(scene->GetPage("A"), nullptr);
  // The pending destroy is carried out by this frame. Only afterwards is the object expected to be
  // gone from the search by name as well.
  Step();
  EXPECT_EQ(SceneObject::Find("A"), nullptr);
}

TEST_F(PageTest, TopAgainFiresOnlyShowBack) {
  MakePage(A);
  scene->ShowPage("A");
  // Drops the events of the first show, so that the exact comparison below covers the second show
  // alone. A hide, a popup or a second event would make it fail.
  events.clear();
  scene->ShowPage("A");
  EXPECT_EQ(events, (std::vector<std::string>{"A:OnShowBack"}));
  EXPECT_EQ(Stack(), "A");
}

// Going back shows A again although A is still in the stack. The expected "A" rather than "A,A"
// pins that this show reuses the entry, and topPageUrl() has to follow from B to A in the same
// call.
TEST_F(PageTest, BackPagePushesTheNewTopOnlyOnce) {
  MakePage(A);
  MakePage(B);
  scene->ShowPage("A");
  scene->ShowPage("B");
  ASSERT_TRUE(scene->BackPage());
  EXPECT_EQ(Stack(), "A");
  EXPECT_TRUE(scene->GetPage("A")->isActive());
  EXPECT_EQ(scene->topPageUrl(), "A");
}

// The fourth field of a spec is the span of sorting orders a page takes, the fifth its level. A
// page's base is the sum of the spans below it, counted through the lower levels first. A starts
// at 0 with span 10, B sits at 10 with span 0, C also starts at 10, and D on level 1 starts at 20.
TEST_F(PageTest, SortingOrdersFollowTheStacks) {
  UIPage* a = MakePage({"A", Back::Support, Unload::Never, 10, 0});
  MakePage({"B", Back::Support, Unload::Never, 0, 0});
  UIPage* c = MakePage({"C", Back::Support, Unload::Never, 10, 0});
  UIPage* d = MakePage({"D", Back::Support, Unload::Never, 20, 1});
  UIPage* e = MakePage({"E", Back::Support, Unload::Never, 10, 0});
  for (const char* n : {"A", "B", "C", "D"}) scene->ShowPage(n, Show::Additive);
  EXPECT_EQ(a->sortingGroup()->baseSortingOrder(), 0);
  EXPECT_EQ(c->sortingGroup()->baseSortingOrder(), 10);
  EXPECT_EQ(d->sortingGroup()->baseSortingOrder(), 20);
  // E joins level 0 above C and gets 0 + 10 + 0 + 10 = 20. Its own span of 10 then lifts D to 30,
  // although D itself was not touched.
  scene->ShowPage("E", Show::Additive);
  EXPECT_EQ(e->sortingGroup()->baseSortingOrder(), 20);
  EXPECT_EQ(d->sortingGroup()->baseSortingOrder(), 30) << "level 1 moves up by the new span";
  // Taking C out closes its gap of 10: E falls from 20 to 10 and D from 30 to 20. Bases are thus
  // worked out again on removal as well as on a show.
  scene->HidePage("C", true);
  EXPECT_EQ(e->sortingGroup()->baseSortingOrder(), 10);
  EXPECT_EQ(d->sortingGroup()->baseSortingOrder(), 20);
  // sortingOrderMax is the span of the single entry and not a running total, which is why B's
  // entry reads 0 although it sits above A.
  const auto& stack = *scene->GetPageStack(0);
  EXPECT_EQ(stack[0].sortingOrderMax, 10);
  EXPECT_EQ(stack[1].sortingOrderMax, 0);
}

// ---- the top page and Escape ----

class EscapeTest : public PageTest {
 protected:
  // Pages react to Escape only while OnPageEscape is set, so a recording handler is installed for
  // every test. The base SetUp runs first.
  void SetUp() override {
    PageTest::SetUp();
    UIPage::OnPageEscape = [this](const std::string& name) { handled.push_back(name); };
  }
  // One frame runs with the key down and one after its release. The second frame lets a following
  // call count as a new key press instead of a key still held.
  void PressEscape() {
    engine::Input::Get().PressKey(engine::Key::Escape);
    Step();
    engine::Input::Get().ReleaseKey(engine::Key::Escape);
    Step();
  }
  // Page names in the order in which OnPageEscape was called. Escapes taken by a group go to
  // OnGroupEscape and do not appear here.
  std::vector<std::string> handled;
};

// Each case compares two separate signals: the static page handler, kept in handled, and the
// page's own OnEscape event. A Support page gives both, a NonSupportBlock page neither, and a
// SupportCustom page only its event.
TEST_F(EscapeTest, TheTopPageActsByItsBackType) {
  struct Case {
    const char* title;
    std::vector<PageSpec> pages;  // shown Additive in order
    // The page expected to receive the key. Q2 lies on level 1, above P2, but a NonSupportNonBlock
    // page is passed over, so P2 is named. A blocking page is named itself even though it does
    // nothing with the key.
    const char* top;
    const char* handled;
    const char* escapes;
  } cases[] = {
      {"Support", {{"P1"}}, "P1", "P1", "P1"},
      {"NonBlockAboveIsSkipped",
       {{"P2"}, {"Q2", Back::NonSupportNonBlock, Unload::Never, 0, 1}},
       "P2",
       "P2",
       "P2"},
      {"BlockSwallows", {{"P3"}, {"Q3", Back::NonSupportBlock}}, "Q3", "", ""},
      {"CustomFiresOnEscapeOnly", {{"P4"}, {"Q4", Back::SupportCustom}}, "Q4", "", "Q4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const PageSpec& p : c.pages) {
      MakePage(p);
      scene->ShowPage(p.name, Show::Additive);
    }
    EXPECT_EQ(scene->topPageUrl(), c.top);
    handled.clear();
    events.clear();
    PressEscape();
    std::string h;
    for (const auto& n : handled) h += (h.empty() ? "" : ",") + n;
    EXPECT_EQ(h, c.handled);
    EXPECT_EQ(Events("OnEscape"), c.escapes);
    // Removes the case's pages from the stacks and destroys them at once. A page left behind would
    // stay a candidate for the top page in the next case.
    for (const PageSpec& p : c.pages) {
      scene->HidePage(p.name, true);
      engine::DestroyImmediate(scene->GetPage(p.name)->sceneObject());
    }
  }
}

// The key stays down for two frames and must be reported once, on the first of them. Afterwards
// the two ways of silencing Escape are checked one at a time.
TEST_F(EscapeTest, OnlyTheKeyDownFrameAndOnlyWhileEnabled) {
  MakePage({"P"});
  scene->ShowPage("P");
  engine::Input::Get().PressKey(engine::Key::Escape);
  Step();
  Step();  // still held
  engine::Input::Get().ReleaseKey(engine::Key::Escape);
  Step();
  EXPECT_EQ(handled, (std::vector<std::string>{"P"}));
  scene->GetPage("P")->SetEscapeEnable(false);
  PressEscape();
  // Still the one entry from the first press: the press made while escape was disabled added
  // nothing.
  EXPECT_EQ(handled.size(), 1u);
  // Set again before the handler is removed, so that the flag cannot be the reason for the silence
  // checked below.
  UIPage::EnableEscape = true;
  UIPage::OnPageEscape = nullptr;
  events.clear();
  PressEscape();
  EXPECT_EQ(Events("OnEscape"), "") << "nothing without a page escape handler";
}

// Groups registered with a page form a stack in front of it. The newest gets the key, and while a
// group takes it neither the older group nor the page handler is called.
TEST_F(EscapeTest, TheNewestEscapeGroupTakesEscape) {
  UIPage* p = MakePage({"P"});
  scene->ShowPage("P");
  std::vector<UIGroup*> groups;
  for (const char* n : {"G1", "G2"}) {
    auto* g = SceneObject::Create(n, p->transform())->AddComponent<UIGroup>();
    // Attaches the event log to the group, which lets Events("OnEscape") name groups just as it
    // names pages.
    Record(g);
    p->AddEscapeGroup(g);
    groups.push_back(g);
  }
  // If adding G1 again moved it to the end, the first press would go to G1 instead of G2.
  p->AddEscapeGroup(groups[0]);  // already registered: stays where it is
  std::vector<std::string> groupEscapes;
  UIPage::OnGroupEscape = [&](UIGroup* g) { groupEscapes.push_back(g->sceneObject()->name()); };
  PressEscape();
  EXPECT_EQ(groupEscapes, (std::vector<std::string>{"G2"}));
  EXPECT_EQ(Events("OnEscape"), "G2");
  EXPECT_TRUE(handled.empty());
  p->RemoveEscapeGroup(groups[1]);
  EXPECT_FALSE(groups[1]->isEscapeRegisted);
  EXPECT_TRUE(groups[0]->isEscapeRegisted);
  // With G2 removed the next press falls to G1. groupEscapes is not cleared in between, so it
  // holds both presses in order.
  PressEscape();
  EXPECT_EQ(groupEscapes, (std::vector<std::string>{"G2", "G1"}));
}

// The handler pops Q while the press is still being handled, which makes P the top page within the
// same frame. If the top were looked up again for the same press, P would be handled too and the
// stack would end up empty.
TEST_F(EscapeTest, AHandlerGoingBackDoesNotPassTheKeyOn) {
  MakePage({"P"});
  MakePage({"Q"});
  scene->ShowPage("P");
  scene->ShowPage("Q");
  UIPage::OnPageEscape = [this](const std::string& name) {
    handled.push_back(name);
    scene->BackPage();
  };
  PressEscape();
  EXPECT_EQ(handled, (std::vector<std::string>{"Q"}));
  EXPECT_EQ(Stack(), "P");
}

// ---- asynchronous shows ----

class AsyncPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Gives these names an asset path. "Unknown" is left out on purpose, so that asking for it
    // fails before any load starts.
    UseCollection({"A", "B", "C", "Plain", "Lost"});
    // Loads are held until the test completes them; "Plain" is an assembly that is no page and
    // "Lost" completes with none.
    UIAssemblyCache::AsyncLoader = [this](const std::string& path, std::shared_ptr<AsyncAction> request,
                                          SceneObject*) {
      // Both lists grow together here, but only pending shrinks, in CompleteLoad. The last entries
      // of loads therefore always belong to the entries of pending.
      loads.push_back(path);
      pending.push_back(request);
    };
  }
  // Completes the oldest pending load with a made object and lets the cache's routine end.
  void CompleteLoad() {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_FALSE(pending.empty());
    auto request = pending.front();
    pending.erase(pending.begin());
    // Finds the path of the request just taken out, so it has to run after the erase. With three
    // loads made and two pending, one is left after the erase, and 3 - 1 - 1 = 1 picks the second
    // path. This holds only while requests are completed oldest first.
    const std::string name = loads[loads.size() - pending.size() - 1];
    if (name == PathOf("Lost")) {
      request->Complete();
    } else if (name == PathOf("Plain")) {
      request->Complete(engine::Ref<engine::Object>(SceneObject::Create("x")->AddComponent<UIAssembly>()));
    } else {
      engine::SceneObject* o = SceneObject::Create("x");
      // Switched off before the page component is added, so the page does not become active until
      // a show activates it.
      o->SetActive(false);
      auto* page = o->AddComponent<UIPage>();
      // Done before the request completes, so that events raised by the show that follows are
      // already noted.
      Record(page);
      request->Complete(engine::Ref<engine::Object>(page));
    }
    Step();
    Step();
  }
  // Paths in the order in which they were asked for. Entries are never removed, so the tests read
  // the whole load history from it.
  std::vector<std::string> loads;
  // Requests not completed yet, oldest first.
  std::vector<std::shared_ptr<AsyncAction>> pending;
};

// Both requests are made in the same frame, yet only A's load may start. B has to wait until A's
// show is finished, not merely until A's load is done. Since both shows are Single, B ends up
// hiding A while A stays in the stack.
TEST_F(AsyncPageTest, RequestsRunOneAfterAnother) {
  auto first = scene->ShowPageAsync("A", Show::Single);
  auto second = scene->ShowPageAsync("B", Show::Single);
  Step();
  EXPECT_EQ(loads, (std::vector<std::string>{PathOf("A")}));
  CompleteLoad();
  ASSERT_TRUE(first->completed());
  EXPECT_EQ(UIAssemblyCache::AssemblyOf(first->value()), scene->GetPage("A"));
  EXPECT_EQ(loads.size(), 2u) << "the second load starts once the first show completed";
  EXPECT_FALSE(second->completed());
  CompleteLoad();
  EXPECT_TRUE(second->completed());
  EXPECT_EQ(Stack(), "A,B");
  EXPECT_EQ(Shown({"A", "B"}), "B");
}

// C already exists in the scene, so its show starts without a load, and the hook cancels it
// straight away. No frame is stepped before the checks: the request is completed, the callback has
// run once and A's load has started by the time the two calls return.
TEST_F(AsyncPageTest, ACancelledShowCompletesItsRequestAndTheNextRuns) {
  MakePage(C);
  scene->GetPage("C")->onPreShow = [](std::shared_ptr<UIActionOp> op) {
    if (op) op->Cancel();
  };
  int cancels = 0;
  auto cancelled = scene->ShowPageAsync("C", Show::Single, true, 0, [&] { ++cancels; });
  auto next = scene->ShowPageAsync("A", Show::Single);
  EXPECT_TRUE(cancelled->completed());
  EXPECT_EQ(cancels, 1);
  // The request still hands over the page it was made for; a cancel does not empty its value.
  EXPECT_EQ(UIAssemblyCache::AssemblyOf(cancelled->value()), scene->GetPage("C"));
  EXPECT_EQ(loads, (std::vector<std::string>{PathOf("A")}));
  CompleteLoad();
  EXPECT_TRUE(next->completed());
  EXPECT_EQ(Stack(), "A") << "a cancelled show leaves the stacks alone";
}

TEST_F(AsyncPageTest, FailingLoadsCompleteTheirRequestAndStillReport) {
  // No asset path: the error reaches the caller, and the scene is not blocked.
  EXPECT_EQ(Error([&] { scene->ShowPageAsync("Unknown", Show::Single); }),
            "Can not find dynamic Page named:Unknown,do you have registered in the scene:?");
  auto b = scene->ShowPageAsync("B", Show::Single);
  CompleteLoad();
  EXPECT_TRUE(b->completed());

  struct Case {
    const char* page;
    const char* logged;
  } cases[] = {{"Lost", "Load Page failed:Lost"}, {"Plain", "Load page failed: Plain"}};
  // Each round queues a failing page and then C. The failing request must complete with no
  // assembly, and C's load must start right after it.
  for (const Case& c : cases) {
    auto failing = scene->ShowPageAsync(c.page, Show::Single);
    auto next = scene->ShowPageAsync("C", Show::Additive);
    CompleteLoad();
    EXPECT_TRUE(failing->completed()) << c.page;
    EXPECT_EQ(UIAssemblyCache::AssemblyOf(failing->value()), nullptr);
    // The message may be logged as an exception or as an error; the test fixes only its text.
    EXPECT_TRUE(log.Contains(engine::LogType::Exception, c.logged) ||
                log.Contains(engine::LogType::Error, c.logged))
        << c.page;
    EXPECT_EQ(loads.back(), PathOf("C")) << "the next load started";
    CompleteLoad();
    EXPECT_TRUE(next->completed()) << c.page;
    // C has to be gone before the next round. If it stayed in the scene, the next show would find
    // it and no load of C would follow.
    scene->HidePage("C", true);
    engine::DestroyImmediate(scene->GetPage("C")->sceneObject());
  }
}

TEST_F(AsyncPageTest, AShowOvertakenByALaterShowCompletesItsRequest) {
  MakePage(A);
  std::shared_ptr<UIActionOp> held;
  // Only the first show is held. Once held is set, the later show of the same page passes through
  // this hook without waiting; otherwise it would stop here as well.
  scene->GetPage("A")->onPreShow = [&](std::shared_ptr<UIActionOp> op) {
    if (op && !held) {
      op->Wait();
      held = op;
    }
  };
  int cancels = 0;
  auto request = scene->ShowPageAsync("A", Show::Single, true, 0, [&] { ++cancels; });
  auto next = scene->ShowPageAsync("B", Show::Single);
  ASSERT_TRUE(held);
  EXPECT_FALSE(request->completed());
  // The direct show takes effect at once, so the stack is checked before any frame runs. The
  // overtaken request completes only in the frame after it, and that completion is what lets B's
  // load start.
  scene->ShowPage("A", Show::Single, true, 0, nullptr, -1, true);  // stops the held show
  EXPECT_EQ(Stack(), "A");
  Step();
  EXPECT_TRUE(request->completed());
  EXPECT_EQ(cancels, 0) << "the show's own cancel callback keeps the assembly's rule";
  EXPECT_EQ(UIAssemblyCache::AssemblyOf(request->value()), scene->GetPage("A"));
  EXPECT_EQ(loads, (std::vector<std::string>{PathOf("B")}));
  CompleteLoad();
  EXPECT_TRUE(next->completed());
  EXPECT_EQ(Stack(), "A,B");
}

// ---- unload rules and the warm-up ----

TEST_F(PageTest, WhenHidePageIsGoneForLaterCallsButSeesTheRestOfItsCall) {
  // Unload::WhenHide gives the page up as soon as it is hidden, but Replace first hides and then
  // pops. The expected order, OnHideEnd before OnPopup, shows that the running call still reaches
  // the page, while GetPage afterwards does not.
  MakePage({"W", Back::Support, Unload::WhenHide});
  MakePage(B);
  scene->ShowPage("W");
  scene->ShowPage("B", Show::Replace);
  EXPECT_EQ(events, (std::vector<std::string>{"W:OnHideEnd", "W:OnPopup"}))
      << "the popup after the hide still reaches the page";
  EXPECT_EQ(scene->GetPage("W"), nullptr) << "a later call no longer finds it";
  Step();
  EXPECT_EQ(SceneObject::Find("W"), nullptr);
}

// Notes its object's name when OnCreate runs, which makes visible when and how often the engine
// creates a component.
class CreationCounter : public engine::Component {
 public:
  // Shared by all counters, so a test has to clear it before building its objects.
  static inline std::vector<std::string> created;

 protected:
  void OnCreate() override { created.push_back(sceneObject()->name()); }
};

// Root starts inactive with the tree a(off) > a1(on) and b(on) > b1(off) > b11(off). Activating it
// creates only b, the one counter whose whole chain of parents is active. Adding the UIScene then
// runs the warm-up, which has to reach the other four.
TEST_F(PageTest, WarmUpCreatesEveryComponentOnceAndLeavesInactiveObjectsInactive) {
  CreationCounter::created.clear();
  SceneObject* root = SceneObject::Create("Root");
  root->SetActive(false);
  auto add = [](const char* name, SceneObject* parent, bool active) {
    SceneObject* o = SceneObject::Create(name, parent->transform());
    o->SetActive(active);
    o->AddComponent<CreationCounter>();
    return o;
  };
  SceneObject* a = add("a", root, false);
  add("a1", a, true);
  SceneObject* b = add("b", root, true);
  SceneObject* b1 = add("b1", b, false);
  add("b11", b1, false);
  root->SetActive(true);
  std::vector<std::string> before = CreationCounter::created;
  EXPECT_EQ(before, (std::vector<std::string>{"b"}));
  root->AddComponent<UIScene>();
  // Sorted because the order of the warm-up is not part of the rule. The exact list still catches
  // a component created twice, which would appear as a sixth name.
  std::sort(CreationCounter::created.begin(), CreationCounter::created.end());
  EXPECT_EQ(CreationCounter::created, (std::vector<std::string>{"a", "a1", "b", "b1", "b11"}));
  // Reaching a and b1 must not leave them switched on.
  EXPECT_FALSE(a->activeSelf());
  EXPECT_FALSE(b1->activeSelf());
  EXPECT_TRUE(b->activeSelf());
}

// ---- the first frame, scene loading and the registry ----

TEST_F(PageTest, FirstFrameAttachesShowsTheDefaultPageAndStarts) {
  // Built while inactive, so that the default page and the start callback are in place before the
  // scene's first frame.
  SceneObject* o = SceneObject::Create("Other");
  o->SetActive(false);
  SceneObject* home = SceneObject::Create("Home", o->transform());
  home->SetActive(false);
  home->AddComponent<UIPage>();
  auto* other = o->AddComponent<UIScene>();
  other->defaultUIPage = "Home";
  std::vector<std::string> attached;
  UIScene::OnUIAttached = [&](const std::string& name, UIAssembly*) { attached.push_back(name); };
  bool started = false;
  other->set_onStart([&] { started = true; });
  o->SetActive(true);
  Step();
  EXPECT_EQ(attached, (std::vector<std::string>{"Home"}));
  EXPECT_TRUE(started);
  // The fixture's own scene must stay empty; the default page belongs to the stack of the scene
  // that names it.
  EXPECT_EQ(Stack(), "");
  ASSERT_NE(other->GetPageStack(0), nullptr);
  EXPECT_EQ(other->GetPageStack(0)->size(), 1u);
  EXPECT_TRUE(other->GetPage("Home")->isActive()) << "shown without a routine in the first frame";
}

// The same unknown page is asked for with scene loading on and off. While loading it is skipped
// and the start callback still runs; otherwise the exception is logged and the callback does not
// run in that frame.
TEST_F(PageTest, SceneLoadingSkipsPagesNotLoadedYet) {
  struct Case {
    bool loading;
    bool started;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SceneJumpManager::IsSceneLoading = c.loading;
    // to_string turns the flag into 1 or 0, which gives the two scenes the different names S1 and
    // S0.
    SceneObject* o = SceneObject::Create("S" + std::to_string(c.loading));
    o->SetActive(false);
    auto* s = o->AddComponent<UIScene>();
    s->defaultUIPage = "Unknown";
    bool started = false;
    s->set_onStart([&] { started = true; });
    o->SetActive(true);
    Step();
    EXPECT_EQ(started, c.started) << c.loading;
    EXPECT_EQ(log.Contains(engine::LogType::Exception, "Can not find dynamic Page named:Unknown"),
              !c.loading);
    log.Clear();
  }
  // With loading on, direct calls are silent as well. The same kind of call throws in
  // MessagesOfFailingCalls.
  SceneJumpManager::IsSceneLoading = true;
  scene->ShowPage("Unknown");  // nothing, no error
  scene->ShowUIAssembly("Unknown");
  EXPECT_EQ(Stack(), "");
}

TEST_F(PageTest, SceneManagerCurrentActiveSceneAndFanOut) {
  SceneObject* o2 = SceneObject::Create("Second");
  auto* second = o2->AddComponent<UIScene>();
  SceneObject* o3 = SceneObject::Create("Third");
  o3->SetActive(false);
  o3->AddComponent<UIScene>();
  // Empties the registry and the current scene, so that Current() has to find the scenes again by
  // itself. It should pick Second: Main comes earlier and Third, though later, is inactive.
  UISceneManager::_Scenes.clear();
  UISceneManager::_Current.Reset();
  EXPECT_EQ(UISceneManager::Current(), second) << "the last active scene wins";
  EXPECT_EQ(UISceneManager::Scenes().size(), 3u) << "inactive scenes are registered too";

  EXPECT_EQ(Error([] { UISceneManager::SetActiveScene("Nope"); }), "Unexist scene:Nope,scenecount = 3");
  EXPECT_EQ(Error([] { UISceneManager::GetScene("Nope"); }),
            "No UI scene is registered under the name 'Nope'");
  // Switching also stores the name of the scene that was current before. SetLastSceneActive below
  // works on that stored scene, which is why it turns Second off and on and leaves Main alone.
  UISceneManager::SetActiveScene("Main");
  EXPECT_EQ(UISceneManager::Current(), scene);
  EXPECT_EQ(UISceneManager::_LastSceneName, "Second");
  UISceneManager::SetLastSceneActive(false);
  EXPECT_FALSE(o2->activeSelf());
  UISceneManager::SetLastSceneActive(true);
  EXPECT_TRUE(o2->activeSelf());
  UISceneManager::SetActiveScene("Main");
  EXPECT_EQ(UISceneManager::Current(), scene);

  // The current scene is asked first.
  MakePage({"P"});
  scene->ShowPage("P");
  // A second page with the same name, in the other scene. Which of the two is hidden shows the
  // order in which the manager asks the scenes.
  MakePage({"P"}, second->transform());
  second->ShowPage("P");
  EXPECT_TRUE(UISceneManager::HidePage("P", true));
  EXPECT_FALSE(scene->GetPage("P")->isActive());
  EXPECT_TRUE(second->GetPage("P")->isActive());
  // A page that is already hidden still counts as found, so the call returns true.
  EXPECT_TRUE(UISceneManager::HidePage("P", true)) << "hidden again in the current scene";
  // A name that no scene knows gives false rather than an exception, unlike SetActiveScene and
  // GetScene.
  EXPECT_FALSE(UISceneManager::HidePage("Nobody"));
}

TEST_F(PageTest, MessagesOfFailingCalls) {
  UseCollection({"Plain", "Renamed"});
  // Returns a plain UIAssembly, so LoadPage gets an object but not a page and has to report the
  // failure.
  UIAssemblyCache::CustomLoader = [](const std::string&) {
    return SceneObject::Create("x")->AddComponent<UIAssembly>();
  };
  // Supplies the scene name that the first message prints between "scene:" and the question mark.
  SceneJumpManager::_SceneStack = {"Battle"};
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { scene->ShowPage("Nope"); },
       "Can not find dynamic Page named:Nope,do you have registered in the scene:Battle?"},
      {[&] { scene->LoadPage("Plain"); }, "Load page failed: Plain"},
      {[&] { scene->ShowUIAssembly("Nope"); }, "Page name can not be null!"},
      {[] { UISceneManager::SetActiveScene("Gone"); }, "Unexist scene:Gone,scenecount = 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.call), c.message);

  // An entry without a collection. The search has to warn about it and go on to an empty path
  // instead of failing on it.
  scene->_dynamicLoadPages.push_back({});
  EXPECT_EQ(scene->FindAssetPath("Nope"), "");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "collection is null! Scene = "));
  // The global cache hands out an assembly whose object was renamed since.
  UIAssemblyCache::_AssemblyCache[PathOf("Renamed")] =
      engine::Ref<UIAssembly>(SceneObject::Create("Other")->AddComponent<UIAssembly>());
  // The cached object is called "Other", so the later search for "Renamed" does not find it. The
  // call only warns and does not throw.
  scene->ShowUIAssembly("Renamed");
  EXPECT_TRUE(
      log.Contains(engine::LogType::Warning, "can not find ui assembly :Renamed,current scene is Main"));
}

}  // namespace
