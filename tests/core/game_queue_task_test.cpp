#include "core/game_queue_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using engine::SceneObject;

namespace {

using Trace = std::vector<std::string>;
using Steps = std::vector<GameQueueTask::TaskAction>;

class QueueTest : public velqo::test::EngineTest {
 protected:
  SceneObject* obj = SceneObject::Create("queue");
  GameQueueTask* queue = obj->AddComponent<GameQueueTask>();
  Trace trace;

  // A step that records "<name>@<frame>" and returns result.
  GameQueueTask::TaskAction Rec(std::string name, float result) {
    return [this, name, result] {
      trace.push_back(name + "@" + std::to_string(rt().frameCount()));
      return result;
    };
  }
  GameQueueTask::TaskAction Do(std::string name, std::function<float()> body) {
    return [this, name, body] {
      trace.push_back(name + "@" + std::to_string(rt().frameCount()));
      return body();
    };
  }
  Trace Take() { return std::exchange(trace, {}); }
  std::string F(const char* name, uint64_t frame) { return std::string(name) + "@" + std::to_string(frame); }
};

struct TimingCase {
  const char* name;
  std::vector<float> results;
  float timeScale;
  std::vector<int> frames;  // frame (after the start) at which each step runs; -1 never
};

TEST_F(QueueTest, StepResultsDecideWhenTheNextStepComes) {
  const TimingCase cases[] = {
      {"wait, frame, end; a fourth step never runs", {0.5f, 0, -1, 0}, 1, {0, 4, 5, -1}},
      {"the wait is game time", {0.5f, 0, -1}, 0.5f, {0, 8, 9}},
      {"frames", {0, 0, -1}, 1, {0, 1, 2}},
      {"ending at once", {-1, 0}, 1, {0, -1}},
      {"the last step's wait still passes", {0.25f, 0.25f}, 1, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt().set_timeScale(c.timeScale);
    std::vector<int> ran(c.results.size(), -1);
    const uint64_t start = rt().frameCount();
    Steps steps;
    for (size_t i = 0; i < c.results.size(); ++i)
      steps.push_back([&, i] {
        ran[i] = static_cast<int>(rt().frameCount() - start);
        return c.results[i];
      });
    EXPECT_TRUE(queue->ExecTask(steps));
    Frames(12, 125);  // 1.5 s of real time
    EXPECT_EQ(ran, c.frames);
    EXPECT_FALSE(queue->IsRunning());
  }
  EXPECT_EQ(queue->taskQueueExecTimes(), 5);
}

TEST_F(QueueTest, AnEntryWithoutStepsEndsItsChainAtOnce) {
  EXPECT_TRUE(queue->ExecTask(Steps{}));
  EXPECT_FALSE(queue->IsRunning());
  EXPECT_EQ(queue->taskQueueExecTimes(), 1);
  // Missing steps are skipped by the fixed-arity forms.
  EXPECT_TRUE(queue->ExecTask(nullptr, Rec("b", -1), nullptr));
  EXPECT_EQ(Take(), (Trace{"b@0"}));
}

TEST_F(QueueTest, EntriesRunOneAfterAnotherAndABindIdReplacesTheWaitingOnes) {
  queue->ExecTask(Rec("run", 0.5f), Rec("run2", -1));
  queue->ExecTask(Rec("a7", -1), 7);
  queue->ExecTask(Rec("b0", -1), 0);
  queue->ExecTask(Rec("c7", -1), 7);  // removes a7
  queue->ExecTask(Rec("d0", -1), 0);
  queue->ExecTask(Rec("e5", -1), 5);
  queue->ExecTask(Rec("f5", -1), 5);  // removes e5, the last entry; f5 follows d0
  queue->ExecTask(Rec("g0", 0), 0);
  EXPECT_EQ(Take(), (Trace{"run@0"}));
  Frames(6, 125);
  // The successors of an entry start inside its end, in the same frame.
  EXPECT_EQ(Take(), (Trace{"run2@4", "b0@4", "c7@4", "d0@4", "f5@4", "g0@4"}));
  EXPECT_FALSE(queue->IsRunning());
  EXPECT_EQ(queue->taskQueueExecTimes(), 1);
}

TEST_F(QueueTest, TheRunningEntryIsNeverReplaced) {
  queue->ExecTask(Rec("run", 0), 3);
  queue->ExecTask(Rec("next", -1), 3);
  Frames(2);
  EXPECT_EQ(Take(), (Trace{"run@0", "next@1"}));
}

TEST_F(QueueTest, AHoldReleasedByPulseRunsTheNextStepInThatFrame) {
  queue->ExecTask(Do("hold",
                     [&] {
                       queue->Wait();
                       return 10.0f;  // ignored once held
                     }),
                  Rec("after", -1));
  Frames(3);
  EXPECT_EQ(Take(), (Trace{"hold@0"}));
  queue->Pulse();
  Step();
  EXPECT_EQ(Take(), (Trace{"after@4"}));
  EXPECT_FALSE(queue->IsRunning());
}

TEST_F(QueueTest, AWaitOutsideAStepIsClearedWhenTheNextStepBegins) {
  queue->ExecTask(Rec("a", 0.25f), Rec("b", 0.25f), Rec("c", -1));
  queue->Wait();  // during the delay
  Frames(4, 125);
  EXPECT_EQ(Take(), (Trace{"a@0", "b@2", "c@4"}));
}

TEST_F(QueueTest, CancelEndsTheRunningEntryAfterItsDelayAndTheChainGoesOn) {
  queue->ExecTask(Rec("a", 0.5f), Rec("a2", -1));
  queue->ExecTask(Rec("b", 0), Rec("b2", -1));
  Step(125);
  queue->Cancel();
  Frames(3, 125);
  EXPECT_EQ(Take(), (Trace{"a@0", "b@4"}));
  Step();
  EXPECT_EQ(Take(), (Trace{"b2@5"}));
  EXPECT_FALSE(queue->IsRunning());
}

TEST_F(QueueTest, CancelAllEndsTheChainAfterTheDelayAndCallsBackOnce) {
  int done = 0;
  queue->ExecTask(Rec("a", 3), Rec("a2", -1));
  queue->ExecTask(Rec("b", -1));
  Step(500);
  queue->CancelAll([&] { ++done; });
  Frames(4, 500);
  EXPECT_EQ(done, 0);
  Step(500);  // 3 s since the first step
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Take(), (Trace{"a@0"}));
  EXPECT_FALSE(queue->IsRunning());
  Frames(10, 500);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(Take().empty());
  // Idle: at once.
  queue->CancelAll([&] { ++done; });
  EXPECT_EQ(done, 2);
}

TEST_F(QueueTest, ACancelDoneCallbackCanCancelTheChainItQueues) {
  int second = 0;
  queue->ExecTask(Rec("a", 0));
  queue->CancelAll([&] {
    queue->ExecTask(Rec("b", 0), Rec("b2", -1));
    queue->CancelAll([&] { ++second; });
  });
  Frames(3);
  EXPECT_EQ(Take(), (Trace{"a@0", "b@1"}));
  EXPECT_EQ(second, 1);
}

TEST_F(QueueTest, ACancelMadeWhileIdleEndsTheNextEntryBeforeItsFirstStep) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "CancelAll" : "Cancel");
    if (all)
      queue->CancelAll();
    else
      queue->Cancel();
    queue->ExecTask(Rec("a", -1), Rec("a2", -1));
    EXPECT_FALSE(queue->IsRunning());  // the new chain ended with its only entry
    queue->ExecTask(Rec("b", -1));     // the flag went with it
    EXPECT_EQ(Take(), (Trace{F("b", rt().frameCount())}));
    Step();
  }
  EXPECT_EQ(queue->taskQueueExecTimes(), 4);
}

