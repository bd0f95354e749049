// Press and drag gestures driven through the pointer system with injected input, on the manual
// clock: the recorded order of entries, callbacks and trigger indexes, the click and swipe
// judgement, drags with their follower and recovery, long-press drags, focus loss and destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/utimer.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/platform/app.h"
#include "engine/platform/camera.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_press_event.h"

using engine::SceneObject;
using engine::Vector2;
using VelqoUI::UIEventType;

namespace {

// A 1080 x 1920 overlay canvas holding a 400 x 400 touch area in its middle, and an orthographic
// main camera at the origin (half height 5: 192 pixels a unit).
constexpr const char* kPanel = R"({
  "name": "Canvas",
  "components": [{"type": "UICanvas"}],
  "children": [
    {"name": "other", "components": [{"type": "UIRect"}]},
    {"name": "box", "components": [{"type": "UIRect"}], "children": [
      {"name": "touch", "components": [
        {"type": "UIRect", "fields": {"sizeDelta": [400, 400]}},
        {"type": "UIImage"}]}]}
  ]})";

// The middle of the screen is also the middle of the touch area and world (0, 0), so an offset of
// 192 pixels from it is one world unit.
constexpr Vector2 kCentre{540, 960};

// Press, MoveTo and Release set the input and then run one frame of frameMs, so what they cause is
// already in lines when they return.
class GestureTest : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    engine::Application::Get().SetScreenSize(1080, 1920);
    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->set_tag("MainCamera");
    cam->AddComponent<engine::Camera>();
    // Only z is moved back; x and y stay 0, which keeps the screen centre at world (0, 0).
    cam->transform()->set_position({0, 0, -10});
    tpl = engine::Template::Parse(kPanel, "Panel");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
    // canvas or touch.
    ASSERT_NE(tpl, nullptr);
    canvas = engine::Instantiate(*tpl);
    touch = canvas->transform()->Find("box/touch")->sceneObject();
    Step();
  }
  engine::Input& input() { return engine::Input::Get(); }
  void Press(Vector2 at) {
    input().MovePointer(at);
    input().PressButton(engine::PointerButton::Primary);
    Step(frameMs);
  }
  void MoveTo(Vector2 at) {
    input().MovePointer(at);
    Step(frameMs);
  }
  // The move and the button's release fall into the same frame, so the press is judged at the new
  // position without a frame of movement before it.
  void Release(Vector2 at) {
    input().MovePointer(at);
    input().ReleaseButton(engine::PointerButton::Primary);
    Step(frameMs);
  }
  // Milliseconds since the press, for the recorded lines.
  std::string At() {
    // Rounded, not cut off: a difference of 0.525 s may be held as slightly less and would then
    // print 524. The stamp means something only in tests that set pressAt before the press.
    return "@" +
           std::to_string(static_cast<int>(std::lround((rt().realtimeSinceStartup() - pressAt) * 1000)));
  }
  void Note(const std::string& s) { lines.push_back(s + At()); }
  void ListenAll(VelqoUI::UIEvents& events) {
    // Goes through the event types by number; a type outside 2 to 14 would leave no line. The type
    // is captured by value because the loop variable is gone when the listener runs.
    for (int t = 2; t <= 14; ++t) {
      const auto type = static_cast<UIEventType>(t);
      events.AddEventListener(
          type, [this, type] { Note(VelqoUI::UIEventTypeName(type)); }, true);
    }
  }
  // An event that has both an entry and a callback leaves two lines, "OnClick" and "cb click" for
  // example, which lets the tests check their order too. A time of 0 turns the long press or the
  // triggers off.
  UIPressEvent* AddPress(float longPress, float trigger) {
    auto* p = touch->AddComponent<UIPressEvent>();
    p->set_longPressTime(longPress);
    p->set_longPressTriggerTime(trigger);
    ListenAll(p->uiEvents());
    p->SetPressDownCallBack([this](engine::PointerDataPtr, float x, float y) { Note(Cb("down", x, y)); });
    p->SetPressUpCallBack([this](engine::PointerDataPtr, float x, float y) { Note(Cb("up", x, y)); });
    p->SetLongPressDownCallBack([this](engine::PointerDataPtr, float, float) { Note("cb long down"); });
    p->SetLongPressUpCallBack([this](engine::PointerDataPtr, float, float) { Note("cb long up"); });
    // The index counts the triggers within one press from 0; up marks the one that the release
    // fires.
    p->SetLongPressTriggerCallBack(
        [this](int i, bool up) { Note("cb trigger " + std::to_string(i) + (up ? " up" : "")); });
    p->SetClickCallBack([this] { Note("cb click"); });
    p->SetPressMoveCallBack(
        [this](bool r) { Note(std::string("cb move ") + (r ? "right/up" : "left/down")); });
    return p;
  }
  static void ExpectNear(engine::Vector3 a, engine::Vector3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
  }
  // As the Lua host's focus hook does after the scripts' callback.
  void LoseFocus() {
    rt().SendAppFocus(false);
    UIPressEvent::AppFocus(false);
    UIDragEvent::AppFocus(false);
  }
  static std::string Cb(const char* what, float x, float y) {
    char buf[64];
    // Two decimals hide float noise in the world point but still show small moves: 2 pixels are 2
    // / 192, printed as 0.01.
    std::snprintf(buf, sizeof buf, "cb %s (%.2f, %.2f)", what, x, y);
    return buf;
  }

  std::shared_ptr<engine::Template> tpl;
  SceneObject* canvas = nullptr;
  SceneObject* touch = nullptr;
  // Collects across presses, so a test clears it before the part it wants to check.
  std::vector<std::string> lines;
  // In seconds on the runtime's clock; the zero point of the stamps that At adds.
  double pressAt = 0;
  double frameMs = 50;
};

