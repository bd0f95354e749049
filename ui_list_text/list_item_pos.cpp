/*
 * Answers where an item starts and which item lies at a position, without walking the whole list.
 * A size change only adjusts the sums and lowers two dirty marks, one in the group and one in the
 * store. Update later rebuilds starts from those marks upward, and both position queries run it in
 * full before reading. Group starts are relative to the group, so a change in one group leaves the
 * inner starts of the others valid.
 */
#include "ui_list_text/list_item_pos.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace VelqoUI {

UILoopListViewItemSizeGroup::UILoopListViewItemSizeGroup(int groupIndex, float defaultSize)
    : mGroupIndex(groupIndex), mItemDefaultSize(defaultSize) {
  // With a default of 0 the zeroed arrays are already right, so the group stays clean.
  if (defaultSize != 0) {
    mItemSizeArray.fill(defaultSize);
    mDirtyBeginIndex = 0;
  }
  mGroupSize = defaultSize * kMaxCount;
}

void UILoopListViewItemSizeGroup::SetItemCount(int n) {
  n = std::clamp(n, 0, kMaxCount);
  if (n == mItemCount) return;
  mItemCount = n;
  // Summed afresh, since single slots may differ from the default size.
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += mItemSizeArray[static_cast<size_t>(i)];
  mGroupSize = sum;
}

float UILoopListViewItemSizeGroup::SetItemSize(int slot, float size) {
  if (slot < 0 || slot >= kMaxCount) throw std::out_of_range("item slot " + std::to_string(slot));
  float& old = mItemSizeArray[static_cast<size_t>(slot)];
  if (old == size) return 0;
  const float change = size - old;
  old = size;
  // Only ever lowered here, so an earlier slot still waiting for its update is not forgotten.
  mDirtyBeginIndex = std::min(mDirtyBeginIndex, slot);
  mGroupSize += change;
  return change;
}

float UILoopListViewItemSizeGroup::GetItemStartPos(int slot) const {
  if (slot < 0 || slot >= kMaxCount) throw std::out_of_range("item slot " + std::to_string(slot));
  return mItemStartPosArray[static_cast<size_t>(slot)];
}

// Needs current start positions. With three items of 20, position 45 first tests slot 1 (20 to
// 40), moves right and finds slot 2 (40 to 60).
int UILoopListViewItemSizeGroup::GetItemIndexByPos(float pos) const {
  if (mItemCount <= 0) return -1;
  int low = 0, high = mItemCount - 1;
  for (;;) {
    const int mid = (low + high) / 2;
    const float start = mItemStartPosArray[static_cast<size_t>(mid)];
    const float end = start + mItemSizeArray[static_cast<size_t>(mid)];
    // Both ends count, so a position on a shared edge goes to the slot tested first: with those
    // three items, 20 and 40 both give slot 1.
    if (start <= pos && pos <= end) return mid;
    if (pos > end) {
      if (mid >= high) return -1;
      low = mid + 1;
    } else {
      if (low >= mid) return -1;
      high = mid - 1;
    }
  }
}

void UILoopListViewItemSizeGroup::UpdateAllItemStartPos() {
  if (mDirtyBeginIndex >= mItemCount) return;
  // Slot 0 starts at 0 for good, so the sums begin at 1: sizes 20, 30, 10 give starts 0, 20, 50.
  for (int i = std::max(mDirtyBeginIndex, 1); i < mItemCount; ++i) {
    const auto p = static_cast<size_t>(i - 1);
    mItemStartPosArray[p + 1] = mItemStartPosArray[p] + mItemSizeArray[p];
  }
  mDirtyBeginIndex = mItemCount;
}

void UIListViewItemPosMgr::SetItemMaxCount(int count) {
  count = std::max(count, 0);
  mDirtyBeginIndex = 0;
  mTotalSize = 0;
  // Rounds up: 250 items need 3 groups, 200 need 2, and 0 need none.
  const int groups = (count + mItemMaxCountPerGroup - 1) / mItemMaxCountPerGroup;
  if (static_cast<int>(mItemSizeGroupList.size()) > groups) {
    // This branch only shrinks, so the group passed here merely satisfies resize and is not
    // stored. Groups that remain keep their item sizes.
    mItemSizeGroupList.resize(static_cast<size_t>(groups), UILoopListViewItemSizeGroup(0, 0));
  } else {
    mItemSizeGroupList.reserve(static_cast<size_t>(groups));
    while (static_cast<int>(mItemSizeGroupList.size()) < groups)
      mItemSizeGroupList.emplace_back(static_cast<int>(mItemSizeGroupList.size()), mItemDefaultSize);
  }
  mGroupStarts.resize(static_cast<size_t>(groups));
  mGroupEnds.resize(static_cast<size_t>(groups));
  for (int i = 0; i < groups; ++i) {
    int n = mItemMaxCountPerGroup;
    if (i == groups - 1) {
      // The last group takes the remainder, 50 for 250 items; a remainder of 0 means it is full,
      // as with 200.
      n = count % mItemMaxCountPerGroup;
      if (n == 0) n = mItemMaxCountPerGroup;
    }
    auto& g = mItemSizeGroupList[static_cast<size_t>(i)];
    g.SetItemCount(n);
    mTotalSize += g.mGroupSize;
  }
}