TEST_F(QueueTest, EntriesQueuedWhileInactiveAreParkedAndRunOnEnable) {
  obj->SetActive(false);
  EXPECT_TRUE(queue->ExecTask(Steps{}));  // replayed first, it ends its chain at once
  EXPECT_TRUE(queue->ExecTask(Rec("a", 0), Rec("a2", -1)));
  EXPECT_TRUE(queue->ExecTask(Rec("b", -1), 4));
  EXPECT_TRUE(queue->ExecTask(Rec("c", -1), 4));  // parking replaces nothing
  Frames(3);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(queue->parkedCount(), 4u);
  obj->SetActive(true);
  EXPECT_EQ(Take(), (Trace{"a@3"}));
  EXPECT_EQ(queue->parkedCount(), 0u);
  Step();
  // Replayed in order through ExecTask, so c, replayed behind b, replaced it.
  EXPECT_EQ(Take(), (Trace{"a2@4", "c@4"}));
  EXPECT_EQ(queue->taskQueueExecTimes(), 2);
}

TEST_F(QueueTest, ARunningEntryStoppedByDeactivationResumesOnEnable) {
  queue->ExecTask(Rec("a", 2), Rec("a2", 0), Rec("a3", -1));
  Step(500);
  obj->SetActive(false);
  queue->ExecTask(Rec("p", -1));
  Frames(10, 500);
  EXPECT_EQ(Take(), (Trace{"a@0"}));
  obj->SetActive(true);  // the cut-off delay counts as elapsed
  EXPECT_EQ(Take(), (Trace{"a2@11"}));
  Step();
  EXPECT_EQ(Take(), (Trace{"a3@12", "p@12"}));
}

