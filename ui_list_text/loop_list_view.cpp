#include "ui_list_text/loop_list_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/scene_object_pool_container.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "ui/ui_screen_adpter.h"

namespace VelqoUI {

using engine::Console;
using engine::SceneObject;
using engine::UIRect;
using engine::UIScrollView;
using engine::Vector2;
using engine::Vector3;

namespace {

const engine::Registrar kRegister([] {
  engine::RegisterRecord<LoopListItemConfig>("LoopListItemConfig")
      .Field("mItemTemplate", &LoopListItemConfig::mItemTemplate)
      .Field("mPadding", &LoopListItemConfig::mPadding)
      .Field("mInitCreateCount", &LoopListItemConfig::mInitCreateCount)
      .Field("mStartPosOffset", &LoopListItemConfig::mStartPosOffset);
  engine::Register<UILoopListViewItem>("UILoopListViewItem")
      .Field("_showEvent", &UILoopListViewItem::_showEvent)
      .Field("_asyncShowEvent", &UILoopListViewItem::_asyncShowEvent)
      .Field("_isLoadingItem", &UILoopListViewItem::_isLoadingItem)
      .Field("_children", &UILoopListViewItem::_children);
  engine::Register<UILoopListView>("UILoopListView")
      .Base<UIDragBehaviour>()
      .Field("mItemTemplateConfigList", &UILoopListView::mItemTemplateConfigList)
      .Field("mArrangeType", &UILoopListView::mArrangeType)
      .Field("mCenterAlign", &UILoopListView::mCenterAlign)
      .Field("mMoveContentNotFull", &UILoopListView::mMoveContentNotFull)
      .Field("mNeedSortItemSibling", &UILoopListView::mNeedSortItemSibling)
      .Field("mItemInitAsyncTime", &UILoopListView::mItemInitAsyncTime)
      .Field("mItemShowAsyncTime", &UILoopListView::mItemShowAsyncTime)
      .Field("mItemSnapEnable", &UILoopListView::mItemSnapEnable)
      .Field("mSupportScrollBar", &UILoopListView::mSupportScrollBar)
      .Field("mViewPortSnapPivot", &UILoopListView::mViewPortSnapPivot)
      .Field("mItemSnapPivot", &UILoopListView::mItemSnapPivot)
      .Field("mItemGridCount", &UILoopListView::mItemGridCount);
  engine::Register<ClickEventListener>("ClickEventListener");
});

bool Vertical(LoopListArrangeType t) { return static_cast<int>(t) < 2; }

}  // namespace

// ---- item ----

void UILoopListViewItem::SetLoadingState(int) {}
void UILoopListViewItem::SetLoadingEvent(int, std::function<void(int)>) {}

SceneObject* UILoopListViewItem::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(_children.size())) return nullptr;
  return _children[static_cast<size_t>(index)].get();
}

void UILoopListViewItem::FireCustomEvent(const std::string& name) {
  if (UILoopListView* list = parentListView.get()) list->FireCustomEvent(name, itemIndex, instanceID());
}

int UILoopListViewItem::instanceID() {
  if (_instanceID == 0 && sceneObject()) _instanceID = sceneObject()->GetInstanceID();
  return _instanceID;
}

UIRect* UILoopListViewItem::cachedRect() {
  if (!_cachedRect && sceneObject()) _cachedRect = sceneObject()->GetComponent<UIRect>();
  return _cachedRect.get();
}

LoopListArrangeType UILoopListViewItem::Arrange() const {
  UILoopListView* list = parentListView.get();
  return list ? list->mArrangeType : LoopListArrangeType::TopToBottom;
}

float UILoopListViewItem::itemSize() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  return Vertical(Arrange()) ? r->rect().height : r->rect().width;
}

float UILoopListViewItem::topY() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float y = transform()->localPosition().y;
  switch (Arrange()) {
    case LoopListArrangeType::TopToBottom:
      return y;
    case LoopListArrangeType::BottomToTop:
      return y + r->rect().height;
    default:
      return 0;
  }
}

