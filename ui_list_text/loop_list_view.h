#pragma once
// The recycling list view: a component beside a scroll view that keeps scene objects only for the
// items near the viewport, takes them from one pool per item template and gives them back as they
// scroll out. Sizes and start positions of all items live in a UIListViewItemPosMgr. Configuration
// errors go to the engine console at error level and the list goes on.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game_queue_task.h"
#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/object.h"
#include "engine/canvas/pointer.h"
#include "engine/scene/designer_event.h"
#include "ui/ui_drag_behaviour.h"
#include "ui_list_text/list_item_pos.h"

namespace engine {
class SceneObject;
class Transform;
class UIRect;
class UIScrollView;
}  // namespace engine

namespace VelqoUI {

class UILoopListView;
class UILoopListViewItem;

enum class LoopListArrangeType : int32_t {
  TopToBottom = 0,
  BottomToTop = 1,
  LeftToRight = 2,
  RightToLeft = 3
};

enum class SnapStatus : int32_t { NoTargetSet = 0, TargetHasSet = 1, SnapMoving = 2, SnapMoveFinish = 3 };

struct LoopListViewInitParam {
  float mDistanceForRecycle0 = 300;
  float mDistanceForNew0 = 200;
  float mDistanceForRecycle1 = 300;
  float mDistanceForNew1 = 200;
  float mSmoothDumpRate = 0.3f;
  float mSnapFinishThreshold = 0.01f;
  float mSnapVecThreshold = 145;
  float mItemDefaultWithPaddingSize = 20;

  static std::shared_ptr<LoopListViewInitParam> CopyDefaultInitParam() {
    return std::make_shared<LoopListViewInitParam>();
  }
};

// One item template as the designer configures it.
struct LoopListItemConfig {
  engine::Ref<engine::SceneObject> mItemTemplate;
  float mPadding = 0;
  int mInitCreateCount = 0;
  float mStartPosOffset = 0;
};

// Script callbacks of items and cells: (item, template name, index, isAsync) at set-up and
// (item, index, isAsync) at each refresh; isAsync is true when a queued step calls them.
using LoopListItemInitFn = std::function<void(UILoopListViewItem*, std::string, int, bool)>;
using LoopListItemRefreshFn = std::function<void(UILoopListViewItem*, int, bool)>;

// A component on each item template and on every item made from one. On a grid list the item is a
// line and its child objects are its cells, each with an item component of its own.
class UILoopListViewItem : public engine::Component {
 public:
  virtual void SetLoadingState(int state);
  virtual void SetLoadingEvent(int state, std::function<void(int)> callback);

  // The staggered show: activates the object, plays the "AsyncShowDefault" way of its action
  // selector, fires the async-show events and remembers it, so that the next normal show fires the
  // show events once.
  void AsyncShow();
  void NormalShow();
  // Calls the callback (this, index, isAsync) when set, then the staggered or the normal show.
  void OnItemRefresh(const LoopListItemRefreshFn& callback, int index, bool isAsync);
  // Collects the line's children as its cells (nothing more below 2 cells a line).
  void InitGrids(int gridCount);
  // Sets up each cell never set up before, with cell index c + lineIndex x cells a line.
  void OnGridInit(const LoopListItemInitFn& callback, const std::string& templateName, int lineIndex,
                  bool isAsync);
  // Fills the cells up to the cell total and hides the rest with index -1, then shows the line.
  void OnGridRefresh(const LoopListItemRefreshFn& callback, int lineIndex, int totalItemCount, bool isAsync);

  // The index-th designer-listed child, or none outside 0..count-1.
  engine::SceneObject* GetChild(int index) const;
  // Raises (name, itemIndex, instanceID) on the owning list, if any.
  void FireCustomEvent(const std::string& name);

  int instanceID();
  engine::UIRect* cachedRect();
  UILoopListView* parentListViewPtr() const { return parentListView.get(); }

