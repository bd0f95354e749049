/*
 * The tests ask the scene manager for loads and unloads, step the engine frame by frame, and check
 * which scenes are loaded, which one is active and which hooks ran. The fixture fills the build
 * list with builders whose recorders all write into one shared trace, which Take() hands over and
 * empties. A request changes no scene when it is made; the work happens at a structural point late
 * in the frame, so a test must Step() before it looks at the result. Asynchronous loads need
 * several steps. The last test drives an AsyncOperation by hand, without the fixture.
 */
#include <gtest/gtest.h>

#include "engine/base/runtime.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/engine/recorder.h"

using engine::AsyncOperation;
using engine::LoadSceneMode;
using engine::LogType;
using engine::Ref;
using engine::Routine;
using engine::Scene;
using engine::SceneManager;
using engine::SceneObject;
using velqo::test::Recorder;
using velqo::test::Trace;

namespace scene_test {

// Gives template content a component with a field that can be read back after loading. The
// template test's JSON refers to it by its registered name, not by this class name.
class Marker : public engine::Component {
 public:
  std::string note;
};

// Registration runs during static initialisation, before any test parses a template. Both strings
// must match the "type" and "fields" keys in that JSON.
const engine::Registrar kRegister([] {
  engine::Register<Marker>("SceneTestMarker").Field("note", &Marker::note);
});

}  // namespace scene_test

namespace {

// Build list: PreLoading (0), A, B, C. Each scene holds one root named after it with a recorder.
class Scenes : public velqo::test::EngineTest {
 protected:
  // Recorders keep this member's address, so it must be emptied in place and outlive the objects
  // that write to it.
  Trace trace;
  SceneManager& sm = SceneManager::Get();
  // Looked up when a scene is built, not when it is listed, so a test can add an entry at any time
  // before the step that performs the load.
  std::map<std::string, std::function<void(Recorder*)>> onBuild;  // per scene, run on its recorder