float UILoopListViewItem::bottomY() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float y = transform()->localPosition().y;
  switch (Arrange()) {
    case LoopListArrangeType::TopToBottom:
      return y - r->rect().height;
    case LoopListArrangeType::BottomToTop:
      return y;
    default:
      return 0;
  }
}

float UILoopListViewItem::leftX() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float x = transform()->localPosition().x;
  switch (Arrange()) {
    case LoopListArrangeType::LeftToRight:
      return x;
    case LoopListArrangeType::RightToLeft:
      return x - r->rect().width;
    default:
      return 0;
  }
}

float UILoopListViewItem::rightX() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float x = transform()->localPosition().x;
  switch (Arrange()) {
    case LoopListArrangeType::LeftToRight:
      return x + r->rect().width;
    case LoopListArrangeType::RightToLeft:
      return x;
    default:
      return 0;
  }
}

void UILoopListViewItem::OnDestroy() {
  _gridItemList.clear();
  _showEvent.RemoveAllListeners();
  _asyncShowEvent.RemoveAllListeners();
}

// ---- pool ----

void LoopListItemPool::Init(SceneObject* templateObj, float padding, float startPosOffset, int createCount,
                            UIRect* parent) {
  mTemplateObj = templateObj;
  mTemplateName = templateObj ? templateObj->name() : std::string();
  mPadding = padding;
  mStartPosOffset = startPosOffset;
  mInitCreateCount = createCount;
  mItemParent = parent;
  if (!templateObj) return;
  templateObj->SetActive(false);
  SceneObjectPoolActiver::ReleasePoolContainerChildren(templateObj);
  for (int i = 0; i < createCount; ++i)
    if (UILoopListViewItem* item = CreateItem()) mPooledItemList.emplace_back(item);
}

UILoopListViewItem* LoopListItemPool::CreateItem() {
  SceneObject* tpl = mTemplateObj.get();
  UIRect* parent = mItemParent.get();
  if (!tpl || !parent) return nullptr;
  SceneObject* copy = engine::Instantiate(tpl, parent->transform(), false);
  if (!copy) return nullptr;
  copy->transform()->set_localPosition({});
  copy->transform()->set_localRotation(engine::Quaternion::identity());
  auto* item = copy->GetComponent<UILoopListViewItem>();
  if (!item) item = copy->AddComponent<UILoopListViewItem>();
  item->itemTemplateName = mTemplateName;
  item->startPosOffset = mStartPosOffset;
  return item;
}

UILoopListViewItem* LoopListItemPool::GetItem() {
  UILoopListViewItem* item = nullptr;
  while (!item && !mTmpPooledItemList.empty()) {
    item = mTmpPooledItemList.back().get();
    mTmpPooledItemList.pop_back();
  }
  while (!item && !mPooledItemList.empty()) {
    item = mPooledItemList.back().get();
    mPooledItemList.pop_back();
  }
  if (!item) item = CreateItem();
  if (!item) return nullptr;
  item->isRecycled = false;
  item->padding = mPadding;
  return item;
}

void LoopListItemPool::RecycleItem(UILoopListViewItem* item) {
  if (!item) return;
  item->sceneObject()->set_name("pool_item");
  item->isRecycled = true;
  mTmpPooledItemList.emplace_back(item);
}

void LoopListItemPool::ClearTmpRecycledItem() {
  if (mTmpPooledItemList.empty()) return;
  for (const auto& ref : mTmpPooledItemList) {
    UILoopListViewItem* item = ref.get();
    if (!item) continue;
    item->sceneObject()->SetActive(false);
    item->isRecycled = true;
    mPooledItemList.push_back(ref);
  }
  mTmpPooledItemList.clear();
}

