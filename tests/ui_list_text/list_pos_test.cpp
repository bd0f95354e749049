// The item size and position store: group sizing, lazy positions, the inclusive binary searches.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ui_list_text/list_item_pos.h"

namespace {

// Reads the number of items in each group, in order, so that a test can compare the whole division
// at once.
std::vector<int> GroupCounts(const UIListViewItemPosMgr& m) {
  std::vector<int> out;
  for (int i = 0; i < m.groupCount(); ++i) out.push_back(m.group(i).mItemCount);
  return out;
}

TEST(ListItemPos, GroupsFollowTheCount) {
  // Groups hold up to 100 items and the last one takes the rest: 250 gives 100, 100 and 50, with a
  // total of 250 x 20 = 5000. A negative count is treated as 0.
  struct Case {
    int count;
    std::vector<int> groups;
    float total;
  } cases[] = {{250, {100, 100, 50}, 5000}, {200, {100, 100}, 4000}, {0, {}, 0}, {1, {1}, 20}, {-5, {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    UIListViewItemPosMgr m(20);
    m.SetItemMaxCount(c.count);
    EXPECT_EQ(GroupCounts(m), c.groups);
    EXPECT_FLOAT_EQ(m.totalSize(), c.total);
    // Preset to values that cannot be the answer. Even the empty store has to write both results,
    // and it writes 0 and 0.
    int index = -1;
    float pos = -1;
    m.GetItemIndexAndPosAtGivenPos(0, index, pos);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pos, 0);
  }
}

TEST(ListItemPos, LookupsByIndexAndByPositionWithInclusiveEnds) {
  UIListViewItemPosMgr m(20);
  m.SetItemMaxCount(250);
  // Group 1 starts at 100 x 20 = 2000, and slot 50 within it adds 1000.
  EXPECT_FLOAT_EQ(m.GetItemPos(150), 3000);
  // A position to look up, with the item expected there and that item's start. At 21 it is item 1,
  // which starts at 20.
  struct Case {
    float pos;
    int index;
    float start;
  } cases[] = {
      {2000, 100, 2000},  // the end of group 0 and the start of group 1: group 1 is visited first
      {4000, 199, 3980},  // end of group 1 (inclusive) before the start of group 2
      {0, 0, 0},         {19.5f, 0, 0},     {21, 1, 20},
      {4999, 249, 4980}, {5000, 249, 4980}, {5001, 0, 0},  // past the end: no match
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    // Preset so that a lookup without a match is seen to write 0 and 0. A caller cannot tell that
    // answer from a real hit on item 0.
    int index = -7;
    float start = -7;
    m.GetItemIndexAndPosAtGivenPos(c.pos, index, start);
    EXPECT_EQ(index, c.index);
    EXPECT_FLOAT_EQ(start, c.start);
  }
}

TEST(ListItemPos, ASizeChangeMovesLaterStartsOnceUpdatedTwoGroupsAFrame) {
  UIListViewItemPosMgr m(20);
  m.SetItemMaxCount(250);
  // Brings all groups up to date first, so that what is stale afterwards comes from the size
  // change alone.
  m.Update(true);
  // The item grows by 30. The total follows at once, while the start positions wait for an update.
  m.SetItemSize(5, 50);
  EXPECT_EQ(m.dirtyBeginIndex(), 0);
  EXPECT_FLOAT_EQ(m.totalSize(), 5030);
  m.Update(false);  // groups 0 and 1
  EXPECT_EQ(m.dirtyBeginIndex(), 2);
  // Slot 6 now starts after five items of 20 and one of 50, which is 150. The position is relative
  // to its group.
  EXPECT_FLOAT_EQ(m.group(0).GetItemStartPos(6), 6 * 20 + 30);
  EXPECT_FLOAT_EQ(m.group(1).mGroupStartPos, 2030);
  EXPECT_FLOAT_EQ(m.group(2).mGroupStartPos, 4000) << "not yet brought up to date";
  m.Update(false);
  EXPECT_FLOAT_EQ(m.group(2).mGroupStartPos, 4030);
  EXPECT_FLOAT_EQ(m.GetItemPos(5), 100);
  EXPECT_FLOAT_EQ(m.GetItemPos(6), 150);
  EXPECT_FLOAT_EQ(m.GetItemPos(249), 4980 + 30);

  // The same size again changes nothing and marks nothing stale.
  m.Update(true);
  m.SetItemSize(5, 50);
  // An index equal to the number of groups means that no group is stale.
  EXPECT_EQ(m.dirtyBeginIndex(), 3);
  EXPECT_FLOAT_EQ(m.totalSize(), 5030);
  EXPECT_FALSE(m.group(0).IsDirty());
}

TEST(ListItemPos, DefaultSizeZeroAndTheLastGroupShrunkAndGrownBack) {
  // With a default size of 0 every start is 0 from the beginning. The first stale slot is
  // therefore put at 100, past the last one, and nothing needs computing.
  UILoopListViewItemSizeGroup zero(0, 0);
  EXPECT_EQ(zero.mDirtyBeginIndex, 100);
  EXPECT_EQ(zero.mGroupSize, 0);
  EXPECT_FALSE(zero.IsDirty());
  // With a size of 20 the starts still have to be computed from slot 0, although the group's
  // length of 100 x 20 is known at once.
  UILoopListViewItemSizeGroup twenty(3, 20);
  EXPECT_EQ(twenty.mDirtyBeginIndex, 0);
  EXPECT_FLOAT_EQ(twenty.mGroupSize, 2000);

  UIListViewItemPosMgr m(20);
  m.SetItemMaxCount(250);  // the last group holds 50
  m.Update(true);
  EXPECT_EQ(m.group(2).mDirtyBeginIndex, 50);
  m.SetItemMaxCount(300);  // grown back to 100: slots 50 to 99 are recomputed
  EXPECT_TRUE(m.group(2).IsDirty());
  // Asked for without an Update call before it, so the lookup itself has to compute the stale
  // slots. The answer is 299 x 20.
  EXPECT_FLOAT_EQ(m.GetItemPos(299), 5980);
  EXPECT_FLOAT_EQ(m.group(2).GetItemStartPos(50), 1000);
  EXPECT_FLOAT_EQ(m.totalSize(), 6000);
}

TEST(ListItemPos, AnIndexOutsideTheStoreRaises) {
  UIListViewItemPosMgr m(20);
  m.SetItemMaxCount(150);
  // With 150 items the last group holds 50. Index 199 would fit a full second group and 200 would
  // need a third, yet both are refused just like 150.
  for (int bad : {-1, 150, 199, 200, 100000}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(m.GetItemPos(bad), std::out_of_range);
    EXPECT_THROW(m.SetItemSize(bad, 5), std::out_of_range);
  }
  // The total is still 150 x 20, so the refused calls changed nothing.
  EXPECT_FLOAT_EQ(m.totalSize(), 3000);
}

}  // namespace
