// The bound core classes driven from a Lua script.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/game_queue_task.h"
#include "core/game_time.h"
#include "core/vq_pool.h"
#include "engine/base/scene_object.h"
#include "engine/platform/wall_clock.h"
#include "luabind/hooks.h"
#include "luabind/runtime.h"
#include "support/lua_fixture.h"

namespace {

class Tile : public VQPoolItem {};

class CoreBindingsTest : public velqo::test::LuaTest {
 protected:
  // The clock is a singleton that outlives the test, so the server time set during it is reset
  // here for later tests.
  ~CoreBindingsTest() override { UGameTime::INSTANCE()->InitServerTime(0); }
};

TEST_F(CoreBindingsTest, ScriptsDriveTheQueueTheClockPoolItemsAndTheGenerator) {
  engine::WallClock::Get().Set(engine::WallClock::Utc{std::chrono::seconds(1600000000)});
  auto* queue = engine::SceneObject::Create("queue")->AddComponent<GameQueueTask>();
  auto* item = engine::SceneObject::Create("tile")->AddComponent<Tile>();
  Open(0);
  lua.SetGlobal("queue", queue);
  // The template argument passes the tile to the script as its base class, where deduction would
  // have picked Tile.
  lua.SetGlobal<VQPoolItem*>("item", item);
  ASSERT_TRUE(lua.Start("core_bindings.lua")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // The script's check function returns its complaint as text, so an empty string means success.
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(), "");

  EXPECT_EQ(item->poolItemId, 12);
  EXPECT_TRUE(item->autoClean);
  Frames(6, 125);
  // b was replaced by the array entry with the same bind id.
  std::vector<std::string> trace;
  lua.GetGlobal<luabind::LuaTableRef>("trace").ForEach<int, std::string>(
      [&](int, const std::string& s) { trace.push_back(s); });
  // Neither "b" nor a trace of it may appear.
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "a2", "c", "c2"}));
  EXPECT_FALSE(queue->IsRunning());
  Frames(8, 125);
  // Six and eight frames of 125 ms make the 1.75 s, and the fraction is dropped. The result is far
  // from the 1600000000 set on the wall clock, so GetNowTime does not simply return that clock.
  EXPECT_EQ(UGameTime::INSTANCE()->GetNowTime(), 1700000001);  // 1.75 s of real time since
}

}  // namespace
