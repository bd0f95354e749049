// Scroll views: normalised positions, dragging, movement types, inertia, value-changed and
// scrollbars.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/platform/app.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// A 200 x 200 view at the screen's centre over a content anchored at its top left.
class ScrollViewTest : public velqo::test::EngineTest {
 protected:
  // kCentre below is half of this size, 1080 / 2 and 1920 / 2, and the scrollbar tests work out
  // their pointer positions from it, so these change together.
  ScrollViewTest() {
    Application::Get().SetScreenSize(1080, 1920);
    canvas = SceneObject::Create("Canvas")->AddComponent<UICanvas>();
  }
  // The view's class is a template argument so that a test can use one derived from UIScrollView.
  // `content` is overwritten at each call and refers to the newest view's content.
  template <class View = UIScrollView>
  View* Make(Vector2 contentSize) {
    UIRect* r = SceneObject::Create("scroll", canvas->transform())->AddComponent<UIRect>();
    r->set_sizeDelta({200, 200});
    r->sceneObject()->AddComponent<UIImage>();
    View* v = r->sceneObject()->AddComponent<View>();
    UIRect* c = SceneObject::Create("content", r->transform())->AddComponent<UIRect>();
    // Anchors and pivot sit at the view's top left corner, so anchoredPosition is the offset
    // between the two top left corners: {0, 0} at the start, x falling as the view scrolls right,
    // y rising as it scrolls down. Content 400 wide in the 200 view scrolls from x 0 to -200.
    c->set_anchorMin({0, 1});
    c->set_anchorMax({0, 1});
    c->set_pivot({0, 1});
    c->set_sizeDelta(contentSize);
    v->set_content(c);
    content = c;
    return v;
  }
  // The pointer is placed before the button goes down and both come before the Step, so one frame
  // sees a press at p. Press, Move and Release take one frame apiece, which the tests that list
  // calls or values rely on.
  void Press(Vector2 p) {
    Input::Get().MovePointer(p);
    Input::Get().PressButton(PointerButton::Primary);
    Step();
  }
  void Move(Vector2 p) {
    Input::Get().MovePointer(p);
    Step();
  }
  void Release() {
    Input::Get().ReleaseButton(PointerButton::Primary);
    Step();
  }
  UICanvas* canvas;
  UIRect* content = nullptr;
  static constexpr Vector2 kCentre{540, 960};
};

void ExpectNear(Vector2 got, Vector2 want, float eps = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
}

TEST_F(ScrollViewTest, NormalisedPositionIsTheOffsetOverTheScrollableRange) {
  // Content 400 x 600 in a 200 x 200 view: ranges 200 and 400.
  struct Case {
    Vector2 anchored, normalised;
  } cases[] = {
      {{0, 0}, {0, 1}},  // top left
      {{-100, 200}, {0.5f, 0.5f}},
      {{-200, 400}, {1, 0}},  // bottom right
      {{-50, 100}, {0.25f, 0.75f}},
      {{50, -40}, {-0.25f, 1.1f}},  // pulled past the start: outside 0..1
  };
  UIScrollView* v = Make({400, 600});
  Step();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.anchored.x << "," << c.anchored.y);
    content->set_anchoredPosition(c.anchored);
    ExpectNear(v->normalizedPosition(), c.normalised);
    // And back: setting the position places the content there.
    content->set_anchoredPosition({-7, 13});
    // The content was just moved to {-7, 13}, a place no case uses, so a setter that did nothing
    // would fail.
    v->set_normalizedPosition(c.normalised);
    ExpectNear(content->anchoredPosition(), c.anchored, 0.02f);
  }
}

TEST_F(ScrollViewTest, NoScrollableRangeGivesTheStartAndNeverANumberThatIsNot) {
  // Content no larger than the view along an axis: fixed at 0 (left) and 1 (top); setters leave it.
  const Vector2 sizes[] = {{200, 200}, {100, 50}, {0, 0}};
  // The first size leaves a range of 0, where offset / range would be 0 / 0; the others leave a
  // negative one. The checks use a tolerance of 0, which a NaN fails as well.
  for (Vector2 size : sizes) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    UIScrollView* v = Make(size);
    Step();
    ExpectNear(v->normalizedPosition(), {0, 1}, 0);
    v->set_normalizedPosition({0.5f, 0.5f});
    ExpectNear(content->anchoredPosition(), {0, 0}, 0);
    ExpectNear(v->normalizedPosition(), {0, 1}, 0);
    DestroyImmediate(v->sceneObject());
  }
}

