// Keys and pointer: injection, per-frame sampling, went-down and went-up for one frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/input.h"
#include "support/engine_fixture.h"

using engine::Input;
using engine::Key;
using engine::PointerButton;

namespace {

// Each test works on the Input service of the engine that the fixture provides. Input is injected
// between frames, or from a hook or another thread, and becomes readable once Step or Frames has
// run a frame.
class InputTest : public velqo::test::EngineTest {};

// The flags are independent of each other: a tap that begins and ends between two frames gives
// down and up together with held false.
struct Seen {
  bool held, down, up;
  bool operator==(const Seen&) const = default;
};
// Fixed positions make a failed comparison readable: {true, true, false} becomes "HD-" and a free
// key "---".
std::string Show(Seen s) {
  return std::string(s.held ? "H" : "-") + (s.down ? "D" : "-") + (s.up ? "U" : "-");
}

// Returns held, went-down and went-up as one value. The overload for buttons has the same shape,
// so one expected string can serve both devices.
Seen Of(Key k) {
  auto& in = Input::Get();
  return {in.GetKey(k), in.GetKeyDown(k), in.GetKeyUp(k)};
}
Seen Of(PointerButton b) {
  auto& in = Input::Get();
  return {in.GetButton(b), in.GetButtonDown(b), in.GetButtonUp(b)};
}

// Held is the state after the last event, while down and up remember a change that happened on the
// way. For a held key, release then press reads "HDU" in the first frame and "H--" in the second;
// a press while already held is no change, so it gives no down.
TEST_F(InputTest, EventsBetweenFramesShowInTheNextFrameOnly) {
  // Each case starts from the key held or free, injects events, then reads two frames.
  enum Ev { P, R };
  struct Case {
    const char* name;
    bool heldBefore;
    std::vector<Ev> events;
    Seen frame1, frame2;
  };
  const Case cases[] = {
      {"press", false, {P}, {true, true, false}, {true, false, false}},
      {"release", true, {R}, {false, false, true}, {false, false, false}},
      {"tap within one frame", false, {P, R}, {false, true, true}, {false, false, false}},
      {"press again while held", true, {P}, {true, false, false}, {true, false, false}},
      {"release while free", false, {R}, {false, false, false}, {false, false, false}},
      {"release and press again", true, {R, P}, {true, true, true}, {true, false, false}},
      {"nothing", true, {}, {true, false, false}, {true, false, false}},
  };
  auto& in = Input::Get();
  // The cases share one Input, so each one inherits the state the previous one left and must set
  // its own start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [key, button] :
         {std::pair{Key::Escape, PointerButton::Primary}, {Key::Return, PointerButton::Middle}}) {
      // Bring both to the starting state and let its edges pass.
      if (c.heldBefore) {
        in.PressKey(key);
        in.PressButton(button);
      } else {
        in.ReleaseKey(key);
        in.ReleaseButton(button);
      }
      // The first frame takes in the change and shows its edge, the second clears it. After one
      // frame a freshly held key would still read "HD-" and fail the check for "H--" below.
      Frames(2);
      for (Ev e : c.events) {
        if (e == P) {
          in.PressKey(key);
          in.PressButton(button);
        } else {
          in.ReleaseKey(key);
          in.ReleaseButton(button);
        }
      }
      EXPECT_EQ(Show(Of(key)), Show({c.heldBefore, false, false})) << "not before the frame";
      Step();
      EXPECT_EQ(Show(Of(key)), Show(c.frame1));
      EXPECT_EQ(Show(Of(button)), Show(c.frame1));
      Step();
      EXPECT_EQ(Show(Of(key)), Show(c.frame2));
      EXPECT_EQ(Show(Of(button)), Show(c.frame2));
    }
  }
}

// One key and one button are pressed and the others are read back, so a press stored under the
// wrong entry shows up as something other than "---".
TEST_F(InputTest, KeysAndButtonsAreIndependent) {
  auto& in = Input::Get();
  in.PressKey(Key::Escape);
  in.PressButton(PointerButton::Secondary);
  Step();
  EXPECT_TRUE(in.GetKeyDown(Key::Escape));
  for (Key k : {Key::Return, Key::Space, Key::Backspace, Key::Tab, Key::UpArrow, Key::DownArrow,
                Key::LeftArrow, Key::RightArrow})
    EXPECT_EQ(Show(Of(k)), "---");
  EXPECT_EQ(Show(Of(PointerButton::Secondary)), "HD-");
  EXPECT_EQ(Show(Of(PointerButton::Primary)), "---");
  EXPECT_EQ(Show(Of(PointerButton::Middle)), "---");
}

// The function must be assigned before the first frame, because OnUpdate calls it without a check
// and an empty std::function throws.
struct Probe : engine::Component {
  std::function<void()> onUpdate;
  void OnUpdate() override { onUpdate(); }
};