void LoopListItemPool::DestroyAllItem() {
  ClearTmpRecycledItem();
  const auto items = std::move(mPooledItemList);
  mPooledItemList.clear();
  for (const auto& ref : items)
    if (UILoopListViewItem* item = ref.get()) engine::DestroyImmediate(item->sceneObject());
}

// ---- scrollbar listener ----

ClickEventListener* ClickEventListener::Get(SceneObject* object) {
  if (!object || object->dying()) return nullptr;
  if (auto* l = object->GetComponent<ClickEventListener>()) return l;
  return object->AddComponent<ClickEventListener>();
}

void ClickEventListener::OnPointerClick(engine::PointerData& data) {
  Handler& h = data.clickCount == 2 ? mDoubleClickedHandler : mClickedHandler;
  if (h) {
    const Handler call = h;
    call(sceneObject());
  }
}

void ClickEventListener::OnPointerDown(engine::PointerData&) {
  mIsPressed = true;
  if (mOnPointerDownHandler) {
    const Handler call = mOnPointerDownHandler;
    call(sceneObject());
  }
}

void ClickEventListener::OnPointerUp(engine::PointerData&) {
  mIsPressed = false;
  if (mOnPointerUpHandler) {
    const Handler call = mOnPointerUpHandler;
    call(sceneObject());
  }
}

// ---- list: set-up ----

void UILoopListView::InitListView(int /*itemTotalCount*/, TemplateNameFn onGetItemTemplateName,
                                  ItemInitFn onItemInit, ItemRefreshFn onItemRefresh,
                                  ItemInitFn onItemGridInit, ItemRefreshFn onItemGridRefresh,
                                  CustomEventFn onCustomEvent,
                                  std::shared_ptr<LoopListViewInitParam> initParam) {
  if (initParam) {
    mDistanceForRecycle0 = initParam->mDistanceForRecycle0;
    mDistanceForNew0 = initParam->mDistanceForNew0;
    mDistanceForRecycle1 = initParam->mDistanceForRecycle1;
    mDistanceForNew1 = initParam->mDistanceForNew1;
    mSmoothDumpRate = initParam->mSmoothDumpRate;
    mSnapFinishThreshold = initParam->mSnapFinishThreshold;
    mSnapVecThreshold = initParam->mSnapVecThreshold;
    mItemDefaultWithPaddingSize = initParam->mItemDefaultWithPaddingSize;
  }
  mScrollView = sceneObject()->GetComponent<UIScrollView>();
  UIScrollView* view = mScrollView.get();
  if (!view) {
    Console::Error("UILoopListView initialisation failed: no UIScrollView component was found", this);
    return;
  }
  if (mDistanceForRecycle0 <= mDistanceForNew0)
    Console::Error("mDistanceForRecycle0 should be bigger than mDistanceForNew0", this);
  if (mDistanceForRecycle1 <= mDistanceForNew1)
    Console::Error("mDistanceForRecycle1 should be bigger than mDistanceForNew1", this);
  mCurSnapData.Clear();
  mItemPosMgr = std::make_unique<UIListViewItemPosMgr>(mItemDefaultWithPaddingSize);
  mScrollViewRect = sceneObject()->GetComponent<UIRect>();
  mContainerTrans = view->content();
  mViewPortRect = view->viewport() ? view->viewport() : mScrollViewRect.get();
  using Visibility = UIScrollView::ScrollbarVisibility;
  if (view->horizontalScrollbar() &&
      view->horizontalScrollbarVisibility() == Visibility::AutoHideAndExpandViewport)
    Console::Error(
        "UILoopListView: the horizontal scrollbar's visibility cannot be AutoHideAndExpandViewport", this);
  if (view->verticalScrollbar() &&
      view->verticalScrollbarVisibility() == Visibility::AutoHideAndExpandViewport)
    Console::Error("UILoopListView: the vertical scrollbar's visibility cannot be AutoHideAndExpandViewport",
                   this);
  // At once, so no layout pass of this frame moves the items.
  if (UIRect* c = mContainerTrans.get())
    if (auto* group = c->sceneObject()->GetComponent<engine::UILayoutGroup>())
      engine::DestroyImmediate(group);
  mIsVertList = Vertical(mArrangeType);
  view->set_horizontal(static_cast<int>(mArrangeType) > 1);
  view->set_vertical(static_cast<int>(mArrangeType) < 2);
  engine::UIScrollbar* bar = mIsVertList ? view->verticalScrollbar() : view->horizontalScrollbar();
  if (bar) {
    mScrollBarClickEventListener = ClickEventListener::Get(bar->sceneObject());
    if (ClickEventListener* l = mScrollBarClickEventListener.get()) {
      engine::Ref<UILoopListView> self(this);
      l->SetPointerDownHandler([self](SceneObject*) {
        if (UILoopListView* list = self.get()) list->ClearSnapData();
      });
      l->SetPointerUpHandler([self](SceneObject*) {
        if (UILoopListView* list = self.get()) list->ForceSnapUpdateCheck();
      });
    }
  }
  BuildPools();
  mOnGetItemTemplateName = std::move(onGetItemTemplateName);
  mOnItemInit = std::move(onItemInit);
  mOnItemRefresh = std::move(onItemRefresh);
  mOnItemGridInit = std::move(onItemGridInit);
  mOnItemGridRefresh = std::move(onItemGridRefresh);
  mCustomEvent = std::move(onCustomEvent);
  if (mListViewInited) Console::Error("UILoopListView.InitListView may be called only once", this);
  mListViewInited = true;
  ResetListView();
  if (auto* adapter = sceneObject()->GetComponent<UIScreenAdpter>()) {
    engine::Ref<UILoopListView> self(this);
    adapter->SetAutoWidthListener([self] {
      if (UILoopListView* list = self.get()) list->ResetListView();
    });
  }
}