// Clamped content at {0, 0} is at its start on both axes, so a pull of {100, -100} leaves it
// there, while {-60, 80} fits the ranges of 200 and 400 and comes through whole. An elastic pull
// past the edge has no row because its distance is not a fixed number here; the next test bounds
// it.
TEST_F(ScrollViewTest, DraggingMovesTheContentByThePointerDeltaWithinTheMovementType) {
  // From the top left corner, the pointer moves 100 right and 100 down past the start edges, or 60
  // left and 80 up inside the range.
  struct Case {
    UIScrollView::MovementType type;
    Vector2 delta;
    Vector2 want;  // negative: only known to be between 0 and the delta
  } cases[] = {
      {UIScrollView::MovementType::Unrestricted, {-60, 80}, {-60, 80}},
      {UIScrollView::MovementType::Clamped, {-60, 80}, {-60, 80}},
      {UIScrollView::MovementType::Elastic, {-60, 80}, {-60, 80}},
      {UIScrollView::MovementType::Unrestricted, {100, -100}, {100, -100}},
      {UIScrollView::MovementType::Clamped, {100, -100}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.delta.x << "," << c.delta.y);
    UIScrollView* v = Make({400, 600});
    v->set_movementType(c.type);
    v->set_inertia(false);
    Step();
    Press(kCentre);
    Move(kCentre + Vector2{0, 20});  // past the drag threshold: the drag begins here
    ASSERT_TRUE(v->dragging());
    // Measured from where the content stands once the drag has begun, so the 20 pixels that cross
    // the threshold stay out of the result.
    const Vector2 start = content->anchoredPosition();
    Move(kCentre + Vector2{0, 20} + c.delta);
    ExpectNear(content->anchoredPosition() - start, c.want, 0.01f);
    Release();
    EXPECT_FALSE(v->dragging());
    DestroyImmediate(v->sceneObject());
    Step();
  }
}

TEST_F(ScrollViewTest, ElasticPullStaysShortOfThePointerAndSpringsBack) {
  // No movement type is set, so the test relies on elastic being the default.
  UIScrollView* v = Make({400, 600});
  // With inertia the release speed could carry the content further out first, and the
  // frame-by-frame check below would not hold.
  v->set_inertia(false);
  Step();
  Press(kCentre);
  Move(kCentre + Vector2{0, 20});
  Move(kCentre + Vector2{100, -80});
  const Vector2 pulled = content->anchoredPosition();
  EXPECT_GT(pulled.x, 0);
  EXPECT_LT(pulled.x, 100);
  EXPECT_LT(pulled.y, 0);
  EXPECT_GT(pulled.y, -100);
  Release();
  float last = pulled.x;
  // x may not grow by more than rounding from one frame to the next, so a spring that swings back
  // and forth fails even if it ends at the edge.
  for (int i = 0; i < 60; ++i) {
    Step();
    EXPECT_LE(content->anchoredPosition().x, last + 1e-4f);
    last = content->anchoredPosition().x;
  }
  ExpectNear(content->anchoredPosition(), {0, 0}, 0.5f);
}

TEST_F(ScrollViewTest, InertiaDecaysToAStopAndStopMovementEndsItAtOnce) {
  UIScrollView* v = Make({4000, 6000});
  v->set_movementType(UIScrollView::MovementType::Unrestricted);
  Step();
  v->set_velocity({-300, 500});
  float speed = 500;
  int frames = 0;
  // The loop ends when the speed is exactly 0, so the view has to cut a small speed off rather
  // than go on shrinking it. The limit of 1000 frames turns a speed that does not reach 0 into a
  // failure instead of a hang.
  while (v->velocity().y != 0 && frames < 1000) {
    Step();
    EXPECT_LT(v->velocity().y, speed);
    speed = v->velocity().y;
    ++frames;
  }
  EXPECT_LT(frames, 1000);
  EXPECT_EQ(v->velocity().x, 0);
  EXPECT_GT(content->anchoredPosition().y, 100);
  EXPECT_LT(content->anchoredPosition().x, -50);
  const Vector2 rest = content->anchoredPosition();
  Step();
  ExpectNear(content->anchoredPosition(), rest, 0);

  v->set_velocity({0, 1000});
  // One frame of movement gives StopMovement a running glide to end; the three frames after it
  // would show any speed left over.
  Step();
  v->StopMovement();
  const Vector2 stopped = content->anchoredPosition();
  Frames(3);
  ExpectNear(content->anchoredPosition(), stopped, 0);
}

