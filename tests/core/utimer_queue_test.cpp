// Timed item queues and the show delay over frames on the manual clock.
#include "core/utimer_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"

using engine::SceneObject;

namespace {

// Collects every event as "name@milliseconds", so one comparison checks both the order and the
// timing of a run.
class UTimerQueueTest : public velqo::test::EngineTest {
 protected:
  std::vector<std::string> seen;
  // Set right before Begin, so that the recorded times count from the start of the queue.
  double t0 = 0;
  void Note(const std::string& what) {
    seen.push_back(what + "@" + std::to_string(std::lround((rt().time() - t0) * 1000)));
  }
  // Each pair is an item's duration in seconds and its skip flag. Items are named from 1, and
  // their listeners capture the index by value because the loop variable is gone when they fire.
  UTimerQueue* MakeQueue(std::vector<std::pair<float, bool>> items) {
    auto* q = SceneObject::Create("queue")->AddComponent<UTimerQueue>();
    q->_taskList = std::vector<UTimerQueue::TaskItem>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      auto& item = q->_taskList[i];
      item.taskName = "item" + std::to_string(i + 1);
      item.duration = items[i].first;
      item.skipTask = items[i].second;
      item._taskEvent.AddListener([this, i] { Note("item" + std::to_string(i + 1)); });
    }
    q->_allCompleteEvent.AddListener([this] { Note("all"); });
    return q;
  }
};

TEST_F(UTimerQueueTest, ItemsRunOneAfterAnotherWithTheirConsoleLines) {
  UTimerQueue* q = MakeQueue({{1, false}, {0, true}, {2, false}});
  Step(100);
  t0 = rt().time();
  q->Begin();
  Frames(40, 100);
  // The skipped item fires no event but still takes one 100 ms frame, which is why item3 starts at
  // 1100 and not 1000.
  EXPECT_EQ(seen, (std::vector<std::string>{"item1@0", "item3@1100", "all@3100"}));
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "ExecTask done. Lasting[1]"));
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "ExecTask done. Lasting[2]"));
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "OnTaskQueueComplete"));
  EXPECT_NE(q->sceneObject()->GetComponent<GameQueueTask>(), nullptr) << "the step queue was added";
}

TEST_F(UTimerQueueTest, CancelFromAnItemsEventEndsItAtOnce) {
  UTimerQueue* q = MakeQueue({{1, false}, {2, false}});
  // Added after the recording listener, so item1 is noted before it is cancelled. Its second is
  // then dropped: item2 starts in the same frame and the queue ends at 2000 instead of 3000.
  q->_taskList[0]._taskEvent.AddListener([q] { q->_taskList[0].Cancel(); });
  Step(100);
  t0 = rt().time();
  q->Begin();
  Frames(30, 100);
  EXPECT_EQ(seen, (std::vector<std::string>{"item1@0", "item2@0", "all@2000"}));
}

TEST_F(UTimerQueueTest, BeginWhileAChainRunsRestartsWhenItHasEnded) {
  UTimerQueue* q = MakeQueue({{1, false}, {1, false}});
  Step(100);
  t0 = rt().time();
  q->Begin();
  Frames(5, 100);
  q->Begin();  // the first item's remaining time runs out, then the run starts again
  Frames(40, 100);
  EXPECT_EQ(seen, (std::vector<std::string>{"item1@0", "item1@1000", "item2@2000", "all@3000"}))
      << "the cancelled chain never completes; the new run starts after the current item's time";
}

TEST_F(UTimerQueueTest, DelayHidesTheObjectEachTimeItIsShown) {
  SceneObject* o = SceneObject::Create("delayed");
  // Inactive before the component is added, so the first showing is the one in the loop.
  o->SetActive(false);
  auto* d = o->AddComponent<Delay>();
  int fired = 0;
  d->_delayEvent.AddListener([&] { ++fired; });
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    o->SetActive(true);
    EXPECT_FALSE(o->activeSelf()) << "hidden at once";
    // 900 ms is still short of the delay; the two frames after the check bring it to 1100 ms.
    Frames(9, 100);
    EXPECT_FALSE(o->activeSelf());
    Frames(2, 100);
    EXPECT_TRUE(o->activeSelf()) << "shown again after 1 s";
    EXPECT_EQ(fired, round);
    EXPECT_FALSE(d->isDelayCallBack);
    // Hidden again so that the next round's SetActive(true) is a real change of state.
    o->SetActive(false);
  }
}

}  // namespace