void UILoopListView::BuildPools() {
  for (const LoopListItemConfig& config : mItemTemplateConfigList) {
    SceneObject* tpl = config.mItemTemplate.get();
    if (!tpl) {
      Console::Error("UILoopListView: an item template is missing", this);
      continue;
    }
    const std::string& name = tpl->name();
    if (mItemPoolMap.count(name)) {
      Console::Error("UILoopListView: the item template " + name + " already exists", this);
      continue;
    }
    auto* rect = tpl->GetComponent<UIRect>();
    if (!rect) {
      Console::Error("UILoopListView: the item template " + name + " has no UIRect", this);
      continue;
    }
    Vector2 amin = rect->anchorMin(), amax = rect->anchorMax(), pivot = rect->pivot();
    switch (mArrangeType) {
      case LoopListArrangeType::TopToBottom:
        amin.y = amax.y = pivot.y = 1;
        break;
      case LoopListArrangeType::BottomToTop:
        amin.y = amax.y = pivot.y = 0;
        break;
      case LoopListArrangeType::LeftToRight:
        amin.x = amax.x = pivot.x = 0;
        break;
      case LoopListArrangeType::RightToLeft:
        amin.x = amax.x = pivot.x = 1;
        break;
    }
    rect->set_anchorMin(amin);
    rect->set_anchorMax(amax);
    rect->set_pivot(pivot);
    auto* item = tpl->GetComponent<UILoopListViewItem>();
    if (!item) item = tpl->AddComponent<UILoopListViewItem>();
    if (item && item->_isLoadingItem) mSupportPullLoading = true;
    auto pool = std::make_unique<LoopListItemPool>();
    pool->Init(tpl, config.mPadding, config.mStartPosOffset, config.mInitCreateCount, mContainerTrans.get());
    mItemPoolMap[name] = pool.get();
    mItemPoolList.push_back(std::move(pool));
  }
}