TEST_F(GestureTest, AHeldPressGivesLongPressAndTriggersInOrder) {
  frameMs = 25;
  AddPress(0.5f, 0.1f);
  // Press runs a frame before it returns and the button is handled at the time of that frame, so
  // the zero point lies one frame ahead of now.
  pressAt = rt().realtimeSinceStartup() + frameMs / 1000;
  const Vector2 at{kCentre.x + 192, kCentre.y + 192};  // world (1, 1)
  // The press is handled at 0 ms, and the loop then runs 29 frames of 25 ms, up to 725 ms. Its
  // bound is slightly below 0.725 so that a rounding error cannot add a frame.
  Press(at);
  while (rt().realtimeSinceStartup() - pressAt < 0.7249) Step(frameMs);
  Release(at);                                                                                 // held 0.75 s
  // The timer counts from the frame after the press, so the 500 ms end at 25 + 500 = 525. Triggers
  // start together with the long press and follow every 100 ms; the release at 750 adds index 3 as
  // the up trigger without waiting for 825. A long hold that did not move still counts as a click,
  // and OnPressUp closes the sequence.
  EXPECT_EQ(lines, (std::vector<std::string>{"OnPressDown@0", "cb down (1.00, 1.00)@0",        //
                                             "OnLongPressDown@525", "cb long down@525",        //
                                             "OnLongPressTrigger@525", "cb trigger 0@525",     //
                                             "OnLongPressTrigger@625", "cb trigger 1@625",     //
                                             "OnLongPressTrigger@725", "cb trigger 2@725",     //
                                             "OnLongPressTrigger@750", "cb trigger 3 up@750",  //
                                             "OnLongPressUp@750", "cb long up@750", "OnClick@750",
                                             "cb click@750",  //
                                             "OnPressUp@750", "cb up (1.00, 1.00)@750"}));
  EXPECT_EQ(UIPressEvent::Current.get(), nullptr);
  lines.clear();
  // 250 ms are more than two trigger intervals, so a trigger task still running would leave lines.
  Frames(10, 25);
  EXPECT_TRUE(lines.empty()) << "the release stopped both timer tasks";
}

TEST_F(GestureTest, AQuickTapWithOnlyATriggerTimeFiresOneTriggerOnRelease) {
  frameMs = 25;
  AddPress(0, 0.1f);
  pressAt = rt().realtimeSinceStartup() + frameMs / 1000;
  Press(kCentre);
  Step(frameMs);  // the trigger's first firing: the tick after the press's own
  Release(kCentre);
  // Without a long-press time there are no long-press lines and the triggers do not wait for one:
  // index 0 comes a frame after the press, and the release adds index 1 before the click.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"OnPressDown@0", "cb down (0.00, 0.00)@0", "OnLongPressTrigger@25",
                                      "cb trigger 0@25", "OnLongPressTrigger@50", "cb trigger 1 up@50",
                                      "OnClick@50", "cb click@50", "OnPressUp@50", "cb up (0.00, 0.00)@50"}));
  lines.clear();
  // The zero point is set anew for the second tap, whose trigger index also starts again at 0.
  pressAt = rt().realtimeSinceStartup() + frameMs / 1000;
  Press(kCentre);
  Release(kCentre);
  EXPECT_EQ(lines, (std::vector<std::string>{"OnPressDown@0", "cb down (0.00, 0.00)@0",
                                             "OnLongPressTrigger@25", "cb trigger 0 up@25", "OnClick@25",
                                             "cb click@25", "OnPressUp@25", "cb up (0.00, 0.00)@25"}))
      << "a tap within one frame still fires one trigger, on release";
}

