// The recycling list's model: set-up and its errors, the item pools, the content size, the dirty
// reset and the screen adapter's callback, frame-stepped on a small scroll view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/canvas/layout.h"
#include "engine/scene/template.h"
#include "list_fixture.h"
#include "ui/ui_screen_adpter.h"

using engine::SceneObject;
using engine::Vector2;
using Visibility = engine::UIScrollView::ScrollbarVisibility;

namespace {

// Adds nothing of its own to the shared fixture. The tests depend on an order of calls: Make
// builds the scene, any change to the list's configuration follows, and Init then reads that
// configuration. A value set after Init would miss the set-up that it is meant to influence.
class ListModelTest : public velqo::test::ListFixture {};

TEST_F(ListModelTest, APoolGivesBackTheSameObjectWithinAFrameAndLastInFirstOutAfter) {
  Make();
  // Must come before Init, which fills the pools. A count of 2 gives the two free items checked
  // below.
  list->mItemTemplateConfigList[0].mInitCreateCount = 2;
  Init();
  LoopListItemPool* pool = list->ItemPoolList()[0].get();
  ASSERT_EQ(pool->mPooledItemList.size(), 2u);
  EXPECT_FALSE(templates[0]->activeSelf()) << "the template is switched off";
  for (const auto& it : pool->mPooledItemList) {
    EXPECT_FALSE(it->sceneObject()->activeSelf());
    EXPECT_EQ(it->itemTemplateName, "ItemA");
    EXPECT_EQ(it->transform()->parent(), content->transform());
  }

  // Taking one of the two free items leaves 1 in the free list. That other item matters below,
  // because it is the one a wrong lookup order would return.
  UILoopListViewItem* a = list->NewListViewItem("ItemA");  // the last free one
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pool->mPooledItemList.size(), 1u);
  EXPECT_EQ(a->parentListViewPtr(), list);
  // Pooled items are inactive, so the item is switched on here. Without this the later check that
  // it stays active after being given back would fail.
  a->sceneObject()->SetActive(true);
  // A name other than the pool's own, so that its replacement by pool_item shows that the
  // recycling call renames the object.
  a->sceneObject()->set_name("item_1");
  list->RecycleItemTmp(a);
  EXPECT_TRUE(a->isRecycled);
  EXPECT_EQ(a->sceneObject()->name(), "pool_item");
  EXPECT_TRUE(a->sceneObject()->activeSelf()) << "given back this frame: still active";
  // The free list still holds the other item, so getting the same object back can only come from
  // the per-frame list.
  UILoopListViewItem* again = list->NewListViewItem("ItemA");
  EXPECT_EQ(again, a) << "the per-frame list comes before the free list";
  EXPECT_FALSE(again->isRecycled);
  EXPECT_TRUE(again->sceneObject()->activeSelf());

  // Given back a second time, now with a frame step after it. The flush switches the object off
  // and places it behind the item that stayed free, so it is the next one handed out.
  list->RecycleItemTmp(again);
  Step();  // the frame step flushes the per-frame list
  EXPECT_TRUE(pool->mTmpPooledItemList.empty());
  EXPECT_FALSE(a->sceneObject()->activeSelf());
  EXPECT_TRUE(a->isRecycled);
  EXPECT_EQ(list->NewListViewItem("ItemA"), a) << "last in, first out";
  // An unknown template name yields null and raises nothing, so a caller has to check the result.
  EXPECT_EQ(list->NewListViewItem("Nope"), nullptr);
  // Takes the second of the two prepared items and so empties the pool. The next request has to
  // create an object.
  UILoopListViewItem* fresh = list->NewListViewItem("ItemA");
  UILoopListViewItem* made = list->NewListViewItem("ItemA");  // none free: a new one
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, fresh);
  EXPECT_FALSE(made->sceneObject()->activeSelf()) << "copied from the inactive template";

  // The handles test false once their object is destroyed, which the raw pointers cannot tell. The
  // third one watches an item that is never handed back to the pool.
  engine::Ref<UILoopListViewItem> keptA(made), keptB(fresh), inUse(a);
  // Both items go back without a frame step in between, so the destruction has to reach items that
  // were given back in this same frame.
  pool->RecycleItem(made);
  pool->RecycleItem(fresh);
  pool->DestroyAllItem();
  EXPECT_TRUE(pool->mPooledItemList.empty());
  EXPECT_TRUE(pool->mTmpPooledItemList.empty());
  EXPECT_FALSE(keptA) << "destroyed at once";
  EXPECT_FALSE(keptB);
  EXPECT_TRUE(inUse) << "items in use are not touched";
}

