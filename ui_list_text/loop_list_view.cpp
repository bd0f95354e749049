/*
 * Shows a long list in a scroll view while keeping items only for the part near the viewport.
 * InitListView must run first; SetListItemCount then gives the length, where a negative count
 * means no upper limit. In each frame OnUpdate moves a running snap and then repeats UpdateAxis,
 * which adds or recycles one item at an end of mItemList until nothing is left to do. Items come
 * from one pool per template through GetNewItemByIndex, which calls the owner's callbacks to name,
 * set up and fill them. Those callbacks may destroy or change things, so the code copies a
 * callback before calling it and tests its handles afterwards. Optional queues spread the setting
 * up and the showing of items over time.
 */
#include "ui_list_text/loop_list_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/scene_object_pool_container.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/smooth_damp.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/go_utils.h"
#include "ui/ui_screen_adpter.h"

namespace VelqoUI {

using engine::Console;
using engine::SceneObject;
using engine::UIRect;
using engine::UIScrollView;
using engine::Vector2;
using engine::Vector3;

namespace {

// Run-time state of the list, such as its pools and shown items, is not registered; the fields
// named here are the configuration.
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

// Relies on the enum order: both vertical arrangements must have values below 2. InitListView
// makes the same comparison when it locks the scroll view to one axis.
bool Vertical(LoopListArrangeType t) { return static_cast<int>(t) < 2; }

}  // namespace

// ---- item ----

void UILoopListViewItem::SetLoadingState(int) {}
void UILoopListViewItem::SetLoadingEvent(int, std::function<void(int)>) {}

SceneObject* UILoopListViewItem::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(_children.size())) return nullptr;
  return _children[static_cast<size_t>(index)].get();
}

// Passes the event on to the list with this item's index and object id, and drops it when the list
// is gone.
void UILoopListViewItem::FireCustomEvent(const std::string& name) {
  if (UILoopListView* list = parentListView.get()) list->FireCustomEvent(name, itemIndex, instanceID());
}

// 0 stands for "not read yet". The id is read on first use and kept; the queues use it to tell the
// entries of an item apart.
int UILoopListViewItem::instanceID() {
  if (_instanceID == 0 && sceneObject()) _instanceID = sceneObject()->GetInstanceID();
  return _instanceID;
}

UIRect* UILoopListViewItem::cachedRect() {
  if (!_cachedRect && sceneObject()) _cachedRect = sceneObject()->GetComponent<UIRect>();
  return _cachedRect.get();
}

// An item without a list counts as TopToBottom, so its size is then its height.
LoopListArrangeType UILoopListViewItem::Arrange() const {
  UILoopListView* list = parentListView.get();
  return list ? list->mArrangeType : LoopListArrangeType::TopToBottom;
}

float UILoopListViewItem::itemSize() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const bool vertical = Vertical(Arrange());
  // The list gives its items equal anchors along its axis: the size is then the size delta, with
  // no walk up the parents.
  const Vector2 amin = r->anchorMin(), amax = r->anchorMax();
  if (vertical ? amin.y == amax.y : amin.x == amax.x) return vertical ? r->sizeDelta().y : r->sizeDelta().x;
  // With stretched anchors the size delta is only the difference from the parent's extent, so the
  // real rect has to be computed.
  return vertical ? r->rect().height : r->rect().width;
}

// BuildPools puts the pivot on the start edge, so the local position is the top for TopToBottom
// and the bottom for BottomToTop. At y 100 with size 40 a BottomToTop item has its top at 140.
// Horizontal lists get 0.
float UILoopListViewItem::topY() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float y = transform()->localPosition().y;
  switch (Arrange()) {
    case LoopListArrangeType::TopToBottom:
      return y;
    case LoopListArrangeType::BottomToTop:
      return y + itemSize();
    default:
      return 0;
  }
}

// The counterpart of topY: a TopToBottom item at y -100 with size 40 ends at -140.
float UILoopListViewItem::bottomY() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float y = transform()->localPosition().y;
  switch (Arrange()) {
    case LoopListArrangeType::TopToBottom:
      return y - itemSize();
    case LoopListArrangeType::BottomToTop:
      return y;
    default:
      return 0;
  }
}

// RightToLeft items have their pivot on the right edge, so the size is subtracted: x -100 with
// size 40 gives -140.
float UILoopListViewItem::leftX() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float x = transform()->localPosition().x;
  switch (Arrange()) {
    case LoopListArrangeType::LeftToRight:
      return x;
    case LoopListArrangeType::RightToLeft:
      return x - itemSize();
    default:
      return 0;
  }
}

// Here LeftToRight needs the size added, since its pivot is on the left edge; for RightToLeft the
// position is already the answer.
float UILoopListViewItem::rightX() {
  UIRect* r = cachedRect();
  if (!r) return 0;
  const float x = transform()->localPosition().x;
  switch (Arrange()) {
    case LoopListArrangeType::LeftToRight:
      return x + itemSize();
    case LoopListArrangeType::RightToLeft:
      return x;
    default:
      return 0;
  }
}

// Activating the object and running the selector or the event can each destroy the item, so the
// handle is tested after every step. The flag is set last and tells a later NormalShow that a
// spread-out show came before.
void UILoopListViewItem::AsyncShow() {
  SceneObject* obj = sceneObject();
  if (!obj) return;
  const engine::Ref<UILoopListViewItem> self(this);
  obj->SetActive(true);
  if (!self) return;
  GOUtils::SelectActionSelector(obj, "AsyncShowDefault");
  if (!self) return;
  _asyncShowEvent.Invoke();
  if (self) _isLastAsyncShow = true;
}

// Fires the show event only when the last show was a spread-out one; repeated plain shows of the
// same item fire nothing.
void UILoopListViewItem::NormalShow() {
  if (!_isLastAsyncShow) return;
  _isLastAsyncShow = false;
  _showEvent.Invoke();
}

// The callback fills the item before either show runs, so listeners of the show events find the
// new content in place.
void UILoopListViewItem::OnItemRefresh(const LoopListItemRefreshFn& callback, int index, bool isAsync) {
  const engine::Ref<UILoopListViewItem> self(this);
  if (callback) callback(this, index, isAsync);
  if (!self) return;
  if (isAsync)
    AsyncShow();
  else
    NormalShow();
}

void UILoopListViewItem::InitGrids(int gridCount) {
  _gridItemCount = gridCount;
  // A count below 2 means a plain list. The children are then not treated as cells and
  // _gridItemList stays untouched.
  if (gridCount < 2) return;
  _gridItemList.clear();
  SceneObject* line = sceneObject();
  if (!line) return;
  engine::Transform* t = line->transform();
  for (size_t c = 0; c < t->childCount(); ++c) {
    engine::Transform* ct = t->GetChild(c);
    SceneObject* child = ct ? ct->sceneObject() : nullptr;
    if (!child || child->dying()) continue;
    auto* cell = child->GetComponent<UILoopListViewItem>();
    if (!cell) cell = child->AddComponent<UILoopListViewItem>();
    if (!cell) continue;
    cell->parentListView = parentListView;
    cell->itemIndex = static_cast<int>(c) + itemIndex * _gridItemCount;
    cell->itemId = child->GetInstanceID();
    child->set_name("item_" + std::to_string(c + 1));
    _gridItemList.emplace_back(cell);
  }
}

void UILoopListViewItem::OnGridInit(const LoopListItemInitFn& callback, const std::string& templateName,
                                    int lineIndex, bool isAsync) {
  if (_gridItemList.empty() || !callback) return;
  // The callback may change _gridItemList, so the loop walks a copy.
  const auto cells = _gridItemList;
  const int count = _gridItemCount;
  for (size_t c = 0; c < cells.size(); ++c) {
    UILoopListViewItem* cell = cells[c].get();
    // State 0 means not set up. The state becomes -1 below, so a cell goes through the callback
    // once however often its line is reused.
    if (!cell || cell->itemInitState != 0) continue;
    const int k = static_cast<int>(c) + lineIndex * count;
    callback(cell, templateName, k, isAsync);
    if (!cells[c]) continue;
    cell->itemIndex = k;
    cell->itemInitState = -1;
  }
}

void UILoopListViewItem::OnGridRefresh(const LoopListItemRefreshFn& callback, int lineIndex,
                                       int totalItemCount, bool isAsync) {
  if (!callback || _gridItemList.empty()) return;
  const engine::Ref<UILoopListViewItem> self(this);
  const auto cells = _gridItemList;
  const int count = _gridItemCount;
  for (size_t c = 0; c < cells.size(); ++c) {
    UILoopListViewItem* cell = cells[c].get();
    if (!cell) continue;
    const int k = static_cast<int>(c) + lineIndex * count;
    if (k + 1 > totalItemCount) {
      cell->itemIndex = -1;
      cell->sceneObject()->SetActive(false);
      continue;
    }
    cell->sceneObject()->SetActive(true);
    // Activating the cell may run code that destroys it, so it is tested before the callback gets
    // it.
    if (!cells[c]) continue;
    callback(cell, k, isAsync);
    if (cells[c]) cell->itemIndex = k;
  }
  // The line itself is shown after its cells are filled, and only if no cell callback destroyed
  // it.
  if (!self) return;
  if (isAsync)
    AsyncShow();
  else
    NormalShow();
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
  // The template is hidden before the first copy is made, so the copies begin inactive too and can
  // be placed before they appear.
  templateObj->SetActive(false);
  SceneObjectPoolActiver::ReleasePoolContainerChildren(templateObj);
  // Copies made in advance go straight to the settled list. One that cannot be made is left out,
  // and GetItem creates what is missing later.
  for (int i = 0; i < createCount; ++i)
    if (UILoopListViewItem* item = CreateItem()) mPooledItemList.emplace_back(item);
}