TEST_F(ScrollViewTest, ValueChangedOncePerFrameWithAChangeNeverFromASetter) {
  UIScrollView* v = Make({400, 600});
  std::vector<Vector2> seen;
  v->onValueChanged().AddListener([&](Vector2 p) { seen.push_back(p); });
  Step();
  // The first frame may raise a notification as the view settles, so counting starts here.
  seen.clear();
  Frames(2);
  EXPECT_TRUE(seen.empty());
  // Two setters before one Step: the listener stays silent during both, then hears one value
  // holding both axes, not one call per axis.
  v->set_verticalNormalizedPosition(0.5f);
  v->set_horizontalNormalizedPosition(0.25f);
  EXPECT_TRUE(seen.empty());
  Step();
  ASSERT_EQ(seen.size(), 1u);
  ExpectNear(seen[0], {0.25f, 0.5f});
  Frames(2);
  EXPECT_EQ(seen.size(), 1u);
  // A bounds change (the content grows) is a change too.
  content->set_sizeDelta({400, 800});
  // Vertical 0.5 was an offset of 200 in a range of 400. Growing the content from 600 to 800 keeps
  // the offset but makes the range 600, so the position becomes 1 - 200 / 600, about 0.67.
  Step();
  EXPECT_EQ(seen.size(), 2u);
}

// A bar's size is the view's length over the content's, at most 1: 200 / 400 = 0.5, 200 / 800 =
// 0.25, and 1 where the content is 100 or 150 long. Permanent keeps a full bar shown; the two
// AutoHide modes switch its object off and leave the other axis's bar on.
TEST_F(ScrollViewTest, ScrollbarsFollowSizeAndValueAndHideByMode) {
  struct Case {
    Vector2 contentSize;
    UIScrollView::ScrollbarVisibility mode;
    float hSize, vSize;
    bool hShown, vShown;
  } cases[] = {
      {{400, 600}, UIScrollView::ScrollbarVisibility::Permanent, 0.5f, 1 / 3.f, true, true},
      {{100, 800}, UIScrollView::ScrollbarVisibility::Permanent, 1, 0.25f, true, true},
      {{100, 800}, UIScrollView::ScrollbarVisibility::AutoHide, 1, 0.25f, false, true},
      {{400, 150}, UIScrollView::ScrollbarVisibility::AutoHideAndExpandViewport, 0.5f, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.contentSize.x << "x" << c.contentSize.y << " mode " << int(c.mode));
    UIScrollView* v = Make(c.contentSize);
    UIScrollbar* bars[2];
    // Index 0 is the horizontal bar and 1 the vertical one, whose BottomToTop direction puts value
    // 1 at the top, as in the view's normalised position.
    for (int a = 0; a < 2; ++a) {
      UIRect* r = SceneObject::Create(a ? "vbar" : "hbar", v->transform())->AddComponent<UIRect>();
      r->set_sizeDelta(a ? Vector2{20, 200} : Vector2{200, 20});
      bars[a] = r->sceneObject()->AddComponent<UIScrollbar>();
      bars[a]->set_direction(a ? UIScrollbar::Direction::BottomToTop : UIScrollbar::Direction::LeftToRight);
    }
    v->set_horizontalScrollbar(bars[0]);
    v->set_verticalScrollbar(bars[1]);
    v->set_horizontalScrollbarVisibility(c.mode);
    v->set_verticalScrollbarVisibility(c.mode);
    Step();
    EXPECT_NEAR(bars[0]->size(), c.hSize, 1e-4f);
    EXPECT_NEAR(bars[1]->size(), c.vSize, 1e-4f);
    EXPECT_EQ(bars[0]->sceneObject()->activeSelf(), c.hShown);
    EXPECT_EQ(bars[1]->sceneObject()->activeSelf(), c.vShown);
    EXPECT_NEAR(bars[1]->value(), v->verticalNormalizedPosition(), 1e-4f);
    // Moving a bar scrolls the view.
    if (c.vShown && c.vSize < 1) {
      // The view has to be at the bottom at once, with no Step between. A full bar is left out
      // because its axis has no range and stays at 1.
      bars[1]->set_value(0);
      EXPECT_NEAR(v->verticalNormalizedPosition(), 0, 1e-3f);
    }
    DestroyImmediate(v->sceneObject());
    Step();
  }
}