  Scenes() {
    // Builders run long after this loop has ended, so each one captures its own std::string copy
    // of the name. The order of the names fixes the build indices the tests use.
    for (const char* name : {"PreLoading", "A", "B", "C"})
      sm.AddToBuildList(name, [this, id = std::string(name)](Scene&) {
        // The id becomes the prefix of the trace entries, as in "A.create", and the root is found
        // as "A.root".
        auto* r = SceneObject::Create(id + ".root")->AddComponent<Recorder>(&trace, id);
        // Keeps per-frame hooks out of the trace, so exact comparisons see just create, enable,
        // disable and destroy. Recorders that tests add themselves leave this on when they need
        // update or GUI entries.
        r->recordFrames = false;
        if (auto it = onBuild.find(id); it != onBuild.end()) it->second(r);
      });
  }
  Trace Take() { return std::exchange(trace, {}); }
  // Names come in the manager's order and duplicates stay, so a scene loaded twice shows up as
  // {"A", "A"}.
  std::vector<std::string> Loaded() const {
    std::vector<std::string> names;
    for (int i = 0; i < sm.sceneCount(); ++i) names.push_back(sm.GetSceneAt(i)->name());
    return names;
  }
  std::string Active() const { return sm.activeScene() ? sm.activeScene()->name() : ""; }
};

struct LoadStep {
  const char* scene;
  LoadSceneMode mode;
};

// Expected state after the whole sequence of loads, except for lastTrace, which covers the final
// load alone because the trace is emptied before each request.
struct LoadCase {
  const char* name;
  std::vector<LoadStep> loads;  // applied one frame each
  std::vector<std::string> loaded;
  std::string active;
  Trace lastTrace;  // hooks of the last load
};

// The cases share one manager and are not reset between runs. Each begins with a Single load,
// which clears what the case before it left. The first case must stay first: it has a single load
// and expects no disable or destroy entries, which holds just because the start scene has no
// recorder.
TEST_F(Scenes, SingleReplacesEverySceneAndAdditiveAddsOne) {
  const auto S = LoadSceneMode::Single;
  const auto Add = LoadSceneMode::Additive;
  const LoadCase cases[] = {
      {"single replaces the start scene", {{"A", S}}, {"A"}, "A", {"A.create", "A.enable"}},
      {"single replaces the loaded scene",
       {{"A", S}, {"B", S}},
       {"B"},
       "B",
       {"A.disable", "A.destroy", "B.create", "B.enable"}},
      {"additive keeps the active scene", {{"A", S}, {"B", Add}}, {"A", "B"}, "A", {"B.create", "B.enable"}},
      {"single replaces additive ones too",
       {{"A", S}, {"B", Add}, {"C", S}},
       {"C"},
       "C",
       {"A.disable", "A.destroy", "B.disable", "B.destroy", "C.create", "C.enable"}},
      {"the same scene twice, additively", {{"A", S}, {"A", Add}}, {"A", "A"}, "A", {"A.create", "A.enable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const LoadStep& l : c.loads) {
      Step();  // first-frame hooks of what the previous load built
      Take();
      ASSERT_TRUE(sm.LoadScene(l.scene, l.mode));
      EXPECT_TRUE(Take().empty());  // nothing happens before the structural point
      Step();
    }
    EXPECT_EQ(Take(), c.lastTrace);
    EXPECT_EQ(Loaded(), c.loaded);
    EXPECT_EQ(Active(), c.active);
    EXPECT_EQ(sm.activeScene()->buildIndex(), sm.BuildIndexOf(c.active));
    // With A loaded twice, there are two objects called "A.root" and two scenes called "A"; both
    // lookups must settle on the same copy.
    EXPECT_EQ(SceneObject::Find(c.active + ".root")->scene(), sm.GetSceneByName(c.active));
  }
}

TEST_F(Scenes, ScenesByIndexAndTheBuildList) {
  EXPECT_EQ(sm.buildListCount(), 4);
  EXPECT_EQ(sm.BuildListName(0), "PreLoading");
  // Index 4 is one past the last entry and gives an empty name instead of failing.
  EXPECT_EQ(sm.BuildListName(4), "");
  EXPECT_EQ(sm.BuildIndexOf("C"), 3);
  sm.LoadScene(0);
  Step();
  sm.LoadScene(2, LoadSceneMode::Additive);
  Step();
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"PreLoading", "B"}));
  // A build index and a position among the loaded scenes are different numbers: B is 2 in the
  // build list but 1 here, as PreLoading is loaded before it.
  EXPECT_EQ(sm.GetSceneByBuildIndex(2), sm.GetSceneAt(1));
  // Build index 1 is valid, but A is not loaded, so the lookup gives null.
  EXPECT_EQ(sm.GetSceneByBuildIndex(1), nullptr);
  EXPECT_EQ(sm.GetSceneAt(2), nullptr);
  EXPECT_TRUE(sm.SetActiveScene(sm.GetSceneByName("B")));
  EXPECT_EQ(Active(), "B");
  EXPECT_EQ(SceneObject::Create("made")->scene()->name(), "B");  // new objects go to the active scene
  // The scene that holds kept objects can't become active, so new objects never land there by
  // default.
  EXPECT_FALSE(sm.SetActiveScene(rt().keptScene()));
}