UILoopListViewItem* LoopListItemPool::CreateItem() {
  SceneObject* tpl = mTemplateObj.get();
  UIRect* parent = mItemParent.get();
  if (!tpl || !parent) return nullptr;
  SceneObject* copy = engine::Instantiate(tpl, parent->transform(), false);
  if (!copy) return nullptr;
  // A copy may be placed and moved before it is first activated (spread-out set-up): laid out
  // now, its rect keeps those moves when the container is resized or the copy is activated.
  if (auto* rect = copy->GetComponent<UIRect>()) rect->Relayout();
  // The copy brings the template's position and rotation with it; both are cleared so that placing
  // it starts from the container's origin.
  copy->transform()->set_localPosition({});
  copy->transform()->set_localRotation(engine::Quaternion::identity());
  auto* item = copy->GetComponent<UILoopListViewItem>();
  if (!item) item = copy->AddComponent<UILoopListViewItem>();
  // This name is the key by which RecycleItemTmp finds the way back to this pool; an item without
  // it is not taken back.
  item->itemTemplateName = mTemplateName;
  item->startPosOffset = mStartPosOffset;
  return item;
}

// Items given back in the current pass are used first: they are still active and need no switching
// off and on. The settled list comes next and a fresh copy last. Both lists are taken from the
// back, and entries whose object was destroyed are passed over.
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
  // Must be cleared, or RecycleItemTmp would take the item for one already given back and refuse
  // it later.
  item->isRecycled = false;
  item->padding = mPadding;
  return item;
}

// The item stays active for now. ClearTmpRecycledItem switches it off at the end of the pass if
// nothing has claimed it by then.
void LoopListItemPool::RecycleItem(UILoopListViewItem* item) {
  if (!item) return;
  item->sceneObject()->set_name("pool_item");
  item->isRecycled = true;
  mTmpPooledItemList.emplace_back(item);
}

// Ends a pass: what was given back and not reused is hidden and moved to the settled list. Calling
// it in the middle of a pass would lose the benefit of reusing active items.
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
  // The list is moved out before anything is destroyed, so code run by the destruction finds an
  // empty pool. Items still shown are not in either list and survive, which is why the caller
  // recycles them first.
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
  // Only a click count of exactly 2 goes to the double-click handler; 1, 3 and higher counts go to
  // the plain one.
  Handler& h = data.clickCount == 2 ? mDoubleClickedHandler : mClickedHandler;
  if (h) {
    // The handler may replace itself while it runs, so a copy is called and not the member.
    const Handler call = h;
    call(sceneObject());
  }
}

void ClickEventListener::OnPointerDown(engine::PointerData&) {
  // UpdateSnapMove reads this through IsPressed and holds snapping back for as long as the
  // scrollbar is pressed.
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
  // Leaving here keeps mListViewInited false, so OnUpdate and SetListItemCount do nothing for this
  // list.
  if (!view) {
    Console::Error("UILoopListView initialisation failed: no UIScrollView component was found", this);
    return;
  }
  // An item must travel further out to be recycled than to be created. With 300 for recycling and
  // 200 for creating there is a margin of 100; with equal values an item made at the edge could be
  // dropped and made again in turns. The message does not stop the set-up.
  if (mDistanceForRecycle0 <= mDistanceForNew0)
    Console::Error("mDistanceForRecycle0 should be bigger than mDistanceForNew0", this);
  if (mDistanceForRecycle1 <= mDistanceForNew1)
    Console::Error("mDistanceForRecycle1 should be bigger than mDistanceForNew1", this);
  mCurSnapData.Clear();
  mItemPosMgr = std::make_unique<UIListViewItemPosMgr>(mItemDefaultWithPaddingSize);
  mScrollViewRect = sceneObject()->GetComponent<UIRect>();
  mContainerTrans = view->content();
  // A scroll view without a viewport of its own uses the list's rect in its place.
  mViewPortRect = view->viewport() ? view->viewport() : mScrollViewRect.get();
  using Visibility = UIScrollView::ScrollbarVisibility;
  // The update pass works with the viewport corners read in ResetListView, and a viewport that
  // grows when the bar hides would leave them out of date.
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
      // The handlers live on the scrollbar, which may outlast the list, so they hold a handle and
      // not the bare pointer. Pressing the bar drops the current snap target, and releasing it
      // asks for a new check.
      engine::Ref<UILoopListView> self(this);
      l->SetPointerDownHandler([self](SceneObject*) {
        if (UILoopListView* list = self.get()) list->ClearSnapData();
      });
      l->SetPointerUpHandler([self](SceneObject*) {
        if (UILoopListView* list = self.get()) list->ForceSnapUpdateCheck();
      });
    }
  }
  // The pools parent their first copies to the container, so mContainerTrans has to be set by now.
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
    // A changed width moves the viewport's edges, so the cached corners must be read again.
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
    // Template names are the keys of the pools. A second template of the same name is reported and
    // left out, and the first keeps its pool.
    if (mItemPoolMap.count(name)) {
      Console::Error("UILoopListView: the item template " + name + " already exists", this);
      continue;
    }
    auto* rect = tpl->GetComponent<UIRect>();
    if (!rect) {
      Console::Error("UILoopListView: the item template " + name + " has no UIRect", this);
      continue;
    }
    // Along the list's axis both anchors and the pivot go to the start edge, for example y 1 for
    // TopToBottom. Equal anchors make the size readable from the size delta, and the pivot makes
    // an item's position its start edge, on which PlaceItem and the edge functions rely. The other
    // axis keeps the template's values.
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
    // The map only points to the pools; mItemPoolList owns them. The pools are held by unique_ptr,
    // so these pointers stay valid while the vector grows.
    mItemPoolMap[name] = pool.get();
    mItemPoolList.push_back(std::move(pool));
  }
}

// Reads the viewport corners anew and puts the container back to its origin. The shown items stay
// in mItemList, and the next pass recycles or adds what the new position needs.
void UILoopListView::ResetListView() {
  if (UIRect* vp = mViewPortRect.get()) vp->GetLocalCorners(mViewPortRectLocalCorners);
  SetContainerPos({});
  ForceSnapUpdateCheck();
}

// The reset waits two frames: called in frame 100 it runs in the first update from frame 102 on.
// Another call before that pushes it back.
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
    // The place of the first shown item is kept, so the list can be rebuilt at the same spot with
    // the changed template.
    firstIndex = mItemList.front()->itemIndex;
    firstPos = mItemList.front()->transform()->localPosition();
  }
  // Shown items must be back in their pools before the pool is emptied; otherwise they would
  // survive DestroyAllItem as copies of the old template.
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
  // A reused item still has its old place, so position and rotation are cleared once more after it
  // is parented to the container.
  if (UIRect* c = mContainerTrans.get()) item->transform()->SetParent(c->transform(), false);
  item->transform()->set_localPosition({});
  item->transform()->set_localRotation(engine::Quaternion::identity());
  // The item reads its arrangement through this link. Without it, itemSize and the edge functions
  // would answer as for a TopToBottom list.
  item->parentListView = this;
  return item;
}

void UILoopListView::RecycleItemTmp(UILoopListViewItem* item) {
  // An item already given back stays in its pool once (a second entry would hand it out twice).
  if (!item || item->isRecycled || item->itemTemplateName.empty()) return;
  auto it = mItemPoolMap.find(item->itemTemplateName);
  if (it == mItemPoolMap.end()) return;
  it->second->RecycleItem(item);
  // A staggered show still waiting for this item is dropped as well, so it does not switch the
  // item on after it was given back.
  DropStaggeredShowEntries(item);
}

// Goes backwards because a pool hands out the item given back last. Rows 5, 6 and 7 return as 7,
// 6, 5, and a rebuild from row 5 then gets the same objects in their old order, provided the rows
// share a template.
void UILoopListView::RecycleAllItem() {
  for (auto it = mItemList.rbegin(); it != mItemList.rend(); ++it) RecycleItemTmp(it->get());
  mItemList.clear();
  mShownSum = 0;
  mShownSumValid = true;
}

void UILoopListView::ClearAllTmpRecycledItem() {
  for (const auto& pool : mItemPoolList) pool->ClearTmpRecycledItem();
}

// ---- content size ----