TEST_F(GestureTest, ReleasesAreJudgedAsClicksOrSwipesAlongTheChosenAxis) {
  struct Case {
    bool horizontal;
    Vector2 move;
    const char* expected;
  };
  // One pixel along the chosen axis is still a click and two are a swipe, whose direction follows
  // the sign. Movement across the axis does not count, even 50 pixels of it.
  const std::vector<Case> cases = {
      {true, {1, 0}, "OnClick"},
      {true, {2, 0}, "OnPressMoveRightOrUp|cb move right/up"},
      {true, {-2, 0}, "OnPressMoveLeftOrDown|cb move left/down"},
      {true, {0, 50}, "OnClick"},
      {false, {0, 2}, "OnPressMoveRightOrUp|cb move right/up"},
      {false, {0, -2}, "OnPressMoveLeftOrDown|cb move left/down"},
      {false, {50, 1}, "OnClick"},
  };
  UIPressEvent* p = AddPress(0, 0);
  engine::PointerSystem::Get().set_dragThreshold(1000);  // no drag takes over from these presses
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.horizontal ? "horizontal " : "vertical ") + std::to_string(c.move.x) + "," +
                 std::to_string(c.move.y));
    // Set before the press; the same component serves the cases in turn.
    p->set_isMoveHorizontal(c.horizontal);
    Press(kCentre);
    // Drops the lines of the press, so that only those of the release are compared.
    lines.clear();
    Release({kCentre.x + c.move.x, kCentre.y + c.move.y});
    std::string got;
    for (const std::string& l : lines) {
      // The stamp is cut off, as this test never sets pressAt.
      const std::string name = l.substr(0, l.find('@'));
      // The up follows clicks and swipes alike and says nothing about the judgement. Its callback
      // line is matched by its start because coordinates come after it, as in "cb up (0.01,
      // 0.00)".
      if (name.find("PressUp") != std::string::npos || name.rfind("cb up", 0) == 0) continue;
      if (name == "cb click") continue;
      // For a move of (2, 0) the two lines left over join to "OnPressMoveRightOrUp|cb move
      // right/up"; a click leaves just "OnClick".
      got += (got.empty() ? "" : "|") + name;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Focus loss ends a held press through the pointer system (with its judgement) and a drag in
// progress (recovering when asked).
TEST_F(GestureTest, FocusLossEndsAPressOrADrag) {
  AddPress(0, 0);
  Press(kCentre);
  lines.clear();
  LoseFocus();
  // Entry and callback for the click, then entry and callback for the up. The pointer had not
  // moved, hence a click. The check is fatal because the lines are indexed below.
  ASSERT_EQ(lines.size(), 4u);
  // Only the start is compared, since the stamp has no set zero point here.
  EXPECT_EQ(lines[0].substr(0, 7), "OnClick");
  EXPECT_EQ(lines[2].substr(0, 9), "OnPressUp");
  EXPECT_EQ(UIPressEvent::Current.get(), nullptr);
  lines.clear();
  Release(kCentre);
  EXPECT_TRUE(lines.empty()) << "the press ended already: no second up";

  // Gone at once, so that the drag part runs on the same object without lines from the press
  // component.
  engine::DestroyImmediate(touch->GetComponent<UIPressEvent>());
  auto* drag = touch->AddComponent<UIDragEvent>();
  ListenAll(drag->uiEvents());
  for (bool recover : {false, true}) {
    SCOPED_TRACE(recover ? "isEndRecover" : "no recovery");
    drag->isEndRecover = recover;
    drag->isDragMove = true;
    // Position and parent are taken before the press, because the drag changes both.
    const engine::Vector3 begin = touch->transform()->position();
    engine::Transform* parent = touch->transform()->parent();
    Press(kCentre);
    MoveTo({kCentre.x + 300, kCentre.y});
    EXPECT_EQ(UIDragEvent::Current.get(), drag);
    EXPECT_EQ(touch->transform()->parent(), canvas->transform()) << "moved under the canvas";
    lines.clear();
    LoseFocus();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 9), "OnDragEnd");
    EXPECT_EQ(UIDragEvent::Current.get(), nullptr);
    EXPECT_EQ(touch->transform()->parent(), recover ? parent : canvas->transform());
    if (recover) ExpectNear(touch->transform()->position(), begin, "recovered");
    // The button is still down after the focus loss and has to come up before the next round can
    // press again.
    Release({kCentre.x + 300, kCentre.y});
    // Without recovery the object stays 300 pixels to the right, covering x from 640 to 1040, and
    // the next press at 540 would miss it.
    if (!recover) {
      touch->transform()->SetParent(parent, false);
      touch->transform()->set_localPosition({});
    }
  }
}