TEST_F(ListModelTest, SetUpErrorsAsOneTable) {
  // One set-up mistake: arrange builds the scene and spoils it, errors lists the messages expected
  // from the Init that follows, and inited and pools give the state after it. Apart from the
  // missing scroll view, the mistakes are reported but do not stop the set-up.
  struct Case {
    const char* name;
    std::function<void(ListModelTest&)> arrange;
    std::vector<std::string> errors;
    bool inited;
    size_t pools;
  } cases[] = {
      {"no scroll view",
       [](ListModelTest& t) { t.Make(LoopListArrangeType::TopToBottom, false); },
       {"UILoopListView initialisation failed: no UIScrollView component was found"},
       false,
       0},
      {"recycle not above create",
       [](ListModelTest& t) {
         t.Make();
         // The create distances are 200 by default, so 200 tests the equal case and 150 the
         // smaller one. Both are reported, because the recycle distance has to be strictly
         // greater. Otherwise an item could be created and recycled at the same position.
         t.list->mDistanceForRecycle0 = 200;
         t.list->mDistanceForRecycle1 = 150;
       },
       {"mDistanceForRecycle0 should be bigger than mDistanceForNew0",
        "mDistanceForRecycle1 should be bigger than mDistanceForNew1"},
       true,
       2},
      {"recycle just above create",
       [](ListModelTest& t) {
         t.Make();
         // Half a unit above the create distance is enough for the check to pass, which together
         // with the case before it fixes the limit.
         t.list->mDistanceForRecycle0 = 200.5f;
         t.list->mDistanceForRecycle1 = 200.5f;
       },
       {},
       true,
       2},
      {"expanding scrollbars",
       [](ListModelTest& t) {
         t.Make();
         // The first round attaches the horizontal bar and the second the vertical one, so a
         // single Init has to report both axes.
         for (bool vertical : {false, true}) {
           auto* bar = SceneObject::Create("bar", t.root->transform())->AddComponent<engine::UIScrollbar>();
           bar->sceneObject()->AddComponent<engine::UIRect>();
           if (vertical) {
             t.scroll->set_verticalScrollbar(bar);
             t.scroll->set_verticalScrollbarVisibility(Visibility::AutoHideAndExpandViewport);
           } else {
             t.scroll->set_horizontalScrollbar(bar);
             t.scroll->set_horizontalScrollbarVisibility(Visibility::AutoHideAndExpandViewport);
           }
         }
       },
       {"UILoopListView: the horizontal scrollbar's visibility cannot be AutoHideAndExpandViewport",
        "UILoopListView: the vertical scrollbar's visibility cannot be AutoHideAndExpandViewport"},
       true,
       2},
      {"the mode without a scrollbar",
       [](ListModelTest& t) {
         t.Make();
         // The visibility mode is set while no scrollbar is attached. The check concerns a bar
         // that exists, so no message is expected.
         t.scroll->set_verticalScrollbarVisibility(Visibility::AutoHideAndExpandViewport);
       },
       {},
       true,
       2},
      {"a template twice and missing",
       [](ListModelTest& t) {
         t.Make();
         // A copy of the vector, so that the entries appended below are not read from the vector
         // while it grows.
         auto configs = t.list->mItemTemplateConfigList;
         // The same entry goes in twice, and each repeat is reported by itself. The default-made
         // entry after them has no template. None of the three gets a pool, so the count stays at
         // the 2 from Make.
         t.list->mItemTemplateConfigList.push_back(configs[0]);
         t.list->mItemTemplateConfigList.push_back(configs[0]);
         t.list->mItemTemplateConfigList.push_back(LoopListItemConfig{});
       },
       {"UILoopListView: the item template ItemA already exists",
        "UILoopListView: the item template ItemA already exists",
        "UILoopListView: an item template is missing"},
       true,
       2},
      {"a template without a rect",
       [](ListModelTest& t) {
         t.Make();
         // An object with no components added to it, which gives the check for a rect something to
         // reject. The message names the object, and no pool is made for it.
         t.list->mItemTemplateConfigList.push_back(
             ListModelTest::Config(SceneObject::Create("Bare", t.content->transform())));
       },
       {"UILoopListView: the item template Bare has no UIRect"},
       true,
       2},
      {"a second call",
       [](ListModelTest& t) {
         t.Make();
         // The first of two calls; the loop below makes the second. The repeated call reports
         // itself and still goes through the templates, which is why both names are reported as
         // existing while the number of pools stays 2.
         t.Init();
       },
       {"UILoopListView.InitListView may be called only once",
        "UILoopListView: the item template ItemA already exists",
        "UILoopListView: the item template ItemB already exists"},
       true,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs before the log is cleared, so that messages from building the scene, or from the first
    // Init of the last case, are not counted.
    c.arrange(*this);
    log.Clear();
    Init();
    std::vector<std::string> want = c.errors;
    std::vector<std::string> got = Errors();
    // Sorting both sides leaves the order of messages open but still compares how often each one
    // occurs. The duplicate template has to appear exactly twice.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(list->ListViewInited(), c.inited);
    EXPECT_EQ(list->ItemPoolList().size(), c.pools);
    Step();  // the per-frame step of an inert list does nothing
    // The scene goes at once, so the next case builds its own. The template list is emptied with
    // it, so that its entries do not refer to the earlier scene.
    engine::DestroyImmediate(canvas);
    templates.clear();
  }
}

TEST_F(ListModelTest, AnchorsPivotsAndScrollAxesFollowTheArrangement) {
  // Expected values for one arrangement. The comparison uses just the coordinate along the scroll
  // axis, y for the vertical lists and x for the horizontal ones. For RightToLeft the anchor
  // becomes {1, 0.5} and not {1, 1}.
  struct Case {
    LoopListArrangeType arrange;
    Vector2 anchor, pivot;
    bool horizontal, vertical;
  } cases[] = {
      {LoopListArrangeType::TopToBottom, {0, 1}, {0, 1}, false, true},
      {LoopListArrangeType::BottomToTop, {0, 0}, {0, 0}, false, true},
      {LoopListArrangeType::LeftToRight, {0, 1}, {0, 1}, true, false},
      {LoopListArrangeType::RightToLeft, {1, 1}, {1, 1}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.arrange));
    Make(c.arrange);
    // The other coordinate keeps the template's values.
    auto* r = templates[0]->GetComponent<engine::UIRect>();
    // One half differs from every expected 0 or 1, so a coordinate that set-up changes can be told
    // from one that it leaves alone.
    r->set_anchorMin({0.5f, 0.5f});
    r->set_anchorMax({0.5f, 0.5f});
    r->set_pivot({0.5f, 0.5f});
    Init();
    // Relies on the order of the enum, in which the two vertical arrangements come first.
    // Reordering it would break this test.
    const bool vertical = static_cast<int>(c.arrange) < 2;
    const Vector2 wantAnchor = vertical ? Vector2{0.5f, c.anchor.y} : Vector2{c.anchor.x, 0.5f};
    const Vector2 wantPivot = vertical ? Vector2{0.5f, c.pivot.y} : Vector2{c.pivot.x, 0.5f};
    EXPECT_EQ(r->anchorMin(), wantAnchor);
    EXPECT_EQ(r->anchorMax(), wantAnchor);
    EXPECT_EQ(r->pivot(), wantPivot);
    EXPECT_EQ(scroll->horizontal(), c.horizontal);
    EXPECT_EQ(scroll->vertical(), c.vertical);
    EXPECT_EQ(list->IsVertList(), vertical);
    // The fixture's viewport is 400 wide and 500 high, and the list measures it along its own
    // axis.
    EXPECT_FLOAT_EQ(list->ViewPortSize(), vertical ? 500 : 400);
    ASSERT_NE(templates[0]->GetComponent<UILoopListViewItem>(), nullptr) << "added to the template";
    engine::DestroyImmediate(canvas);
    templates.clear();
  }
}