float UILoopListView::GetContentPanelSize() {
  // With the position store the size covers the whole list, shown or not. The store counts a
  // padding after each item, so the last one is taken off.
  if (mSupportScrollBar) {
    if (!mItemPosMgr) return 0;
    const float total = mItemPosMgr->totalSize();
    if (total <= 0) return 0;
    return std::max(0.f, total - mLastItemPadding);
  }
  // The sizes with padding of all shown items but the last, plus the last one's size; the sum is
  // kept over the changes of one pass.
  if (mItemList.empty() || !mItemList.back()) return 0;
  if (!mShownSumValid) {
    mShownSum = 0;
    for (const auto& it : mItemList)
      if (it) mShownSum += it->itemSizeWithPadding();
    mShownSumValid = true;
  }
  // Three items of 100 with padding 10 sum up to 330; without the padding behind the last the
  // content is 320 long.
  return mShownSum - mItemList.back()->padding;
}

void UILoopListView::UpdateContentSize() {
  UIScrollView* view = mScrollView.get();
  UIRect* c = mContainerTrans.get();
  if (!view || !c) return;
  float size = GetContentPanelSize();
  const float viewSize = ViewPortSize();
  if (!mMoveContentNotFull) {
    using M = UIScrollView::MovementType;
    // Content shorter than the viewport should not bounce, so the movement type becomes Clamped
    // and the old one is remembered. It returns once the content fills the viewport. -1 means
    // nothing is remembered, so a view that was Clamped from the start is left alone.
    if (mOriginMovementType == -1 && view->movementType() != M::Clamped && size < viewSize) {
      mOriginMovementType = static_cast<int>(view->movementType());
      view->set_movementType(M::Clamped);
    } else if (mOriginMovementType != -1 && view->movementType() == M::Clamped && size >= viewSize) {
      view->set_movementType(static_cast<M>(mOriginMovementType));
      mOriginMovementType = -1;
    }
  }
  // A short centred list gets a container as long as the viewport, and the true length is kept for
  // UpdateAllShownItemsPos to work out the margin. -1 marks that no centring applies.
  if (mCenterAlign && size < viewSize) {
    mRealContainerSize = size;
    size = viewSize;
  } else {
    mRealContainerSize = -1;
  }
  if (AxisLength(c, mIsVertList) != size)
    c->SetSizeWithCurrentAnchors(mIsVertList ? UIRect::Axis::Vertical : UIRect::Axis::Horizontal, size);
}

// ---- shown items and events ----

UILoopListViewItem* UILoopListView::GetShownItemByItemIndex(int index) {
  if (mItemList.empty() || !mItemList.front() || !mItemList.back()) return nullptr;
  // Shown items have consecutive indices, so the place follows by subtraction: with 5 to 9 shown,
  // index 7 is at position 2. The last test covers a list that turned out shorter than its indices
  // suggest.
  const int first = mItemList.front()->itemIndex;
  if (index < first || index > mItemList.back()->itemIndex) return nullptr;
  const auto at = static_cast<size_t>(index - first);
  return at < mItemList.size() ? mItemList[at].get() : nullptr;
}

UILoopListViewItem* UILoopListView::GetShownItemByIndex(int position) {
  if (position < 0 || position >= static_cast<int>(mItemList.size())) return nullptr;
  return mItemList[static_cast<size_t>(position)].get();
}

// Throws for a position outside the list where GetShownItemByIndex returns null. Null can still
// come back for an item that was destroyed while listed.
UILoopListViewItem* UILoopListView::GetShownItemByIndexWithoutCheck(int position) {
  if (position < 0 || position >= static_cast<int>(mItemList.size()))
    throw std::out_of_range("shown item position " + std::to_string(position) +
                            " is outside the shown items");
  return mItemList[static_cast<size_t>(position)].get();
}

// Searches by identity and not by index, and gives -1 when the item is not shown.
int UILoopListView::GetIndexInShownItemList(UILoopListViewItem* item) {
  if (!item) return -1;
  for (size_t i = 0; i < mItemList.size(); ++i)
    if (mItemList[i].get() == item) return static_cast<int>(i);
  return -1;
}

void UILoopListView::FireCustomEvent(const std::string& name) {
  // Events of the list itself carry index -1 and the id of the list's own object, which sets them
  // apart from those of an item.
  FireCustomEvent(name, -1, sceneObject() ? sceneObject()->GetInstanceID() : 0);
}

void UILoopListView::FireCustomEvent(const std::string& name, int itemIndex, int instanceId) {
  if (!mCustomEvent) return;
  const CustomEventFn call = mCustomEvent;
  call(name, itemIndex, instanceId);
}

// Destroyed items are left out, so a position in the result can differ from the one
// GetShownItemByIndex takes.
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
  // Remembers the padding of the highest index measured so far, which GetContentPanelSize takes
  // off the total. Measuring that same index again updates it too.
  if (index >= mLastItemIndex) {
    mLastItemIndex = index;
    mLastItemPadding = padding;
  }
}

float UILoopListView::GetItemPos(int index) { return mItemPosMgr ? mItemPosMgr->GetItemPos(index) : 0; }

// Without a position store both results are 0, the start of the list.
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
  // 0 means no reset is waiting. The mark is cleared before the reset runs, so it happens once for
  // each request.
  if (mNextDirtyFrame > 0 && engine::Runtime::Get().frameCount() >= mNextDirtyFrame) {
    mNextDirtyFrame = 0;
    ResetListView();
  }
  // The order of these steps matters. The position store is brought up to date before anyone asks
  // it, and the snap moves the container before the update pass, so the items uncovered by the
  // move appear in the same frame. Only after that are the unclaimed items hidden.
  AdjustVelocityStep();
  if (mSupportScrollBar && mItemPosMgr) mItemPosMgr->Update(false);
  UpdateSnapMove(false);
  UpdateListView(mDistanceForRecycle0, mDistanceForRecycle1, mDistanceForNew0, mDistanceForNew1);
  ClearAllTmpRecycledItem();
  // Kept as the starting point for next frame's speed, which UpdateAllShownItemsPos computes from
  // how far the container has moved since.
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

void UILoopListView::CacheDragPointerData(const engine::PointerData& data) {
  // UpdateAllShownItemsPos may have to start the drag anew in the middle of it, so the data of the
  // latest event are copied here and do not depend on the event object living on.
  if (!mDragPointerData) mDragPointerData = std::make_unique<engine::PointerData>();
  engine::PointerData& d = *mDragPointerData;
  d.button = data.button;
  d.position = data.position;
  d.pressPosition = data.pressPosition;
  d.pressObject = data.pressObject;
  d.currentObject = data.currentObject;
  d.pressEventCamera = data.pressEventCamera;
  d.enterEventCamera = data.enterEventCamera;
}

void UILoopListView::OnBeginDrag(engine::PointerData& data) {
  if (data.button != engine::PointerButton::Primary) return;
  mIsDraging = true;
  CacheDragPointerData(data);
  // A snap under way gives in to the user's drag, and the target is chosen afresh when the drag is
  // over.
  mCurSnapData.Clear();
  if (mOnBeginDragAction) {
    const ActionFn call = mOnBeginDragAction;
    call();
  }
}

void UILoopListView::OnDrag(engine::PointerData& data) {
  if (data.button != engine::PointerButton::Primary) return;
  CacheDragPointerData(data);
  if (mOnDragingAction) {
    const ActionFn call = mOnDragingAction;
    call();
  }
  PullLoadingDrag();
}

void UILoopListView::OnEndDrag(engine::PointerData& data) {
  if (data.button != engine::PointerButton::Primary) return;
  // The drag state is cleared before the callback. If the callback moves or refreshes the list,
  // UpdateAllShownItemsPos then does not start the finished drag again.
  mIsDraging = false;
  mDragPointerData.reset();
  if (mOnEndDragAction) {
    const ActionFn call = mOnEndDragAction;
    call();
  }
  ForceSnapUpdateCheck();
  PullLoadingEndDrag();
}

// ---- obtaining an item ----

UILoopListViewItem* UILoopListView::GetNewItemByIndex(int index) {
  // With a negative total only negative indices are refused here. The states used below are: 0 not
  // set up, 1 set-up begun or queued, 2 set up but not yet shown, -1 ready. Any callback may
  // destroy the item, in which case the result is null.
  if (index < 0 || (mItemTotalCount > 0 && index >= mItemTotalCount)) return nullptr;
  std::string name;
  if (mOnGetItemTemplateName) {
    const TemplateNameFn call = mOnGetItemTemplateName;
    name = call(index);
  }
  // When the callback gives no name, the first configured template is used.
  if (name.empty() && !mItemTemplateConfigList.empty())
    if (SceneObject* tpl = mItemTemplateConfigList.front().mItemTemplate.get()) name = tpl->name();
  if (name.empty()) return nullptr;
  UILoopListViewItem* item = NewListViewItem(name);
  if (!item) return nullptr;
  engine::Ref<UILoopListViewItem> keep(item);
  // Given back between its two queued steps, it was initialised but never shown: it is shown like
  // a ready item, so that no row stays blank.
  if (item->itemInitState == 2) item->itemInitState = -1;
  // The item still waits in the set-up queue. It only gets its new index here; the queued steps
  // read the index when they run and so fill the row that is wanted by then.
  if (item->itemInitState > 0) {
    item->itemIndex = index;
    MarkItem(item, index);
    return item;
  }
  if (item->itemInitState == 0) {
    // True means the queue took over: the item is placed now as an empty row and filled later.
    // Otherwise it is set up at once.
    if (TakeSpreadOutInit(item, index)) return keep ? item : nullptr;
    if (!InitItem(item, name, index, false)) return nullptr;
    item->itemInitState = -1;
  }
  if (item->itemId == -1) item->itemId = item->sceneObject()->GetInstanceID();
  if (item->itemInitState == -1) {
    // Activated before the refresh callback, so that the callback works on a live object.
    item->sceneObject()->SetActive(true);
    if (mOnItemRefresh) {
      const ItemRefreshFn call = mOnItemRefresh;
      call(item, index, false);
    }
    if (!keep) return nullptr;
    ItemNormalShow(item);
    if (keep && mItemGridCount > 1 && mOnItemGridRefresh) RefreshItemGrids(item, index, false);
    if (!keep) return nullptr;
  }
  // While the callbacks above run, itemIndex can still hold the item's previous row; they get the
  // right one as an argument.
  item->itemIndex = index;
  MarkItem(item, index);
  // During a staggered show a new item must not appear ahead of its turn, so it is hidden again
  // and joins the end of the queue.
  if (item->itemInitState == -1 && StaggeredShowRunning()) {
    item->sceneObject()->SetActive(false);
    QueueStaggeredShow(item);
  }
  return item;
}