  // Geometry in the container's space, by the owning list's arrangement.
  float itemSize();
  float itemSizeWithPadding() { return itemSize() + padding; }
  float topY();
  float bottomY();
  float leftX();
  float rightX();

  // Stored fields.
  engine::DesignerEvent<> _showEvent;
  engine::DesignerEvent<> _asyncShowEvent;
  bool _isLoadingItem = false;
  std::vector<engine::Ref<engine::SceneObject>> _children;

  // Run-time state.
  bool isRecycled = false;
  int itemIndex = -1;
  int itemId = -1;
  int itemInitState = 0;
  std::string itemTemplateName;
  float padding = 0;
  float distanceWithViewPortSnapCenter = 0;
  int itemCreatedCheckFrameCount = 0;
  float startPosOffset = 0;
  int _gridItemCount = 1;
  bool _isLastAsyncShow = false;
  engine::Ref<UILoopListView> parentListView;
  int _instanceID = 0;
  engine::Ref<engine::UIRect> _cachedRect;
  std::vector<engine::Ref<UILoopListViewItem>> _gridItemList;

 protected:
  void OnDestroy() override;

 private:
  LoopListArrangeType Arrange() const;
};

// The items of one template: given back during a frame (still active), and free (inactive).
class LoopListItemPool {
 public:
  void Init(engine::SceneObject* templateObj, float padding, float startPosOffset, int createCount,
            engine::UIRect* parent);
  UILoopListViewItem* GetItem();
  void RecycleItem(UILoopListViewItem* item);
  void ClearTmpRecycledItem();
  void DestroyAllItem();

  engine::Ref<engine::SceneObject> mTemplateObj;
  std::string mTemplateName;
  int mInitCreateCount = 1;
  float mPadding = 0;
  float mStartPosOffset = 0;
  std::vector<engine::Ref<UILoopListViewItem>> mTmpPooledItemList;
  std::vector<engine::Ref<UILoopListViewItem>> mPooledItemList;
  engine::Ref<engine::UIRect> mItemParent;

 private:
  UILoopListViewItem* CreateItem();
};

// Suspends snapping while the scrollbar it sits on is held.
class ClickEventListener : public engine::Component,
                           public engine::PointerClickHandler,
                           public engine::PointerDownHandler,
                           public engine::PointerUpHandler {
 public:
  using Handler = std::function<void(engine::SceneObject*)>;

  static ClickEventListener* Get(engine::SceneObject* object);

  virtual void OnPointerClick(engine::PointerData& data) override;
  virtual void OnPointerDown(engine::PointerData& data) override;
  virtual void OnPointerUp(engine::PointerData& data) override;

  void SetClickEventHandler(Handler h) { mClickedHandler = std::move(h); }
  void SetDoubleClickEventHandler(Handler h) { mDoubleClickedHandler = std::move(h); }
  void SetPointerDownHandler(Handler h) { mOnPointerDownHandler = std::move(h); }
  void SetPointerUpHandler(Handler h) { mOnPointerUpHandler = std::move(h); }
  bool IsPressed() const { return mIsPressed; }

  Handler mClickedHandler;
  Handler mDoubleClickedHandler;
  Handler mOnPointerDownHandler;
  Handler mOnPointerUpHandler;
  bool mIsPressed = false;
};

class UILoopListView : public UIDragBehaviour {
 public:
  struct SnapData {
    SnapStatus mSnapStatus = SnapStatus::NoTargetSet;
    int mSnapTargetIndex = 0;
    float mTargetSnapVal = 0;
    float mCurSnapVal = 0;
    void Clear() { mSnapStatus = SnapStatus::NoTargetSet; }
  };

  using TemplateNameFn = std::function<std::string(int)>;
  using ItemInitFn = LoopListItemInitFn;
  using ItemRefreshFn = LoopListItemRefreshFn;
  using CustomEventFn = std::function<void(std::string, int, int)>;
  using ActionFn = std::function<void()>;
  using SnapFn = std::function<void(UILoopListView*, UILoopListViewItem*)>;

