/*
 * Drives an AsyncAction through its callbacks, its chained starts and its use as something a
 * routine can co_await. The first three tests call the object directly and step no frames, while
 * the last one starts the fixture's Await routine on a host component and steps the engine by
 * hand. Await records in resumedAt the frame on which it got past co_await, and the test compares
 * that with the frame it started on.
 */
#include "core/async_action.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"

namespace {

class Host : public engine::Component {};

class AsyncActionTest : public velqo::test::EngineTest {
 protected:
  Host* host = engine::SceneObject::Create("host")->AddComponent<Host>();
  std::vector<uint64_t> resumedAt;

  // Takes the shared_ptr by value, so the coroutine frame holds its own reference to the action
  // while it is suspended.
  engine::Routine Await(std::shared_ptr<AsyncAction> a) {
    co_await a;
    resumedAt.push_back(rt().frameCount());
  }
};

TEST_F(AsyncActionTest, CallbacksRunOnEachCompleteAndAtOnceWhenAlreadyCompleted) {
  AsyncAction a;
  int plain = 0;
  std::string seen;
  a.OnCompleted([&] { ++plain; });
  a.OnCompleted([&](AsyncAction& self) { seen = std::any_cast<std::string>(self.value()); });
  // Left registered, this callback would make plain 101 after the first Complete instead of 1.
  const int removed = a.OnCompleted([&] { plain += 100; });
  a.OffCompleted(removed);
  a.Complete(std::string("loaded"));
  EXPECT_TRUE(a.completed());
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(seen, "loaded");

  int late = 0;
  // Runs at once and also stays registered, so the second Complete below brings late to 2.
  const int id = a.OnCompleted([&] { ++late; });
  EXPECT_EQ(late, 1);  // at once
  a.OffCompleted(id);  // removes nothing once completed
  a.Complete(std::string("again"));
  EXPECT_EQ(plain, 2);
  EXPECT_EQ(late, 2);
  EXPECT_EQ(seen, "again");
}

TEST_F(AsyncActionTest, CompleteRunsTheCallbacksRegisteredWhenItBegan) {
  AsyncAction a;
  int added = 0;
  a.OnCompleted([&](AsyncAction& self) { self.OnCompleted([&] { ++added; }); });
  a.Complete();
  // The callback added during Complete ran at once (already completed), not again in the walk.
  EXPECT_EQ(added, 1);
}

TEST_F(AsyncActionTest, ActionAndNextActionRunTheStoredStarts) {
  auto first = std::make_shared<AsyncAction>();
  auto second = std::make_shared<AsyncAction>();
  std::vector<std::string> ran;
  first->set_action([&] { ran.push_back("first"); });
  first->NextAction();  // no successor
  first->set_nextAction(second);
  first->NextAction();  // successor without an action
  second->set_action([&] { ran.push_back("second"); });
  first->Action();
  first->NextAction();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(AsyncActionTest, ARoutineWaitsOnlyWhileTheObjectIsHeld) {
  struct Case {
    const char* name;
    bool hold;
    void (*release)(AsyncAction&);
    uint64_t resumedAfter;  // frames after the start
  };
  // A held routine resumes in the Step after the release: two frames pass while it waits and the
  // third resumes it, hence 3. Without Wait, co_await does not suspend and the routine finishes on
  // its starting frame, hence 0.
  const Case cases[] = {
      {"not held: no wait", false, nullptr, 0},
      {"held until completed", true, [](AsyncAction& a) { a.Complete(); }, 3},
      {"held until cancelled", true, [](AsyncAction& a) { a.Cancel(); }, 3},
      {"held until pulsed", true, [](AsyncAction& a) { a.Pulse(); }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t start = rt().frameCount();
    auto a = std::make_shared<AsyncAction>();
    if (c.hold) a->Wait();
    host->StartRoutine(Await(a));
    Frames(2);
    if (c.release) c.release(*a);
    Step();
    EXPECT_EQ(resumedAt, (std::vector<uint64_t>{start + c.resumedAfter}));
    // The fixture's vector is shared by the cases, so it must be empty before the next one
    // compares it.
    resumedAt.clear();
  }
}

}  // namespace