void UILoopListView::ShownAdded(UILoopListViewItem* item) {
  // Keeps the running sum in step with mItemList and saves adding everything up for each item. A
  // sum marked invalid is left alone, since GetContentPanelSize computes it again in full.
  if (mShownSumValid) mShownSum += item->itemSizeWithPadding();
}

void UILoopListView::ShownRemoved(UILoopListViewItem* item) {
  if (mShownSumValid) mShownSum -= item->itemSizeWithPadding();
}

void UILoopListView::MarkItem(UILoopListViewItem* item, int index) {
  // The stamp tells UpdateAxis that the item was made in the present pass and may not be recycled
  // in it, which prevents endless adding and removing.
  item->itemCreatedCheckFrameCount = mListUpdateCheckFrameCount;
  // Names count from 1: index 4 becomes "item_5", or "line_5" in a grid.
  item->sceneObject()->set_name((mItemGridCount == 1 ? "item_" : "line_") + std::to_string(index + 1));
  if (mNeedSortItemSibling) item->transform()->SetSiblingIndex(index);
}

// ---- geometry helpers ----

float UILoopListView::Direction() const {
  // The sign of the way from the list's start to its end on the local axis. Going down or to the
  // left lowers the coordinate, so the second item of a TopToBottom list with size 100 and padding
  // 10 is at -110.
  return mArrangeType == LoopListArrangeType::TopToBottom || mArrangeType == LoopListArrangeType::RightToLeft
             ? -1.f
             : 1.f;
}

float UILoopListView::AxisPos(UILoopListViewItem* item) const {
  const Vector3 p = item->transform()->localPosition();
  return mIsVertList ? p.y : p.x;
}

// The offset from the template's configuration goes to the axis across the list, the given
// position to the one along it.
void UILoopListView::PlaceItem(UILoopListViewItem* item, float axisPos, float z) {
  item->transform()->set_localPosition(mIsVertList ? Vector3{item->startPosOffset, axisPos, z}
                                                   : Vector3{axisPos, item->startPosOffset, z});
}

void UILoopListView::StoreItemSize(UILoopListViewItem* item) {
  // Uses item->itemIndex, so the index has to be set before the size is stored.
  if (mSupportScrollBar) SetItemSize(item->itemIndex, item->itemSize(), item->padding);
}

void UILoopListView::ViewSpan(UILoopListViewItem* item, float& lo, float& hi) {
  lo = hi = 0;
  UIRect* r = item->cachedRect();
  UIRect* vp = mViewPortRect.get();
  UIRect* c = mContainerTrans.get();
  if (!r || !vp) return;
  const bool vertical = mIsVertList;
  engine::Transform* t = item->transform();
  engine::Transform* ct = c ? c->transform() : nullptr;
  // Items straight under a container straight under the viewport, none turned or scaled: the
  // span follows from the local positions (the usual case, with no walk up the parents).
  if (ct && t->parent() == ct && ct->parent() == vp->transform() && IsPlain(t) && IsPlain(ct)) {
    // The pivot tells how much of the size lies below the position. With the container at 50, an
    // item at -200, pivot 1 and size 100, the span runs from -250 to -150 in viewport coordinates.
    const float size = item->itemSize();
    const Vector3 p = t->localPosition(), cp = ct->localPosition();
    const float pivot = vertical ? r->pivot().y : r->pivot().x;
    lo = (vertical ? cp.y + p.y : cp.x + p.x) - pivot * size;
    hi = lo + size;
    return;
  }
  // For turned, scaled or more deeply nested items the four corners are taken through world space
  // into the viewport's space, and the span covers them all.
  Vector3 world[4];
  r->GetWorldCorners(world);
  const engine::Matrix4x4 toView = vp->transform()->worldToLocalMatrix();
  lo = std::numeric_limits<float>::infinity();
  hi = -lo;
  for (const Vector3& w : world) {
    const Vector3 v = toView.MultiplyPoint3x4(w);
    lo = std::min(lo, vertical ? v.y : v.x);
    hi = std::max(hi, vertical ? v.y : v.x);
  }
}

// The same shortcut as in itemSize: equal anchors make the size delta the true length, and
// otherwise the rect is computed.
float UILoopListView::AxisLength(UIRect* r, bool vertical) {
  const Vector2 amin = r->anchorMin(), amax = r->anchorMax();
  if (vertical ? amin.y == amax.y : amin.x == amax.x) return vertical ? r->sizeDelta().y : r->sizeDelta().x;
  return vertical ? r->rect().height : r->rect().width;
}

// Compares exactly on purpose. A tiny rotation or scale merely sends ViewSpan the longer way,
// which gives the right result for plain transforms as well.
bool UILoopListView::IsPlain(engine::Transform* t) {
  const engine::Quaternion q = t->localRotation();
  const Vector3 scale = t->localScale();
  return q.x == 0 && q.y == 0 && q.z == 0 && scale.x == 1 && scale.y == 1 && scale.z == 1;
}

// ---- the update pass ----

void UILoopListView::UpdateListView(float distanceForRecycle0, float distanceForRecycle1,
                                    float distanceForNew0, float distanceForNew1) {
  // With the new number the items made in earlier passes become open to recycling, while those
  // made from here on are stamped with it and stay.
  ++mListUpdateCheckFrameCount;
  mShownSumValid = false;  // sizes may have changed since the last pass
  int loop = 0;
  for (;;) {
    // UpdateAxis makes one change at a time and returns true while another look is needed. The
    // limit ends a pass that never settles; what was built so far stays, and the next frame starts
    // a new pass.
    ++loop;
    if (loop >= 9999) {
      Console::Error(std::string(mIsVertList ? "UpdateListView Vertical while loop "
                                             : "UpdateListView  Horizontal while loop ") +
                         std::to_string(loop) + " times! something is wrong!",
                     this);
      return;
    }
    if (!UpdateAxis(distanceForRecycle0, distanceForRecycle1, distanceForNew0, distanceForNew1)) return;
  }
}