void UILoopListView::ResetListView() {
  if (UIRect* vp = mViewPortRect.get()) vp->GetLocalCorners(mViewPortRectLocalCorners);
  SetContainerPos({});
  ForceSnapUpdateCheck();
}

void UILoopListView::SetListViewDirty() { mNextDirtyFrame = engine::Runtime::Get().frameCount() + 2; }

// ---- templates and pools ----

LoopListItemConfig* UILoopListView::GetItemTemplateConfig(const std::string& name) {
  for (LoopListItemConfig& config : mItemTemplateConfigList) {
    SceneObject* tpl = config.mItemTemplate.get();
    if (!tpl) {
      Console::Error("UILoopListView: an item template is missing", this);
      continue;
    }
    if (tpl->name() == name) return &config;
  }
  return nullptr;
}

void UILoopListView::OnItemTemplateChanged(const std::string& name) {
  LoopListItemConfig* config = GetItemTemplateConfig(name);
  auto it = mItemPoolMap.find(name);
  if (!config || it == mItemPoolMap.end()) return;
  LoopListItemPool* pool = it->second;
  const bool hadFirst = !mItemList.empty() && mItemList.front();
  int firstIndex = 0;
  Vector3 firstPos{};
  if (hadFirst) {
    firstIndex = mItemList.front()->itemIndex;
    firstPos = mItemList.front()->transform()->localPosition();
  }
  RecycleAllItem();
  ClearAllTmpRecycledItem();
  pool->DestroyAllItem();
  pool->Init(config->mItemTemplate.get(), config->mPadding, config->mStartPosOffset, config->mInitCreateCount,
             mContainerTrans.get());
  if (hadFirst) RefreshAllShownItemWithFirstIndexAndPos(firstIndex, firstPos);
}

UILoopListViewItem* UILoopListView::NewListViewItem(const std::string& templateName) {
  auto it = mItemPoolMap.find(templateName);
  if (it == mItemPoolMap.end()) return nullptr;
  UILoopListViewItem* item = it->second->GetItem();
  if (!item) return nullptr;
  if (UIRect* c = mContainerTrans.get()) item->transform()->SetParent(c->transform(), false);
  item->transform()->set_localPosition({});
  item->transform()->set_localRotation(engine::Quaternion::identity());
  item->parentListView = this;
  return item;
}

void UILoopListView::RecycleItemTmp(UILoopListViewItem* item) {
  if (!item || item->itemTemplateName.empty()) return;
  auto it = mItemPoolMap.find(item->itemTemplateName);
  if (it == mItemPoolMap.end()) return;
  it->second->RecycleItem(item);
  DropStaggeredShowEntries(item);
}

void UILoopListView::RecycleAllItem() {
  for (auto it = mItemList.rbegin(); it != mItemList.rend(); ++it) RecycleItemTmp(it->get());
  mItemList.clear();
}

void UILoopListView::ClearAllTmpRecycledItem() {
  for (const auto& pool : mItemPoolList) pool->ClearTmpRecycledItem();
}

// ---- content size ----

float UILoopListView::GetContentPanelSize() {
  if (mSupportScrollBar) {
    if (!mItemPosMgr) return 0;
    const float total = mItemPosMgr->totalSize();
    if (total <= 0) return 0;
    return std::max(0.f, total - mLastItemPadding);
  }
  const size_t n = mItemList.size();
  if (n == 0) return 0;
  if (n == 1) return mItemList[0] ? mItemList[0]->itemSize() : 0;
  float sum = 0;
  for (size_t i = 0; i + 1 < n; ++i)
    if (mItemList[i]) sum += mItemList[i]->itemSizeWithPadding();
  if (mItemList[n - 1]) sum += mItemList[n - 1]->itemSize();
  return sum;
}

