// Item set-up spread over frames, the staggered show and grid lines of the recycling list, on the
// manual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/game_queue_task.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "list_fixture.h"
#include "ui/action_selector.h"

using engine::SceneObject;
using Strings = std::vector<std::string>;

namespace {

// Records what the list calls, for which index and in which frame. A test calls Make, sets the
// pauses and hooks, then InitRecording and SetListItemCount; the list starts with a count of 0, so
// nothing is recorded before that last call.
class ListAsyncTest : public velqo::test::ListFixture {
 protected:
  static uint64_t Frame() { return engine::Runtime::Get().frameCount(); }
  static double Now() { return engine::Runtime::Get().time(); }

  // Records "init i @f async|sync" and "refresh i @f async|sync", f counted from base.
  void InitRecording() {
    // The hooks are looked up at each call, so a test may exchange templateOf while the list runs.
    // inits and refreshes are kept per scene object, not per row, which lets a test follow one
    // object through its pool to a new row.
    list->InitListView(
        0, [this](int i) { return templateOf ? templateOf(i) : std::string("ItemA"); },
        [this](UILoopListViewItem* item, std::string, int i, bool async) {
          Note("init", i, async);
          inits[item->sceneObject()->GetInstanceID()].push_back(i);
          // Runs after the recording, so a set-up that throws here still leaves its init event
          // behind.
          if (onInit) onInit(item);
        },
        [this](UILoopListViewItem* item, int i, bool async) {
          EXPECT_TRUE(item->sceneObject()->activeSelf()) << "refreshed while hidden: " << i;
          Note("refresh", i, async);
          refreshes[item->sceneObject()->GetInstanceID()].push_back(i);
        },
        nullptr, nullptr, nullptr, nullptr);
  }
  void Note(const char* what, int i, bool async) {
    // The first event of a test becomes frame 0. A base of 0 stands for not yet set, so the frame
    // count must be above 0 by then.
    if (base == 0) base = Frame();
    events.push_back(std::string(what) + " " + std::to_string(i) + " @" + std::to_string(Frame() - base) +
                     (async ? " async" : " sync"));
    times.push_back(Now());
  }
  std::vector<UILoopListViewItem*> Shown() const { return list->ItemList(); }
  std::vector<bool> ShownActive() const {
    std::vector<bool> out;
    for (UILoopListViewItem* it : Shown()) out.push_back(it->sceneObject()->activeSelf());
    return out;
  }
  // Every new item object reports its staggered shows as "index @seconds since t0".
  void RecordShows(double& t0) {
    // t0 is held by reference: a test sets it just before AsyncShow, after the listeners were
    // added, and it must outlive their last call. Call this before the first items are set up, or
    // they get no listener.
    onInit = [this, &t0](UILoopListViewItem* item) {
      engine::Ref<UILoopListViewItem> ref(item);
      item->_asyncShowEvent.AddListener([this, ref, &t0] {
        char at[32];
        std::snprintf(at, sizeof at, " @%.3f", Now() - t0);
        // The index is read when the show happens, since the object may have changed rows since
        // its set-up.
        if (ref) shows.push_back(std::to_string(ref->itemIndex) + at);
      });
    };
  }