bool UILoopListView::UpdateAxis(float r0, float r1, float n0, float n1) {
  // With a count of 0 anything still shown is given back and no item is created.
  if (mItemTotalCount == 0) {
    if (!mItemList.empty()) RecycleAllItem();
    return false;
  }
  const float s = Direction();
  if (mItemList.empty()) {
    const Vector3 c = ContainerPos();
    const float along = mIsVertList ? c.y : c.x;
    // How far the container has travelled towards the list's end.
    const float p = std::max(-s * along, 0.f);
    // Without the position store the list starts again with item 0 at the present scroll distance.
    // With it, the store names the item at that distance and where it starts. With items of 110
    // including padding and a distance of 330 that is item 3, starting at 330.
    int index = 0;
    float start = p;
    if (mSupportScrollBar) GetPlusItemIndexAndPosAtGivenPos(p, index, start);
    UILoopListViewItem* item = GetNewItemByIndex(index);
    if (!item) return false;
    StoreItemSize(item);
    mItemList.emplace_back(item);
    ShownAdded(item);
    PlaceItem(item, s * start);
    UpdateContentSize();
    return true;
  }
  UILoopListViewItem* first = mItemList.front().get();
  UILoopListViewItem* last = mItemList.back().get();
  if (!first || !last) {
    // An end item was destroyed from outside. The dead handles are removed, and the loop goes
    // round again with the rest or with a new first item.
    std::erase_if(mItemList, [](const engine::Ref<UILoopListViewItem>& r) { return !r; });
    mShownSumValid = false;
    return !mItemList.empty() || mItemTotalCount != 0;
  }
  // Of the corners, 0 is the bottom left, 1 the top left and 2 the top right.
  const Vector3* v = mViewPortRectLocalCorners;
  const float vTop = v[1].y, vBottom = v[0].y, vLeft = v[0].x, vRight = v[2].x;
  // Spans along the axis: bottom to top, or left to right.
  float fLo, fHi, lLo, lHi;
  ViewSpan(first, fLo, fHi);
  ViewSpan(last, lLo, lHi);
  // Per arrangement: how far F's far edge lies beyond the start edge, L's near edge beyond the end
  // edge, and how far L's far edge and F's near edge reach past the end and start edges.
  float fFarPastStart = 0, lNearPastEnd = 0, lFarToEnd = 0, fNearToStart = 0;
  // Positive values lie outside the viewport. TopToBottom with the top at 0 and the bottom at
  // -500: a first item whose lower edge is at 120 is 120 past the start. A last item from -450 to
  // -550 still begins inside (-50) and ends 50 beyond the bottom, so with n1 at 200 another item
  // is wanted.
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      fFarPastStart = fLo - vTop;
      lNearPastEnd = vBottom - lHi;
      lFarToEnd = vBottom - lLo;
      fNearToStart = fHi - vTop;
      break;
    case LoopListArrangeType::BottomToTop:
      fFarPastStart = vBottom - fHi;
      lNearPastEnd = lLo - vTop;
      lFarToEnd = lHi - vTop;
      fNearToStart = vBottom - fLo;
      break;
    case LoopListArrangeType::LeftToRight:
      fFarPastStart = vLeft - fHi;
      lNearPastEnd = lLo - vRight;
      lFarToEnd = lHi - vRight;
      fNearToStart = vLeft - fLo;
      break;
    case LoopListArrangeType::RightToLeft:
      fFarPastStart = fLo - vRight;
      lNearPastEnd = vLeft - lHi;
      lFarToEnd = vLeft - lLo;
      fNearToStart = fHi - vRight;
      break;
  }
  const bool bottomToTop = mArrangeType == LoopListArrangeType::BottomToTop;
  // Nothing is recycled during a drag, nor an item made in this same pass. Erasing drops only the
  // list's handle; the object itself goes back to its pool.
  if (!mIsDraging && first->itemCreatedCheckFrameCount != mListUpdateCheckFrameCount && fFarPastStart > r0) {
    mItemList.erase(mItemList.begin());
    ShownRemoved(first);
    RecycleItemTmp(first);
    // Without the position store the content is only as long as the shown items, so it shrinks and
    // they move up to the container's start. With the store the total length stays and no shift is
    // needed.
    if (!mSupportScrollBar) {
      UpdateContentSize();
      CheckIfNeedUpdateItemPos();
    }
    return true;
  }
  // The same at the other end. It comes after the start, and since each call makes one change, an
  // item is never dropped at both ends in one step.
  if (!mIsDraging && last->itemCreatedCheckFrameCount != mListUpdateCheckFrameCount && lNearPastEnd > r1) {
    mItemList.pop_back();
    ShownRemoved(last);
    RecycleItemTmp(last);
    if (!mSupportScrollBar) {
      UpdateContentSize();
      CheckIfNeedUpdateItemPos();
    }
    return true;
  }
  if (lFarToEnd < n1) {
    const int n = last->itemIndex + 1;
    // mCurReadyMaxItemIndex is the highest index known to exist. The flag allows trying one beyond
    // it; when that fails the flag goes down, so the callbacks are not asked for a missing item in
    // each frame. SetListItemCount raises it again for a new count.
    if (last->itemIndex > mCurReadyMaxItemIndex) {
      mCurReadyMaxItemIndex = last->itemIndex;
      mNeedCheckNextMaxItem = true;
    }
    if (n <= mCurReadyMaxItemIndex || mNeedCheckNextMaxItem) {
      if (UILoopListViewItem* item = GetNewItemByIndex(n)) {
        StoreItemSize(item);
        mItemList.emplace_back(item);
        ShownAdded(item);
        // The next item starts where the last one ends, padding included: after an item at -300
        // with size 100 and padding 10 a TopToBottom list goes on at -410.
        PlaceItem(item, AxisPos(last) + s * (last->itemSize() + last->padding));
        UpdateContentSize();
        CheckIfNeedUpdateItemPos();
        if (n > mCurReadyMaxItemIndex) mCurReadyMaxItemIndex = n;
        return true;
      }
      mNeedCheckNextMaxItem = false;
      if (!bottomToTop) mCurReadyMaxItemIndex = last->itemIndex;
      CheckIfNeedUpdateItemPos();
    }
  }
  if (fNearToStart < n0) {
    // The start side mirrors the end side with its own known minimum and flag. Index -1 is refused
    // by GetNewItemByIndex, which lowers the flag at the top of the list.
    const int m = first->itemIndex - 1;
    if (first->itemIndex < mCurReadyMinItemIndex) {
      mCurReadyMinItemIndex = first->itemIndex;
      mNeedCheckNextMinItem = true;
    }
    if (m < mCurReadyMinItemIndex && !mNeedCheckNextMinItem) return false;
    UILoopListViewItem* item = GetNewItemByIndex(m);
    if (!item) {
      mNeedCheckNextMinItem = false;
      if (!bottomToTop) mCurReadyMinItemIndex = first->itemIndex;
      return false;
    }
    StoreItemSize(item);
    mItemList.insert(mItemList.begin(), engine::Ref<UILoopListViewItem>(item));
    ShownAdded(item);
    // The new item goes in front with its own size and padding, perhaps outside the container:
    // before a first item at 0 it lands at 110 in a TopToBottom list. CheckIfNeedUpdateItemPos
    // then notices the negative start and moves everything back inside.
    PlaceItem(item, AxisPos(first) - s * (item->itemSize() + item->padding));
    UpdateContentSize();
    CheckIfNeedUpdateItemPos();
    if (m < mCurReadyMinItemIndex) mCurReadyMinItemIndex = m;
    return true;
  }
  return false;
}

// The edge an item shows towards the list's start. Thanks to the pivot set in BuildPools it equals
// the item's position on the axis.
float UILoopListView::StartEdge(UILoopListViewItem* item) {
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      return item->topY();
    case LoopListArrangeType::BottomToTop:
      return item->bottomY();
    case LoopListArrangeType::LeftToRight:
      return item->leftX();
    case LoopListArrangeType::RightToLeft:
      return item->rightX();
  }
  return 0;
}

float UILoopListView::EndEdge(UILoopListViewItem* item) {
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      return item->bottomY();
    case LoopListArrangeType::BottomToTop:
      return item->topY();
    case LoopListArrangeType::LeftToRight:
      return item->rightX();
    case LoopListArrangeType::RightToLeft:
      return item->leftX();
  }
  return 0;
}

void UILoopListView::CheckIfNeedUpdateItemPos() {
  if (mItemList.empty() || !mItemList.front() || !mItemList.back()) return;
  UILoopListViewItem* first = mItemList.front().get();
  UILoopListViewItem* last = mItemList.back().get();
  const float s = Direction();
  const float size = GetContentPanelSize();
  // Start and end edges measured along the list's direction from the container's origin.
  const float start = StartEdge(first), end = s * EndEdge(last);
  // New positions are needed when the first item begins before the container, when the lowest
  // known item is not at 0, when the last one reaches beyond the content, or when the highest
  // known item does not end exactly with it.
  if (s * start < 0 || (first->itemIndex == mCurReadyMinItemIndex && start != 0) || size < end ||
      (last->itemIndex == mCurReadyMaxItemIndex && size != end))
    UpdateAllShownItemsPos();
}

void UILoopListView::UpdateAllShownItemsPos() {
  if (mItemList.empty() || !mItemList.front()) return;
  // The scaled step is 0 at time scale 0: no velocity then (never a division by zero).
  const float dt = engine::Runtime::Get().deltaTime();
  // The container's movement since the last frame, divided by the time step, gives the speed that
  // a restarted drag has to take over.
  const Vector3 moved = ContainerPos() - mLastFrameContainerPos;
  mAdjustedVec = dt > 0 ? Vector2{moved.x / dt, moved.y / dt} : Vector2{};
  const float s = Direction();
  UILoopListViewItem* first = mItemList.front().get();
  // Items are laid out from p0: 0 as a rule; half the free space when a short list is centred, so
  // a viewport of 500 and a content of 200 give 150 in the list's direction; and the stored
  // position of the first item when the position store is in use, which takes precedence.
  float p0 = 0;
  if (mRealContainerSize != -1) p0 = s * (ViewPortSize() - mRealContainerSize) * 0.5f;
  if (mSupportScrollBar) p0 = s * GetItemPos(first->itemIndex);
  const float old = AxisPos(first);
  float p = p0;
  for (const auto& ref : mItemList) {
    UILoopListViewItem* item = ref.get();
    if (!item) continue;
    PlaceItem(item, p);
    p += s * (item->itemSize() + item->padding);
  }
  if (p0 != old) {
    // The container moves the opposite way by the same amount, so nothing jumps on screen. If the
    // first item goes from 110 to 0, the container's coordinate rises by 110 and the sum of both
    // stays the same.
    Vector3 c = ContainerPos();
    (mIsVertList ? c.y : c.x) -= p0 - old;
    SetContainerPos(c);
  }
  UIScrollView* view = mScrollView.get();
  // The scroll view measures a drag from the container position at its beginning, which the shift
  // has made wrong. The drag is therefore begun again from the cached pointer data. The speed is
  // set after that, and AdjustVelocityStep looks at it once more in the next frame.
  if (mIsDraging && mDragPointerData && view) {
    view->OnInitializePotentialDrag(*mDragPointerData);
    view->OnBeginDrag(*mDragPointerData);
    view->Rebuild();
    view->set_velocity(mAdjustedVec);
    mNeedAdjustVec = true;
  }
}

