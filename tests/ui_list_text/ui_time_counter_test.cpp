// The countdown text, frame-stepped on the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "support/engine_fixture.h"
#include "ui_list_text/ui_time_counter.h"

using namespace engine;
using namespace VelqoUI;
using Format = UITimeCounter::Format;

namespace {

// Steps counters through frames of known length and compares the shown text, the remaining seconds
// and the number of completions with worked values. Make() builds an object with a rect, a text
// and a counter, and Shown() reads the text of the counter made last. The tests set a total time,
// advance with Step() or Frames(), and then look at the result.
class TimeCounterTest : public velqo::test::EngineTest {
 protected:
  // Each call points the shared text member at the new object, so a test with two counters must
  // save the first pointer before making the second.
  UITimeCounter* Make(Format format = Format::HHMMSS) {
    SceneObject* o = SceneObject::Create("counter");
    o->AddComponent<UIRect>();
    text = o->AddComponent<UIText>();
    UITimeCounter* c = o->AddComponent<UITimeCounter>();
    c->_format = format;
    return c;
  }
  std::string Shown() const { return Utf16ToUtf8(text->text()); }

  UIText* text = nullptr;
};

TEST_F(TimeCounterTest, TimeTextsByFormat) {
  struct Case {
    float seconds;
    Format format;
    const char* base;
    bool colour;
    const char* shown;
  };
  // This is 90061 s: 25 hours, 1 minute and 1 second, or 1 day, 1 hour, 1 minute and 1 second.
  const float dayHourMinuteSecond = 86400 + 3600 + 60 + 1;
  // The leading field does not wrap: 3725 s is 62:05 in MMSS, while HHMM drops the last 5 s and
  // gives 01:02.
  const Case cases[] = {
      {dayHourMinuteSecond, Format::HHMMSS, "", false, "25:01:01"},
      {dayHourMinuteSecond, Format::DHHMMSS, "", false, "1:01:01:01"},
      {3725, Format::MMSS, "", false, "62:05"},
      {3725, Format::HHMM, "", false, "01:02"},
      {59.9f, Format::SS, "", false, "59"},
      {59.9996f, Format::HHMMSS, "", false, "00:01:00"},  // rounded to the millisecond
      {5, Format::DHHMMSS, "", false, "0:00:00:05"},
      {-5, Format::HHMMSS, "", false, "00:00:00"},
      {61.5f, static_cast<Format>(7), "", false, "00:01:01.5000000"},
      {90061, static_cast<Format>(7), "", false, "1.01:01:01"},
      {90, Format::HHMMSS, "Left {0}!", true, "Left <color=#FF000080>00:01:30</color>!"},
      {90, Format::MMSS, "{0} to go", false, "01:30 to go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    UITimeCounter* counter = Make(c.format);
    counter->baseString = c.base;
    counter->set_enableTimeColor(c.colour);
    counter->SetTimeColor({1, 0, 0, 0.5f});
    counter->set_totalTime(c.seconds);
    EXPECT_EQ(Shown(), c.shown);
    // The -5 case must read back as zero or more, not only show zeros.
    EXPECT_GE(counter->totalTime(), 0);
    DestroyImmediate(counter->sceneObject());
  }
}

TEST_F(TimeCounterTest, TimeColours) {
  UITimeCounter* c = Make();
  c->SetTimeColor({1, 0.5f, 0, 1});
  // Channels are stored as two hex digits: 0.5 * 255 = 127.5 rounds to 128, which is 80, so the
  // green read back is 128/255 and not 0.5.
  EXPECT_EQ(c->_timeColorStr, "FF8000FF");
  EXPECT_NEAR(c->timeColor().g, 128.f / 255.f, 1e-6);
  EXPECT_EQ(c->timeColor().a, 1);
  // Wrong lengths, a leading # and non-hex letters must each read as the clear colour.
  for (const char* bad : {"", "zz", "FF00F", "FF0000F", "#FF0000FF", "red"}) {
    c->_timeColorStr = bad;
    EXPECT_EQ(c->timeColor(), Color::clear()) << bad;
  }
}

// Game time runs twice as fast as real time; each counter follows its own clock.
TEST_F(TimeCounterTest, ScaledAndRealClocks) {
  rt().set_timeScale(2);
  UITimeCounter* scaled = Make();
  UIText* scaledText = text;
  scaled->_scalable = true;
  UITimeCounter* real = Make();
  UIText* realText = text;
  Step();
  scaled->set_totalTime(10);
  real->set_totalTime(10);
  // Ten frames of 100 ms are 1 s of real time but 2 s of game time, leaving 9 s and 8 s.
  Frames(10, 100);
  EXPECT_EQ(Utf16ToUtf8(scaledText->text()), "00:00:08");
  EXPECT_EQ(Utf16ToUtf8(realText->text()), "00:00:09");
  EXPECT_NEAR(scaled->GetRemainSeconds(), 8, 1e-3);
  EXPECT_NEAR(real->GetRemainSeconds(), 9, 1e-3);
  EXPECT_FLOAT_EQ(scaled->targetTime() - scaled->currentTime(), scaled->GetRemainSeconds());
}

TEST_F(TimeCounterTest, CompletionOnceAndBeginAgain) {
  UITimeCounter* c = Make();
  int completed = 0;
  c->onCompleted().AddListener([&] { ++completed; });
  c->set_totalTime(1);
  Step();  // first frame: begun (auto), target kept
  EXPECT_TRUE(c->running());
  Frames(5, 100);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(Shown(), "00:00:00");  // under a second left
  // That makes 1.5 s in all, past the 1 s target.
  Frames(10, 100);
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(c->running());
  Frames(3);
  EXPECT_EQ(completed, 1);
  // A later Begin keeps the old target: it ends in the next frame.
  c->Begin();
  EXPECT_TRUE(c->running());
  Step();
  EXPECT_EQ(completed, 2);
  EXPECT_FALSE(c->running());
}

TEST_F(TimeCounterTest, AutoBeginAndDefaults) {
  UITimeCounter* idle = Make();
  // Set before the first Step(), because that is the frame in which counters begin by themselves.
  idle->set_autoBegin(false);
  UITimeCounter* started = Make();
  Step();
  EXPECT_FALSE(idle->running());
  EXPECT_TRUE(started->running());
  EXPECT_FLOAT_EQ(started->totalTime(), 60);
  EXPECT_EQ(Shown(), "00:01:00");
  Frames(2, 500);
  EXPECT_EQ(Shown(), "00:00:59");
}

}  // namespace
