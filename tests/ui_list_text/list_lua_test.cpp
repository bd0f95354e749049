// The recycling list driven from Lua scripts through the bindings.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/platform/input.h"
#include "list_fixture.h"

namespace {

class ListLuaTest : public velqo::test::ListLuaFixture {};

TEST_F(ListLuaTest, AScriptSetsUpTheListAndReceivesItsCustomEvents) {
  Make();
  Open();
  lua.SetGlobal("list", list);
  ASSERT_TRUE(RunText("init", R"(
    seen = {}
    local param = LoopListViewInitParam.CopyDefaultInitParam()
    assert(param.mSnapFinishThreshold < 0.02 and param.mDistanceForRecycle0 == 300, "the defaults")
    param.mDistanceForNew1 = 150
    list:InitListView(0, function(i) return "ItemA" end, function(item, name, i, async) end,
      function(item, i, async) end, nil, nil,
      function(name, index, id) seen[#seen + 1] = name .. ":" .. index end, param)
    seen[#seen + 1] = "arrange " .. list.ArrangeType
    seen[#seen + 1] = "viewport " .. math.floor(list.ViewPortSize)
    seen[#seen + 1] = "count " .. list.ItemTotalCount
    seen[#seen + 1] = "vertical " .. tostring(list.IsVertList)
    list:FireCustomEvent("hello")
    list:FireCustomEvent("there", 3, 4)
    local ok, err = pcall(function() list:GetShownItemByIndexWithoutCheck(0) end)
    seen[#seen + 1] = "raised " .. tostring(not ok)
  )")) << AllErrors();
  EXPECT_EQ(lua.GetGlobal<std::vector<std::string>>("seen"),
            (std::vector<std::string>{"arrange 0", "viewport 500", "count 0", "vertical true", "hello:-1",
                                      "there:3", "raised true"}))
      << AllErrors();
  EXPECT_FLOAT_EQ(list->mDistanceForNew1, 150);
  EXPECT_FLOAT_EQ(list->mSnapFinishThreshold, 0.01f);
}

TEST_F(ListLuaTest, AScriptErrorInTheCustomEventReachesTheCaller) {
  Make();
  Open();
  lua.SetGlobal("list", list);
  ASSERT_TRUE(RunText("init", R"(
    list:InitListView(0, nil, nil, nil, nil, nil, function(name) error("bad " .. name) end, nil)
    ok, err = pcall(function() list:FireCustomEvent("x") end)
  )")) << AllErrors();
  EXPECT_FALSE(lua.GetGlobal<bool>("ok"));
  EXPECT_NE(lua.GetGlobal<std::string>("err").find("bad x"), std::string::npos);
}

}  // namespace

namespace {

class ListLuaDragTest : public velqo::test::ListLuaFixture {};

TEST_F(ListLuaDragTest, AScriptJumpsRefreshesAndHearsTheSnapFinishOnceAfterADrag) {
  Make();
  Open();
  lua.SetGlobal("list", list);
  ASSERT_TRUE(RunText("init", R"(
    refreshed = {}
    finished = 0
    list:InitListView(0, nil, function(item, name, i, async) end,
      function(item, i, async) refreshed[#refreshed + 1] = i end, nil, nil, nil, nil)
    list.mOnBeginDragAction = function() list.ItemSnapEnable = true end
    list.mOnSnapItemFinished = function(l, item)
      finished = finished + 1
      finishedIndex = item.itemIndex
    end
    list:SetListItemCount(1000, 50, false, false, 0)
    firstShown = list:GetShownItemByIndex(0).itemIndex
  )")) << AllErrors();
  const auto refreshed = lua.GetGlobal<std::vector<int>>("refreshed");
  ASSERT_FALSE(refreshed.empty());
  EXPECT_EQ(refreshed.front(), 50);
  EXPECT_NE(std::find(refreshed.begin(), refreshed.end(), 54), refreshed.end());
  EXPECT_EQ(lua.GetGlobal<int>("firstShown"), 45);

  auto& input = engine::Input::Get();
  input.MovePointer({540, 960});
  input.PressButton(engine::PointerButton::Primary);
  Step();
  for (float y = 990; y <= 1170; y += 30) {
    input.MovePointer({540, y});
    Step();
  }
  EXPECT_TRUE(list->IsDraging());
  input.ReleaseButton(engine::PointerButton::Primary);
  Frames(150);
  EXPECT_EQ(lua.GetGlobal<int>("finished"), 1) << AllErrors();
  EXPECT_EQ(list->CurSnapData().mSnapStatus, SnapStatus::SnapMoveFinish);
}

}  // namespace