TEST_F(QueueTest, ReenablingOnlyTheComponentDoesNotDriveTheEntryTwice) {
  int n = 0;
  queue->ExecTask(Do("count", [&] { return ++n < 5 ? 0.0f : -1.0f; }),
                  Do("count", [&] { return ++n < 5 ? 0.0f : -1.0f; }));
  queue->set_enabled(false);
  queue->set_enabled(true);
  Step();
  EXPECT_EQ(Take(), (Trace{"count@0", "count@1"}));
}

TEST_F(QueueTest, TheLimitOfEndedChainsRefusesUntilClear) {
  queue->maxQueueExecTimes = 1;
  EXPECT_TRUE(queue->ExecTask(Rec("a", 0)));
  EXPECT_TRUE(queue->ExecTask(Rec("b", -1)));  // same chain
  EXPECT_FALSE(queue->isQueueExecOverTimes());
  Step();
  EXPECT_TRUE(queue->isQueueExecOverTimes());
  EXPECT_FALSE(queue->ExecTask(Rec("c", -1)));
  queue->Clear();
  EXPECT_TRUE(queue->ExecTask(Rec("d", -1)));
  EXPECT_EQ(Take(), (Trace{"a@0", "b@1", "d@1"}));
}

TEST_F(QueueTest, TheLimitIsStoredWithTheComponent) {
  auto t = engine::Template::Parse(
      R"({"name": "Tasks", "components": [{"type": "GameQueueTask", "fields": {"maxQueueExecTimes": 3}}]})",
      "tasks");
  ASSERT_NE(t, nullptr);
  SceneObject* copy = engine::Instantiate(*t);
  ASSERT_NE(copy->GetComponent<GameQueueTask>(), nullptr);
  EXPECT_EQ(copy->GetComponent<GameQueueTask>()->maxQueueExecTimes, 3);
}

TEST_F(QueueTest, AThrowingStepEndsItsEntryAndTheChainGoesOn) {
  queue->ExecTask(Rec("a", 0), Do("boom", [&]() -> float { throw std::runtime_error("step failed"); }),
                  Rec("never", 0));
  queue->ExecTask(Rec("b", -1));
  Step();
  EXPECT_EQ(Take(), (Trace{"a@0", "boom@1", "b@1"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "step failed"));
  EXPECT_FALSE(queue->IsRunning());
  EXPECT_EQ(queue->taskQueueExecTimes(), 1);
  EXPECT_TRUE(queue->ExecTask(Rec("c", -1)));
  EXPECT_EQ(Take(), (Trace{"c@1"}));
}

TEST_F(QueueTest, ClearStopsTheRunningChainSoALaterChainRunsUntouched) {
  struct Case {
    const char* name;
    bool fromInsideAStep;
  };
  for (const Case c : {Case{"cleared between frames", false}, Case{"cleared by a step", true}}) {
    SCOPED_TRACE(c.name);
    queue->ExecTask(Rec("old", 0),
                    Do("old2",
                       [&] {
                         if (c.fromInsideAStep) {
                           queue->Clear();
                           queue->ExecTask(Rec("new", 0.25f), Rec("new2", 0.25f), Rec("new3", -1));
                         }
                         return 0.25f;
                       }),
                    Rec("old3", -1));
    queue->ExecTask(Rec("oldNext", -1));
    Step(125);
    if (!c.fromInsideAStep) {
      queue->Clear();
      queue->ExecTask(Rec("new", 0.25f), Rec("new2", 0.25f), Rec("new3", -1));
    }
    const uint64_t f = rt().frameCount();
    EXPECT_TRUE(queue->IsRunning());
    Frames(2, 125);
    EXPECT_TRUE(queue->IsRunning());  // the old chain's end did not reset the new one
    Frames(3, 125);
    EXPECT_EQ(Take(),
              (Trace{"old@" + std::to_string(f - 1), "old2@" + std::to_string(f), "new@" + std::to_string(f),
                     "new2@" + std::to_string(f + 2), "new3@" + std::to_string(f + 4)}));
    EXPECT_FALSE(queue->IsRunning());
    EXPECT_EQ(queue->taskQueueExecTimes(), 1);
    queue->Clear();
  }
}

TEST_F(QueueTest, LongChainsOfEntriesRunAndGoWithoutDeepRecursion) {
  constexpr int kEntries = 20000;
  struct Case {
    const char* name;
    bool cancelAll;
    int expectedRuns;
  };
  for (const Case c :
       {Case{"entries that end at once", false, kEntries}, Case{"abandoned entries", true, 0}}) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    queue->ExecTask(Rec("head", 0));
    for (int i = 0; i < kEntries; ++i)
      queue->ExecTask([&] {
        ++runs;
        return -1.0f;
      });
    if (c.cancelAll) queue->CancelAll();
    Step();
    EXPECT_EQ(runs, c.expectedRuns);
    EXPECT_FALSE(queue->IsRunning());
  }
}

}  // namespace