  std::function<std::string(int)> templateOf;
  std::function<void(UILoopListViewItem*)> onInit;
  uint64_t base = 0;
  Strings events;
  std::vector<double> times;
  Strings shows;
  std::map<int, std::vector<int>> inits, refreshes;
};

// A queued entry takes two frames, set-up in one and show with refresh in the next, so row i is
// set up in frame 2i and refreshed in 2i + 1: row 4 gets 8 and 9. The queue is then over, and row
// 5, asked for afterwards, gets both calls in frame 11 with async false.
TEST_F(ListAsyncTest, SpreadOutSetUpRunsOneItemEveryOtherFrameUntilTheQueueRunsDry) {
  Make();
  list->mItemInitAsyncTime = 0;
  InitRecording();
  list->SetListItemCount(5, -1, false, false, 0);
  Step();  // frame n: the first pass obtains the five items
  ASSERT_EQ(Shown().size(), 5u);
  EXPECT_EQ(ShownActive(), std::vector<bool>(5, false)) << "returned neither activated nor refreshed";
  // State 2 has had its set-up and waits for its show, 1 still waits for its set-up, and a ready
  // item has -1.
  EXPECT_EQ(Shown()[0]->itemInitState, 2);
  EXPECT_EQ(Shown()[1]->itemInitState, 1);
  EXPECT_EQ(Shown()[3]->sceneObject()->name(), "item_4");
  Frames(10);  // through frame n + 10, where the fifth entry ends
  EXPECT_TRUE(list->_newItemQueueTask->isQueueExecOverTimes());
  EXPECT_EQ(ShownActive(), std::vector<bool>(5, true));
  list->SetListItemCount(6, -1, false, false, 0);
  Step();
  EXPECT_EQ(events,
            (Strings{"init 0 @0 async", "refresh 0 @1 async", "init 1 @2 async", "refresh 1 @3 async",
                     "init 2 @4 async", "refresh 2 @5 async", "init 3 @6 async", "refresh 3 @7 async",
                     "init 4 @8 async", "refresh 4 @9 async", "init 5 @11 sync", "refresh 5 @11 sync"}));
  for (UILoopListViewItem* it : Shown()) EXPECT_EQ(it->itemInitState, -1);
  EXPECT_TRUE(Errors().empty());
}

// The throw ends the entry of row 1 before its refresh, so no frame is spent on its show: row 2 is
// set up in the same frame 2 and refreshed in frame 3.
TEST_F(ListAsyncTest, AThrowingSetUpInAQueuedStepIsLoggedAndTheNextItemFollows) {
  Make();
  list->mItemInitAsyncTime = 0;
  onInit = [](UILoopListViewItem* item) {
    if (item->itemIndex == 1) throw std::runtime_error("bad row 1");
  };
  InitRecording();
  list->SetListItemCount(3, -1, false, false, 0);
  Frames(8);
  EXPECT_EQ(events, (Strings{"init 0 @0 async", "refresh 0 @1 async", "init 1 @2 async", "init 2 @2 async",
                             "refresh 2 @3 async"}));
  const auto thrown = log.OfType(engine::LogType::Exception);
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_NE(thrown[0].message.find("bad row 1"), std::string::npos);
}

// Frames(30, 125) advances 0.125 s a frame, so a pause of 0.5 s is four frames. It runs from the
// refresh of one row to the set-up of the next: refresh 0 in frame 1, init 1 in frame 5.
TEST_F(ListAsyncTest, APauseSpacesTheEntriesInGameTime) {
  Make();
  list->mItemInitAsyncTime = 0.5f;
  InitRecording();
  list->SetListItemCount(3, -1, false, false, 0);
  Frames(30, 125);
  ASSERT_EQ(events, (Strings{"init 0 @0 async", "refresh 0 @1 async", "init 1 @5 async", "refresh 1 @6 async",
                             "init 2 @10 async", "refresh 2 @11 async"}));
  EXPECT_DOUBLE_EQ(times[2] - times[1], 0.5);
  EXPECT_DOUBLE_EQ(times[4] - times[3], 0.5);
}

// Follows two objects through the pool, one in each unfinished state. The one in state 2 has had
// its set-up, so as row 100 it is only refreshed; the one in state 1 has not, so as row 101 it is
// queued again.
TEST_F(ListAsyncTest,
       AnItemGivenBackBeforeItsSetUpStartsAfreshAndOneGivenBackBeforeItsShowIsShownWhenRetaken) {
  Make();
  list->mItemInitAsyncTime = 0;
  InitRecording();
  list->SetListItemCount(1000, -1, false, false, 0);
  Step();
  ASSERT_EQ(Shown().size(), 7u);
  const int first = Shown()[0]->sceneObject()->GetInstanceID();   // set up, not shown yet (state 2)
  const int second = Shown()[1]->sceneObject()->GetInstanceID();  // waiting for its set-up (state 1)
  // Every ItemA object goes back to its pool: the rows now come from ItemB, queued behind.
  templateOf = [](int) { return std::string("ItemB"); };
  list->RefreshAllItems();
  Frames(14);  // the ItemA entries pass, finding their objects in the pool
  templateOf = [](int) { return std::string("ItemA"); };
  list->MoveToItemIndex(100, 0);
  UILoopListViewItem* row100 = list->GetShownItemByItemIndex(100);
  ASSERT_NE(row100, nullptr);
  // Rows 100 and 101 must have got the two objects followed here, or the expectations below would
  // speak of other ones.
  ASSERT_EQ(row100->sceneObject()->GetInstanceID(), first);
  ASSERT_EQ(list->GetShownItemByItemIndex(101)->sceneObject()->GetInstanceID(), second);
  EXPECT_TRUE(row100->sceneObject()->activeSelf());
  EXPECT_EQ(row100->itemInitState, -1);
  EXPECT_EQ(refreshes[first], (std::vector<int>{100})) << "shown like a ready item, at once";
  EXPECT_EQ(inits[first], (std::vector<int>{0}));
  Frames(60);
  // Holds no 1: the entry queued for row 1 passed over the object while it lay in the pool.
  EXPECT_EQ(inits[second], (std::vector<int>{101})) << "set up afresh with its new index";
  EXPECT_EQ(refreshes[second], (std::vector<int>{101}));
  for (UILoopListViewItem* it : Shown()) {
    EXPECT_TRUE(it->sceneObject()->activeSelf()) << it->itemIndex;
    EXPECT_EQ(it->itemInitState, -1);
  }
  EXPECT_TRUE(Errors().empty());
}

// A show needs at least one shown item, a show pause that is not -1, and shown items that are
// ready. Otherwise the request must leave the active flags as they were and create no queue task.
TEST_F(ListAsyncTest, AStaggeredShowIsRefusedAndChangesNothing) {
  // An initPause of -1 sets the items up at once, while 0 leaves them unfinished after the single
  // Step below.
  struct Case {
    const char* name;
    int count;
    float initPause;
    float showPause;
    bool throughCount;
  } cases[] = {
      {"nothing shown", 0, -1, 0, false},
      {"pause -1", 1000, -1, -1, false},
      {"pause -1 through the count", 1000, -1, -1, true},
      {"an item not ready", 1000, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    list->mItemInitAsyncTime = c.initPause;
    list->mItemShowAsyncTime = c.showPause;
    InitRecording();
    list->SetListItemCount(c.count, -1, false, false, 0);
    Step();
    const std::vector<bool> before = ShownActive();
    if (c.throughCount)
      list->SetListItemCount(c.count, -1, false, true, 0);
    else
      list->AsyncShow();
    EXPECT_EQ(ShownActive(), before);
    EXPECT_FALSE(list->_asyncShowItemQueueTask);
    // Make builds a new canvas each time round and only appends to templates, so the old tree and
    // its pointers are cleared here.
    engine::DestroyImmediate(canvas);
    templates.clear();
  }
}

// The first show puts row 0 up at 0.000 and starts a pause of 0.5 s. The second request comes at
// 0.250 and hides the rows at once, but row 0 returns only when that pause ends, at 0.500; the
// rest follow every 0.5 s up to row 6 at 3.500.
TEST_F(ListAsyncTest, ASecondShowHidesAllAtOnceAndRestartsWhenTheRunningPauseEnds) {
  Make();
  list->mItemShowAsyncTime = 0.5f;
  double t0 = 0;
  RecordShows(t0);
  InitRecording();
  list->SetListItemCount(1000, -1, false, false, 0);
  Step(125);
  ASSERT_EQ(ShownActive(), std::vector<bool>(7, true));
  t0 = Now();
  list->AsyncShow();
  EXPECT_EQ(ShownActive(), (std::vector<bool>{true, false, false, false, false, false, false}));
  Frames(2, 125);
  list->AsyncShow();
  EXPECT_EQ(ShownActive(), std::vector<bool>(7, false)) << "every shown item hidden at once";
  Frames(40, 125);
  EXPECT_EQ(shows, (Strings{"0 @0.000", "0 @0.500", "1 @1.000", "2 @1.500", "3 @2.000", "4 @2.500",
                            "5 @3.000", "6 @3.500"}));
  EXPECT_EQ(ShownActive(), std::vector<bool>(7, true));
}

// At 510 row 1 ends 310 above the viewport and is given back, while row 2 ends 210 above it and
// stays. The entry of row 1 vanishes without costing a pause, so row 2 follows row 0 at 0.500, and
// the new rows line up behind row 6, from 3.000 to 5.500.
TEST_F(ListAsyncTest, AnItemGivenBackDuringTheShowLosesItsEntryAndNewOnesJoinIt) {
  Make();
  // Rows from 7 on come from ItemB (as long as ItemA), so the objects given back stay in their pool.
  templates[1]->GetComponent<engine::UIRect>()->set_sizeDelta({400, 100});
  templateOf = [](int i) { return std::string(i < 7 ? "ItemA" : "ItemB"); };
  list->mItemShowAsyncTime = 0.5f;
  double t0 = 0;
  RecordShows(t0);
  InitRecording();
  list->SetListItemCount(1000, -1, false, false, 0);
  Step(125);
  t0 = Now();
  list->AsyncShow();
  // Rows 0 and 1 scroll far out (1 still waits); rows 7 to 12 come in.
  content->transform()->set_localPosition({0, 510, 0});
  Step(125);
  std::vector<int> shown;
  for (UILoopListViewItem* it : Shown()) shown.push_back(it->itemIndex);
  ASSERT_EQ(shown, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ShownActive(), std::vector<bool>(11, false)) << "new rows wait for their turn";
  Frames(50, 125);
  EXPECT_EQ(shows, (Strings{"0 @0.000", "2 @0.500", "3 @1.000", "4 @1.500", "5 @2.000", "6 @2.500",
                            "7 @3.000", "8 @3.500", "9 @4.000", "10 @4.500", "11 @5.000", "12 @5.500"}));
  EXPECT_EQ(ShownActive(), std::vector<bool>(11, true));
  // Pool 0 belongs to ItemA, the first template configured. An entry left behind for row 1 would
  // have activated its object in here.
  for (const auto& ref : list->ItemPoolList()[0]->mPooledItemList)
    EXPECT_FALSE(ref->sceneObject()->activeSelf()) << "a row given back is not shown";
  // The show has ended: rows coming in now are shown at once.
  content->transform()->set_localPosition({0, 610, 0});
  Step(125);
  EXPECT_EQ(Shown().back()->itemIndex, 13);
  EXPECT_TRUE(Shown().back()->sceneObject()->activeSelf());
}

// _asyncShowEvent fires for rows with and without a selector. _showEvent waits for the next
// refresh and fires once, so the second RefreshAllItems adds nothing to the counts.
TEST_F(ListAsyncTest, TheShowPlaysTheDesignerWayWhereThereIsOneAndTheShowEventsOnceAfter) {
  Make();
  // ItemA carries an action selector with the way; ItemB has none.
  auto* selector = templates[0]->AddComponent<VelqoUI::ActionSelector>();
  // The selector goes on the template before InitListView, so the items made from it carry both
  // ways. Other comes first to prove that the way is chosen by name and not by position.
  for (const char* name : {"Other", "AsyncShowDefault"}) {
    const auto& way = selector->wayList()->AddNewActionWay();
    way->name = name;
    way->isNeedWaitOrCancel = false;
  }
  list->mItemShowAsyncTime = 0;
  templateOf = [](int i) { return std::string(i % 2 ? "ItemB" : "ItemA"); };
  Strings played;
  std::map<int, int> asyncShown, shownAfter;
  onInit = [&](UILoopListViewItem* item) {
    engine::Ref<UILoopListViewItem> ref(item);
    if (auto* s = item->sceneObject()->GetComponent<VelqoUI::ActionSelector>())
      for (const auto& way : s->wayList()->_actionWays)
        way->onStartPlay.AddListener([&played, ref, name = way->name] {
          if (ref) played.push_back(name + " " + std::to_string(ref->itemIndex));
        });
    item->_asyncShowEvent.AddListener([&asyncShown, ref] { ++asyncShown[ref->itemIndex]; });
    item->_showEvent.AddListener([&shownAfter, ref] { ++shownAfter[ref->itemIndex]; });
  };
  InitRecording();
  list->SetListItemCount(6, -1, false, false, 0);  // ItemA 100 and ItemB 50 long: rows 0 to 5
  Step();
  list->SetListItemCount(6, -1, false, true, 0);  // the show asked through the count
  Frames(10);
  EXPECT_EQ(played, (Strings{"AsyncShowDefault 0", "AsyncShowDefault 2", "AsyncShowDefault 4"}));
  EXPECT_EQ(asyncShown, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  EXPECT_TRUE(shownAfter.empty());
  list->RefreshAllItems();
  list->RefreshAllItems();
  EXPECT_EQ(shownAfter, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  EXPECT_EQ(asyncShown.size(), 6u);
  for (UILoopListViewItem* it : Shown()) EXPECT_FALSE(it->_isLastAsyncShow);
  EXPECT_TRUE(Errors().empty());
}

}  // namespace

namespace {

// A grid list: each ItemA line holds four cells.
class ListGridTest : public velqo::test::ListFixture {
 protected:
  // Turns ItemA into a line by giving the template four cells of 100, which fill its width of 400.
  // The row callbacks stay null; the fifth and sixth arguments are the set-up and refresh of a
  // cell, and k counts cells through the whole list.
  void Start(int cells) {
    Make();
    for (int c = 0; c < 4; ++c) {
      SceneObject* cell = SceneObject::Create("cell", templates[0]->transform());
      cell->AddComponent<engine::UIRect>()->set_sizeDelta({100, 100});
    }
    list->mItemGridCount = 4;
    list->InitListView(
        0, nullptr, nullptr, nullptr,
        [this](UILoopListViewItem* cell, std::string, int, bool) {
          ++cellInits[cell->sceneObject()->GetInstanceID()];
        },
        [this](UILoopListViewItem*, int k, bool) { refreshed.push_back(k); }, nullptr, nullptr);
    list->SetListItemCount(cells, -1, false, false, 0);
    Step();
  }
  UILoopListViewItem* Line(int index) { return list->GetShownItemByItemIndex(index); }
  // Each shown line: its name and its cells' names, indexes and shown flags.
  Strings Describe(UILoopListViewItem* line) {
    Strings out{line->sceneObject()->name()};
    for (const auto& ref : line->_gridItemList)
      out.push_back(ref->sceneObject()->name() + " " + std::to_string(ref->itemIndex) +
                    (ref->sceneObject()->activeSelf() ? " shown" : " hidden"));
    return out;
  }

  std::map<int, int> cellInits;
  std::vector<int> refreshed;
};

// 25 cells make seven lines, six full ones and a last with cell 24 alone. The three places left
// over get index -1, are hidden and are not refreshed, so 24 is the last index recorded.
TEST_F(ListGridTest, TheLastLineShowsTheCellsUpToTheTotalAndHidesTheRest) {
  Start(25);
  ASSERT_EQ(list->ItemTotalCount(), 7);
  ASSERT_NE(Line(6), nullptr);
  EXPECT_EQ(Describe(Line(6)), (Strings{"line_7", "item_1 24 shown", "item_2 -1 hidden", "item_3 -1 hidden",
                                        "item_4 -1 hidden"}));
  EXPECT_EQ(Describe(Line(0)),
            (Strings{"line_1", "item_1 0 shown", "item_2 1 shown", "item_3 2 shown", "item_4 3 shown"}));
  EXPECT_EQ(refreshed.back(), 24);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ListGridTest, ScrollingThroughRecyclesWholeLinesAndSetsEachCellUpOnce) {
  Start(1000);
  std::map<int, std::vector<int>> cellsOfLine;  // line object -> its cell objects, as first seen
  for (float y = 0; y <= 6000; y += 150) {
    content->transform()->set_localPosition({0, y, 0});
    Step();
    for (UILoopListViewItem* line : list->ItemList()) {
      std::vector<int> ids;
      for (size_t c = 0; c < line->_gridItemList.size(); ++c) {
        UILoopListViewItem* cell = line->_gridItemList[c].get();
        ids.push_back(cell->sceneObject()->GetInstanceID());
        EXPECT_EQ(cell->transform()->parent(), line->transform());
        EXPECT_EQ(cell->itemIndex, line->itemIndex * 4 + static_cast<int>(c));
      }
      // emplace stores the cells at the first sight of a line object and changes nothing later, so
      // the comparison runs against that first sight.
      auto [it, added] = cellsOfLine.emplace(line->sceneObject()->GetInstanceID(), ids);
      EXPECT_EQ(it->second, ids) << "a line keeps its own cells";
    }
  }
  // Many lines must have left by now, or the loop would have proved no reuse.
  EXPECT_GE(list->ItemList().front()->itemIndex, 50);
  for (const auto& [id, n] : cellInits) EXPECT_EQ(n, 1) << "cell " << id;
  for (const auto& pool : list->ItemPoolList())
    for (const auto& ref : pool->mPooledItemList) {
      EXPECT_EQ(ref->transform()->parent(), content->transform());
      EXPECT_EQ(ref->_gridItemList.size(), 4u) << "only whole lines go back to the pool";
    }
}

}  // namespace