TEST_F(ListModelTest, TheSnapFinishThresholdComesFromTheRecordOnly) {
  // This first round passes no parameter record, so the threshold stays at the list's own default
  // of 0.1.
  Make();
  Init();
  EXPECT_FLOAT_EQ(list->mSnapFinishThreshold, 0.1f);
  engine::DestroyImmediate(canvas);
  Make();
  // The copied record carries its own threshold of 0.01, which replaces the list's 0.1 although
  // the test never sets it. Passing a record to change one value therefore changes the snapping
  // precision too.
  auto param = LoopListViewInitParam::CopyDefaultInitParam();
  param->mDistanceForNew1 = 50;
  Init(param);
  EXPECT_FLOAT_EQ(list->mSnapFinishThreshold, 0.01f);
  EXPECT_FLOAT_EQ(list->mDistanceForNew1, 50);
  EXPECT_FLOAT_EQ(list->mSmoothDumpRate, 0.3f);
}

TEST_F(ListModelTest, TheContainersLayoutGroupGoesAtOnce) {
  Make();
  // The lookup below asks for the base class and would find this group too. No frame is stepped
  // before it, so a removal put off to the end of the frame would fail the test.
  content->sceneObject()->AddComponent<engine::UIVerticalLayoutGroup>();
  Init();
  EXPECT_EQ(content->sceneObject()->GetComponent<engine::UILayoutGroup>(), nullptr);
}

