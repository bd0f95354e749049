/*
 * Checks the scene tree first: placement through parents, reparenting, lookups by path, type and
 * tag, instance ids and the runtime's clocks. The console tests then follow log lines to their two
 * outlets, listeners and stderr, with several threads logging and with listeners that come and go.
 * Short tests of runtime services and of the tick counter close it. Scene tests run in the
 * fixture's runtime, while the console tests need none and share the static output level, which
 * those with listeners turn down first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/runtime.h"
#include "support/engine_fixture.h"
#include "tests/engine/recorder.h"

using engine::Quaternion;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;

namespace {

class SceneObjects : public velqo::test::EngineTest {};

void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_TRUE(engine::Approximately(a, b, 1e-4f))
      << a.x << "," << a.y << "," << a.z << " vs " << b.x << "," << b.y << "," << b.z;
}

TEST_F(SceneObjects, WorldValuesComposeThroughTheParentChain) {
  SceneObject* p = SceneObject::Create("p");
  SceneObject* c = SceneObject::Create("c", p->transform());
  p->transform()->set_localPosition({10, 0, 0});
  p->transform()->set_localEulerAngles({0, 0, 90});
  p->transform()->set_localScale({2, 2, 2});
  c->transform()->set_localPosition({1, 0, 0});
  // 2 * (1, 0, 0) = (2, 0, 0), turned to (0, 2, 0), plus the parent's (10, 0, 0).
  ExpectNear(c->transform()->position(), {10, 2, 0});  // scaled, then rotated 90 degrees about Z
  ExpectNear(c->transform()->lossyScale(), {2, 2, 2});
  ExpectNear(c->transform()->InverseTransformPoint(c->transform()->position()), {0, 0, 0});
  c->transform()->set_position({10, 0, 0});
  ExpectNear(c->transform()->localPosition(), {0, 0, 0});
  ExpectNear(c->transform()->eulerAngles(), {0, 0, 90});
}

TEST_F(SceneObjects, APointGoesStraightIntoAnAncestorsSpace) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b", a->transform());
  SceneObject* c = SceneObject::Create("c", b->transform());
  SceneObject* other = SceneObject::Create("other");
  a->transform()->set_localPosition({5, 1, 0});
  b->transform()->set_localEulerAngles({0, 0, 30});
  // Uneven scale combined with rotation makes the order of the steps matter, so a shortcut that
  // mixes them up misses the expected point.
  b->transform()->set_localScale({2, 0.5f, 1});
  c->transform()->set_localPosition({3, -2, 0});
  c->transform()->set_localEulerAngles({0, 0, -75});
  const Vector3 p{1.5f, 4, 0};
  // The object's own transform counts as an ancestor. Each result has to match the longer way
  // through world space.
  for (Transform* ancestor : {a->transform(), b->transform(), c->transform()}) {
    Vector3 q = p;
    ASSERT_TRUE(c->transform()->TransformPointTo(ancestor, q));
    ExpectNear(q, ancestor->InverseTransformPoint(c->transform()->TransformPoint(p)));
  }
  Vector3 q = p;
  EXPECT_FALSE(c->transform()->TransformPointTo(other->transform(), q));
  EXPECT_EQ(q, p);
}

TEST_F(SceneObjects, EulerAnglesApplyZThenXThenY) {
  Quaternion q = Quaternion::FromEuler(30, 45, 60);
  // The rightmost factor acts first: 60 about Z, then 30 about X, then 45 about Y.
  Quaternion manual = Quaternion::AngleAxis(45, {0, 1, 0}) * Quaternion::AngleAxis(30, {1, 0, 0}) *
                      Quaternion::AngleAxis(60, {0, 0, 1});
  EXPECT_TRUE(Quaternion::Approximately(q, manual));
  ExpectNear(q.eulerAngles(), {30, 45, 60});
  // Angles are read back without negative values or full turns: -30 returns as 330 and 370 as 10.
  ExpectNear(Quaternion::FromEuler(-30, 370, 0).eulerAngles(), {330, 10, 0});
  ExpectNear(Quaternion::FromEuler(90, 20, 0).eulerAngles(), {90, 20, 0});  // gimbal lock folds into Y
}

TEST_F(SceneObjects, ReparentKeepsWorldOrLocalPlacement) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b");
  b->transform()->set_localPosition({5, 0, 0});
  b->transform()->set_localScale({2, 2, 2});
  a->transform()->set_localPosition({1, 1, 0});
  a->transform()->SetParent(b->transform(), true);
  ExpectNear(a->transform()->position(), {1, 1, 0});
  // The world place is kept by dividing out b: (1 - 5) / 2 = -2 and 1 / 2 = 0.5.
  ExpectNear(a->transform()->localPosition(), {-2, 0.5f, 0});
  a->transform()->SetParent(nullptr, false);
  ExpectNear(a->transform()->position(), {-2, 0.5f, 0});
  EXPECT_EQ(a->scene()->roots().back(), a);
}

TEST_F(SceneObjects, ReparentUnderADescendantIsRefused) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b", a->transform());
  // Would close a cycle, since b is already below a. The call logs an error and changes nothing;
  // an object as its own parent is refused as well.
  a->transform()->SetParent(b->transform());
  EXPECT_EQ(a->transform()->parent(), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "SetParent refused"));
  a->transform()->SetParent(a->transform());
  EXPECT_EQ(a->transform()->parent(), nullptr);
}

TEST_F(SceneObjects, SiblingOrderAndChildPaths) {
  SceneObject* root = SceneObject::Create("root");
  SceneObject* x = SceneObject::Create("x", root->transform());
  SceneObject* y = SceneObject::Create("y", root->transform());
  SceneObject* deep = SceneObject::Create("deep", y->transform());
  deep->SetActive(false);
  EXPECT_EQ(y->transform()->GetSiblingIndex(), 1);
  y->transform()->SetAsFirstSibling();
  EXPECT_EQ(root->transform()->GetChild(0), y->transform());
  x->transform()->SetSiblingIndex(0);
  EXPECT_EQ(root->transform()->GetChild(0), x->transform());
  EXPECT_EQ(root->transform()->Find("y/deep"), deep->transform());  // inactive ones too
  EXPECT_EQ(root->transform()->Find("y/none"), nullptr);
  EXPECT_EQ(SceneObject::Find("root/y"), y);
  EXPECT_EQ(SceneObject::Find("root/y/deep"), nullptr);  // the global find sees active objects only
  EXPECT_EQ(SceneObject::Find("x"), x);
  EXPECT_TRUE(deep->transform()->IsChildOf(root->transform()));
  EXPECT_EQ(deep->transform()->root(), root->transform());
}

struct Base : engine::Component {};
struct Derived : Base {};
struct Other : engine::Component {};

TEST_F(SceneObjects, TypeQueriesMatchDerivedTypesAndRespectActivity) {
  SceneObject* root = SceneObject::Create("root");
  SceneObject* a = SceneObject::Create("a", root->transform());
  SceneObject* a1 = SceneObject::Create("a1", a->transform());
  SceneObject* b = SceneObject::Create("b", root->transform());
  Derived* onA1 = a1->AddComponent<Derived>();
  Base* onB = b->AddComponent<Base>();
  Base* onRoot = root->AddComponent<Base>();
  root->AddComponent<Other>();
  EXPECT_EQ(a1->GetComponent<Base>(), onA1);
  EXPECT_EQ(a1->GetComponent<Other>(), nullptr);
  EXPECT_EQ(a1->GetComponentInParent<Other>(), root->GetComponent<Other>());

  std::vector<Base*> all;
  root->GetComponentsInChildren(all);
  EXPECT_EQ(all, (std::vector<Base*>{onRoot, onA1, onB}));  // pre-order, own object first
  // Switches off a1 as well, through its parent, so onA1 drops out of the queries below that do
  // not ask for inactive objects.
  a->SetActive(false);
  all.clear();
  root->GetComponentsInChildren(all);
  EXPECT_EQ(all, (std::vector<Base*>{onRoot, onB}));
  all.clear();
  root->GetComponentsInChildren(all, true);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(a1->GetComponentInParent<Base>(), onRoot);  // inactive ones are passed over
  EXPECT_EQ(a1->GetComponentInParent<Base>(true), onA1);

  EXPECT_EQ(SceneObject::FindObjectOfType<Derived>(), nullptr);
  EXPECT_EQ(SceneObject::FindObjectOfType<Derived>(true), onA1);
  // onA1 is inactive and onRoot is dying, so onB is the only Base left to find, with no frame in
  // between.
  engine::Destroy(onRoot);  // dying: no longer found
  EXPECT_EQ(SceneObject::FindObjectOfType<Base>(), onB);
}

TEST_F(SceneObjects, TagsAndKeepAcrossLoads) {
  SceneObject* boot = SceneObject::Create("BootLoading");
  boot->set_tag("BootLoading");
  EXPECT_EQ(SceneObject::FindWithTag("BootLoading"), boot);
  boot->SetActive(false);
  EXPECT_EQ(SceneObject::FindWithTag("BootLoading"), nullptr);
  SceneObject* child = SceneObject::Create("child", SceneObject::Create("service")->transform());
  engine::KeepAcrossLoads(child);  // keeps the root
  SceneObject* service = child->transform()->root()->sceneObject();
  EXPECT_EQ(service->scene(), rt().keptScene());
  EXPECT_EQ(child->scene(), rt().keptScene());
  // Unloading takes what the active scene holds; service has left it for the kept scene together
  // with its child.
  rt().UnloadScene(rt().activeScene());
  EXPECT_EQ(SceneObject::Find("service"), service);
  EXPECT_EQ(SceneObject::Find("BootLoading"), nullptr);
}

TEST_F(SceneObjects, InstanceIdsAreNegativeAndUnique) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b");
  EXPECT_LT(a->GetInstanceID(), 0);
  EXPECT_NE(a->GetInstanceID(), b->GetInstanceID());
  EXPECT_NE(a->transform()->GetInstanceID(), a->GetInstanceID());
  // Both references name the same transform, one by its base type. Destroying the object destroys
  // the transform, and both turn null without being reset.
  engine::Ref<engine::Component> base(a->transform());
  engine::Ref<engine::Transform> typed = base.Cast<engine::Transform>();
  EXPECT_EQ(typed.get(), a->transform());
  engine::DestroyImmediate(a);
  EXPECT_FALSE(base);
  EXPECT_FALSE(typed);
  EXPECT_TRUE(base == nullptr);
}

TEST_F(SceneObjects, ClocksFollowTheManualClockAndTheTimeScale) {
  Step(100);
  EXPECT_DOUBLE_EQ(rt().realtimeSinceStartup(), 0.1);
  EXPECT_EQ(rt().frameCount(), 1u);
  rt().set_timeScale(0.5f);
  // Half speed: real delta 0.1, game delta 0.05, so game time is 0.1 + 0.05 = 0.15. tickCount
  // counts unscaled milliseconds.
  Step(100);
  EXPECT_FLOAT_EQ(rt().unscaledDeltaTime(), 0.1f);
  EXPECT_FLOAT_EQ(rt().deltaTime(), 0.05f);
  EXPECT_NEAR(rt().time(), 0.15, 1e-9);
  EXPECT_EQ(rt().tickCount(), 200);
  rt().AdvanceClock(1000);  // idle: no frame
  EXPECT_EQ(rt().frameCount(), 2u);
  // Adds no time itself; its delta is the full second that passed while idle.
  Step(0);
  EXPECT_FLOAT_EQ(rt().unscaledDeltaTime(), 1.0f);
}

TEST(Console, EventsReachListenersOnTheLoggingThreadWithTypeCodes) {
  // At -1 nothing goes to stderr, while listeners still receive the lines.
  engine::Console::SetOutputLevel(-1);
  engine::LogCapture capture;
  std::vector<std::thread::id> seen;
  // The listener runs on whichever thread logs, so its vector needs a lock.
  std::mutex m;
  int id = engine::Console::AddListener([&](const engine::LogEvent&) {
    std::lock_guard lock(m);
    seen.push_back(std::this_thread::get_id());
  });
  std::thread::id worker;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    engine::Console::Warning("from worker");
  });
  t.join();
  engine::Console::Error("e");
  engine::Console::Assert("a");
  engine::Console::Log("l");
  engine::Console::Exception(std::runtime_error("x"));
  // The listener refers to locals, so it has to go before they do. seen can be read below without
  // the lock because the worker has been joined.
  engine::Console::RemoveListener(id);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], worker);
  std::vector<int> codes;
  for (auto& e : capture.Events()) codes.push_back(static_cast<int>(e.type));
  // The codes in the order logged: Warning 2, Error 0, Assert 1, Log 3, Exception 4.
  EXPECT_EQ(codes, (std::vector<int>{2, 0, 1, 3, 4}));
  EXPECT_TRUE(capture.Contains(engine::LogType::Exception, "runtime_error: x"));
}

TEST(Console, ConcurrentLoggingLosesNothing) {
  engine::Console::SetOutputLevel(-1);
  engine::LogCapture capture;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int j = 0; j < 500; ++j) engine::Console::Log("line");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(capture.Count(engine::LogType::Log), 2000u);
}

// Listeners see the same lines whether they joined before the first line, between lines or from
// inside a listener; the list a line is delivered to is the one at the time it was written.
TEST(Console, ListenersJoinAndLeaveBetweenLinesAndFromInsideOne) {
  engine::Console::SetOutputLevel(-1);
  engine::Console::Log("nobody hears this");
  std::vector<std::string> first, second, third;
  int secondId = 0;
  const int firstId = engine::Console::AddListener([&](const engine::LogEvent& e) {
    first.push_back(e.message);
    // The second listener misses "join", the line that added it, and still hears "leave", the line
    // that removes it.
    if (e.message == "join")
      secondId = engine::Console::AddListener(
          [&](const engine::LogEvent& e2) { second.push_back(e2.message + "|" + e2.stackTrace); });
    if (e.message == "leave") engine::Console::RemoveListener(secondId);
  });
  engine::Console::Log("join");
  engine::Console::Write(engine::LogType::Error, "both", "trace");
  engine::Console::Log("leave");
  engine::Console::Log("first only");
  engine::Console::RemoveListener(firstId);
  engine::Console::Log("nobody again");
  const int thirdId =
      engine::Console::AddListener([&](const engine::LogEvent& e) { third.push_back(e.message); });
  engine::Console::Warning("heard");
  engine::Console::RemoveListener(thirdId);
  engine::Console::Log("nobody at the end");
  EXPECT_EQ(first, (std::vector<std::string>{"join", "both", "leave", "first only"}));
  EXPECT_EQ(second, (std::vector<std::string>{"both|trace", "leave|"}));
  EXPECT_EQ(third, std::vector<std::string>{"heard"});
}

// A listener registered by a thread hears that thread's next line even while other threads log and
// the list keeps changing.
TEST(Console, ListenersComingAndGoingWhileOtherThreadsLog) {
  engine::Console::SetOutputLevel(-1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&] {
      while (!stop) engine::Console::Log("worker");
    });
  int missed = 0;
  for (int i = 0; i < 200; ++i) {
    // A fresh counter per round. It is atomic because the listener is also called on the worker
    // threads, though only "mine" lines raise it.
    std::atomic<int> mine{0};
    const int id = engine::Console::AddListener([&](const engine::LogEvent& e) {
      if (e.message == "mine") ++mine;
    });
    engine::Console::Log("mine");
    engine::Console::RemoveListener(id);
    // Written after the removal, so it must not arrive. Exactly one of the two lines counts; 0 or
    // 2 is a miss.
    engine::Console::Log("mine");
    missed += mine != 1;
  }
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(missed, 0);
}

// What reaches stderr for each line: "[type] message" then the stack trace on its own line; the
// texts end at a NUL byte; lines above the output level are not written.
TEST(Console, StderrBytes) {
  const std::string longText(3000, 'x');
  struct Case {
    int level;
    engine::LogType type;
    std::string message, stackTrace, written;
  };
  // The levels do not follow the type codes: Exception has code 4 but is still written at level 0,
  // where Warning is hidden. Lengths are given for the texts with a NUL, since a plain literal
  // would end there. A stack trace that starts with NUL still gets its own line, now empty, hence
  // two newlines after "cut".
  const std::vector<Case> cases = {
      {3, engine::LogType::Log, "plain", "", "[log] plain\n"},
      {3, engine::LogType::Error, "boom", "at a\nat b", "[error] boom\nat a\nat b\n"},
      {3, engine::LogType::Assert, "", "", "[assert] \n"},
      {3, engine::LogType::Exception, std::string("cut\0off", 7), std::string("\0t", 2),
       "[exception] cut\n\n"},
      {3, engine::LogType::Warning, longText, longText, "[warning] " + longText + "\n" + longText + "\n"},
      {2, engine::LogType::Log, "hidden", "", ""},
      {2, engine::LogType::Warning, "shown", "", "[warning] shown\n"},
      {0, engine::LogType::Warning, "hidden", "", ""},
      {0, engine::LogType::Exception, "shown", "", "[exception] shown\n"},
      {-1, engine::LogType::Error, "hidden", "", ""},
  };
  const int level = engine::Console::OutputLevel();
  for (const auto& c : cases) {
    // tmpfile deletes the file when it is closed. The assertion comes before the redirection, so
    // its early return cannot leave stderr pointing elsewhere.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Text already buffered goes to the real stderr and not into the file.
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, so output is caught whether it goes through stdio or
    // straight to the descriptor. saved holds the real stderr for the way back.
    const int saved = dup(2);
    dup2(fileno(file), 2);
    engine::Console::SetOutputLevel(c.level);
    engine::Console::Write(c.type, c.message, c.stackTrace);
    engine::Console::SetOutputLevel(level);
    // Flushed while descriptor 2 is still the file, or buffered text would go to the real stderr.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Sixteen bytes of room beyond the expected text, so surplus output shows as a difference
    // instead of being cut off.
    std::string got(c.written.size() + 16, '\0');
    // Descriptor 2 shared its offset with file, which now stands behind the written text.
    std::rewind(file);
    got.resize(std::fread(got.data(), 1, got.size(), file));
    std::fclose(file);
    EXPECT_EQ(got, c.written) << c.level << " " << c.message.substr(0, 10);
  }
}

}  // namespace

namespace {

// alive tells how many exist; value tells a new object (7) from the one changed below (9).
struct Counted {
  static inline int alive = 0;
  int value = 7;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

TEST(RuntimeServices, MadeOnceOnFirstUseAndDestroyedWithTheRuntime) {
  {
    engine::Runtime rt;
    Counted& a = rt.Service<Counted>();
    a.value = 9;
    EXPECT_EQ(&rt.Service<Counted>(), &a);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
  // Another runtime makes its own service: the value is 7 again, not 9.
  engine::Runtime again;
  EXPECT_EQ(again.Service<Counted>().value, 7);
}

}  // namespace

namespace {

class ManualClock : public velqo::test::EngineTest {};

TEST_F(ManualClock, TheTickCounterStaysExactOverManySteps) {
  for (int i = 0; i < 1007; ++i) Step(16);
  EXPECT_EQ(rt().tickCount(), 16112);
  // 1007 * 16 = 16112 so far. Ten steps of 16.6 add 166 and give 16278; dropping the fraction at
  // each step would give 16272.
  for (int i = 0; i < 10; ++i) Step(16.6);
  EXPECT_EQ(rt().tickCount(), 16278);
}

}  // namespace
