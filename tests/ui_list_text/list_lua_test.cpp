// The recycling list driven from Lua scripts through the bindings.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "list_fixture.h"

namespace {

class ListLuaTest : public velqo::test::ListLuaFixture {};

// The script changes one field of the copied defaults, and the list must take it (150) and keep
// the default threshold (0.01). The script compares that with < 0.02 because a float 0.01 read as
// a Lua number isn't exactly 0.01. An event fired without an index arrives with -1, and asking the
// empty list for item 0 without a check raises an error that pcall catches.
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

// The error passes from the callback through FireCustomEvent back to the pcall around it. ok and
// err are script globals so that the test can read them, and the message is searched rather than
// compared because error puts the position in front.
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

// The script turns snapping on from its begin-drag handler; the finish handler must then run once,
// though the list goes on for many frames.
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
  // The jump fills the list inside the call, before any Step: row 50 comes first, and rows 50 to
  // 54 cover the viewport of 500. Rows before it are added as well, so the first one shown is 45.
  EXPECT_EQ(refreshed.front(), 50);
  EXPECT_NE(std::find(refreshed.begin(), refreshed.end(), 54), refreshed.end());
  EXPECT_EQ(lua.GetGlobal<int>("firstShown"), 45);

  auto& input = engine::Input::Get();
  input.MovePointer({540, 960});
  input.PressButton(engine::PointerButton::Primary);
  Step();
  // Seven moves of 30, 210 in all, each with its own frame so that the list sees a drag and not
  // one leap.
  for (float y = 990; y <= 1170; y += 30) {
    input.MovePointer({540, y});
    Step();
  }
  EXPECT_TRUE(list->IsDraging());
  input.ReleaseButton(engine::PointerButton::Primary);
  // Leaves the snap time to end, with frames to spare in which a second finish would be counted.
  Frames(150);
  EXPECT_EQ(lua.GetGlobal<int>("finished"), 1) << AllErrors();
  EXPECT_EQ(list->CurSnapData().mSnapStatus, SnapStatus::SnapMoveFinish);
}

}  // namespace

namespace {

// A list whose template asks for item set-up spread over frames.
constexpr const char* kAsyncListTemplate = R"({
  "name": "Canvas", "components": [{"type": "UICanvas"}],
  "children": [{"name": "List", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [400, 500]}},
      {"type": "UIScrollView", "fields": {"viewport": {"ref": "vp"}, "content": {"ref": "content"},
                                          "movementType": 0}},
      {"type": "UILoopListView", "fields": {"mItemInitAsyncTime": 0,
          "mItemTemplateConfigList": [{"mItemTemplate": {"ref": "row"}}]}}],
    "children": [{"name": "Viewport", "id": "vp", "components": [
        {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0, 1],
                                      "sizeDelta": [0, 0]}}],
      "children": [{"name": "Content", "id": "content", "components": [
          {"type": "UIRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1],
                                        "sizeDelta": [0, 0]}}],
        "children": [{"name": "Row", "id": "row", "components": [
            {"type": "UIRect", "fields": {"sizeDelta": [400, 100]}}, {"type": "UILoopListViewItem"}],
          "children": [{"name": "a"}, {"name": "b"}]}]}]}]}]})";

// Built on the plain script fixture, since the scene comes from the template text and not from
// Make; the test therefore sets the screen size itself.
class ListLuaAsyncTest : public velqo::test::LuaTest {};

// Rows 0 and 1 go through the queue in frames 0 to 3. It is over when more(list) brings row 2,
// which gets both calls directly in frame 6.
TEST_F(ListLuaAsyncTest, AnAuthoredSpreadOutListCallsTheScriptAsyncAcrossFramesThenDirectly) {
  engine::Application::Get().SetScreenSize(1080, 1920);
  auto tpl = engine::Template::Parse(kAsyncListTemplate, "AsyncList");
  ASSERT_NE(tpl, nullptr);
  engine::SceneObject* copy = engine::Instantiate(*tpl);
  auto* list = copy->transform()->Find("List")->sceneObject()->GetComponent<UILoopListView>();
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list->mItemInitAsyncTime, 0);
  Open();
  ASSERT_TRUE(lua.Start("list_async.lua")) << AllErrors();
  lua.SetGlobal("list", list);
  ASSERT_TRUE(RunText("setup", "setup(list)")) << AllErrors();
  // The script's frame counter goes up after the Step, so calls made in the first Step are
  // recorded as frame 0. A failed ASSERT leaves only this lambda, not the test.
  const auto frame = [&] {
    Step();
    ASSERT_TRUE(RunText("tick", "frame = frame + 1")) << AllErrors();
  };
  for (int i = 0; i < 6; ++i) frame();
  ASSERT_TRUE(RunText("more", "more(list)")) << AllErrors();
  frame();
  EXPECT_EQ(lua.GetGlobal<std::vector<std::string>>("seen"),
            (std::vector<std::string>{"0 init 0 true", "1 refresh 0 true", "2 init 1 true",
                                      "3 refresh 1 true", "6 init 2 false", "6 refresh 2 false"}))
      << AllErrors();
  // The line operations of an item, called by the script itself.
  ASSERT_TRUE(RunText("cells", "result = cells(list:GetShownItemByIndex(0))")) << AllErrors();
  // The row's two children, a and b, serve as its cells and appear here as item_1 and item_2.
  EXPECT_EQ(lua.GetGlobal<std::string>("result"),
            "init item_1 2, init item_2 3, fill 2 true, last async true, last async false");
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
