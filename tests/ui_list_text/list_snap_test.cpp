// Snapping of the recycling list, frame-stepped: the speed gate, the nearest item, the smoothed
// move and its finish, the allowed range, the snap points of the four arrangements, and the
// scrollbar listener driven through the pointer system.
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

// Starts a list with snapping and records what its two snap callbacks report. nearest and finished
// collect item indexes in the order in which the callbacks came.
class ListSnapTest : public velqo::test::ListFixture {
 protected:
  // 1000 items of 100 with snapping on, the default pivots: an item's bottom edge snaps to the
  // viewport's bottom edge.
  void Start(A arrange = A::TopToBottom, bool withBar = false) {
    Make(arrange);
    if (withBar) {
      SceneObject* b = SceneObject::Create("Bar", canvas->transform());
      auto* r = b->AddComponent<engine::UIRect>();
      r->set_sizeDelta({20, 500});
      // 260 right of the canvas centre puts the bar, 20 wide, beside the list, whose half width is
      // 200. A press on the bar therefore does not land on the list.
      r->set_anchoredPosition({260, 0});
      b->AddComponent<engine::UIImage>();
      bar = b->AddComponent<engine::UIScrollbar>();
      bar->set_interactable(false);
      // Attached before Init, because the list puts its pointer listener on the bar during set-up.
      scroll->set_verticalScrollbar(bar);
    }
    Init();
    list->mOnSnapNearestChanged = [this](UILoopListView*, UILoopListViewItem* it) {
      nearest.push_back(it->itemIndex);
    };
    list->mOnSnapItemFinished = [this](UILoopListView*, UILoopListViewItem* it) {
      finished.push_back(it->itemIndex);
    };
    // The first pass runs before snapping is switched on, so a test begins with the container at 0
    // and no snap under way.
    list->SetListItemCount(1000, -1, false, false, 0);
    Step();
    list->mItemSnapEnable = true;
  }
  float Y() const { return content->transform()->localPosition().y; }
  void SetY(float y) { content->transform()->set_localPosition({0, y, 0}); }
  // The item's bottom edge in the viewport's space, where the viewport's top is 0 and its bottom
  // -500. The item has to be shown, since the lookup gives null for any other index.
  float BottomOf(int index) {
    Vector3 w[4];
    list->GetShownItemByItemIndex(index)->cachedRect()->GetWorldCorners(w);
    return viewport->transform()->InverseTransformPoint(w[0]).y;
  }
  SnapStatus Status() const { return list->CurSnapData().mSnapStatus; }
  engine::Input& input() { return engine::Input::Get(); }

  engine::UIScrollbar* bar = nullptr;
  std::vector<int> nearest, finished;
};

TEST_F(ListSnapTest, AFastFlingDoesNotSnapUntilTheFrameItDropsBelowTheThreshold) {
  Start();
  // Inertia lets the speed of 1500 run down frame by frame, so the test crosses the threshold
  // without setting the speed again.
  scroll->set_inertia(true);
  scroll->set_velocity({0, 1500});
  bool below = false;
  for (int frame = 0; frame < 200 && !below; ++frame) {
    // Read before the step, because a snap that begins within the step sets the velocity to 0.
    const float speed = std::fabs(scroll->velocity().y);
    Step();
    SCOPED_TRACE(speed);
    if (speed >= 145) {
      EXPECT_EQ(Status(), SnapStatus::NoTargetSet);
    } else {
      below = true;
      EXPECT_EQ(Status(), SnapStatus::SnapMoving) << "the target is set within that frame";
      EXPECT_EQ(scroll->velocity().y, 0) << "the scroll view is stopped";
    }
  }
  // Guards the loop: without it, 200 frames that never dropped below the threshold would pass
  // unnoticed.
  EXPECT_TRUE(below);
}

TEST_F(ListSnapTest, TiesGoToTheEarlierItemAndAnImmediateFinishLandsExactly) {
  Start();
  SetY(50);  // bottoms of items 4 and 5 lie 50 either side of the viewport's bottom
  Step();
  EXPECT_EQ(list->CurSnapNearestItemIndex(), 4);
  EXPECT_EQ(nearest.back(), 4);
  ASSERT_EQ(Status(), SnapStatus::SnapMoving);
  // Item 4's bottom lies at -450 and has to come down to -500, so the distance to travel is -50.
  EXPECT_FLOAT_EQ(list->CurSnapData().mTargetSnapVal, -50);
  // One step covers part of the way, which shows that the move is smoothed. The immediate finish
  // has to supply exactly the remainder.
  EXPECT_LT(Y(), 50);
  EXPECT_GT(Y(), 0);
  list->FinishSnapImmediately();
  EXPECT_EQ(Status(), SnapStatus::SnapMoveFinish);
  EXPECT_NEAR(Y(), 0, 1e-4);
  EXPECT_NEAR(BottomOf(4), -500, 1e-4);
  EXPECT_EQ(finished, std::vector<int>{4});

  // A finished snap stays finished while the container is moved by hand.
  SetY(20);
  // Thirty frames would be ample time for a new snap to pull the container back from 20.
  Frames(30);
  EXPECT_EQ(Status(), SnapStatus::SnapMoveFinish);
  EXPECT_FLOAT_EQ(Y(), 20);
  // Cleared, it snaps again, smoothly, to the end.
  list->ClearSnapData();
  Step();
  EXPECT_EQ(Status(), SnapStatus::SnapMoving);
  EXPECT_LT(Y(), 20);
  Frames(120);
  EXPECT_EQ(Status(), SnapStatus::SnapMoveFinish);
  EXPECT_NEAR(Y(), 0, 1e-4);
  EXPECT_EQ(finished, (std::vector<int>{4, 4}));
  // A count change clears the record as well.
  list->SetListItemCount(999, -1, false, false, 0);
  EXPECT_EQ(Status(), SnapStatus::NoTargetSet);
}