// Index 237 becomes group 2, slot 37. With 250 items, 260 also falls in group 2, but slot 60 is
// beyond its 50 items and throws.
UILoopListViewItemSizeGroup& UIListViewItemPosMgr::GroupOf(int index, int& slot) {
  if (index >= 0) {
    const auto g = static_cast<size_t>(index / mItemMaxCountPerGroup);
    slot = index % mItemMaxCountPerGroup;
    if (g < mItemSizeGroupList.size() && slot < mItemSizeGroupList[g].mItemCount)
      return mItemSizeGroupList[g];
  }
  throw std::out_of_range("item index " + std::to_string(index) + " is outside the position store");
}

void UIListViewItemPosMgr::SetItemSize(int index, float size) {
  int slot = 0;
  UILoopListViewItemSizeGroup& g = GroupOf(index, slot);
  const float change = g.SetItemSize(slot, size);
  if (change != 0) mDirtyBeginIndex = std::min(mDirtyBeginIndex, index / mItemMaxCountPerGroup);
  mTotalSize += change;
}

void UIListViewItemPosMgr::Update(bool updateAll) {
  const int count = static_cast<int>(mItemSizeGroupList.size());
  if (count == 0 || mDirtyBeginIndex >= count) return;
  int done = 0;
  for (int i = mDirtyBeginIndex; i < count; ++i) {
    // Advances together with i, so stopping early leaves the mark on the first group not yet done.
    ++mDirtyBeginIndex;
    auto& g = mItemSizeGroupList[static_cast<size_t>(i)];
    g.UpdateAllItemStartPos();
    // Relies on the previous group's end being current, which is why groups are handled in
    // ascending order.
    g.mGroupStartPos = i == 0 ? 0 : mItemSizeGroupList[static_cast<size_t>(i - 1)].mGroupEndPos;
    g.mGroupEndPos = g.mGroupStartPos + g.mGroupSize;
    mGroupStarts[static_cast<size_t>(i)] = g.mGroupStartPos;
    mGroupEnds[static_cast<size_t>(i)] = g.mGroupEndPos;
    // From a mark of 0, five groups take three partial calls: 0 and 1, then 2 and 3, then 4.
    if (!updateAll && ++done >= 2) break;
  }
}

float UIListViewItemPosMgr::GetItemPos(int index) {
  int slot = 0;
  UILoopListViewItemSizeGroup& g = GroupOf(index, slot);
  // The reference from GroupOf stays valid, because Update changes groups in place and never
  // resizes the list.
  Update(true);
  return g.mGroupStartPos + g.GetItemStartPos(slot);
}

void UIListViewItemPosMgr::GetItemIndexAndPosAtGivenPos(float pos, int& index, float& itemPos) {
  index = 0;
  itemPos = 0;
  Update(true);
  const int count = static_cast<int>(mItemSizeGroupList.size());
  if (count == 0) return;
  // The groups' ranges are searched in their own arrays (the groups themselves are large).
  int low = 0, high = count - 1;
  const UILoopListViewItemSizeGroup* hit = nullptr;
  for (;;) {
    const int mid = (low + high) / 2;
    const float start = mGroupStarts[static_cast<size_t>(mid)], end = mGroupEnds[static_cast<size_t>(mid)];
    if (start <= pos && pos <= end) {
      hit = &mItemSizeGroupList[static_cast<size_t>(mid)];
      break;
    }
    if (pos > end) {
      if (mid >= high) break;
      low = mid + 1;
    } else {
      if (low >= mid) break;
      high = mid - 1;
    }
  }
  if (!hit) return;
  // The group search works on absolute positions, the slot search on relative ones. With all sizes
  // 20, position 2050 lies in group 1 starting at 2000; the remaining 50 gives slot 2, so the
  // index is 102 and the item position 2040.
  const int slot = hit->GetItemIndexByPos(pos - hit->mGroupStartPos);
  if (slot < 0) return;
  index = slot + hit->mGroupIndex * mItemMaxCountPerGroup;
  itemPos = hit->mGroupStartPos + hit->GetItemStartPos(slot);
}

}  // namespace VelqoUI
