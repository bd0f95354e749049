// A script moves a unit's sorting layer to the top and back through the bindings.
#include <gtest/gtest.h>

#include "engine/canvas/canvas.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

class SortingLua : public LuaTest {};

TEST_F(SortingLua, MoveToTopTwiceMovesOnceAndRestores) {
  engine::SortingLayers::Set({"Default", "UI", "Top_UI"});
  Open();
  ASSERT_TRUE(lua.Start("sorting.lua")) << AllErrors();
  ASSERT_TRUE(RunText("check", "assert(run() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(log.Count(engine::LogType::Warning), 0u);
}

}  // namespace