TEST_F(ListModelTest, ContentSizeWithAndWithoutScrollbarSupport) {
  Make();
  Init();
  UIListViewItemPosMgr* store = list->ItemPosMgr();
  // With support: the store's total less the last item's padding, never below 0.
  store->SetItemMaxCount(3);  // 3 x 20
  // Item 2 grows from 20 to 100 with a padding of 10. The total becomes 20 + 20 + 110 = 150, and
  // without the last item's padding the content is 140.
  list->SetItemSize(2, 100, 10);
  EXPECT_FLOAT_EQ(list->GetContentPanelSize(), 40 + 110 - 10);
  store->SetItemMaxCount(0);
  EXPECT_FLOAT_EQ(list->GetContentPanelSize(), 0);
  store->SetItemMaxCount(1);
  // One item of no length gives a total of 0. Less the padding of 5 set next, that would be -5,
  // which has to come out as 0.
  list->SetItemSize(0, 0, 0);
  list->mLastItemPadding = 5;
  EXPECT_FLOAT_EQ(list->GetContentPanelSize(), 0);

  // Without scrollbar support the size is taken from the shown items instead of the store. No pass
  // has run, so there are none.
  list->mSupportScrollBar = false;
  EXPECT_FLOAT_EQ(list->GetContentPanelSize(), 0) << "no shown item";
}

TEST_F(ListModelTest, CentringAndClampingShortContent) {
  Make();
  // Both options are set before Init, and the scroll view starts as Elastic so that a switch to
  // Clamped and back can be seen.
  list->mCenterAlign = true;
  list->mMoveContentNotFull = false;
  scroll->set_movementType(engine::UIScrollView::MovementType::Elastic);
  Init();
  UIListViewItemPosMgr* store = list->ItemPosMgr();
  // 10 items of 20 make 200, shorter than the viewport's 500. The true length is kept in
  // mRealContainerSize, while the container itself is stretched to 500.
  store->SetItemMaxCount(10);  // 200 of 500
  list->UpdateContentSize();
  EXPECT_FLOAT_EQ(list->mRealContainerSize, 200);
  EXPECT_FLOAT_EQ(content->rect().height, 500) << "the viewport's size";
  EXPECT_EQ(scroll->movementType(), engine::UIScrollView::MovementType::Clamped);
  // Holds the replaced movement mode while the content is clamped, and -1 when there is nothing to
  // restore.
  EXPECT_EQ(list->mOriginMovementType, 1);
  // 25 items of 20 make exactly 500. This already counts as full, so the comparison with the
  // viewport has to be a strict one.
  store->SetItemMaxCount(25);  // exactly the viewport
  list->UpdateContentSize();
  EXPECT_FLOAT_EQ(list->mRealContainerSize, -1);
  EXPECT_FLOAT_EQ(content->rect().height, 500);
  EXPECT_EQ(scroll->movementType(), engine::UIScrollView::MovementType::Elastic) << "restored";
  EXPECT_EQ(list->mOriginMovementType, -1);
  // 40 items of 20 make 800, so the container follows the content again.
  store->SetItemMaxCount(40);
  list->UpdateContentSize();
  EXPECT_FLOAT_EQ(content->rect().height, 800);
  // 100 of 500 after a full list: the switch has to work repeatedly, with the mode saved afresh.
  store->SetItemMaxCount(5);
  list->UpdateContentSize();
  EXPECT_EQ(scroll->movementType(), engine::UIScrollView::MovementType::Clamped) << "and clamped again";
  EXPECT_FLOAT_EQ(content->rect().width, 400) << "the other axis is left";
}