// A view that notes its drag operations and restarts a drag with the cached pointer data.
struct RestartingView : UIScrollView {
  std::vector<std::string> calls;
  bool restart = false;
  void OnBeginDrag(PointerData& d) override {
    calls.push_back("begin");
    UIScrollView::OnBeginDrag(d);
  }
  void OnDrag(PointerData& d) override {
    calls.push_back("drag");
    // The flag is cleared first, so one request gives one restart. The old drag is ended through
    // the base class, which adds no "end" to `calls`, while OnBeginDrag is a virtual call and adds
    // "begin". The new drag starts at the pointer position d already holds, so the OnDrag that
    // follows finds no movement.
    if (restart) {
      restart = false;
      UIScrollView::OnEndDrag(d);
      OnInitializePotentialDrag(d);
      OnBeginDrag(d);
    }
    UIScrollView::OnDrag(d);
  }
  void OnEndDrag(PointerData& d) override {
    calls.push_back("end");
    UIScrollView::OnEndDrag(d);
  }
};

TEST_F(ScrollViewTest, ADerivedViewOverridesAndCallsTheDragOperations) {
  RestartingView* v = Make<RestartingView>({400, 600});
  v->set_inertia(false);
  v->set_movementType(UIScrollView::MovementType::Unrestricted);
  Step();
  Press(kCentre);
  Move(kCentre + Vector2{0, 20});
  Move(kCentre + Vector2{-30, 50});
  const Vector2 before = content->anchoredPosition();
  // The restart takes the current pointer as the new start: that drag moves nothing, the next moves by
  // the delta from there.
  v->restart = true;
  // Without the restart the content would follow the pointer by {-10, 10} here.
  Move(kCentre + Vector2{-40, 60});
  ExpectNear(content->anchoredPosition(), before, 0.01f);
  Move(kCentre + Vector2{-50, 90});
  ExpectNear(content->anchoredPosition() - before, {-10, 30}, 0.01f);
  Release();
  // The first move gives begin and drag, the second drag, the restarting one drag and begin, the
  // last drag, and the release end.
  EXPECT_EQ(v->calls, (std::vector<std::string>{"begin", "drag", "drag", "drag", "begin", "drag", "end"}));
}

