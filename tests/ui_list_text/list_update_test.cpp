// The recycling list's update pass, moving, refreshing and drags, frame-stepped on a small scroll
// view with injected input on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/platform/input.h"
#include "list_fixture.h"

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using A = LoopListArrangeType;

namespace {

// Helpers that hide the direction of the arrangement, so that one test body can serve vertical and
// horizontal lists. Positions are handled as one signed number along the scroll axis.
class ListUpdateTest : public velqo::test::ListFixture {
 protected:
  // A list of count items of ItemA (100 long), set up and given its first pass.
  void Start(A arrange, int count = 1000) {
    Make(arrange);
    Init();
    list->SetListItemCount(count, -1, false, false, 0);
    Step();
  }
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (UILoopListViewItem* it : list->ItemList()) out.push_back(it->itemIndex);
    return out;
  }
  // Both ends are included: Range(0, 6) has seven entries.
  static std::vector<int> Range(int a, int b) {
    std::vector<int> out;
    for (int i = a; i <= b; ++i) out.push_back(i);
    return out;
  }
  float Along(Vector3 v) const { return list->IsVertList() ? v.y : v.x; }
  // Changes the coordinate along the scroll axis and keeps the other two, as a drag along the list
  // would.
  void MoveContainer(float along) {
    Vector3 c = content->transform()->localPosition();
    (list->IsVertList() ? c.y : c.x) = along;
    content->transform()->set_localPosition(c);
  }
  float ContainerAlong() const { return Along(content->transform()->localPosition()); }
  // An item's start corner (the list's start edge) in the viewport's space.
  Vector3 ViewPoint(UILoopListViewItem* item, int corner = 1) {
    Vector3 w[4];
    item->cachedRect()->GetWorldCorners(w);
    return viewport->transform()->InverseTransformPoint(w[corner]);
  }
  // The sign of item positions as the index grows: downwards and leftwards are negative. To scroll
  // forward the container has to move the opposite way, by the negated sign.
  static float Sign(A a) { return a == A::TopToBottom || a == A::RightToLeft ? -1.f : 1.f; }
  engine::Input& input() { return engine::Input::Get(); }
};

TEST_F(ListUpdateTest, TheFirstPassAndTheRecycleThresholdOfTheScenario) {
  Start(A::TopToBottom);
  // Items are added until they reach 500 + 200 = 700, which takes seven items of 100.
  EXPECT_EQ(Shown(), Range(0, 6));
  for (int i = 0; i <= 6; ++i)
    EXPECT_FLOAT_EQ(list->ItemList()[i]->transform()->localPosition().y, -100.f * i);
  // Item 0 ends 100 below its start, so a move of 400 puts its end 300 above the viewport's top.
  // One unit more exceeds the recycle distance.
  MoveContainer(400);
  Step();
  EXPECT_EQ(Shown().front(), 0) << "300 above the top is not more than 300";
  MoveContainer(401);
  Step();
  EXPECT_EQ(Shown().front(), 1);
}