  // Set-up.
  void InitListView(int itemTotalCount, TemplateNameFn onGetItemTemplateName, ItemInitFn onItemInit,
                    ItemRefreshFn onItemRefresh, ItemInitFn onItemGridInit, ItemRefreshFn onItemGridRefresh,
                    CustomEventFn onCustomEvent, std::shared_ptr<LoopListViewInitParam> initParam);
  void ResetListView();
  void SetListViewDirty();

  // Templates and pools.
  LoopListItemConfig* GetItemTemplateConfig(const std::string& name);
  void OnItemTemplateChanged(const std::string& name);
  UILoopListViewItem* NewListViewItem(const std::string& templateName);
  void RecycleItemTmp(UILoopListViewItem* item);
  void RecycleAllItem();
  void ClearAllTmpRecycledItem();

  // Content size.
  float GetContentPanelSize();
  void UpdateContentSize();

  // Shown items and events.
  UILoopListViewItem* GetShownItemByItemIndex(int index);
  UILoopListViewItem* GetShownItemByIndex(int position);
  UILoopListViewItem* GetShownItemByIndexWithoutCheck(int position);
  int GetIndexInShownItemList(UILoopListViewItem* item);
  template <class Param>
  void DoActionForEachShownItem(const std::function<void(UILoopListViewItem*, Param)>& action, Param param) {
    if (!action) return;
    const auto items = mItemList;
    for (const auto& it : items)
      if (it) action(it.get(), param);
  }
  void SetCustomEvent(CustomEventFn fn) { mCustomEvent = std::move(fn); }
  void FireCustomEvent(const std::string& name);
  void FireCustomEvent(const std::string& name, int itemIndex, int instanceId);

  // The position store.
  void SetItemSize(int index, float itemSize, float padding);
  float GetItemPos(int index);
  void GetPlusItemIndexAndPosAtGivenPos(float pos, int& index, float& itemPos);

  // Properties.
  std::vector<UILoopListViewItem*> ItemList() const;
  LoopListArrangeType ArrangeType() const { return mArrangeType; }
  void set_ArrangeType(LoopListArrangeType t) { mArrangeType = t; }
  int ItemGridCount() const { return mItemGridCount; }
  void set_ItemGridCount(int n) { mItemGridCount = n; }
  bool IsVertList() const { return mIsVertList; }
  int ItemTotalCount() const { return mItemTotalCount; }
  engine::UIRect* ContainerTrans() const { return mContainerTrans.get(); }
  engine::UIScrollView* ScrollView() const { return mScrollView.get(); }
  bool IsDraging() const { return mIsDraging; }
  float Progress();
  bool ItemSnapEnable() const { return mItemSnapEnable; }
  void set_ItemSnapEnable(bool v) { mItemSnapEnable = v; }
  bool SupportScrollBar() const { return mSupportScrollBar; }
  void set_SupportScrollBar(bool v) { mSupportScrollBar = v; }
  int ShownItemCount() const { return static_cast<int>(mItemList.size()); }
  float ViewPortSize();
  float ViewPortWidth();
  float ViewPortHeight();
  int CurSnapNearestItemIndex() const { return mCurSnapNearestItemIndex; }
  bool ListViewInited() const { return mListViewInited; }
  UIListViewItemPosMgr* ItemPosMgr() const { return mItemPosMgr.get(); }
  const std::vector<std::unique_ptr<LoopListItemPool>>& ItemPoolList() const { return mItemPoolList; }

  // Update pass, moving and refreshing.
  void SetListItemCount(int itemCount, int moveToIndex, bool refreshAll, bool asyncShow, float moveToOffset);
  void MoveToItemIndex(int itemIndex, float offset);
  void RefreshAllItems();
  void RefreshAllItemsWithFirstIndex(int firstItemIndex);
  void RefreshItem(int itemIndex);
  void RefreshAllShownItemWithFirstIndexAndPos(int firstItemIndex, engine::Vector3 pos);
  void OnItemSizeChanged(int itemIndex);
  void UpdateListView(float distanceForRecycle0, float distanceForRecycle1, float distanceForNew0,
                      float distanceForNew1);
  UILoopListViewItem* GetNewItemByIndex(int index);