void UILoopListView::UpdateContentSize() {
  UIScrollView* view = mScrollView.get();
  UIRect* c = mContainerTrans.get();
  if (!view || !c) return;
  float size = GetContentPanelSize();
  const float viewSize = ViewPortSize();
  if (!mMoveContentNotFull) {
    using M = UIScrollView::MovementType;
    if (mOriginMovementType == -1 && view->movementType() != M::Clamped && size < viewSize) {
      mOriginMovementType = static_cast<int>(view->movementType());
      view->set_movementType(M::Clamped);
    } else if (mOriginMovementType != -1 && view->movementType() == M::Clamped && size >= viewSize) {
      view->set_movementType(static_cast<M>(mOriginMovementType));
      mOriginMovementType = -1;
    }
  }
  if (mCenterAlign && size < viewSize) {
    mRealContainerSize = size;
    size = viewSize;
  } else {
    mRealContainerSize = -1;
  }
  const engine::Rect r = c->rect();
  if (mIsVertList) {
    if (r.height != size) c->SetSizeWithCurrentAnchors(UIRect::Axis::Vertical, size);
  } else if (r.width != size) {
    c->SetSizeWithCurrentAnchors(UIRect::Axis::Horizontal, size);
  }
}

// ---- shown items and events ----

UILoopListViewItem* UILoopListView::GetShownItemByItemIndex(int index) {
  if (mItemList.empty() || !mItemList.front() || !mItemList.back()) return nullptr;
  const int first = mItemList.front()->itemIndex;
  if (index < first || index > mItemList.back()->itemIndex) return nullptr;
  const auto at = static_cast<size_t>(index - first);
  return at < mItemList.size() ? mItemList[at].get() : nullptr;
}

UILoopListViewItem* UILoopListView::GetShownItemByIndex(int position) {
  if (position < 0 || position >= static_cast<int>(mItemList.size())) return nullptr;
  return mItemList[static_cast<size_t>(position)].get();
}

UILoopListViewItem* UILoopListView::GetShownItemByIndexWithoutCheck(int position) {
  if (position < 0 || position >= static_cast<int>(mItemList.size()))
    throw std::out_of_range("shown item position " + std::to_string(position) +
                            " is outside the shown items");
  return mItemList[static_cast<size_t>(position)].get();
}

int UILoopListView::GetIndexInShownItemList(UILoopListViewItem* item) {
  if (!item) return -1;
  for (size_t i = 0; i < mItemList.size(); ++i)
    if (mItemList[i].get() == item) return static_cast<int>(i);
  return -1;
}

void UILoopListView::FireCustomEvent(const std::string& name) {
  FireCustomEvent(name, -1, sceneObject() ? sceneObject()->GetInstanceID() : 0);
}

void UILoopListView::FireCustomEvent(const std::string& name, int itemIndex, int instanceId) {
  if (!mCustomEvent) return;
  const CustomEventFn call = mCustomEvent;
  call(name, itemIndex, instanceId);
}

std::vector<UILoopListViewItem*> UILoopListView::ItemList() const {
  std::vector<UILoopListViewItem*> out;
  out.reserve(mItemList.size());
  for (const auto& it : mItemList)
    if (it) out.push_back(it.get());
  return out;
}

// ---- position store ----

void UILoopListView::SetItemSize(int index, float itemSize, float padding) {
  if (!mItemPosMgr) return;
  mItemPosMgr->SetItemSize(index, itemSize + padding);
  if (index >= mLastItemIndex) {
    mLastItemIndex = index;
    mLastItemPadding = padding;
  }
}

float UILoopListView::GetItemPos(int index) { return mItemPosMgr ? mItemPosMgr->GetItemPos(index) : 0; }

void UILoopListView::GetPlusItemIndexAndPosAtGivenPos(float pos, int& index, float& itemPos) {
  index = 0;
  itemPos = 0;
  if (mItemPosMgr) mItemPosMgr->GetItemIndexAndPosAtGivenPos(pos, index, itemPos);
}

// ---- properties ----

float UILoopListView::Progress() {
  UIScrollView* view = mScrollView.get();
  if (!view) return 0;
  return mIsVertList ? view->verticalNormalizedPosition() : view->horizontalNormalizedPosition();
}