TEST_F(ListSnapTest, OutsideTheAllowedRangeTheContainerStaysWhileTheRecordAdvances) {
  Start();
  // Item 4's bottom lies at -530 and item 5's at -630, so item 4 is nearest and has 30 to travel
  // upwards.
  SetY(-30);  // pulled past the start: the snap would move it up to 0 through negative positions
  Step();
  EXPECT_EQ(list->CurSnapNearestItemIndex(), 4);
  ASSERT_EQ(Status(), SnapStatus::SnapMoving);
  EXPECT_FLOAT_EQ(Y(), -30);
  EXPECT_GT(list->CurSnapData().mCurSnapVal, 0);
  // The second step is compared with this value to show that the record keeps running while the
  // container stands still.
  const float travelled = list->CurSnapData().mCurSnapVal;
  Step();
  EXPECT_FLOAT_EQ(Y(), -30);
  EXPECT_GT(list->CurSnapData().mCurSnapVal, travelled);
}

TEST_F(ListSnapTest, SnapPointsOfTheFourArrangements) {
  // Distances follow from the viewport's snap point less the item's. From top to bottom the first
  // is -250 and the second -75 - 100k, which gives -175 + 100k. From left to right it is 200 - (25
  // + 100k) = 175 - 100k.
  struct Case {
    A arrange;
    float at0, perItem;  // distance of item k = at0 + perItem * k
  } cases[] = {
      {A::TopToBottom, -175, 100},
      {A::BottomToTop, 225, -100},
      {A::LeftToRight, 175, -100},
      {A::RightToLeft, -125, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.arrange));
    Start(c.arrange);
    // Snapping is off and the distances are computed by a direct call, so no snap move can shift
    // the container while they are read.
    list->mItemSnapEnable = false;
    // The item's pivot of a quarter is off centre on purpose: with one half, measuring from the
    // wrong edge of an item would give the same distance.
    list->mViewPortSnapPivot = {0.5f, 0.5f};
    list->mItemSnapPivot = {0.25f, 0.25f};
    list->UpdateAllShownItemSnapData();
    for (UILoopListViewItem* it : list->ItemList())
      EXPECT_NEAR(it->distanceWithViewPortSnapCenter, c.at0 + c.perItem * it->itemIndex, 1e-3)
          << it->itemIndex;
    engine::DestroyImmediate(canvas);
    templates.clear();
  }
}

TEST_F(ListSnapTest, HoldingTheScrollbarSuspendsSnappingAndItsReleaseChecksAgain) {
  Start(A::TopToBottom, true);
  // At position 0 item 4's bottom is already on the viewport's bottom, so the snap completes
  // without moving.
  Frames(5);
  ASSERT_EQ(Status(), SnapStatus::SnapMoveFinish);
  // The bar's centre on screen, 260 to the right of the canvas centre at 540.
  input().MovePointer({800, 960});
  input().PressButton(engine::PointerButton::Primary);
  Step();
  auto* listener = bar->sceneObject()->GetComponent<ClickEventListener>();
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(listener->IsPressed());
  EXPECT_EQ(Status(), SnapStatus::NoTargetSet) << "pointer down clears the snap";
  // Off by half an item, a position that would start a snap at once if the bar were not held.
  SetY(50);
  Frames(10);
  EXPECT_EQ(Status(), SnapStatus::NoTargetSet);
  EXPECT_FLOAT_EQ(Y(), 50);
  // No extra check is left over from before, so the one seen after the release must come from the
  // release itself.
  EXPECT_EQ(list->mLeftSnapUpdateExtraCount, 0);
  list->mCurSnapNearestItemIndex = -1;  // only a new check finds the nearest item again
  input().ReleaseButton(engine::PointerButton::Primary);
  Step();
  EXPECT_FALSE(listener->IsPressed());
  EXPECT_EQ(list->CurSnapNearestItemIndex(), 4) << "checked although the container did not move";
  EXPECT_EQ(Status(), SnapStatus::SnapMoving);
}

TEST_F(ListSnapTest, AClickListenerTellsADoubleClick) {
  Start(A::TopToBottom, true);
  std::vector<std::string> seen;
  ClickEventListener* l = ClickEventListener::Get(bar->sceneObject());
  EXPECT_EQ(l, bar->sceneObject()->GetComponent<ClickEventListener>()) << "the one already there";
  l->SetClickEventHandler([&](SceneObject* o) { seen.push_back("click " + o->name()); });
  l->SetDoubleClickEventHandler([&](SceneObject* o) { seen.push_back("double " + o->name()); });
  // Two presses on the same spot in quick succession. The second is reported as a double click in
  // place of a second single click, so two entries are expected and not three.
  for (int i = 0; i < 2; ++i) {
    input().MovePointer({800, 960});
    input().PressButton(engine::PointerButton::Primary);
    Step();
    input().ReleaseButton(engine::PointerButton::Primary);
    Step();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"click Bar", "double Bar"}));
}

}  // namespace