void UILoopListView::AdjustVelocityStep() {
  if (!mNeedAdjustVec) return;
  mNeedAdjustVec = false;
  UIScrollView* view = mScrollView.get();
  if (!view) return;
  const Vector2 v = view->velocity();
  const float now = mIsVertList ? v.y : v.x;
  const float want = mIsVertList ? mAdjustedVec.y : mAdjustedVec.x;
  // The saved speed is applied only if the view still moves in the same direction. A product of 0
  // or below means it has stopped or turned, and that is respected.
  if (now * want > 0) view->set_velocity(mAdjustedVec);
}

// ---- count, moving, refreshing ----

void UILoopListView::SetListItemCount(int itemCount, int moveToIndex, bool refreshAll, bool asyncShow,
                                      float moveToOffset) {
  if (!mListViewInited) return;
  if (mItemGridCount > 1) {
    mGridTotalCount = itemCount;
    // Rounds up to whole lines: 10 cells with 4 per line make (10 + 3) / 4 = 3 lines. A negative
    // count passes unchanged.
    if (itemCount >= 0) itemCount = (itemCount + mItemGridCount - 1) / mItemGridCount;
  }
  if (itemCount != mItemTotalCount) {
    mCurSnapData.Clear();
    mItemTotalCount = itemCount;
    // A list without an end has no total length, so the position store is given up, and nothing
    // here turns it on again for a later count.
    if (itemCount < 0) mSupportScrollBar = false;
    mItemPosMgr->SetItemMaxCount(mSupportScrollBar ? itemCount : 0);
    if (itemCount != 0) {
      mLeftSnapUpdateExtraCount = 1;
      mNeedCheckNextMaxItem = true;
      mNeedCheckNextMinItem = true;
      if (moveToIndex == -1) {
        if (!mItemList.empty() && mItemList.back()) {
          // The list has become shorter than what is shown, so it jumps to its new last item.
          // Otherwise the shown items stay and only content size and positions are brought up to
          // date.
          if (itemCount > 0 && mItemList.back()->itemIndex > itemCount - 1) {
            MoveToItemIndex(itemCount - 1, 0);
          } else {
            UpdateContentSize();
            UpdateAllShownItemsPos();
          }
        }
      } else {
        MoveToItemIndex(moveToIndex, moveToOffset);
      }
    } else {
      // An empty list forgets which indices were known to exist, so a later count starts from 0
      // again.
      mNeedCheckNextMaxItem = false;
      mNeedCheckNextMinItem = false;
      mCurReadyMinItemIndex = 0;
      mCurReadyMaxItemIndex = 0;
      RecycleAllItem();
      ClearAllTmpRecycledItem();
      UpdateContentSize();
    }
  } else if (moveToIndex != -1) {
    MoveToItemIndex(moveToIndex, moveToOffset);
  }
  // Refreshing comes after moving, so it works on the items of the new place, and the staggered
  // show comes last because it needs the final list.
  if (refreshAll) RefreshAllItems();
  if (asyncShow) StartStaggeredShow();
}

void UILoopListView::MoveToItemIndex(int itemIndex, float offset) {
  // Movement is stopped first; remaining speed would carry the list away from its target right
  // after the jump.
  if (UIScrollView* view = mScrollView.get()) view->StopMovement();
  mCurSnapData.Clear();
  if (!mListViewInited || itemIndex < 0 || mItemTotalCount == 0) return;
  const float viewSize = ViewPortSize();
  // The offset stays between 0 and the viewport's length. The inner max keeps the upper bound from
  // falling below the lower one, for which std::clamp is undefined.
  offset = std::clamp(offset, 0.f, std::max(viewSize, 0.f));
  const Vector3 c = ContainerPos();
  float pos = 0;
  // Finds the container coordinate of the viewport's start edge and adds the offset. TopToBottom
  // with the container at 300 and an offset of 20 gives -320, which is 20 below the visible top.
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      pos = -std::max(c.y, 0.f) - offset;
      break;
    case LoopListArrangeType::BottomToTop:
      pos = offset - std::min(c.y, 0.f);
      break;
    case LoopListArrangeType::LeftToRight:
      pos = offset - std::min(c.x, 0.f);
      break;
    case LoopListArrangeType::RightToLeft:
      pos = -std::max(c.x, 0.f) - offset;
      break;
  }
  RecycleAllItem();
  // An index past the end lands on the last item; with a negative total it is taken as given.
  if (mItemTotalCount > 0) itemIndex = std::min(itemIndex, mItemTotalCount - 1);
  if (UILoopListViewItem* item = GetNewItemByIndex(itemIndex)) {
    PlaceItem(item, pos);
    StoreItemSize(item);
    mItemList.clear();
    mItemList.emplace_back(item);
    mShownSumValid = false;
    UpdateContentSize();
    // Fills about one viewport length on both sides of the target so that AdjustPanelPos has
    // neighbours to work with. The recycling distance is 100 more than the creating distance for
    // the same reason as in InitListView.
    UpdateListView(viewSize + 100, viewSize + 100, viewSize, viewSize);
    AdjustPanelPos();
  }
  ClearAllTmpRecycledItem();
}

void UILoopListView::AdjustPanelPos() {
  if (mItemList.empty() || !mItemList.front() || !mItemList.back()) return;
  UpdateAllShownItemsPos();
  UILoopListViewItem* first = mItemList.front().get();
  UILoopListViewItem* last = mItemList.back().get();
  const float viewSize = ViewPortSize();
  const float size = GetContentPanelSize();
  const Vector3* v = mViewPortRectLocalCorners;
  float fLo, fHi;
  ViewSpan(first, fLo, fHi);
  // True when the first item begins inside the viewport, leaving an empty strip in front of the
  // list.
  bool startInside = false;
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      startInside = fHi < v[1].y;
      break;
    case LoopListArrangeType::BottomToTop:
      startInside = fLo > v[0].y;
      break;
    case LoopListArrangeType::LeftToRight:
      startInside = fLo > v[1].x;
      break;
    case LoopListArrangeType::RightToLeft:
      startInside = fHi < v[2].x;
      break;
  }
  // If everything fits or there is a strip at the start, the list simply goes back to its
  // beginning with the container at 0.
  if (viewSize >= size || startInside) {
    Vector3 c = ContainerPos();
    (mIsVertList ? c.y : c.x) = 0;
    SetContainerPos(c);
    PlaceItem(first, 0);
    UpdateAllShownItemsPos();
    return;
  }
  float lLo, lHi;
  ViewSpan(last, lLo, lHi);
  // Empty space behind the last item. With the viewport's bottom at -500 and the last item ending
  // at -440 it is 60.
  float gap = 0;
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      gap = lLo - v[0].y;
      break;
    case LoopListArrangeType::BottomToTop:
      gap = v[1].y - lHi;
      break;
    case LoopListArrangeType::LeftToRight:
      gap = v[2].x - lHi;
      break;
    case LoopListArrangeType::RightToLeft:
      gap = lLo - v[1].x;
      break;
  }
  if (gap > 0) {
    // Only the first item is pushed on by the gap. UpdateAllShownItemsPos then returns it to its
    // proper position and hands the difference to the container, so the whole list slides to the
    // end of the viewport.
    PlaceItem(first, AxisPos(first) + Direction() * gap);
    UpdateAllShownItemsPos();
  }
}

void UILoopListView::RefreshAllItems() {
  if (!mItemList.empty() && mItemList.front()) RefreshAllItemsWithFirstIndex(mItemList.front()->itemIndex);
}

void UILoopListView::RefreshAllItemsWithFirstIndex(int firstItemIndex) {
  // The number of shown items is read before they are given back, since the list is empty
  // afterwards. The same number of rows is then made again from the given index.
  const size_t n = mItemList.size();
  if (n == 0 || !mItemList.front()) return;
  const float at = AxisPos(mItemList.front().get());
  RecycleAllItem();
  for (size_t i = 0; i < n; ++i) {
    UILoopListViewItem* item = GetNewItemByIndex(firstItemIndex + static_cast<int>(i));
    // Past the end of the list the loop stops with fewer rows, and the next pass fills in at the
    // start if there is room.
    if (!item) break;
    // The items are all put at the old start for the moment; UpdateAllShownItemsPos spreads them
    // out once their sizes are known.
    PlaceItem(item, at);
    StoreItemSize(item);
    mItemList.emplace_back(item);
  }
  mShownSumValid = false;
  UpdateContentSize();
  UpdateAllShownItemsPos();
  ClearAllTmpRecycledItem();
}

