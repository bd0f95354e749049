// The recycling list driven from Lua scripts through the bindings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