  // The staggered show of the shown items, one every mItemShowAsyncTime seconds. Nothing when none
  // is shown, when the pause is -1 or while some shown item is not ready.
  void AsyncShow();

  // Drags.
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  // Snapping.
  void SetSnapTargetItemIndex(int itemIndex);
  void ClearSnapData() { mCurSnapData.Clear(); }
  void FinishSnapImmediately() { UpdateSnapMove(true); }
  void ForceSnapUpdateCheck() {
    if (mLeftSnapUpdateExtraCount <= 0) mLeftSnapUpdateExtraCount = 1;
  }
  void UpdateAllShownItemSnapData();
  void UpdateSnapMove(bool immediate);
  const SnapData& CurSnapData() const { return mCurSnapData; }

  // Designer fields.
  std::vector<LoopListItemConfig> mItemTemplateConfigList;
  LoopListArrangeType mArrangeType = LoopListArrangeType::TopToBottom;
  bool mCenterAlign = false;
  bool mMoveContentNotFull = true;
  bool mNeedSortItemSibling = false;
  float mItemInitAsyncTime = -1;
  float mItemShowAsyncTime = -1;
  bool mItemSnapEnable = false;
  bool mSupportScrollBar = true;
  engine::Vector2 mViewPortSnapPivot{};
  engine::Vector2 mItemSnapPivot{};
  int mItemGridCount = 1;

  // Script callbacks.
  TemplateNameFn mOnGetItemTemplateName;
  ItemInitFn mOnItemInit;
  ItemRefreshFn mOnItemRefresh;
  ItemInitFn mOnItemGridInit;
  ItemRefreshFn mOnItemGridRefresh;
  CustomEventFn mCustomEvent;
  ActionFn mOnBeginDragAction, mOnDragingAction, mOnEndDragAction;
  SnapFn mOnSnapItemFinished, mOnSnapNearestChanged;

  // State.
  float mRealContainerSize = -1;
  int mOriginMovementType = -1;
  uint64_t mNextDirtyFrame = 0;
  float mItemDefaultWithPaddingSize = 20;
  int mItemTotalCount = 0;
  int mGridTotalCount = 0;
  bool mIsVertList = false;
  engine::Vector3 mViewPortRectLocalCorners[4]{};
  int mCurReadyMinItemIndex = 0;
  int mCurReadyMaxItemIndex = 0;
  bool mNeedCheckNextMinItem = true;
  bool mNeedCheckNextMaxItem = true;
  float mDistanceForRecycle0 = 300;
  float mDistanceForNew0 = 200;
  float mDistanceForRecycle1 = 300;
  float mDistanceForNew1 = 200;
  bool mIsDraging = false;
  std::unique_ptr<engine::PointerData> mDragPointerData;
  int mLastItemIndex = 0;
  float mLastItemPadding = 0;
  float mSmoothDumpVel = 0;
  float mSmoothDumpRate = 0.3f;
  float mSnapFinishThreshold = 0.1f;
  float mSnapVecThreshold = 145;
  engine::Vector3 mLastFrameContainerPos{};
  int mCurSnapNearestItemIndex = -1;
  engine::Vector2 mAdjustedVec{};
  bool mNeedAdjustVec = false;
  int mLeftSnapUpdateExtraCount = 1;
  engine::Ref<ClickEventListener> mScrollBarClickEventListener;
  SnapData mCurSnapData;
  engine::Vector3 mLastSnapCheckPos{};
  bool mListViewInited = false;
  int mListUpdateCheckFrameCount = 0;
  bool mSupportPullLoading = false;
  // Step queues on the list's own object, added on first need: the spread-out initialisation
  // (one chain only) and the staggered show.
  engine::Ref<GameQueueTask> _newItemQueueTask;
  engine::Ref<GameQueueTask> _asyncShowItemQueueTask;