TEST_F(Scenes, BadNamesAndIndicesAreRefused) {
  EXPECT_FALSE(sm.LoadScene("Nope"));
  EXPECT_FALSE(sm.LoadScene(9));
  EXPECT_EQ(sm.LoadSceneAsync("Nope"), nullptr);
  EXPECT_EQ(sm.LoadSceneAsync(-1), nullptr);
  EXPECT_EQ(sm.UnloadSceneAsync("A"), nullptr);               // not loaded
  EXPECT_EQ(sm.UnloadSceneAsync(sm.activeScene()), nullptr);  // the only loaded scene
  EXPECT_EQ(sm.AddToBuildList("A", [](Scene&) {}), -1);
  EXPECT_EQ(sm.AddToBuildList("", [](Scene&) {}), -1);
  EXPECT_EQ(sm.AddToBuildList("E", std::shared_ptr<engine::Template>()), -1);
  EXPECT_TRUE(log.Contains(LogType::Error, "scene 'Nope' is not in the build list"));
  EXPECT_TRUE(log.Contains(LogType::Error, "build index 9 is not in the build list"));
  EXPECT_TRUE(log.Contains(LogType::Error, "'A' is not loaded"));
  EXPECT_TRUE(log.Contains(LogType::Error, "is the only loaded scene"));
  EXPECT_TRUE(log.Contains(LogType::Error, "'A' is listed already"));
  // One error for each of the nine refused calls above. Adding a refused call means raising this
  // count.
  EXPECT_EQ(log.Count(LogType::Error), 9u);
  // A step shows that the refused requests left nothing queued: the start scene is still the one
  // loaded.
  Step();
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"Untitled"}));
}

TEST_F(Scenes, KeptObjectsSurviveAndRoutinesOfUnloadedObjectsEnd) {
  sm.LoadScene("A");
  Step();
  SceneObject* service = SceneObject::Create("service");
  auto* keeper = service->AddComponent<velqo::test::Plain>();
  // Moves the object out of scene A into the runtime's kept scene, which a Single load leaves
  // alone.
  engine::KeepAcrossLoads(service);
  auto* local = SceneObject::Find("A.root")->AddComponent<velqo::test::Plain>();
  int keptTicks = 0, localTicks = 0;
  // The counter comes in as a parameter, which is copied into the coroutine frame, so the routine
  // doesn't depend on the lambda's captures.
  auto ticker = [](int* n) -> Routine {
    for (;;) {
      ++*n;
      co_await engine::NextFrame{};
    }
  };
  Routine kept = keeper->StartRoutine(ticker(&keptTicks));
  Routine gone = local->StartRoutine(ticker(&localTicks));
  // A Ref turns false once its object is destroyed, which a raw pointer could not show.
  Ref<SceneObject> aRoot(SceneObject::Find("A.root"));
  sm.LoadScene("B");
  Step();
  EXPECT_FALSE(aRoot);
  EXPECT_EQ(SceneObject::Find("service"), service);
  EXPECT_EQ(service->scene(), rt().keptScene());
  EXPECT_TRUE(kept.running());
  EXPECT_FALSE(gone.running());
  const int before = localTicks;
  Frames(3);
  // One tick when the routine starts, since it runs at once up to its first co_await, one in the
  // step that loads B and three in Frames(3): 1 + 1 + 3 = 5.
  EXPECT_EQ(keptTicks, 5);
  EXPECT_EQ(localTicks, before);
}

TEST_F(Scenes, ALoadRequestedInsideAHookWaitsForTheEndOfTheFrame) {
  sm.LoadScene("A");
  Step();
  // Created while A is active, so it belongs to A and is destroyed with it although it isn't under
  // A's root.
  SceneObject* other = SceneObject::Create("other");
  auto* watcher = other->AddComponent<Recorder>(&trace, "w");
  auto* loader = SceneObject::Find("A.root")->AddComponent<Recorder>(&trace, "l");
  loader->actions["update"] = [this](Recorder* r) {
    r->actions.erase("update");
    sm.LoadScene("B");
  };
  // A load requested by a destruction hook during that load waits for the next frame's point.
  loader->actions["destroy"] = [this](Recorder*) { sm.LoadScene("C", LoadSceneMode::Additive); };
  // Drops the create and enable entries, so the trace below covers the one frame in which the load
  // is requested and carried out.
  Take();
  Step();
  // The frame's walks finish on the old scene; the load comes after GUI hooks.
  Trace t = Take();
  // Gives the position of an entry's first occurrence. An absent entry gives t.size(), later than
  // all recorded ones, so the hook on the left of EXPECT_LT must really have run.
  auto at = [&](const std::string& entry) { return std::find(t.begin(), t.end(), entry) - t.begin(); };
  EXPECT_LT(at("w.update"), at("w.late"));
  EXPECT_LT(at("l.gui"), at("A.disable"));
  EXPECT_LT(at("w.gui"), at("w.disable"));
  // The old scene is torn down completely before the new one is built.
  EXPECT_LT(at("w.destroy"), at("B.create"));
  EXPECT_EQ(std::count(t.begin(), t.end(), "C.create"), 0);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"B"}));
  (void)watcher;
  // The load of C, queued while A was being destroyed, takes its turn in this frame and is added
  // to B.
  Step();
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"B", "C"}));
}

