// Script bindings of the recycling list view. The arrangement travels as its integer value.
#include "engine/base/scene_object.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "luabind/event_ref.h"
#include "luabind/refs.h"
#include "luabind/registry.h"
#include "ui_list_text/loop_list_view.h"

namespace {

using L = UILoopListView;
using I = UILoopListViewItem;
using P = LoopListViewInitParam;
using luabind::EventRef;

// One static Registrar carries a callback that, given a Binder, describes three classes to the
// script side: the start-up parameters, a list item and the list itself. Plain members are bound
// by pointer as fields, and functions by pointer as methods or properties. Lambdas stand in
// wherever a call has to be adapted, such as an overload, a template or an enum. The quoted names
// are what scripts use, so renaming a C++ member leaves scripts alone, while changing a string
// breaks them.
luabind::Registrar reg([](luabind::Binder& b) {
  // Alone among the three classes this one has a factory, so scripts can create it themselves. The
  // object is made by make_shared, which gives it shared ownership, and a script can then hold it
  // without another owner on the C++ side. The other two classes are components and are registered
  // with engine::Component as their base, without a factory.
  b.Class<P>("LoopListViewInitParam")
      .Factory([] { return std::make_shared<P>(); })
      .StaticMethod("CopyDefaultInitParam", &P::CopyDefaultInitParam)
      .Field("mDistanceForRecycle0", &P::mDistanceForRecycle0)
      .Field("mDistanceForNew0", &P::mDistanceForNew0)
      .Field("mDistanceForRecycle1", &P::mDistanceForRecycle1)
      .Field("mDistanceForNew1", &P::mDistanceForNew1)
      .Field("mSmoothDumpRate", &P::mSmoothDumpRate)
      .Field("mSnapFinishThreshold", &P::mSnapFinishThreshold)
      .Field("mSnapVecThreshold", &P::mSnapVecThreshold)
      .Field("mItemDefaultWithPaddingSize", &P::mItemDefaultWithPaddingSize);

  // Properties with a getter alone cannot be assigned from a script: both events, the geometry
  // values, instanceID and isLastAsyncShow. The setters of isLoadingItem and gridItemCount write
  // the bare member and run nothing else, so SetLoadingState is not called through them.
  // parentListView is read through parentListViewPtr() but written to the member itself, because
  // the getter hands out a plain pointer. Each event is wrapped together with the address of its
  // item, which ties the reference to that object.
  b.Class<I, engine::Component>("UILoopListViewItem")
      .Method("SetLoadingState", &I::SetLoadingState)
      .Method("SetLoadingEvent", &I::SetLoadingEvent)
      .Method("GetChild", &I::GetChild)
      .Method("FireCustomEvent", &I::FireCustomEvent)
      .Method("AsyncShow", &I::AsyncShow)
      .Method("NormalShow", &I::NormalShow)
      .Method("OnItemRefresh", [](I& i, LoopListItemRefreshFn callback, int index,
                                  bool isAsync) { i.OnItemRefresh(callback, index, isAsync); })
      .Method("InitGrids", &I::InitGrids)
      .Method("OnGridInit",
              [](I& i, LoopListItemInitFn callback, const std::string& templateName, int lineIndex,
                 bool isAsync) { i.OnGridInit(callback, templateName, lineIndex, isAsync); })
      .Method("OnGridRefresh",
              [](I& i, LoopListItemRefreshFn callback, int lineIndex, int totalItemCount, bool isAsync) {
                // Both integers convert into each other silently, so their order is the only
                // guard: the line index goes first, the total item count second. Default arguments
                // do not pass through a lambda, so isAsync is spelled out here as in the
                // neighbouring callbacks.
                i.OnGridRefresh(callback, lineIndex, totalItemCount, isAsync);
              })
      .Property("showEvent", [](I& i) { return EventRef::Of(&i, i._showEvent); })
      .Property("asyncShowEvent", [](I& i) { return EventRef::Of(&i, i._asyncShowEvent); })
      .Property(
          "isLoadingItem", [](const I& i) { return i._isLoadingItem; },
          [](I& i, bool v) { i._isLoadingItem = v; })
      .Field("isRecycled", &I::isRecycled)
      .Field("itemIndex", &I::itemIndex)
      .Field("itemId", &I::itemId)
      .Field("itemInitState", &I::itemInitState)
      .Field("itemTemplateName", &I::itemTemplateName)
      .Field("padding", &I::padding)
      .Field("distanceWithViewPortSnapCenter", &I::distanceWithViewPortSnapCenter)
      .Field("itemCreatedCheckFrameCount", &I::itemCreatedCheckFrameCount)
      .Field("startPosOffset", &I::startPosOffset)
      .Property(
          "gridItemCount", [](const I& i) { return i._gridItemCount; },
          [](I& i, int v) { i._gridItemCount = v; })
      .Property("isLastAsyncShow", [](const I& i) { return i._isLastAsyncShow; })
      .Property(
          "parentListView", [](const I& i) { return i.parentListViewPtr(); },
          [](I& i, L* list) { i.parentListView = list; })
      .Property("instanceID", &I::instanceID)
      .Property("cachedRect", &I::cachedRect)
      .Property("itemSize", &I::itemSize)
      .Property("itemSizeWithPadding", &I::itemSizeWithPadding)
      .Property("topY", &I::topY)
      .Property("bottomY", &I::bottomY)
      .Property("leftX", &I::leftX)
      .Property("rightX", &I::rightX);

  // FireCustomEvent is registered twice under one name, once with the name alone and once with an
  // item index and instance id as well, so the two lambdas must keep different parameter lists.
  // ArrangeType is cast to int on the way out and back to the enum on the way in, which makes the
  // numbering of LoopListArrangeType part of what scripts depend on. The size, count and snap
  // index properties are read-only; the mOn callbacks are fields and can be assigned.
  b.Class<L, engine::Component>("UILoopListView")
      .Method("InitListView", &L::InitListView)
      .Method("ResetListView", &L::ResetListView)
      .Method("SetListViewDirty", &L::SetListViewDirty)
      .Method("OnItemTemplateChanged", &L::OnItemTemplateChanged)
      .Method("NewListViewItem", &L::NewListViewItem)
      .Method("RecycleItemTmp", &L::RecycleItemTmp)
      .Method("RecycleAllItem", &L::RecycleAllItem)
      .Method("ClearAllTmpRecycledItem", &L::ClearAllTmpRecycledItem)
      .Method("GetContentPanelSize", &L::GetContentPanelSize)
      .Method("UpdateContentSize", &L::UpdateContentSize)
      .Method("GetShownItemByItemIndex", &L::GetShownItemByItemIndex)
      .Method("GetShownItemByIndex", &L::GetShownItemByIndex)
      .Method("GetShownItemByIndexWithoutCheck", &L::GetShownItemByIndexWithoutCheck)
      .Method("GetIndexInShownItemList", &L::GetIndexInShownItemList)
      .Method("DoActionForEachShownItem",
              [](L& l, std::function<void(I*, luabind::LuaRef)> action, luabind::LuaRef param) {
                // A template member has no single address to bind, so the parameter type is fixed
                // here to LuaRef. A script can therefore pass a value of whichever type it likes,
                // and the action takes it back in the same form beside the item pointer.
                l.DoActionForEachShownItem<luabind::LuaRef>(action, param);
              })
      .Method("SetCustomEvent", &L::SetCustomEvent)
      .Method("FireCustomEvent", [](L& l, const std::string& name) { l.FireCustomEvent(name); })
      .Method("FireCustomEvent", [](L& l, const std::string& name, int itemIndex,
                                    int instanceId) { l.FireCustomEvent(name, itemIndex, instanceId); })
      .Method("SetListItemCount", &L::SetListItemCount)
      .Method("MoveToItemIndex", &L::MoveToItemIndex)
      .Method("RefreshAllItems", &L::RefreshAllItems)
      .Method("RefreshAllItemsWithFirstIndex", &L::RefreshAllItemsWithFirstIndex)
      .Method("RefreshItem", &L::RefreshItem)
      .Method("RefreshAllShownItemWithFirstIndexAndPos", &L::RefreshAllShownItemWithFirstIndexAndPos)
      .Method("OnItemSizeChanged", &L::OnItemSizeChanged)
      .Method("UpdateListView", &L::UpdateListView)
      .Method("AsyncShow", &L::AsyncShow)
      .Method("SetSnapTargetItemIndex", &L::SetSnapTargetItemIndex)
      .Method("ClearSnapData", &L::ClearSnapData)
      .Method("FinishSnapImmediately", &L::FinishSnapImmediately)
      .Method("ForceSnapUpdateCheck", &L::ForceSnapUpdateCheck)
      .Method("UpdateAllShownItemSnapData", &L::UpdateAllShownItemSnapData)
      .Method("SetItemSize", &L::SetItemSize)
      .Method("GetItemPos", &L::GetItemPos)
      .Method("GetPlusItemIndexAndPosAtGivenPos", &L::GetPlusItemIndexAndPosAtGivenPos)
      .Property("ItemList", &L::ItemList)
      .Property(
          "ArrangeType", [](const L& l) { return static_cast<int>(l.ArrangeType()); },
          [](L& l, int v) { l.set_ArrangeType(static_cast<LoopListArrangeType>(v)); })
      .Property("ItemGridCount", &L::ItemGridCount, &L::set_ItemGridCount)
      .Property("IsVertList", &L::IsVertList)
      .Property("ItemTotalCount", &L::ItemTotalCount)
      .Property("ContainerTrans", &L::ContainerTrans)
      .Property("ScrollView", &L::ScrollView)
      .Property("IsDraging", &L::IsDraging)
      .Property("Progress", &L::Progress)
      .Property("ItemSnapEnable", &L::ItemSnapEnable, &L::set_ItemSnapEnable)
      .Property("SupportScrollBar", &L::SupportScrollBar, &L::set_SupportScrollBar)
      .Property("ShownItemCount", &L::ShownItemCount)
      .Property("ViewPortSize", &L::ViewPortSize)
      .Property("ViewPortWidth", &L::ViewPortWidth)
      .Property("ViewPortHeight", &L::ViewPortHeight)
      .Property("CurSnapNearestItemIndex", &L::CurSnapNearestItemIndex)
      .Field("mOnBeginDragAction", &L::mOnBeginDragAction)
      .Field("mOnDragingAction", &L::mOnDragingAction)
      .Field("mOnEndDragAction", &L::mOnEndDragAction)
      .Field("mOnSnapItemFinished", &L::mOnSnapItemFinished)
      .Field("mOnSnapNearestChanged", &L::mOnSnapNearestChanged);
});

}  // namespace