TEST_F(InputTest, EventsInjectedDuringAFrameWaitForTheNext) {
  auto& in = Input::Get();
  std::vector<std::string> trace;
  int frame = 0;
  // The lambda refers to locals of this test, so the frames that call it have to run within the
  // test body.
  engine::SceneObject::Create("o")->AddComponent<Probe>()->onUpdate = [&] {
    ++frame;
    trace.push_back(std::to_string(frame) + Show(Of(Key::Escape)));
    if (frame == 1) in.PressKey(Key::Escape);  // e.g. a UI test pressing back from a hook
  };
  Frames(3);
  EXPECT_EQ(trace, (std::vector<std::string>{"1---", "2HD-", "3H--"}));
  // Between frames the last frame's state stands.
  in.ReleaseKey(Key::Escape);
  // The release is waiting for a frame that has not run, so the answer is still that of frame 3.
  EXPECT_EQ(Show(Of(Key::Escape)), "H--");
}

TEST_F(InputTest, PointerPositionIsSampledWithTheFrame) {
  auto& in = Input::Get();
  in.MovePointer({10, 20});
  in.MovePointer({30, 40});  // the latest position before the frame wins
  EXPECT_EQ(in.pointerPosition(), engine::Vector2(0, 0));
  Step();
  EXPECT_EQ(in.pointerPosition(), engine::Vector2(30, 40));
  in.PressButton(PointerButton::Primary);
  in.MovePointer({31, 45});
  // The press and the move are taken in by the same frame, so the button's down edge is read
  // together with the position (31, 45).
  Step();
  EXPECT_EQ(in.pointerPosition(), engine::Vector2(31, 45));
  EXPECT_TRUE(in.GetButtonDown(PointerButton::Primary));
  Step();
  EXPECT_EQ(in.pointerPosition(), engine::Vector2(31, 45));  // stays where it was
}

TEST_F(InputTest, AnEarlierInputPhaseHookStillSeesThisFramesInput) {
  // A service whose input hook is registered before the input service exists.
  std::vector<std::string> trace;
  // Keep this ahead of the first Input::Get() in the test; the other order would no longer cover a
  // hook older than the service.
  rt().AddPhaseHook(engine::Phase::Input, [&] { trace.push_back(Show(Of(Key::Escape))); });
  Input::Get().PressKey(Key::Escape);
  Frames(2);
  EXPECT_EQ(trace, (std::vector<std::string>{"HD-", "H--"}));
}

TEST_F(InputTest, AServiceMadeAfterFramesRanStillWaitsForTheNextFrame) {
  Frames(3);
  auto& in = Input::Get();
  in.PressKey(Key::Escape);
  // Frames that ran before the service was first used must not make this press count at once.
  EXPECT_EQ(Show(Of(Key::Escape)), "---");
  Step();
  EXPECT_EQ(Show(Of(Key::Escape)), "HD-");
}

TEST_F(InputTest, InjectionFromAnotherThread) {
  auto& in = Input::Get();  // taken on the main thread
  // The join comes before Step, so all the events are in when the frame samples them. The hundred
  // press and release pairs collapse into one "-DU", with the key free at the end.
  std::thread([&] {
    for (int i = 0; i < 100; ++i) {
      in.PressKey(Key::Space);
      in.ReleaseKey(Key::Space);
    }
    in.MovePointer({5, 6});
  }).join();
  Step();
  EXPECT_EQ(Show(Of(Key::Space)), "-DU");
  EXPECT_EQ(in.pointerPosition(), engine::Vector2(5, 6));
}

}  // namespace

namespace {

struct TextProbe : engine::Component {
  std::vector<std::u16string> seen;
  void OnUpdate() override {
    // The text is recorded before "later" is typed, so the second entry holds just "c" and "later"
    // falls into the third.
    seen.push_back(Input::Get().inputString());
    if (seen.size() == 2) Input::Get().TypeText(u"later");
  }
};

// Typed text lasts the frame that sampled it; text typed during a frame waits for the next.
TEST_F(InputTest, TypedTextShowsForOneFrameInOrder) {
  auto* probe = engine::SceneObject::Create("Probe")->AddComponent<TextProbe>();
  auto& in = Input::Get();
  in.TypeText(u"ab");
  // Joined to the "ab" before it. The last character lies outside the 16-bit range and takes two
  // char16_t units, which must stay together and in order.
  in.TypeText(u"中\U0001F600");
  Step();
  in.TypeText(u"c");
  Step();
  Step();
  Step();
  // One entry per frame: the two strings typed before the first, then "c", then the probe's own
  // text, then nothing, since a frame without typing leaves no old text behind.
  EXPECT_EQ(probe->seen, (std::vector<std::u16string>{u"ab中\U0001F600", u"c", u"later", u""}));
}

}  // namespace