struct AsyncCase {
  const char* name;
  bool hold;                // allowSceneActivation false from the start
  int releaseAfter;         // frames before it is set true again
  std::vector<float> seen;  // progress after each frame
};

// Loading advances by 0.3 a frame. While activation is held, progress stays at 0.9 and the old
// scene remains in place; once it is allowed, the next step that would reach or pass that point
// finishes the load.
TEST_F(Scenes, AsyncLoadsHoldActivationAtNinetyPercent) {
  const AsyncCase cases[] = {
      {"activation allowed", false, 0, {0.3f, 0.6f, 1.0f}},
      {"held, released after five frames", true, 5, {0.3f, 0.6f, 0.9f, 0.9f, 0.9f, 1.0f}},
      {"held, released before loading ends", true, 1, {0.3f, 0.6f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sm.LoadScene("A");
    Step();
    auto op = sm.LoadSceneAsync("B");
    ASSERT_TRUE(op);
    op->set_allowSceneActivation(!c.hold);
    int completed = 0;
    op->OnCompleted([&](AsyncOperation& done) {
      ++completed;
      EXPECT_EQ(&done, op.get());
      EXPECT_EQ(Active(), "B");  // the scene is in place before the callbacks
    });
    EXPECT_FLOAT_EQ(op->progress(), 0);
    std::vector<float> seen;
    // The limit of 20 keeps an operation that never finishes from hanging the test; the size check
    // after the loop then reports it.
    for (int frame = 1; !op->isDone() && frame < 20; ++frame) {
      // Release happens before the step. With releaseAfter 5 it comes ahead of frame 6, so frames
      // 3 to 5 show 0.9 and frame 6 shows 1.0. With 1 it comes ahead of frame 2, and 0.9 is never
      // seen.
      if (c.hold && frame == c.releaseAfter + 1) op->set_allowSceneActivation(true);
      Step();
      seen.push_back(op->progress());
      if (!op->isDone()) {
        EXPECT_EQ(Loaded(), (std::vector<std::string>{"A"}));
      }
    }
    ASSERT_EQ(seen.size(), c.seen.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], c.seen[i]) << "frame " << i + 1;
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(completed, 1);
    int late = 0;
    op->OnCompleted([&](AsyncOperation&) { ++late; });  // runs at once on a finished operation
    EXPECT_EQ(late, 1);
  }
}

TEST_F(Scenes, ARoutineWaitsForAnAsyncLoadFromAKeptObject) {
  sm.LoadScene("A");
  Step();
  SceneObject* runner = SceneObject::Create("runner");
  engine::KeepAcrossLoads(runner);
  auto* host = runner->AddComponent<velqo::test::Plain>();
  std::vector<std::string> seen;
  // This lambda is a coroutine with captures, and those live in the lambda object, not in the
  // coroutine frame. It must therefore stay a named local that outlives the routine.
  auto jump = [&]() -> Routine {
    auto op = sm.LoadSceneAsync("C", LoadSceneMode::Additive);
    op->set_allowSceneActivation(false);
    // Ends because held progress rests at 0.9. The four looks see 0 at the start, then 0, 0.3 and
    // 0.6 in the first three frames; the fourth frame sees 0.9 and leaves the loop.
    while (op->progress() < 0.9f) {
      seen.push_back("loading");
      co_await engine::NextFrame{};
    }
    op->set_allowSceneActivation(true);
    co_await op;
    seen.push_back("done " + Active() + " " + std::to_string(sm.sceneCount()));
  };
  host->StartRoutine(jump());
  Frames(6);
  // Progress moves at each frame's structural point, after routines ran: four looks below 0.9.
  EXPECT_EQ(seen, (std::vector<std::string>{"loading", "loading", "loading", "loading", "done A 2"}));
}

TEST_F(Scenes, AsyncUnloadsTakeOneFrame) {
  // All three requests are carried out in the same step, in the order they were made.
  sm.LoadScene("A");
  sm.LoadScene("B", LoadSceneMode::Additive);
  sm.LoadScene("C", LoadSceneMode::Additive);
  Step();
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"A", "B", "C"}));
  // Lets the first-frame hooks of the new scenes pass, so Take() leaves a trace that will hold
  // nothing but the unloads.
  Step();
  Take();
  auto byName = sm.UnloadSceneAsync("B");
  auto byScene = sm.UnloadSceneAsync(sm.GetSceneByName("A"));
  ASSERT_TRUE(byName && byScene);
  EXPECT_FALSE(byName->isDone());
  Step();
  EXPECT_TRUE(byName->isDone());
  EXPECT_TRUE(byScene->isDone());
  // Unloads follow the order of the requests, B before A, not the order in which the scenes were
  // loaded.
  EXPECT_EQ(Take(), (Trace{"B.disable", "B.destroy", "A.disable", "A.destroy"}));
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"C"}));
  EXPECT_EQ(Active(), "C");  // the active scene went; the first loaded one takes over
}