TEST_F(GestureTest, DragsMoveTheFollowerAndRecover) {
  auto* drag = touch->AddComponent<UIDragEvent>();
  SceneObject* follower = SceneObject::Create("follower");
  // Away from the pointer's path and with a z of its own, so that following, keeping z and being
  // put back can be told apart.
  follower->transform()->set_position({7, 8, 3});
  drag->set_followerTransform(follower->transform());
  drag->isEndRecover = true;
  SceneObject* other = canvas->transform()->Find("other")->sceneObject();
  std::vector<engine::Vector3> followerSeen;
  bool ignore = false;
  drag->SetDragEvent([&](engine::PointerDataPtr, float, float) {
    followerSeen.push_back(follower->transform()->position());
  });
  drag->SetEndDragEvent([&](engine::PointerDataPtr, float, float) {
    // Moves the object to another parent at the end of the drag, so that only a recovery can bring
    // it back to the box.
    touch->transform()->SetParent(other->transform(), true);
    // Called inside the end callback, which shows that recovery is decided after that callback has
    // run.
    if (ignore) drag->IgnoreEndRecover();
  });
  engine::Transform* box = touch->transform()->parent();
  for (bool ign : {false, true}) {
    SCOPED_TRACE(ign ? "IgnoreEndRecover from the end callback" : "recovers");
    ignore = ign;
    followerSeen.clear();
    Press(kCentre);
    MoveTo({kCentre.x + 192, kCentre.y});
    // In world units 384 / 192 = 2 to the right and 192 / 192 = 1 down, so the follower should end
    // at (2, -1) with its z of 3.
    MoveTo({kCentre.x + 384, kCentre.y - 192});
    Release({kCentre.x + 384, kCentre.y - 192});
    ASSERT_FALSE(followerSeen.empty());
    ExpectNear(followerSeen.back(), {2, -1, 3}, "the follower moves with the pointer, keeping z");
    ExpectNear(follower->transform()->position(), {7, 8, 3}, "and is always put back");
    EXPECT_EQ(touch->transform()->parent(), ign ? other->transform() : box);
    // Holds in both rounds: isDragMove is off, so the object itself did not travel, and the end
    // callback's SetParent kept its world position.
    ExpectNear(touch->transform()->position(), box->position(), "back at its begin world position");
    // Puts the object back for the next round; SetParent with false keeps the local values, so the
    // local position is cleared separately.
    touch->transform()->SetParent(box, false);
    touch->transform()->set_localPosition({});
  }

  // Off: nothing from begin to end.
  drag->SetTouchEnable(false);
  followerSeen.clear();
  Press(kCentre);
  MoveTo({kCentre.x + 192, kCentre.y});
  drag->SetTouchEnable(true);  // turned on mid-drag: the drag never began
  MoveTo({kCentre.x + 300, kCentre.y});
  Release({kCentre.x + 300, kCentre.y});
  EXPECT_TRUE(followerSeen.empty());
  EXPECT_EQ(drag->pointerEvent(), nullptr);

  // A second begin while dragging ends the first and is dropped.
  int begins = 0, ends = 0;
  drag->SetBeginDragEvent([&](engine::PointerDataPtr, float, float) { ++begins; });
  drag->SetEndDragEvent([&](engine::PointerDataPtr, float, float) { ++ends; });
  Press(kCentre);
  MoveTo({kCentre.x + 192, kCentre.y});
  // A copy, so the second begin arrives with pointer data separate from that of the drag in
  // progress.
  engine::PointerData second = *engine::PointerSystem::Get().pointer();
  second.pointerDrag = touch;
  // Called directly while the first drag runs: that drag ends, which makes ends 1, and begins
  // stays at 1.
  drag->OnBeginDrag(second);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(drag->pointerEvent(), nullptr);
  // The drag is over by now, so the real release must not report a second end.
  Release({kCentre.x + 192, kCentre.y});
  EXPECT_EQ(ends, 1);
}

