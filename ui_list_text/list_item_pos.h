#pragma once
// Sizes and start positions of every item of a recycling list, shown or not. Sizes live in groups
// of 100; start positions are brought up to date lazily (per group and per store), and a position
// is turned into an index by two binary searches. An index outside the store raises
// std::out_of_range.
#include <array>
#include <climits>
#include <cstddef>
#include <vector>

namespace VelqoUI {

class UILoopListViewItemSizeGroup {
 public:
  static constexpr int kMaxCount = 100;

  UILoopListViewItemSizeGroup(int groupIndex, float defaultSize);

  // Items in use; the group size becomes the sum of the first n sizes.
  void SetItemCount(int n);
  // The change of that slot's size (0 when unchanged).
  float SetItemSize(int slot, float size);
  float GetItemStartPos(int slot) const;
  // The slot whose [start, start + size] holds pos (relative to the group), or -1.
  int GetItemIndexByPos(float pos) const;
  void UpdateAllItemStartPos();
  bool IsDirty() const { return mDirtyBeginIndex < mItemCount; }

  std::array<float, kMaxCount> mItemSizeArray{};
  std::array<float, kMaxCount> mItemStartPosArray{};
  int mItemCount = kMaxCount;
  int mDirtyBeginIndex = kMaxCount;
  float mGroupSize = 0;
  float mGroupStartPos = 0;
  float mGroupEndPos = 0;
  int mGroupIndex = 0;
  float mItemDefaultSize = 0;
};

class UIListViewItemPosMgr {
 public:
  static constexpr int mItemMaxCountPerGroup = UILoopListViewItemSizeGroup::kMaxCount;

  explicit UIListViewItemPosMgr(float itemDefaultSize) : mItemDefaultSize(itemDefaultSize) {}

  void SetItemMaxCount(int count);
  void SetItemSize(int index, float size);
  // Two groups per call, or all remaining ones.
  void Update(bool updateAll);
  float GetItemPos(int index);
  // (0, 0) when no item holds pos.
  void GetItemIndexAndPosAtGivenPos(float pos, int& index, float& itemPos);

  float totalSize() const { return mTotalSize; }
  int groupCount() const { return static_cast<int>(mItemSizeGroupList.size()); }
  const UILoopListViewItemSizeGroup& group(int i) const {
    return mItemSizeGroupList.at(static_cast<std::size_t>(i));
  }
  int dirtyBeginIndex() const { return mDirtyBeginIndex; }

 private:
  UILoopListViewItemSizeGroup& GroupOf(int index, int& slot);

  std::vector<UILoopListViewItemSizeGroup> mItemSizeGroupList;
  std::vector<float> mGroupStarts, mGroupEnds;  // each group's range, as Update last set it
  int mDirtyBeginIndex = INT_MAX;
  float mTotalSize = 0;
  float mItemDefaultSize = 20;
};

}  // namespace VelqoUI

using VelqoUI::UIListViewItemPosMgr;
using VelqoUI::UILoopListViewItemSizeGroup;