TEST_F(ScrollViewTest, ATemplateViewKeepsItsStoredFieldsAndReferences) {
  // Enum fields are stored as numbers: movementType 2 must come out as Clamped and the bar's
  // direction 2 as BottomToTop, so renumbering those enums would change what stored templates
  // mean.
  const char* json = R"({"name": "List", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [200, 200]}},
      {"type": "UIScrollView", "fields": {"content": {"ref": "content"}, "horizontal": false,
        "movementType": 2, "elasticity": 0.2, "inertia": false, "decelerationRate": 0.5,
        "verticalScrollbar": {"ref": "bar"}, "verticalScrollbarVisibility": 1}}],
    "children": [
      {"name": "content", "id": "content", "components": [{"type": "UIRect", "fields": {
        "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [200, 800]}}]},
      {"name": "bar", "id": "bar", "components": [{"type": "UIRect"},
        {"type": "UIScrollbar", "fields": {"direction": 2, "numberOfSteps": 0}}]}
    ]})";
  auto tpl = Template::Parse(json, "List");
  ASSERT_TRUE(tpl);
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  SceneObject* copy = Instantiate(*tpl, canvas->transform(), false);
  Step();
  UIScrollView* v = copy->GetComponent<UIScrollView>();
  ASSERT_NE(v, nullptr);
  // The reference must lead to the content inside this copy, not to the template's own.
  EXPECT_EQ(v->content(), copy->transform()->Find("content")->sceneObject()->GetComponent<UIRect>());
  EXPECT_FALSE(v->horizontal());
  EXPECT_EQ(v->movementType(), UIScrollView::MovementType::Clamped);
  EXPECT_FLOAT_EQ(v->elasticity(), 0.2f);
  EXPECT_FALSE(v->inertia());
  EXPECT_FLOAT_EQ(v->decelerationRate(), 0.5f);
  ASSERT_NE(v->verticalScrollbar(), nullptr);
  EXPECT_EQ(v->verticalScrollbar()->direction(), UIScrollbar::Direction::BottomToTop);
  // The JSON gives the bar no size; the view sets it during the Step, 200 / 800.
  EXPECT_NEAR(v->verticalScrollbar()->size(), 0.25f, 1e-4f);
  // The copy's bar drives the copy's view.
  v->verticalScrollbar()->set_value(0);
  EXPECT_NEAR(v->verticalNormalizedPosition(), 0, 1e-3f);
}

TEST_F(ScrollViewTest, ScrollbarsFollowALayoutPassInTheSameFrame) {
  // The content is sized by a fitter over a vertical group: the pass runs after the late step, so
  // only the post-layout rebuild sees the new size in that frame.
  UIScrollView* v = Make({200, 100});
  content->sceneObject()->AddComponent<UIVerticalLayoutGroup>();
  content->sceneObject()->AddComponent<UIContentSizeFitter>()->set_verticalFit(
      UIContentSizeFitter::FitMode::PreferredSize);
  UIRect* bar = SceneObject::Create("vbar", v->transform())->AddComponent<UIRect>();
  UIScrollbar* s = bar->sceneObject()->AddComponent<UIScrollbar>();
  s->set_direction(UIScrollbar::Direction::BottomToTop);
  v->set_verticalScrollbar(s);
  Step();
  // Rows are 100 high, so the content becomes 400, 800 and then 100 high. The last is shorter than
  // the view's 200, which gives a full bar of 1, not 2.
  struct Case {
    int rows;
    float size;
  } cases[] = {{4, 200 / 400.f}, {8, 200 / 800.f}, {1, 1}};
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // `made` carries over between cases: 4 rows are added, then 4 more, then 7 are destroyed, so
    // the content both grows and shrinks.
    while (made < c.rows) {
      UIRect* r = SceneObject::Create("row", content->transform())->AddComponent<UIRect>();
      r->sceneObject()->AddComponent<UILayoutElement>()->set_preferredHeight(100);
      ++made;
    }
    while (made > c.rows) {
      // The row has to be gone at once, so that index 0 is the next row on the following turn and
      // the layout pass does not count it.
      DestroyImmediate(content->transform()->GetChild(0)->sceneObject());
      --made;
    }
    LayoutRebuilder::MarkLayoutForRebuild(content);
    // A single Step, because a bar that followed one frame late would still show the previous
    // case's size.
    Step();
    EXPECT_FLOAT_EQ(content->rect().height, 100.f * c.rows);
    EXPECT_NEAR(s->size(), c.size, 1e-4f);
  }
}