 protected:
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  friend class UILoopListViewItem;

  // Steps of item creation and of the drags: the spread-out creation, the staggered show, the grid
  // cells, and pull-to-load (its two drag steps do nothing yet).
  bool TakeSpreadOutInit(UILoopListViewItem* item, int index);
  // The first-time set-up of an item: cells, init callback, cell set-up, loading state. False when
  // a callback destroyed the item.
  bool InitItem(UILoopListViewItem* item, const std::string& templateName, int index, bool isAsync);
  bool StaggeredShowRunning() const;
  void QueueStaggeredShow(UILoopListViewItem* item);
  void DropStaggeredShowEntries(UILoopListViewItem* item);
  void ItemNormalShow(UILoopListViewItem* item);
  void CollectItemGrids(UILoopListViewItem* item);
  void InitItemGrids(UILoopListViewItem* item, const std::string& templateName, int index, bool isAsync);
  void RefreshItemGrids(UILoopListViewItem* item, int index, bool isAsync);
  void StartStaggeredShow();
  void PullLoadingDrag();
  void PullLoadingEndDrag();

  // The frame's velocity adjustment after a re-layout during a drag.
  void AdjustVelocityStep();
  void BuildPools();
  void CacheDragPointerData(const engine::PointerData& data);
  void MarkItem(UILoopListViewItem* item, int index);
  void ShownAdded(UILoopListViewItem* item);
  void ShownRemoved(UILoopListViewItem* item);
  // One change of the update pass along the list's axis; false when nothing changed.
  bool UpdateAxis(float r0, float r1, float n0, float n1);
  void CheckIfNeedUpdateItemPos();
  void UpdateAllShownItemsPos();
  void AdjustPanelPos();
  // -1 when the list runs down or left, 1 when it runs up or right.
  float Direction() const;
  void PlaceItem(UILoopListViewItem* item, float axisPos, float z = 0);
  float AxisPos(UILoopListViewItem* item) const;
  float StartEdge(UILoopListViewItem* item);
  float EndEdge(UILoopListViewItem* item);
  void StoreItemSize(UILoopListViewItem* item);
  // An item's extent along the list's axis in the viewport's space (bottom to top, left to right).
  void ViewSpan(UILoopListViewItem* item, float& lo, float& hi);
  static bool IsPlain(engine::Transform* t);
  // A rect's length along an axis (its size delta when its anchors meet on that axis).
  static float AxisLength(engine::UIRect* r, bool vertical);
  engine::Vector3 ContainerPos() const;
  void SetContainerPos(engine::Vector3 p);
  float ItemSnapPoint(float firstLo, float firstHi, float sum, UILoopListViewItem* item);
  float ViewportSnapPoint();
  void UpdateNearestSnapItem();

  std::map<std::string, LoopListItemPool*> mItemPoolMap;
  std::vector<std::unique_ptr<LoopListItemPool>> mItemPoolList;
  std::vector<engine::Ref<UILoopListViewItem>> mItemList;
  engine::Ref<engine::UIRect> mContainerTrans;
  engine::Ref<engine::UIScrollView> mScrollView;
  engine::Ref<engine::UIRect> mScrollViewRect;
  engine::Ref<engine::UIRect> mViewPortRect;
  std::unique_ptr<UIListViewItemPosMgr> mItemPosMgr;
  // Sizes with padding of the shown items, for the content size without scrollbar support.
  float mShownSum = 0;
  bool mShownSumValid = false;
};

}  // namespace VelqoUI

using VelqoUI::ClickEventListener;
using VelqoUI::LoopListArrangeType;
using VelqoUI::LoopListItemConfig;
using VelqoUI::LoopListItemInitFn;
using VelqoUI::LoopListItemPool;
using VelqoUI::LoopListItemRefreshFn;
using VelqoUI::LoopListViewInitParam;
using VelqoUI::SnapStatus;
using VelqoUI::UILoopListView;
using VelqoUI::UILoopListViewItem;