TEST_F(Scenes, TheOnlyLoadedSceneIsNeverUnloaded) {
  sm.LoadScene("A");
  sm.LoadScene("B", LoadSceneMode::Additive);
  Step();
  auto first = sm.UnloadSceneAsync("A");
  auto second = sm.UnloadSceneAsync("B");  // accepted now, refused when its turn comes
  Step();
  // A refused unload is still marked done, so isDone() alone doesn't tell that the scene is gone.
  EXPECT_TRUE(first->isDone() && second->isDone());
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(log.Contains(LogType::Error, "'B' is the only loaded scene and stays"));
}

TEST_F(Scenes, NoticesReportLoadsAndUnloads) {
  std::vector<std::string> notices;
  sm.sceneLoaded.AddListener([&](Scene* s, LoadSceneMode mode) {
    notices.push_back(std::string("loaded ") + s->name() +
                      (mode == LoadSceneMode::Single ? " single" : " additive"));
    EXPECT_TRUE(SceneObject::Find(s->name() + ".root"));  // built before the notice
  });
  sm.sceneUnloaded.AddListener([&](Scene* s) {
    notices.push_back("unloaded " + s->name());
    // The scene object can still be read inside the notice, though it already counts as unloaded.
    EXPECT_FALSE(s->isLoaded());
  });
  sm.LoadScene("A");
  Step();
  sm.LoadSceneAsync("B", LoadSceneMode::Additive);
  // An asynchronous load with activation allowed takes three frames: 0.3, 0.6, then done.
  Frames(3);
  sm.UnloadSceneAsync("A");
  Step();
  // A Single load reports the scenes it removes before the one it brings in, which is why Untitled
  // comes first.
  EXPECT_EQ(notices, (std::vector<std::string>{"unloaded Untitled", "loaded A single", "loaded B additive",
                                               "unloaded A"}));
}