float UILoopListView::ViewPortSize() { return mIsVertList ? ViewPortHeight() : ViewPortWidth(); }
float UILoopListView::ViewPortWidth() { return mViewPortRect ? mViewPortRect->rect().width : 0; }
float UILoopListView::ViewPortHeight() { return mViewPortRect ? mViewPortRect->rect().height : 0; }

Vector3 UILoopListView::ContainerPos() const {
  UIRect* c = mContainerTrans.get();
  return c ? c->transform()->localPosition() : Vector3{};
}

void UILoopListView::SetContainerPos(Vector3 p) {
  if (UIRect* c = mContainerTrans.get()) c->transform()->set_localPosition(p);
}

// ---- per frame ----

void UILoopListView::OnUpdate() {
  if (!mListViewInited) return;
  if (mNextDirtyFrame > 0 && engine::Runtime::Get().frameCount() >= mNextDirtyFrame) {
    mNextDirtyFrame = 0;
    ResetListView();
  }
  AdjustVelocityStep();
  if (mSupportScrollBar && mItemPosMgr) mItemPosMgr->Update(false);
  UpdateSnapMove(false);
  UpdateListView(mDistanceForRecycle0, mDistanceForRecycle1, mDistanceForNew0, mDistanceForNew1);
  ClearAllTmpRecycledItem();
  mLastFrameContainerPos = ContainerPos();
}

void UILoopListView::OnDestroy() {
  mOnGetItemTemplateName = nullptr;
  mOnItemInit = nullptr;
  mOnItemRefresh = nullptr;
  mOnItemGridInit = nullptr;
  mOnItemGridRefresh = nullptr;
}

// ---- drags ----

void UILoopListView::OnBeginDrag(engine::PointerData&) {}
void UILoopListView::OnDrag(engine::PointerData&) {}
void UILoopListView::OnEndDrag(engine::PointerData&) {}
void UILoopListView::CacheDragPointerData(const engine::PointerData&) {}

// ---- the update pass, moving and refreshing ----

void UILoopListView::AdjustVelocityStep() {}
void UILoopListView::UpdateListView(float, float, float, float) {}
void UILoopListView::SetListItemCount(int, int, bool, bool, float) {}
void UILoopListView::MoveToItemIndex(int, float) {}
void UILoopListView::RefreshAllItems() {}
void UILoopListView::RefreshAllItemsWithFirstIndex(int) {}
void UILoopListView::RefreshItem(int) {}
void UILoopListView::RefreshAllShownItemWithFirstIndexAndPos(int, Vector3) {}
void UILoopListView::OnItemSizeChanged(int) {}
UILoopListViewItem* UILoopListView::GetNewItemByIndex(int) { return nullptr; }

// ---- snapping ----

void UILoopListView::SetSnapTargetItemIndex(int) {}
void UILoopListView::UpdateAllShownItemSnapData() {}
void UILoopListView::UpdateSnapMove(bool) {}

// ---- spread-out creation, staggered show, grid cells, pull-to-load ----

bool UILoopListView::TakeSpreadOutInit(UILoopListViewItem*, int) { return false; }
bool UILoopListView::StaggeredShowRunning() const { return false; }
void UILoopListView::QueueStaggeredShow(UILoopListViewItem*) {}
void UILoopListView::DropStaggeredShowEntries(UILoopListViewItem*) {}
void UILoopListView::ItemNormalShow(UILoopListViewItem*, int) {}
void UILoopListView::InitItemGrids(UILoopListViewItem*, int, bool) {}
void UILoopListView::RefreshItemGrids(UILoopListViewItem*, int, bool) {}
void UILoopListView::StartStaggeredShow() {}
void UILoopListView::PullLoadingDrag() {}
void UILoopListView::PullLoadingEndDrag() {}

}  // namespace VelqoUI