TEST_F(ListModelTest, ADirtyListResetsExactlyTwoFramesLater) {
  Make();
  Init();
  // Moved away from 0 so that the reset is visible in the position.
  content->transform()->set_localPosition({0, 120, 0});
  // Read before the call, since the target frame is counted from the frame in which the list is
  // marked.
  const uint64_t now = rt().frameCount();
  list->SetListViewDirty();
  EXPECT_EQ(list->mNextDirtyFrame, now + 2);
  // Cleared so that the 1 found at the end can only come from the reset.
  list->mLeftSnapUpdateExtraCount = 0;
  Step();  // frame now + 1
  EXPECT_FLOAT_EQ(content->transform()->localPosition().y, 120);
  Step();  // frame now + 2
  EXPECT_FLOAT_EQ(content->transform()->localPosition().y, 0);
  // Zero stands for no reset pending, so later frames do not repeat it.
  EXPECT_EQ(list->mNextDirtyFrame, 0u);
  EXPECT_EQ(list->mLeftSnapUpdateExtraCount, 1);
}

TEST_F(ListModelTest, AChangedTemplateRebuildsItsOwnPoolOnly) {
  Make();
  // Different counts for the two pools, so that a mix-up between them would show in the sizes.
  list->mItemTemplateConfigList[0].mInitCreateCount = 2;
  list->mItemTemplateConfigList[1].mInitCreateCount = 3;
  Init();
  LoopListItemPool* a = list->ItemPoolList()[0].get();
  LoopListItemPool* b = list->ItemPoolList()[1].get();
  // The old addresses are kept for comparison only. The objects behind those of the first pool are
  // replaced below and must not be read through them.
  std::vector<UILoopListViewItem*> oldA, oldB;
  for (auto& r : a->mPooledItemList) oldA.push_back(r.get());
  for (auto& r : b->mPooledItemList) oldB.push_back(r.get());
  // Raised from 2 to 4 after set-up, which shows that the rebuild reads the current configuration.
  list->mItemTemplateConfigList[0].mInitCreateCount = 4;
  list->OnItemTemplateChanged("ItemA");
  ASSERT_EQ(a->mPooledItemList.size(), 4u);
  for (auto& r : a->mPooledItemList)
    for (UILoopListViewItem* o : oldA) EXPECT_NE(r.get(), o);
  std::vector<UILoopListViewItem*> nowB;
  for (auto& r : b->mPooledItemList) nowB.push_back(r.get());
  // Same addresses in the same order, so the second pool was neither rebuilt nor reshuffled.
  EXPECT_EQ(nowB, oldB);
  list->OnItemTemplateChanged("Unknown");  // nothing
  EXPECT_EQ(a->mPooledItemList.size(), 4u);
}

TEST_F(ListModelTest, TheScreenAdapterCallsResetListView) {
  Make();
  // The adapter has to be on the list's object before Init, because set-up is where the list
  // registers its callback.
  auto* adapter = root->AddComponent<UIScreenAdpter>();
  Init();
  ASSERT_TRUE(adapter->onAutoWidth);
  content->transform()->set_localPosition({0, 77, 0});
  adapter->onAutoWidth();
  EXPECT_FLOAT_EQ(content->transform()->localPosition().y, 0);
  int called = 0;
  // A listener set later takes the place of the list's own, so the next call reaches the counter.
  adapter->SetAutoWidthListener([&] { ++called; });
  adapter->onAutoWidth();
  EXPECT_EQ(called, 1);
}

TEST_F(ListModelTest, ShownItemQueriesAndEventsOnAnEmptyList) {
  Make();
  std::vector<std::string> events;
  // Called directly instead of through Init so that the test can pass its own handler for custom
  // events. It compares the id with the root's instance id and records 1 or 0, as the id itself is
  // not known beforehand.
  list->InitListView(
      0, nullptr, nullptr, nullptr, nullptr, nullptr,
      [&](std::string name, int index, int id) {
        events.push_back(name + " " + std::to_string(index) + " " +
                         std::to_string(id == root->GetInstanceID()));
      },
      nullptr);
  EXPECT_EQ(list->GetShownItemByItemIndex(0), nullptr);
  EXPECT_EQ(list->GetShownItemByIndex(0), nullptr);
  // The two checked queries answer null for the same index. The unchecked one leaves the test to
  // the caller and throws.
  EXPECT_THROW(list->GetShownItemByIndexWithoutCheck(0), std::out_of_range);
  EXPECT_EQ(list->GetIndexInShownItemList(nullptr), -1);
  // Without further arguments the event carries index -1 and the id of the list's own object,
  // recorded as "a -1 1".
  list->FireCustomEvent("a");
  list->FireCustomEvent("b", 4, 9);
  UILoopListViewItem* item = list->NewListViewItem("ItemA");
  // An item reports its own index, and an id that is not the root's. This gives "c 3 0".
  item->itemIndex = 3;
  item->FireCustomEvent("c");
  EXPECT_EQ(events, (std::vector<std::string>{"a -1 1", "b 4 0", "c 3 0"}));
  // This item has no designer children, and asking for one gives null rather than an exception.
  EXPECT_EQ(item->GetChild(0), nullptr);
}

}  // namespace