TEST_F(Scenes, ASceneBuiltFromATemplateKeepsItsNames) {
  auto content = engine::Template::Parse(R"({"name": "Boot", "children": [{"name": "Logo",
      "components": [{"type": "SceneTestMarker", "fields": {"note": "hello"}}]}]})",
                                         "MainScene");
  const int index = sm.AddToBuildList("Main", content);
  EXPECT_EQ(index, 4);
  sm.LoadScene("Main");
  Step();
  SceneObject* boot = SceneObject::Find("Boot");
  ASSERT_TRUE(boot);
  // The scene takes its name from the build list entry, not from the template's root object "Boot"
  // or the name given to Parse.
  EXPECT_EQ(boot->scene()->name(), "Main");
  EXPECT_EQ(boot->scene()->buildIndex(), index);
  SceneObject* logo = SceneObject::Find("Boot/Logo");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->GetComponent<scene_test::Marker>()->note, "hello");
  // Loading it again (single) builds a fresh copy; the template itself is untouched.
  Ref<SceneObject> first(boot);
  // Replaces the scene with another copy of itself: the old Boot must be gone while the path
  // lookup finds a new one.
  sm.LoadScene("Main");
  Step();
  EXPECT_FALSE(first);
  EXPECT_TRUE(SceneObject::Find("Boot/Logo"));
  EXPECT_TRUE(content->root());
}

TEST_F(Scenes, ABuilderThatThrowsIsLoggedAndTheSceneStays) {
  // The object made before the throw is not rolled back. The failure is logged, and the half-built
  // scene still replaces the start scene.
  sm.AddToBuildList("Broken", [](Scene&) {
    SceneObject::Create("half");
    throw std::runtime_error("no content");
  });
  sm.LoadScene("Broken");
  Step();
  EXPECT_TRUE(log.Contains(LogType::Exception, "no content"));
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"Broken"}));
  EXPECT_TRUE(SceneObject::Find("half"));
}

TEST_F(Scenes, ObjectsMadeByDestructionHooksDuringASingleLoadLandInTheNewScene) {
  // Must be set before the step that builds A, because the builder looks it up then.
  onBuild["A"] = [](Recorder* r) {
    r->actions["destroy"] = [](Recorder*) { SceneObject::Create("farewell"); };
  };
  sm.LoadScene("A");
  Step();
  sm.LoadScene("B");
  Step();
  // Had the object been put into A, it would have gone with that scene.
  SceneObject* farewell = SceneObject::Find("farewell");
  ASSERT_TRUE(farewell);
  EXPECT_EQ(farewell->scene()->name(), "B");
}

}  // namespace

namespace {

TEST(Operations, CompletionRunsEachCallbackOnceInOrder) {
  engine::Console::SetOutputLevel(-1);
  engine::LogCapture log;
  AsyncOperation op;
  std::vector<int> order;
  op.OnCompleted([&](AsyncOperation&) { order.push_back(1); });
  // Placed between two working callbacks to show that an exception is logged and the later ones
  // still run.
  op.OnCompleted([](AsyncOperation&) { throw std::runtime_error("callback failed"); });
  op.OnCompleted([&](AsyncOperation& done) {
    order.push_back(3);
    done.OnCompleted([&](AsyncOperation&) { order.push_back(4); });  // already done: runs at once
  });
  op.SetProgress(1.5f);
  EXPECT_FLOAT_EQ(op.progress(), 1.0f);
  op.SetProgress(0.4f);
  // Progress of 1.0 does not finish the operation and a lower value doesn't reopen it; waiting
  // goes on until Complete().
  EXPECT_TRUE(op.keepWaiting());
  op.Complete();
  // A second completion must not run the callbacks again, or order would hold repeated entries.
  op.Complete();
  // Ignored once the operation is done, so progress stays at 1.0.
  op.SetProgress(0.2f);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_FLOAT_EQ(op.progress(), 1.0f);
  EXPECT_FALSE(op.keepWaiting());
  EXPECT_TRUE(log.Contains(LogType::Exception, "callback failed"));
}

}  // namespace