TEST_F(ListUpdateTest, FourArrangementsForwardAndBack) {
  // Expected indexes after the first pass, after scrolling 450 forward and after returning.
  // Vertically, item 0 then ends 350 before the viewport and goes, and items are added up to 1150,
  // which is item 11. Back at 0, item 8 starts exactly 300 past the end and stays, while item 9
  // goes.
  struct Case {
    A arrange;
    std::vector<int> first, forward, back;
  } cases[] = {
      {A::TopToBottom, Range(0, 6), Range(1, 11), Range(0, 8)},
      {A::BottomToTop, Range(0, 6), Range(1, 11), Range(0, 8)},
      {A::LeftToRight, Range(0, 5), Range(1, 10), Range(0, 7)},
      {A::RightToLeft, Range(0, 5), Range(1, 10), Range(0, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.arrange));
    Start(c.arrange);
    const float s = Sign(c.arrange);
    EXPECT_EQ(Shown(), c.first);
    for (UILoopListViewItem* it : list->ItemList())
      EXPECT_FLOAT_EQ(Along(it->transform()->localPosition()), s * 100 * it->itemIndex);
    // Measured items count 100, the others the default 20.
    const float want = 100.f * c.first.size() + 20.f * (1000 - c.first.size());
    EXPECT_FLOAT_EQ(list->GetContentPanelSize(), want);
    EXPECT_FLOAT_EQ(list->IsVertList() ? content->rect().height : content->rect().width, want);

    MoveContainer(-s * 450);
    Step();
    EXPECT_EQ(Shown(), c.forward);
    for (UILoopListViewItem* it : list->ItemList())
      EXPECT_FLOAT_EQ(Along(it->transform()->localPosition()), s * 100 * it->itemIndex);

    // Item 0 re-measured at 160 moves every shown item in the container and the container back, so
    // nothing moves on screen.
    UILoopListViewItem* f = list->ItemList().front();
    const Vector3 before = ViewPoint(f);
    // Item 0 is no longer shown, so its size is changed in the store alone. The start of item 1
    // goes from 100 to 160, and the container has to make up for those 60.
    list->SetItemSize(0, 160, 0);
    list->OnItemSizeChanged(f->itemIndex);
    EXPECT_FLOAT_EQ(Along(f->transform()->localPosition()), s * 160);
    EXPECT_FLOAT_EQ(ContainerAlong(), -s * 450 - s * 60);
    EXPECT_NEAR(Along(ViewPoint(f)), Along(before), 1e-3);
    // Puts the old size back, so that the return to 0 is tested with items of 100 again.
    list->SetItemSize(0, 100, 0);
    list->OnItemSizeChanged(f->itemIndex);

    MoveContainer(0);
    Step();
    EXPECT_EQ(Shown(), c.back);
    engine::DestroyImmediate(canvas);
    templates.clear();
  }
}

TEST_F(ListUpdateTest, ADragRecyclesNothingHoweverFar) {
  Start(A::TopToBottom);
  input().MovePointer({540, 960});
  input().PressButton(engine::PointerButton::Primary);
  Step();
  // Moves of 200 a frame add up to more than 2000. Item 0 ends far beyond the recycle distance of
  // 300 and would be gone if the pointer were not down.
  for (int y = 1000; y <= 3000; y += 200) {
    input().MovePointer({540, static_cast<float>(y)});
    Step();
  }
  EXPECT_TRUE(list->IsDraging());
  EXPECT_GT(ContainerAlong(), 1500);
  EXPECT_EQ(Shown().front(), 0) << "nothing recycled during the drag";
  EXPECT_GT(Shown().back(), 20);
  // The recycling that was put off happens in the step after the release, not at some later
  // scroll.
  input().ReleaseButton(engine::PointerButton::Primary);
  Step();
  EXPECT_FALSE(list->IsDraging());
  EXPECT_GT(Shown().front(), 10) << "recycled once released";
}

TEST_F(ListUpdateTest, AnItemRecycledAtOneEndIsReusedAtTheOtherStillActive) {
  Start(A::TopToBottom);
  // Remembers the object and not the index, since the test is about which object serves the new
  // item.
  SceneObject* zero = list->ItemList().front()->sceneObject();
  MoveContainer(401);
  Step();
  ASSERT_EQ(Shown().front(), 1);
  UILoopListViewItem* seven = list->GetShownItemByItemIndex(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->sceneObject(), zero) << "the object given back this pass is taken again";
  EXPECT_TRUE(zero->activeSelf());
  // The object is named anew when it is reused and does not keep the pool's name.
  EXPECT_EQ(zero->name(), "item_8");
}

TEST_F(ListUpdateTest, ATemplateNameWithoutAPoolEndsGrowthThere) {
  Make();
  list->InitListView(
      0, [](int i) { return std::string(i == 3 ? "Nope" : ""); }, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr);
  list->SetListItemCount(1000, -1, false, false, 0);
  Step();
  EXPECT_EQ(Shown(), Range(0, 2));
  // With this flag down, later passes do not ask for the next item. The highest ready index stays
  // at the last item that could be made.
  EXPECT_FALSE(list->mNeedCheckNextMaxItem);
  EXPECT_EQ(list->mCurReadyMaxItemIndex, 2);
  Step();
  EXPECT_EQ(Shown(), Range(0, 2)) << "not tried again";
}

