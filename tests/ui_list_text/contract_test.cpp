// The list calls as the log page and the skeleton previewer make them: set-up with no rows, the two
// item callbacks and nothing else, then row counts set with and without a refresh of every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "list_fixture.h"

using engine::SceneObject;

namespace {

// One call of a caller and what it must see by the end of the next frame.
struct Call {
  const char* what;
  float scrollTo;  // container position set first; < 0 for none
  int count, moveToIndex;
  bool refreshAll;
  int lastShown;        // -1: nothing shown
  bool refreshesShown;  // the shown rows are the ones refreshed; otherwise none is
  bool keepsPlace;      // the container stays where it was
};

class ListContractTest : public velqo::test::ListFixture {
 protected:
  void Start() {
    Make();
    list->InitListView(
        0, nullptr,
        [this](UILoopListViewItem* item, std::string name, int, bool async) {
          ++inits[item->sceneObject()->GetInstanceID()];
          EXPECT_EQ(name, "ItemA") << "the list's own template serves every row";
          EXPECT_FALSE(async);
        },
        [this](UILoopListViewItem*, int i, bool async) {
          refreshed.push_back(i);
          EXPECT_FALSE(async);
        },
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(Errors().empty());
  }
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (UILoopListViewItem* it : list->ItemList()) out.push_back(it->itemIndex);
    return out;
  }
  float ContainerY() const { return content->transform()->localPosition().y; }

  void RunCalls(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      SCOPED_TRACE(c.what);
      if (c.scrollTo >= 0) {
        content->transform()->set_localPosition({0, c.scrollTo, 0});
        Step();
      }
      const float before = ContainerY();
      refreshed.clear();
      list->SetListItemCount(c.count, c.moveToIndex, c.refreshAll, false, 0);
      Step();
      const std::vector<int> now = Shown();
      EXPECT_EQ(now.empty() ? -1 : now.back(), c.lastShown);
      std::vector<int> got = refreshed;
      std::sort(got.begin(), got.end());
      got.erase(std::unique(got.begin(), got.end()), got.end());
      EXPECT_EQ(got, c.refreshesShown ? now : std::vector<int>{});
      if (c.keepsPlace) {
        EXPECT_FLOAT_EQ(ContainerY(), before);
      }
    }
  }

  std::map<int, int> inits;
  std::vector<int> refreshed;
};

TEST_F(ListContractTest, TheLogPageSetsItsRowsWithARefreshOfEveryShownRow) {
  Start();
  // Records arrive, a row is clicked (same count), automatic scrolling to the newest row, then a
  // click at the bottom keeps the place.
  RunCalls({
      {"three records", -1, 3, -1, true, 2, true, true},
      {"a click", -1, 3, -1, true, 2, true, true},
      {"to the newest row", -1, 50, 49, true, 49, true, false},
      {"a click at the bottom", -1, 50, -1, true, 49, true, true},
  });
  for (const auto& [id, n] : inits) EXPECT_EQ(n, 1) << "an object is set up once";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ListContractTest, ThePreviewerSetsItsRowsKeepingThePlace) {
  Start();
  RunCalls({
      {"first rows", -1, 100, -1, false, 6, true, true},
      {"more rows while scrolled", 250, 120, -1, false, 9, false, true},
      {"fewer rows than the place", -1, 5, -1, false, 4, true, false},
      {"no rows", -1, 0, -1, false, -1, false, true},
  });
  for (const auto& pool : list->ItemPoolList())
    for (const auto& ref : pool->mPooledItemList) EXPECT_FALSE(ref->sceneObject()->activeSelf());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ListContractTest, ARowReachesItsOwnDesignerChildrenByIndex) {
  Make();
  auto* item = templates[0]->AddComponent<UILoopListViewItem>();
  for (const char* name : {"time", "condition"})
    item->_children.emplace_back(SceneObject::Create(name, templates[0]->transform()));
  Init();
  list->SetListItemCount(3, -1, false, false, 0);
  Step();
  UILoopListViewItem* row = list->GetShownItemByItemIndex(1);
  ASSERT_NE(row, nullptr);
  const struct {
    int index;
    const char* name;  // nullptr: none
  } cases[] = {{-1, nullptr}, {0, "time"}, {1, "condition"}, {2, nullptr}, {1000, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SceneObject* child = row->GetChild(c.index);
    if (!c.name) {
      EXPECT_EQ(child, nullptr);
      continue;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->name(), c.name);
    EXPECT_EQ(child->transform()->parent(), row->transform()) << "the row's own child, not the template's";
  }
}

}  // namespace