void UILoopListView::RefreshItem(int itemIndex) {
  UILoopListViewItem* old = GetShownItemByItemIndex(itemIndex);
  if (!old) return;
  const int at = GetIndexInShownItemList(old);
  const int firstIndex = mItemList.front()->itemIndex;
  const float pos = AxisPos(old);
  // Given back before the new one is requested, so a row that keeps its template gets the same
  // object again, because the pool hands out the latest return first.
  RecycleItemTmp(old);
  UILoopListViewItem* item = GetNewItemByIndex(itemIndex);
  // The old item is already back in the pool but still listed, so without a replacement the whole
  // list is rebuilt.
  if (!item) {
    RefreshAllItemsWithFirstIndex(firstIndex);
    return;
  }
  // The place is checked again, as the callbacks may have made the list shorter in the meantime.
  if (at >= 0 && at < static_cast<int>(mItemList.size())) mItemList[static_cast<size_t>(at)] = item;
  mShownSumValid = false;
  PlaceItem(item, pos);
  OnItemSizeChanged(itemIndex);
  ClearAllTmpRecycledItem();
}

void UILoopListView::RefreshAllShownItemWithFirstIndexAndPos(int firstItemIndex, Vector3 pos) {
  RecycleAllItem();
  // Only the first item is made here, at the remembered spot; the update pass below adds the
  // others around it.
  UILoopListViewItem* item = GetNewItemByIndex(firstItemIndex);
  if (!item) return;
  PlaceItem(item, mIsVertList ? pos.y : pos.x, pos.z);
  StoreItemSize(item);
  mItemList.emplace_back(item);
  mShownSumValid = false;
  UpdateContentSize();
  UpdateAllShownItemsPos();
  UpdateListView(mDistanceForRecycle0, mDistanceForRecycle1, mDistanceForNew0, mDistanceForNew1);
  ClearAllTmpRecycledItem();
}

void UILoopListView::OnItemSizeChanged(int itemIndex) {
  UILoopListViewItem* item = GetShownItemByItemIndex(itemIndex);
  if (!item) return;
  // The new size must reach the position store before the content size and the positions are
  // computed from it. Call this after a shown item has changed its size.
  StoreItemSize(item);
  mShownSumValid = false;
  UpdateContentSize();
  UpdateAllShownItemsPos();
}

// ---- snapping ----

void UILoopListView::SetSnapTargetItemIndex(int itemIndex) {
  // Merely notes the target. UpdateSnapMove takes it up in a later frame and drops it if the item
  // is not shown by then.
  mCurSnapData.mSnapTargetIndex = itemIndex;
  mCurSnapData.mSnapStatus = SnapStatus::TargetHasSet;
}

float UILoopListView::ViewportSnapPoint() {
  // Counts from the viewport's start edge as 0: with a height of 500 and a pivot of 0.5 a
  // TopToBottom list has its snap point at -250.
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      return -(1 - mViewPortSnapPivot.y) * ViewPortHeight();
    case LoopListArrangeType::BottomToTop:
      return mViewPortSnapPivot.y * ViewPortHeight();
    case LoopListArrangeType::LeftToRight:
      return mViewPortSnapPivot.x * ViewPortWidth();
    case LoopListArrangeType::RightToLeft:
      return -(1 - mViewPortSnapPivot.x) * ViewPortWidth();
  }
  return 0;
}

// The snap point of an item whose earlier shown items (from F) measure sum with their padding.
float UILoopListView::ItemSnapPoint(float firstLo, float firstHi, float sum, UILoopListViewItem* item) {
  // Works from the first item's span and the summed sizes, with no need to measure each item.
  // TopToBottom with the first top at 30, 220 in front, size 100 and pivot 0.5 gives 30 - 220 - 50
  // = -240.
  const float size = item->itemSize();
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      return firstHi - sum - size * (1 - mItemSnapPivot.y);
    case LoopListArrangeType::BottomToTop:
      return firstLo + sum + size * mItemSnapPivot.y;
    case LoopListArrangeType::LeftToRight:
      return firstLo + sum + size * mItemSnapPivot.x;
    case LoopListArrangeType::RightToLeft:
      return firstHi - sum - size * (1 - mItemSnapPivot.x);
  }
  return 0;
}

void UILoopListView::UpdateAllShownItemSnapData() {
  if (mItemList.empty() || !mItemList.front()) return;
  float fLo, fHi;
  ViewSpan(mItemList.front().get(), fLo, fHi);
  const float view = ViewportSnapPoint();
  float sum = 0;
  for (const auto& ref : mItemList) {
    UILoopListViewItem* item = ref.get();
    if (!item) continue;
    // The distance the container has to travel to bring this item to the snap point. With the
    // viewport point at -250 and the item's at -240 it is -10.
    item->distanceWithViewPortSnapCenter = view - ItemSnapPoint(fLo, fHi, sum, item);
    sum += item->itemSize() + item->padding;
  }
}

void UILoopListView::UpdateNearestSnapItem() {
  const Vector3 pos = ContainerPos();
  const bool same = mIsVertList ? pos.y == mLastSnapCheckPos.y : pos.x == mLastSnapCheckPos.x;
  mLastSnapCheckPos = pos;
  // With the container at rest the nearest item cannot change by scrolling, so the search is
  // skipped. The extra count allows a few more checks after the list itself was changed.
  if (same) {
    if (mLeftSnapUpdateExtraCount <= 0) return;
    --mLeftSnapUpdateExtraCount;
  }
  if (mItemList.empty() || !mItemList.front()) return;
  float fLo, fHi;
  ViewSpan(mItemList.front().get(), fLo, fHi);
  const float view = ViewportSnapPoint();
  float sum = 0;
  float best = std::numeric_limits<float>::infinity();
  UILoopListViewItem* nearest = nullptr;
  for (const auto& ref : mItemList) {
    UILoopListViewItem* item = ref.get();
    if (!item) break;
    const float d = std::fabs(view - ItemSnapPoint(fLo, fHi, sum, item));
    // Along the list the distances first fall and then rise, so the first one that does not get
    // smaller ends the search with the nearest item already found.
    if (!(d < best)) break;
    best = d;
    nearest = item;
    sum += item->itemSize() + item->padding;
  }
  const int index = nearest ? nearest->itemIndex : -1;
  // The callback hears only of a change, and not when no item is near.
  if (index == mCurSnapNearestItemIndex) return;
  mCurSnapNearestItemIndex = index;
  if (nearest && mOnSnapNearestChanged) {
    const SnapFn call = mOnSnapNearestChanged;
    call(this, nearest);
  }
}

void UILoopListView::UpdateSnapMove(bool immediate) {
  if (!mItemSnapEnable || mItemList.empty()) return;
  UpdateNearestSnapItem();
  UIScrollView* view = mScrollView.get();
  if (!view) return;
  if (ClickEventListener* bar = mScrollBarClickEventListener.get(); bar && bar->IsPressed()) return;
  if (mIsDraging) return;
  const auto speedOf = [&] { return mIsVertList ? view->velocity().y : view->velocity().x; };
  // While the list still moves fast it is left to run; the snap takes over once the speed has
  // dropped below the threshold.
  if (!(std::fabs(speedOf()) < mSnapVecThreshold)) return;
  // Tested again because the callback for a changed nearest item may have emptied the list.
  if (mItemList.empty()) {
    mCurSnapData.Clear();
    return;
  }
  SnapData& snap = mCurSnapData;
  // The snap goes through the states NoTargetSet, TargetHasSet, SnapMoving and SnapMoveFinish. It
  // stays finished until something clears it, so a list at rest is not pulled again. A target set
  // from outside skips this first choice.
  if (snap.mSnapStatus == SnapStatus::NoTargetSet) {
    if (GetShownItemByItemIndex(mCurSnapNearestItemIndex)) {
      snap.mSnapTargetIndex = mCurSnapNearestItemIndex;
      snap.mSnapStatus = SnapStatus::TargetHasSet;
    }
  }
  if (snap.mSnapStatus == SnapStatus::TargetHasSet) {
    UILoopListViewItem* target = GetShownItemByItemIndex(snap.mSnapTargetIndex);
    if (!target) {
      snap.Clear();
      return;
    }
    UpdateAllShownItemSnapData();
    // The whole way is fixed at the start of the snap. From then on mCurSnapVal runs from 0 to
    // this value, and each frame moves the container by the difference.
    snap.mTargetSnapVal = target->distanceWithViewPortSnapCenter;
    snap.mCurSnapVal = 0;
    snap.mSnapStatus = SnapStatus::SnapMoving;
  }
  if (snap.mSnapStatus != SnapStatus::SnapMoving) return;
  // Left-over speed of the scroll view would add to the snap's own steps, so it is taken away.
  if (speedOf() != 0) view->StopMovement();
  const float old = snap.mCurSnapVal;
  const float now = engine::SmoothDamp(old, snap.mTargetSnapVal, mSmoothDumpVel, mSmoothDumpRate,
                                       engine::Runtime::Get().deltaTime());
  snap.mCurSnapVal = now;
  bool finished = false;
  float move = now - old;
  if (immediate || std::fabs(snap.mTargetSnapVal - now) < mSnapFinishThreshold) {
    snap.mSnapStatus = SnapStatus::SnapMoveFinish;
    // The last step covers exactly what is left: with the target at -10 and -9.6 done it is -0.4,
    // so no rounding remains.
    move = snap.mTargetSnapVal - old;
    finished = true;
  }
  Vector3 c = ContainerPos();
  float& along = mIsVertList ? c.y : c.x;
  const float next = along + move;
  UIRect* content = mContainerTrans.get();
  const float length = content ? AxisLength(content, mIsVertList) : 0;
  const Vector3* v = mViewPortRectLocalCorners;
  // The container may not leave its scroll range. For TopToBottom with the viewport's bottom at
  // -500 and a container of 800 that is 0 to 300. A step beyond it is left out, while the snap
  // itself runs on to its end.
  bool allowed = false;
  switch (mArrangeType) {
    case LoopListArrangeType::TopToBottom:
      allowed = next >= 0 && next <= v[0].y + length;
      break;
    case LoopListArrangeType::BottomToTop:
      allowed = next >= v[1].y - length && next <= 0;
      break;
    case LoopListArrangeType::LeftToRight:
      allowed = next >= v[2].x - length && next <= 0;
      break;
    case LoopListArrangeType::RightToLeft:
      allowed = next >= 0 && next <= v[1].x + length;
      break;
  }
  if (allowed) {
    along = next;
    SetContainerPos(c);
  }
  if (finished && mOnSnapItemFinished)
    if (UILoopListViewItem* nearest = GetShownItemByItemIndex(mCurSnapNearestItemIndex)) {
      const SnapFn call = mOnSnapItemFinished;
      call(this, nearest);
    }
}