TEST_F(ListUpdateTest, SettingTheCount) {
  // A grid of 4 per line: 25 cells are 7 lines.
  Make();
  // The division is read at set-up and so is set before Init.
  list->mItemGridCount = 4;
  Init();
  list->SetListItemCount(25, -1, false, false, 0);
  // The total counts lines, rounded up: 24 cells fill six lines and the last cell opens a seventh.
  // The number of cells is kept separately.
  EXPECT_EQ(list->ItemTotalCount(), 7);
  EXPECT_EQ(list->mGridTotalCount, 25);
  engine::DestroyImmediate(canvas);
  templates.clear();

  // Below the last shown index: to the new last item with offset 0, which fits the viewport.
  Start(A::TopToBottom);
  list->SetListItemCount(4, -1, false, false, 0);
  EXPECT_EQ(Shown(), Range(0, 3));
  EXPECT_FLOAT_EQ(ContainerAlong(), 0);
  // The four items left are all measured, so the size is 4 x 100 with no default sizes in it.
  EXPECT_FLOAT_EQ(list->GetContentPanelSize(), 400);

  // 0 gives back every item and resets both ready bounds.
  list->SetListItemCount(0, -1, false, false, 0);
  // Checked without a frame step: setting the count does the clearing itself, and the per-frame
  // lists are already flushed.
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(list->mCurReadyMinItemIndex, 0);
  EXPECT_EQ(list->mCurReadyMaxItemIndex, 0);
  EXPECT_FALSE(list->mNeedCheckNextMaxItem);
  for (const auto& pool : list->ItemPoolList()) EXPECT_TRUE(pool->mTmpPooledItemList.empty());
  EXPECT_FLOAT_EQ(content->rect().height, 0);

  // Negative: an endless list with scrollbar support off for good.
  list->SetListItemCount(-1, -1, false, false, 0);
  EXPECT_FALSE(list->SupportScrollBar());
  Step();
  EXPECT_EQ(Shown(), Range(0, 6));
  // Seven shown items of 100. An endless list has no total in the store to take the size from.
  EXPECT_FLOAT_EQ(list->GetContentPanelSize(), 700) << "from the shown items";
  // Scrolled on by less than the create distance each frame: the indexes run on past any count.
  for (int i = 0; i < 60; ++i) {
    // 60 moves of 150 make 9000, so the list has to reach items near index 90. Staying under the
    // create distance of 200 means that a pass always finds shown items to go on from.
    MoveContainer(ContainerAlong() + 150);
    Step();
  }
  const std::vector<int> shown = Shown();
  EXPECT_GT(shown.front(), 80);
  // The indexes have to be consecutive, without a gap or a repeat after all that recycling.
  EXPECT_EQ(shown, Range(shown.front(), shown.back()));
  // A later count of 10 does not bring the scrollbar support back.
  list->SetListItemCount(10, -1, false, false, 0);
  EXPECT_FALSE(list->SupportScrollBar());
}

TEST_F(ListUpdateTest, APassThatNeverSettlesStopsAtTheBound) {
  for (A arrange : {A::TopToBottom, A::LeftToRight}) {
    Make(arrange);
    const bool vertical = arrange == A::TopToBottom;
    auto* r = templates[0]->GetComponent<engine::UIRect>();
    // Items of no length along the scroll axis never bring the end any closer, so growth cannot
    // reach the point where it would stop.
    r->set_sizeDelta(vertical ? Vector2{400, 0} : Vector2{0, 500});
    Init();
    // An endless count, since a fixed number of items would end the growth by itself and the bound
    // would not be reached.
    list->SetListItemCount(-1, -1, false, false, 0);
    // Drops whatever was logged before the step, so that the comparison below sees the messages of
    // this one pass.
    log.Clear();
    Step();
    const std::string want = vertical
                                 ? "UpdateListView Vertical while loop 9999 times! something is wrong!"
                                 : "UpdateListView  Horizontal while loop 9999 times! something is wrong!";
    EXPECT_EQ(Errors(), std::vector<std::string>{want});
    // The items made before the bound was reached are kept.
    EXPECT_EQ(list->ShownItemCount(), 9998);
    if (vertical) {
      Step();
      EXPECT_EQ(Errors(), (std::vector<std::string>{want, want})) << "the next frame runs a new pass";
    }
    engine::DestroyImmediate(canvas);
    templates.clear();
  }
}