// On a camera canvas the pointer is converted through the canvas's world camera.
TEST_F(GestureTest, DragMovePlacesTheObjectAtThePointer) {
  auto* c = canvas->GetComponent<engine::UICanvas>();
  c->set_renderMode(engine::RenderMode::ScreenSpaceCamera);
  c->set_worldCamera(engine::Camera::main());
  Step();
  auto* drag = touch->AddComponent<UIDragEvent>();
  drag->isDragMove = true;
  Press(kCentre);
  MoveTo({kCentre.x + 100, kCentre.y + 50});
  EXPECT_EQ(touch->transform()->parent(), canvas->transform());
  // The result is in canvas units: 100 pixels give a local x of 100, where a world position would
  // be about 0.52. The tolerance leaves room for the way through the camera.
  EXPECT_NEAR(touch->transform()->localPosition().x, 100, 1e-3);
  EXPECT_NEAR(touch->transform()->localPosition().y, 50, 1e-3);
  // Ends the drag while the button is still held; the release afterwards only brings the button
  // up.
  drag->Restore();
  EXPECT_EQ(drag->pointerEvent(), nullptr);
  Release({kCentre.x + 100, kCentre.y + 50});
}

// Long-press drags: no drag from an ordinary press; a drag after a long press and a move; the
// component disabled again after a release without a drag.
TEST_F(GestureTest, ALongPressStartsADrag) {
  auto item = engine::Template::Parse(R"({"name": "item", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [400, 400]}}, {"type": "UIImage"},
      {"type": "UIPressEvent", "fields": {"_longPressTime": 0.3}},
      {"type": "UIDragEvent", "fields": {"_isLongPressDragEnable": true}}]})",
                                      "item");
  ASSERT_NE(item, nullptr);
  // The item takes the place of the touch area in the middle of the canvas. touch must not be used
  // in this test from here on.
  engine::DestroyImmediate(touch);
  SceneObject* o = engine::Instantiate(*item, canvas->transform());
  Step();
  auto* drag = o->GetComponent<UIDragEvent>();
  ASSERT_NE(drag, nullptr);
  EXPECT_TRUE(drag->isLongPressDragEnable());
  EXPECT_FALSE(drag->enabled()) << "no drag from an ordinary press";
  int begins = 0;
  drag->SetBeginDragEvent([&](engine::PointerDataPtr, float, float) { ++begins; });

  // The same 100 pixel move that starts a drag further down does nothing here, because the drag
  // component is still disabled.
  Press(kCentre);
  MoveTo({kCentre.x + 100, kCentre.y});
  Release({kCentre.x + 100, kCentre.y});
  EXPECT_EQ(begins, 0);

  Press(kCentre);
  // 8 frames of 50 ms make 400 ms, past the 300 ms of the long press, which enables the drag
  // component.
  Frames(8, 50);  // past the long press
  EXPECT_TRUE(drag->enabled());
  MoveTo({kCentre.x + 100, kCentre.y});
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(UIDragEvent::Current.get(), drag);
  Release({kCentre.x + 100, kCentre.y});
  EXPECT_FALSE(drag->enabled()) << "the drag's end disables it again";

  // Held past the long press again but released in place, so no drag end comes that could disable
  // the component.
  Press(kCentre);
  Frames(8, 50);
  EXPECT_TRUE(drag->enabled());
  Release(kCentre);
  EXPECT_FALSE(drag->enabled()) << "a long press released without a drag";
  EXPECT_EQ(begins, 1);
}

TEST_F(GestureTest, DisablingOrDestroyingThePressComponentEndsItsEvents) {
  UIPressEvent* p = AddPress(0.3f, 0.1f);
  frameMs = 25;
  Press(kCentre);
  Step(25);
  // Disabled about 25 ms into the press, before the long press is due at 300 ms.
  p->set_enabled(false);
  lines.clear();
  // 750 ms, long enough for the long press and several triggers if their tasks were still running.
  Frames(30, 25);
  EXPECT_TRUE(lines.empty()) << "no long-press events once disabled";
  // Enabled again before the release, so that the component and the button are both ready for the
  // next press.
  p->set_enabled(true);
  Release(kCentre);

  Press(kCentre);
  EXPECT_EQ(UIPressEvent::Current.get(), p);
  // Destroyed while it is the current press; the frame after it completes the removal.
  engine::Destroy(p);
  Step();
  EXPECT_EQ(UIPressEvent::Current.get(), nullptr) << "a weak handle";
  lines.clear();
  // Current is null here, and the focus loss must get by without it: no lines and no logged
  // exception.
  LoseFocus();
  Frames(30, 25);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);
  Release(kCentre);
}

}  // namespace