TEST_F(ScrollViewTest, AScrollbarFollowsThePointerByItsHandleAndItsTrack) {
  // Content 800 x 800 in the 200 x 200 view: a quarter shows, so each bar's 400 px track has a
  // 100 px handle and 300 px of travel. The vertical bar (x 680..700, y 760..1160) starts at the
  // top, value 1, its handle over y 1060..1160; the horizontal one (x 340..740, y 800..820) runs
  // right to left from value 0, its handle over x 640..740.
  using D = UIScrollbar::Direction;
  // Distances turn into values over the 300 px of travel. The handle's centre runs over y
  // 810..1110, or x 390..690. Gripping the handle at 1100 and moving to 1040 is -60 / 300, so 1
  // becomes 0.8. Pressing the track at 810 centres the handle there, value 0, and 885 gives 75 /
  // 300 = 0.25. Right to left, x 390 is value 1 and 465 is 1 - 0.25 = 0.75.
  struct Case {
    const char* name;
    int axis;
    D direction;
    // 0 leaves the value continuous. With 4 steps the values are 0, 1/3, 2/3 and 1, so a pointer
    // at 90 / 300 = 0.3 lands on 1/3.
    int steps;
    Vector2 press, move;
    // What the listener hears, in order. A press on the handle changes no value and has no entry;
    // a press on the track adds the value it jumps to.
    std::vector<float> raised;
    float final;
  } cases[] = {
      {"handle: no jump at the press, then the pointer's delta",
       1,
       D::BottomToTop,
       0,
       {690, 1100},
       {690, 1040},
       {0.8f},
       0.8f},
      {"track: the handle's centre under the pointer, then dragged",
       1,
       D::BottomToTop,
       0,
       {690, 810},
       {690, 885},
       {0, 0.25f},
       0.25f},
      {"track with steps: values snap to thirds",
       1,
       D::BottomToTop,
       4,
       {690, 810},
       {690, 900},
       {0, 1 / 3.f},
       1 / 3.f},
      {"reversed horizontal track", 0, D::RightToLeft, 0, {390, 810}, {465, 810}, {1, 0.75f}, 0.75f},
      {"reversed horizontal handle", 0, D::RightToLeft, 0, {700, 810}, {640, 810}, {0.2f}, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIScrollView* v = Make({800, 800});
    v->set_movementType(UIScrollView::MovementType::Clamped);
    v->set_inertia(false);
    UIRect* bar = SceneObject::Create("bar", v->transform())->AddComponent<UIRect>();
    bar->set_sizeDelta(c.axis ? Vector2{20, 400} : Vector2{400, 20});
    bar->set_anchoredPosition(c.axis ? Vector2{150, 0} : Vector2{0, -150});
    bar->sceneObject()->AddComponent<UIImage>();
    UIScrollbar* s = bar->sceneObject()->AddComponent<UIScrollbar>();
    UIRect* area = SceneObject::Create("area", bar->transform())->AddComponent<UIRect>();
    area->set_anchorMin({0, 0});
    area->set_anchorMax({1, 1});
    area->set_sizeDelta({0, 0});
    UIRect* handle = SceneObject::Create("handle", area->transform())->AddComponent<UIRect>();
    // Area and handle add nothing to the span of their anchors, so the track is the bar's full 400
    // px and the handle 100. A margin would shift the table's numbers.
    handle->set_sizeDelta({0, 0});
    handle->sceneObject()->AddComponent<UIImage>();
    s->set_handleRect(handle);
    s->set_direction(c.direction);
    s->set_numberOfSteps(c.steps);
    c.axis ? v->set_verticalScrollbar(s) : v->set_horizontalScrollbar(s);
    Step();
    ASSERT_NEAR(s->size(), 0.25f, 1e-4f);
    std::vector<float> raised;
    s->onValueChanged().AddListener([&](float x) { raised.push_back(x); });
    const Vector2 before = content->anchoredPosition();

    Press(c.press);
    Move(c.move);
    Release();
    Step();
    // Fatal on a mismatch, because the loop below indexes both lists. The count also shows that
    // the release and the frame after it raised nothing.
    ASSERT_EQ(raised.size(), c.raised.size());
    for (size_t i = 0; i < raised.size(); ++i) EXPECT_NEAR(raised[i], c.raised[i], 1e-4f) << i;
    EXPECT_NEAR(s->value(), c.final, 1e-4f);
    // The view scrolled to the bar's value; the bar, not the view, took the drag.
    EXPECT_NEAR(v->GetNormalizedPosition(c.axis), c.final, 1e-3f);
    EXPECT_FALSE(v->dragging());
    const Vector2 moved = content->anchoredPosition() - before;
    EXPECT_NEAR(c.axis ? moved.x : moved.y, 0, 1e-3f);
    DestroyImmediate(v->sceneObject());
    Step();
  }
}

TEST_F(ScrollViewTest, AScrollbarIgnoresThePointerWhenNotInteractableOrFull) {
  // A bar of its own, 20 x 400 at the centre, its own rect as the track.
  struct Case {
    const char* name;
    bool interactable;
    float size;
  } cases[] = {{"not interactable", false, 0.25f}, {"the handle fills the track", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIRect* bar = SceneObject::Create("bar", canvas->transform())->AddComponent<UIRect>();
    bar->set_sizeDelta({20, 400});
    bar->sceneObject()->AddComponent<UIImage>();
    UIScrollbar* s = bar->sceneObject()->AddComponent<UIScrollbar>();
    s->set_direction(UIScrollbar::Direction::BottomToTop);
    s->set_size(c.size);
    s->set_value(0.5f);
    s->set_interactable(c.interactable);
    Step();
    // The bar covers y 760..1160. At size 0.25 and value 0.5 its handle covers 910..1010, so this
    // press falls on the track below it, where a bar that reacted would jump to 0 and then follow
    // the pointer up. At size 1 the travel is 0, and a division by it must not reach the value.
    Press({540, 800});
    Move({540, 1100});
    Release();
    EXPECT_EQ(s->value(), 0.5f);
    EXPECT_FALSE(std::isnan(s->value()));
    DestroyImmediate(bar->sceneObject());
  }
}

}  // namespace
