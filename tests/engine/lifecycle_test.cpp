/*
 * Pins down the order in which the runtime calls component hooks as scene objects are activated,
 * reparented, stepped through frames and destroyed. Typically a test attaches Recorders that
 * append "id.hook" entries to one shared trace, acts on the scene, then compares the drained trace
 * with a literal list. Draining empties the trace, so an expectation covers what happened since
 * the previous drain, and setup entries have to be taken out before the step under test. Step runs
 * one frame; activation and immediate destruction call hooks without one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/runtime.h"
#include "support/engine_fixture.h"
#include "tests/engine/recorder.h"

using engine::SceneObject;
using velqo::test::Recorder;
using velqo::test::Trace;

namespace {

class Lifecycle : public velqo::test::EngineTest {
 protected:
  Trace trace;
  // Recorders all write through the same pointer, so entries of different objects interleave in
  // call order. AddComponent can run create and enable before it returns; recordFrames has to be
  // set before the next Step for the per-frame hooks to show.
  Recorder* Add(SceneObject* o, const std::string& id, bool frames = false) {
    auto* r = o->AddComponent<Recorder>(&trace, id);
    r->recordFrames = frames;
    return r;
  }
  // The exchange leaves an empty trace at the same address, so the pointer handed to Recorders
  // stays valid.
  Trace Take() { return std::exchange(trace, {}); }
};

struct AddCase {
  const char* name;
  bool objectActive;
  bool parentActive;
  Trace onAdd;       // recorded inside AddComponent
  Trace onActivate;  // recorded when the object (and parent) become active
};

TEST_F(Lifecycle, AddComponentRunsCreateAndEnableOnlyWhenActiveInHierarchy) {
  const AddCase cases[] = {
      {"active", true, true, {"a.create", "a.enable"}, {}},
      {"inactive object", false, true, {}, {"a.create", "a.enable"}},
      {"inactive parent", true, false, {}, {"a.create", "a.enable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* parent = SceneObject::Create("parent");
    parent->SetActive(c.parentActive);
    SceneObject* o = SceneObject::Create("o", parent->transform());
    o->SetActive(c.objectActive);
    Add(o, "a");
    EXPECT_EQ(Take(), c.onAdd);
    // At most one of these two calls changes anything in a given row. For "inactive parent" the
    // first does nothing and the second runs a.create and a.enable.
    o->SetActive(true);
    parent->SetActive(true);
    EXPECT_EQ(Take(), c.onActivate);
    engine::DestroyImmediate(parent);
    EXPECT_EQ(Take(), (Trace{"a.disable", "a.destroy"}));
  }
}

TEST_F(Lifecycle, DisabledBeforeFirstActivationCreatesWithoutEnable) {
  SceneObject* o = SceneObject::Create("o");
  o->SetActive(false);
  Recorder* a = Add(o, "a");
  a->set_enabled(false);
  // Create follows the object's first activation whatever the enabled flag says; enable waits for
  // the flag, and start waits for the next frame after that.
  o->SetActive(true);
  EXPECT_EQ(Take(), (Trace{"a.create"}));
  a->set_enabled(true);
  EXPECT_EQ(Take(), (Trace{"a.enable"}));
  Step();
  EXPECT_EQ(Take(), (Trace{"a.start"}));
}

TEST_F(Lifecycle, FirstActivationWalksTheSubtreePreOrder) {
  SceneObject* root = SceneObject::Create("root");
  root->SetActive(false);
  SceneObject* c1 = SceneObject::Create("c1", root->transform());
  SceneObject* c2 = SceneObject::Create("c2", root->transform());
  SceneObject* g = SceneObject::Create("g", c1->transform());
  Add(root, "root");
  Add(c1, "c1");
  Add(g, "g");
  Add(c2, "c2");
  c2->SetActive(false);  // stays inactive under an active parent
  EXPECT_TRUE(Take().empty());
  // The walk goes depth first, so g follows its parent c1. c2 is inactive by its own flag and is
  // skipped, which means its component is not even created yet.
  root->SetActive(true);
  EXPECT_EQ(Take(), (Trace{"root.create", "root.enable", "c1.create", "c1.enable", "g.create", "g.enable"}));
  root->SetActive(false);
  EXPECT_EQ(Take(), (Trace{"root.disable", "c1.disable", "g.disable"}));
  EXPECT_FALSE(g->activeInHierarchy());
  EXPECT_TRUE(g->activeSelf());
}

struct NestedCase {
  const char* name;
  std::string hook;  // hook of component a that acts
  std::function<void(Recorder*)> action;
  Trace expected;  // from activating the object
};

TEST_F(Lifecycle, NestedChangesInsideHooksApplyAtOnce) {
  // Deactivating the object ends the outer walk, so b is not created; in the first row a misses
  // its enable too. Disabling a alone leaves the object active, so the walk goes on to b.
  const NestedCase cases[] = {
      {"deactivate in create",
       "create",
       [](Recorder* r) { r->sceneObject()->SetActive(false); },
       {"a.create"}},
      {"deactivate in enable",
       "enable",
       [](Recorder* r) { r->sceneObject()->SetActive(false); },
       {"a.create", "a.enable", "a.disable"}},
      {"disable self in enable",
       "enable",
       [](Recorder* r) { r->set_enabled(false); },
       {"a.create", "a.enable", "a.disable", "b.create", "b.enable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* o = SceneObject::Create("o");
    o->SetActive(false);
    Recorder* a = Add(o, "a");
    Add(o, "b");
    a->actions[c.hook] = c.action;
    o->SetActive(true);
    EXPECT_EQ(Take(), c.expected);
    engine::DestroyImmediate(o);
    // Teardown entries depend on the row, since b may not have been created, so they are dropped
    // unchecked.
    Take();
  }
}

TEST_F(Lifecycle, ReactivatingInsideDisableKeepsEveryComponentEnabled) {
  SceneObject* o = SceneObject::Create("o");
  Recorder* a = Add(o, "a");
  Add(o, "b");
  Take();
  // The action removes itself so that it fires once, then reactivates the object while the outer
  // deactivation is still at a. That walk stops there, so b, not yet disabled, gets no hook at
  // all.
  a->actions["disable"] = [](Recorder* r) {
    r->actions.erase("disable");
    r->sceneObject()->SetActive(true);
  };
  o->SetActive(false);
  EXPECT_EQ(Take(), (Trace{"a.disable", "a.enable"}));
  EXPECT_TRUE(o->activeInHierarchy());
}

TEST_F(Lifecycle, AddComponentInsideAHookOfTheSameObject) {
  SceneObject* o = SceneObject::Create("o");
  o->SetActive(false);
  Recorder* a = Add(o, "a");
  // The nested AddComponent runs late.create and late.enable before a's create hook returns, which
  // is why both stand ahead of a.enable.
  a->actions["create"] = [this](Recorder* r) { Add(r->sceneObject(), "late"); };
  o->SetActive(true);
  // The new component is created inside AddComponent; the activation walk does not repeat it.
  EXPECT_EQ(Take(), (Trace{"a.create", "late.create", "late.enable", "a.enable"}));
}

TEST_F(Lifecycle, FrameHooksRunInPhaseOrderAndStartPrecedesTheFirstUpdate) {
  SceneObject* o = SceneObject::Create("o");
  Add(o, "a", true);
  Take();
  Step(20);  // one fixed step of 0.02 s
  EXPECT_EQ(Take(), (Trace{"a.start", "a.fixed", "a.update", "a.late", "a.gui"}));
  // Ten milliseconds are half a fixed step, so no a.fixed appears, and start does not repeat.
  Step(10);
  EXPECT_EQ(Take(), (Trace{"a.update", "a.late", "a.gui"}));
}

TEST_F(Lifecycle, AStallOfDaysRunsAtMostFiftyFixedStepsAndKeepsTheRemainder) {
  SceneObject* o = SceneObject::Create("o");
  Add(o, "a", true);
  Step(20);
  Take();
  // 25 days are 2,160,000,000 ms, a whole number of 20 ms steps, so 15 ms are left over. Fifty
  // steps cover one second; the other whole steps are dropped instead of being caught up later.
  Step(25.0 * 24 * 3600 * 1000 + 15);  // 25 days and three quarters of a fixed step
  const Trace t = Take();
  EXPECT_EQ(std::count(t.begin(), t.end(), "a.fixed"), 50);
  // 15 ms kept plus 10 ms make 25 ms: one fixed step runs and 5 ms remain.
  Step(10);  // with what was left over, one more step
  EXPECT_EQ(Take(), (Trace{"a.fixed", "a.update", "a.late", "a.gui"}));
}

TEST_F(Lifecycle, ComponentEnabledDuringUpdateGetsHooksFromTheNextFrame) {
  // A long fixed step keeps a.fixed and b.fixed out of the traces below.
  rt().set_fixedDeltaTime(100);
  SceneObject* o = SceneObject::Create("o");
  Recorder* a = Add(o, "a", true);
  Step();
  Take();
  a->actions["update"] = [this](Recorder* r) {
    r->actions.erase("update");
    // b is created and enabled on the spot but stays out of the late and gui phases of the running
    // frame. In the next frame b.start comes ahead of a.update, then each phase takes a before b.
    Add(r->sceneObject(), "b", true);
  };
  Step();
  EXPECT_EQ(Take(), (Trace{"a.update", "b.create", "b.enable", "a.late", "a.gui"}));
  Step();
  EXPECT_EQ(Take(), (Trace{"b.start", "a.update", "b.update", "a.late", "b.late", "a.gui", "b.gui"}));
}

TEST_F(Lifecycle, DeferredDestroyReadsNoneAtOnceAndRunsHooksAtTheEndOfTheFrame) {
  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* child = SceneObject::Create("child", parent->transform());
  Add(parent, "p", true);
  Recorder* c = Add(child, "c", true);
  engine::Ref<SceneObject> parentRef(parent);
  engine::Ref<Recorder> childRef(c);
  Step();
  Take();
  // The request marks the whole subtree: both handles read as empty at once, though the hooks wait
  // for the next Step.
  engine::Destroy(parent);
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  EXPECT_TRUE(Take().empty());
  Step();
  // No per-frame hooks once destroy is requested; children are torn down first.
  EXPECT_EQ(Take(), (Trace{"c.disable", "c.destroy", "p.disable", "p.destroy"}));
  EXPECT_EQ(rt().objectCount(), 0u);
}

TEST_F(Lifecycle, ImmediateDestroyRunsHooksInsideTheCall) {
  SceneObject* o = SceneObject::Create("o");
  Recorder* a = Add(o, "a");
  Recorder* b = Add(o, "b");
  engine::Ref<Recorder> aRef(a);
  Take();
  engine::DestroyImmediate(b);
  EXPECT_EQ(Take(), (Trace{"b.disable", "b.destroy"}));
  EXPECT_EQ(o->GetComponent<Recorder>(), a);
  engine::DestroyImmediate(o);
  EXPECT_EQ(Take(), (Trace{"a.disable", "a.destroy"}));
  EXPECT_FALSE(aRef);
}

TEST_F(Lifecycle, DestroyHookRunsOnlyForCreatedComponents) {
  SceneObject* o = SceneObject::Create("o");
  // An object that was never active has not run a.create, so there is no disable or destroy to
  // pair with it.
  o->SetActive(false);
  Add(o, "a");
  engine::DestroyImmediate(o);
  EXPECT_TRUE(Take().empty());
}

TEST_F(Lifecycle, DestroyRequestedInsideADestroyHookJoinsTheSamePass) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b");
  Recorder* ra = Add(a, "a");
  Add(b, "b");
  // Runs while the pass at the end of the frame is tearing a down, so that pass has to pick up
  // requests that arrive during it.
  ra->actions["destroy"] = [b](Recorder*) { engine::Destroy(b); };
  engine::Destroy(a);
  Take();
  Step();
  // a, whose destroy is pending, does not start; b does, then goes in the same pass.
  EXPECT_EQ(Take(), (Trace{"b.start", "a.disable", "a.destroy", "b.disable", "b.destroy"}));
}

TEST_F(Lifecycle, ThrowingHookIsLoggedAsExceptionAndOthersStillRun) {
  SceneObject* o = SceneObject::Create("o");
  Recorder* a = Add(o, "a", true);
  Add(o, "b", true);
  a->actions["update"] = [](Recorder*) { throw std::runtime_error("boom"); };
  a->actions["enable"] = [](Recorder*) { throw std::runtime_error("enable failed"); };
  Step();
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "boom"));
  auto events = log.OfType(engine::LogType::Exception);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].contextId, a->GetInstanceID());
  // b.update shows that the same phase goes on after the throw, b.late that a later phase still
  // runs.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "b.update"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "b.late"), trace.end());
}

TEST_F(Lifecycle, ReparentingUpdatesActivityAndRaisesNotices) {
  SceneObject* inactive = SceneObject::Create("inactive");
  inactive->SetActive(false);
  SceneObject* active = SceneObject::Create("active");
  SceneObject* o = SceneObject::Create("o");
  Add(inactive, "old");
  Add(active, "new");
  Add(o, "o");
  Take();
  // The move disables o, which gets no o.parent notice either because it is inactive by then.
  o->transform()->SetParent(inactive->transform());
  EXPECT_EQ(Take(), (Trace{"o.disable"}));  // the inactive parent receives no notice
  // Activity is settled before the notices: o is enabled first, then told of its new parent, and
  // the new parent's component hears of the child last.
  o->transform()->SetParent(active->transform());
  EXPECT_EQ(Take(), (Trace{"o.enable", "o.parent", "new.children"}));
}

TEST_F(Lifecycle, ApplicationAndObjectNoticesReachEnabledComponents) {
  SceneObject* o = SceneObject::Create("o");
  Recorder* a = Add(o, "a");
  Add(o, "b")->set_enabled(false);
  SceneObject* other = SceneObject::Create("other");
  Take();
  rt().SendAppFocus(false);
  rt().SendAppPause(true);
  o->SendVisible(true);
  o->SendContact(true, other);
  o->SendOverlap(false, other, true);
  rt().Quit();
  // The second call adds no further a.quit. b is disabled and receives none of the notices.
  rt().Quit();
  EXPECT_EQ(Take(), (Trace{"a.blur", "a.pause", "a.visible", "a.contact", "a.overlapEnd2D", "a.quit"}));
  EXPECT_TRUE(rt().quitRequested());
  (void)a;
}

TEST_F(Lifecycle, OnlyOverriddenFrameHooksAreDispatched) {
  using engine::Component;
  // HookMaskOf works from the type without an instance. Derived overrides nothing itself but
  // inherits OnUpdate, so it has to give the same mask as UpdateOnly.
  struct UpdateOnly : Component {
   protected:
    void OnUpdate() override {}
  };
  struct Derived : UpdateOnly {};
  EXPECT_EQ(Component::HookMaskOf<velqo::test::Plain>(), 0);
  EXPECT_EQ(Component::HookMaskOf<UpdateOnly>(), engine::kHookUpdate);
  EXPECT_EQ(Component::HookMaskOf<Derived>(), engine::kHookUpdate);
  EXPECT_EQ(Component::HookMaskOf<Recorder>(),
            engine::kHookUpdate | engine::kHookLateUpdate | engine::kHookFixedUpdate | engine::kHookGui);
}

}  // namespace

namespace {

TEST_F(Lifecycle, ActiveAndEnabledReadsAsTheHooksHaveSeenIt) {
  SceneObject* o = SceneObject::Create("o");
  std::vector<bool> seen;
  o->SetActive(false);
  Recorder* a = o->AddComponent<Recorder>(&trace, "a");
  a->actions["create"] = [&](Recorder* r) { seen.push_back(r->isActiveAndEnabled()); };
  a->actions["enable"] = [&](Recorder* r) { seen.push_back(r->isActiveAndEnabled()); };
  a->actions["disable"] = [&](Recorder* r) { seen.push_back(r->isActiveAndEnabled()); };
  o->SetActive(true);
  o->SetActive(false);
  // The flag is still false in create, turns true before the enable hook and is already false
  // again when the disable hook runs.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

}  // namespace