namespace {

// A list authored in a template: the scroll view, the list with its arrangement and template
// configuration (a reference into the template), and the item template with its designer children.
constexpr const char* kListTemplate = R"({
  "name": "Canvas", "components": [{"type": "UICanvas"}],
  "children": [{"name": "List", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [400, 500]}},
      {"type": "UIScrollView", "fields": {"viewport": {"ref": "vp"}, "content": {"ref": "content"},
                                          "movementType": 0}},
      {"type": "UILoopListView", "fields": {"mArrangeType": 2, "mItemSnapEnable": true,
          "mItemTemplateConfigList": [{"mItemTemplate": {"ref": "cell"}, "mPadding": 5,
                                       "mInitCreateCount": 1}]}}],
    "children": [{"name": "Viewport", "id": "vp", "components": [
        {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0, 1],
                                      "sizeDelta": [0, 0]}}],
      "children": [{"name": "Content", "id": "content", "components": [
          {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 1],
                                        "sizeDelta": [0, 0]}}],
        "children": [{"name": "Cell", "id": "cell", "components": [
            {"type": "UIRect", "fields": {"sizeDelta": [100, 500]}},
            {"type": "UILoopListViewItem", "fields": {"_children": [{"ref": "label"}]}}],
          "children": [{"name": "Label", "id": "label"}]}]}]}]}]})";

TEST_F(ListModelTest, AListPlacedFromATemplateSetsUpAndShowsItsItems) {
  auto tpl = engine::Template::Parse(kListTemplate, "ListPanel");
  ASSERT_NE(tpl, nullptr);
  SceneObject* copy = engine::Instantiate(*tpl);
  // The copy's root is the canvas, so the list is found one level below it.
  auto* placed = copy->transform()->Find("List")->sceneObject()->GetComponent<UILoopListView>();
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->ArrangeType(), LoopListArrangeType::LeftToRight);
  EXPECT_TRUE(placed->ItemSnapEnable());
  ASSERT_EQ(placed->mItemTemplateConfigList.size(), 1u);
  // The reference in the template has been resolved to an object, so the configuration can be used
  // without any further wiring.
  EXPECT_EQ(placed->mItemTemplateConfigList[0].mItemTemplate->name(), "Cell");
  std::vector<std::string> children;
  // The item callback records the first designer child of every item it is given, or "none" if the
  // reference did not survive the copying.
  placed->InitListView(
      0, nullptr, nullptr,
      [&](UILoopListViewItem* item, int, bool) {
        children.push_back(item->GetChild(0) ? item->GetChild(0)->name() : "none");
      },
      nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Errors().empty());
  // Each cell takes 100 plus 5 of padding. Cells are added until they reach 400 + 200 = 600: five
  // cells take 525, so a sixth is needed.
  placed->SetListItemCount(10, -1, false, false, 0);
  Step();
  ASSERT_EQ(placed->ShownItemCount(), 6);  // 105 a cell across 400, and 200 beyond
  EXPECT_EQ(children.front(), "Label") << "each copy reaches its own designer children";
  // Different objects, so a copied cell refers to its own label and not to the template's or a
  // neighbour's.
  EXPECT_NE(placed->GetShownItemByIndex(1)->GetChild(0), placed->GetShownItemByIndex(0)->GetChild(0));
  // The third cell starts after two steps of 105.
  EXPECT_FLOAT_EQ(placed->GetShownItemByIndex(2)->transform()->localPosition().x, 210);
  // The list and its item can be added at run time as well.
  SceneObject* other = SceneObject::Create("Other");
  EXPECT_NE(other->AddComponent<UILoopListView>(), nullptr);
  EXPECT_NE(other->AddComponent<UILoopListViewItem>(), nullptr);
}

}  // namespace