TEST_F(ListUpdateTest, MovingToAnItemLeavesNoGapAtEitherEnd) {
  Start(A::TopToBottom);
  // The offset moves the item away from the viewport's start, so its top lies 30 below the top
  // edge.
  list->MoveToItemIndex(5, 30);
  UILoopListViewItem* five = list->GetShownItemByItemIndex(5);
  ASSERT_NE(five, nullptr);
  EXPECT_NEAR(ViewPoint(five).y, -30, 1e-3);
  // Near the end the panel is shifted back: the last item's bottom sits on the viewport's bottom.
  list->MoveToItemIndex(998, 0);
  UILoopListViewItem* last = list->ItemList().back();
  EXPECT_EQ(last->itemIndex, 999);
  EXPECT_NEAR(ViewPoint(last, 0).y, -500, 1e-3);
  // At the start, an offset leaves no gap either.
  list->MoveToItemIndex(0, 100);
  EXPECT_NEAR(ViewPoint(list->ItemList().front()).y, 0, 1e-3);
  EXPECT_FLOAT_EQ(ContainerAlong(), 0);
  // A negative index or an empty list only stops the movement and clears the snap.
  scroll->set_velocity({0, 300});
  list->SetSnapTargetItemIndex(3);
  const std::vector<int> shown = Shown();
  list->MoveToItemIndex(-1, 0);
  EXPECT_EQ(Shown(), shown);
  EXPECT_EQ(scroll->velocity().y, 0);
  EXPECT_EQ(list->CurSnapData().mSnapStatus, SnapStatus::NoTargetSet);
}

TEST_F(ListUpdateTest, AChangedItemSizeKeepsTheFirstItemInPlace) {
  Start(A::TopToBottom);
  MoveContainer(450);
  Step();
  UILoopListViewItem* f = list->ItemList().front();
  UILoopListViewItem* second = list->ItemList()[1];
  // Positions on screen are compared, because the list may move items and container against each
  // other.
  const Vector3 firstAt = ViewPoint(f), secondAt = ViewPoint(second);
  // The item grows from 100 to 180. Its start edge stays where it is and the next item moves down
  // by the 80 gained.
  f->cachedRect()->set_sizeDelta({400, 180});
  list->OnItemSizeChanged(f->itemIndex);
  EXPECT_NEAR(ViewPoint(f).y, firstAt.y, 1e-3);
  EXPECT_NEAR(ViewPoint(second).y, secondAt.y - 80, 1e-3);
}

