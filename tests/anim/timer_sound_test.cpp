// A timer task's template call plays a sound by name through the audio service; running the task
// again from code replaces only its run-time listeners.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anim/audio_manager.h"
#include "core/utimer.h"
#include "engine/base/scene_object.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/anim/audio_fixture.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

// The fixture lists the clip paths of the sound players that are playing at the moment, and the
// test holds that list against what a timer template should have started. The template is parsed
// and instantiated, its "beep" task is run twice from code with different listeners, and frames
// then pass the delay before counters, players and error log are read.
class TimerSoundTest : public AudioFixture<EngineTest> {
 protected:
  // A multiset keeps duplicates, so the same clip playing on two players would fail the
  // comparison.
  std::multiset<std::string> Playing() {
    std::multiset<std::string> out;
    for (size_t i = 0; i < am().soundPlayerCount(); ++i)
      if (am().soundPlayer(i)->isPlaying()) out.insert(am().soundPlayer(i)->clip()->path());
    return out;
  }
};

constexpr const char* kTimer = R"({
  "name": "Timer", "id": "me",
  "components": [{"type": "UTimer", "fields": {"timerTasks": [
    {"taskName": "beep", "delayTime": 0.1, "taskEvent": [
      {"target": {"ref": "me"}, "type": "UTimer", "method": "PlaySound", "args": [{"text": "click"}]}]}]}}]})";

TEST_F(TimerSoundTest, ATemplateCallStaysWhileRunTimeListenersAreReplaced) {
  auto tpl = engine::Template::Parse(kTimer, "Timer");
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  auto* timer = engine::Instantiate(*tpl)->GetComponent<UTimer>();
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(timer->tasks().size(), 1u);
  int first = 0, second = 0;
  timer->RunTask("beep", 0.1f, 0, 0, [&] { ++first; });
  timer->RunTask("beep", 0.1f, 0, 0, [&] { ++second; });
  EXPECT_EQ(timer->tasks().size(), 1u);
  // Ten frames of 16 ms make 160 ms, past the 0.1 s delay.
  Frames(10, 16);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(Playing(), (std::multiset<std::string>{"Assets/Game/Audio/click.wav"}));
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

}  // namespace