// ---- spread-out creation, staggered show, grid cells, pull-to-load ----

bool UILoopListView::InitItem(UILoopListViewItem* item, const std::string& templateName, int index,
                              bool isAsync) {
  const engine::Ref<UILoopListViewItem> keep(item);
  // Marks the item as being set up while the callbacks run. The caller moves it on to its next
  // state afterwards.
  item->itemInitState = 1;
  // The cells are collected before the callbacks, since setting up the grid needs them.
  if (mItemGridCount > 1) CollectItemGrids(item);
  if (mOnItemInit) {
    const ItemInitFn call = mOnItemInit;
    call(item, templateName, index, isAsync);
  }
  if (!keep) return false;
  if (mItemGridCount > 1 && mOnItemGridInit) InitItemGrids(item, templateName, index, isAsync);
  if (!keep) return false;
  item->SetLoadingState(1);
  return static_cast<bool>(keep);
}

// Hands the set-up to a queue and returns true, or returns false when the caller has to do it at
// once. That is the case for a negative time, when the queue reports isQueueExecOverTimes, or when
// no queue can be added.
bool UILoopListView::TakeSpreadOutInit(UILoopListViewItem* item, int index) {
  if (mItemInitAsyncTime < 0) return false;
  GameQueueTask* queue = _newItemQueueTask.get();
  if (queue && queue->isQueueExecOverTimes()) return false;
  if (!queue) {
    queue = sceneObject()->AddComponent<GameQueueTask>();
    if (!queue) return false;
    queue->maxQueueExecTimes = 1;
    _newItemQueueTask = queue;
  }
  // State and index are written before queueing because the steps run later and read them from the
  // item, not from values captured here.
  item->itemInitState = 1;
  item->itemIndex = index;
  item->itemId = item->instanceID();
  MarkItem(item, index);
  const engine::Ref<UILoopListView> self(this);
  const engine::Ref<UILoopListViewItem> ref(item);
  // Set by step A when it finds the item initialised already: step B then refreshes it as not async.
  auto wasInited = std::make_shared<bool>(false);
  auto initStep = [self, ref, wasInited]() -> float {
    UILoopListView* list = self.get();
    UILoopListViewItem* it = ref.get();
    // List or item may be gone by the time a step runs, so both are reached through handles.
    if (!list || !it) return -1;
    if (it->itemInitState != 1) {
      *wasInited = true;
      return 0;
    }
    // Given back before its turn: set up afresh, with its new index, when next taken.
    if (it->isRecycled) {
      it->itemInitState = 0;
      return 0;
    }
    if (!list->InitItem(it, it->itemTemplateName, it->itemIndex, true)) return -1;
    it->itemInitState = 2;
    return 0;
  };
  auto showStep = [self, ref, wasInited]() -> float {
    UILoopListView* list = self.get();
    UILoopListViewItem* it = ref.get();
    if (!list || !it) return -1;
    // An item given back in between is passed over. If it is taken again in state 2,
    // GetNewItemByIndex shows it directly, and this step then finds it ready.
    if (it->itemInitState != 2 || it->isRecycled) return 0;
    // The index is copied, as the callback may change the item's own while the cells and the name
    // still belong to this row.
    const int at = it->itemIndex;
    const bool isAsync = !*wasInited;
    it->sceneObject()->SetActive(true);
    const ItemRefreshFn call = list->mOnItemRefresh;
    it->OnItemRefresh(call, at, isAsync);
    if (!ref || !self) return -1;
    if (list->mItemGridCount > 1 && list->mOnItemGridRefresh) list->RefreshItemGrids(it, at, isAsync);
    if (!ref || !self) return -1;
    list->MarkItem(it, at);
    // Set last, after everything is filled: AsyncShow starts only when all shown items have
    // reached this state.
    it->itemInitState = -1;
    return list->mItemInitAsyncTime;
  };
  // The entry is bound to the item's object id, the same id that the staggered show uses for its
  // own queue.
  queue->ExecTask(std::move(initStep), std::move(showStep), item->instanceID());
  return true;
}

bool UILoopListView::StaggeredShowRunning() const {
  const GameQueueTask* queue = _asyncShowItemQueueTask.get();
  return queue && queue->IsRunning();
}

void UILoopListView::QueueStaggeredShow(UILoopListViewItem* item) {
  GameQueueTask* queue = _asyncShowItemQueueTask.get();
  if (!queue || !item) return;
  const engine::Ref<UILoopListView> self(this);
  const engine::Ref<UILoopListViewItem> ref(item);
  queue->ExecTask(
      [self, ref]() -> float {
        // The step may come after the item or the list was destroyed. The list is read a second
        // time after the show, whose listeners may destroy it.
        UILoopListViewItem* it = ref.get();
        if (!self || !it) return -1;
        it->AsyncShow();
        UILoopListView* list = self.get();
        return list ? list->mItemShowAsyncTime : -1;
      },
      item->instanceID());
}

void UILoopListView::DropStaggeredShowEntries(UILoopListViewItem* item) {
  // There is nothing to drop unless that queue is running; the test also ensures that it exists.
  if (StaggeredShowRunning()) _asyncShowItemQueueTask->CheckSameBindID(item->instanceID());
}

void UILoopListView::ItemNormalShow(UILoopListViewItem* item) { item->NormalShow(); }

void UILoopListView::CollectItemGrids(UILoopListViewItem* item) { item->InitGrids(mItemGridCount); }

void UILoopListView::InitItemGrids(UILoopListViewItem* item, const std::string& templateName, int index,
                                   bool isAsync) {
  const ItemInitFn call = mOnItemGridInit;
  item->OnGridInit(call, templateName, index, isAsync);
}

void UILoopListView::RefreshItemGrids(UILoopListViewItem* item, int index, bool isAsync) {
  const ItemRefreshFn call = mOnItemGridRefresh;
  item->OnGridRefresh(call, index, mGridTotalCount, isAsync);
}

void UILoopListView::StartStaggeredShow() { AsyncShow(); }

void UILoopListView::AsyncShow() {
  // A time of -1 turns the staggered show off and the items stay visible as they are.
  if (mItemList.empty() || mItemShowAsyncTime == -1) return;
  for (const auto& ref : mItemList)
    if (ref && ref->itemInitState != -1) return;
  GameQueueTask* queue = _asyncShowItemQueueTask.get();
  if (!queue) {
    queue = sceneObject()->AddComponent<GameQueueTask>();
    if (!queue) return;
    _asyncShowItemQueueTask = queue;
  }
  // All items are hidden at once, before the queue brings them back one by one.
  for (const auto& ref : mItemList)
    if (ref) ref->sceneObject()->SetActive(false);
  const engine::Ref<UILoopListView> self(this);
  // Once the running step's pause has ended: start again from the first shown item.
  queue->CancelAll([self] {
    UILoopListView* list = self.get();
    GameQueueTask* q = list ? list->_asyncShowItemQueueTask.get() : nullptr;
    if (!q) return;
    // Entries from an earlier show are removed, or an item could be queued twice.
    q->Clear();
    // Hiding an item may run code that changes the list, so a copy is walked. It is taken at this
    // moment, so it includes items added since AsyncShow was called.
    const auto items = list->mItemList;
    for (const auto& ref : items) {
      UILoopListViewItem* it = ref.get();
      if (!it || !self) continue;
      it->sceneObject()->SetActive(false);
      if (ref && self) list->QueueStaggeredShow(it);
    }
  });
}

void UILoopListView::PullLoadingDrag() {}
void UILoopListView::PullLoadingEndDrag() {}

}  // namespace VelqoUI