TEST_F(ListUpdateTest, ADragGoesOnFromTheCompensatedPositionAndTheVelocityKeepsItsSign) {
  Start(A::TopToBottom);
  scroll->set_inertia(true);
  // A rate of 1 lets the speed last from frame to frame, so the velocities checked at the end are
  // not blurred by slowing down.
  scroll->set_decelerationRate(1);
  input().MovePointer({540, 960});
  input().PressButton(engine::PointerButton::Primary);
  Step();
  input().MovePointer({540, 1200});  // past the threshold: the drag begins
  Step();
  input().MovePointer({540, 1400});
  Step();
  ASSERT_TRUE(list->IsDraging());
  ASSERT_EQ(Shown().front(), 0);
  const float before = ContainerAlong();
  list->SetItemSize(0, 160, 0);
  list->OnItemSizeChanged(1);  // item 0 stays first: its store start is 0, so nothing moves
  EXPECT_FLOAT_EQ(ContainerAlong(), before);
  // Move the first shown item off its store position: the container is compensated by 60.
  UILoopListViewItem* f = list->ItemList().front();
  // The store has item 0 at 0, so the update moves it down by 60 and the container up by 60, which
  // keeps the picture still.
  f->transform()->set_localPosition({0, 60, 0});
  list->OnItemSizeChanged(0);
  EXPECT_FLOAT_EQ(ContainerAlong(), before + 60);
  EXPECT_TRUE(list->mNeedAdjustVec);
  // A move of 10 while the button is held. A drag still measured from its old start would undo the
  // 60 and jump back.
  input().MovePointer({540, 1410});
  Step();
  EXPECT_NEAR(ContainerAlong(), before + 60 + 10, 1e-3) << "the drag goes on from the new position";
  input().ReleaseButton(engine::PointerButton::Primary);
  Step();

  // The velocity is set again at the next frame step only when it keeps its sign.
  struct Case {
    // The current velocity, the adjusted one waiting to be applied, and the result. 100 with 300
    // gives 300, but -100 with 300 stays -100. A velocity of 0 has no sign to keep, so a list at
    // rest is not set moving.
    float now, adjusted, want;
  } cases[] = {{100, 300, 300}, {-100, 300, -100}, {0, 300, 0}, {-50, -80, -80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    scroll->set_velocity({0, c.now});
    // Set directly, so that any pair of velocities can be tried without producing it through a
    // drag.
    list->mAdjustedVec = {0, c.adjusted};
    list->mNeedAdjustVec = true;
    const float y0 = ContainerAlong();
    Step(16);
    EXPECT_FALSE(list->mNeedAdjustVec);
    EXPECT_NEAR(scroll->velocity().y, c.want, 1e-3);
    // In 16 ms a velocity of 300 moves the container by 4.8, which shows that the new value
    // already counts in this step.
    EXPECT_NEAR(ContainerAlong() - y0, c.want * 0.016f, 0.05);
  }
}

TEST_F(ListUpdateTest, TimeScaleZeroMeasuresNoVelocity) {
  Start(A::TopToBottom);
  input().MovePointer({540, 960});
  input().PressButton(engine::PointerButton::Primary);
  Step();
  input().MovePointer({540, 1200});
  Step();
  ASSERT_TRUE(list->IsDraging());
  // A scale of 0 makes the frame time 0. A velocity found by dividing the distance moved by that
  // time would be infinite or not a number.
  rt().set_timeScale(0);
  Step();
  // Gives the frame a distance of 25, since with no movement a velocity of 0 would prove nothing.
  MoveContainer(ContainerAlong() + 25);
  // Takes the item off its stored position, so that the size update has something to compensate
  // and has to work out a velocity.
  list->ItemList().front()->transform()->set_localPosition({0, 60, 0});
  list->OnItemSizeChanged(0);
  EXPECT_EQ(list->mAdjustedVec.x, 0);
  EXPECT_EQ(list->mAdjustedVec.y, 0);
  EXPECT_TRUE(std::isfinite(scroll->velocity().y));
  EXPECT_EQ(scroll->velocity().y, 0);
  // Restored before the release, so that the last step runs at normal time.
  rt().set_timeScale(1);
  input().ReleaseButton(engine::PointerButton::Primary);
  Step();
}

TEST_F(ListUpdateTest, RefreshingReobtainsTheShownItems) {
  std::vector<std::string> seen;
  Make();
  // The callback records the index of every item it is called for, which shows exactly which items
  // a refresh obtains again.
  list->InitListView(
      0, nullptr, nullptr,
      [&](UILoopListViewItem*, int index, bool) { seen.push_back(std::to_string(index)); }, nullptr, nullptr,
      nullptr, nullptr);
  list->SetListItemCount(1000, -1, false, false, 0);
  Step();
  // Removes what the first pass recorded.
  seen.clear();
  list->RefreshItem(3);
  EXPECT_EQ(seen, std::vector<std::string>{"3"});
  list->RefreshItem(50);  // not shown: nothing
  EXPECT_EQ(seen.size(), 1u);
  seen.clear();
  // The shown items are obtained again in order from the first, and the range shown stays the
  // same.
  list->RefreshAllItems();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Shown(), Range(0, 6));
  seen.clear();
  // The same count with a target index moves the list to item 50. Five items of 100 are placed
  // before it, a viewport's length of 500, so the first shown is 45.
  list->SetListItemCount(1000, 50, false, false, 0);
  EXPECT_EQ(Shown().front(), 45);
  // A search is enough here, because the neighbours of item 50 are recorded too and their order
  // does not matter.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "50"), seen.end());
}

}  // namespace
