// The bound core classes driven from a Lua script.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/game_queue_task.h"
#include "core/game_time.h"
#include "core/vq_pool.h"
#include "engine/scene_object.h"
#include "engine/wall_clock.h"
#include "luabind/hooks.h"
#include "luabind/runtime.h"
#include "support/engine_fixture.h"

namespace {

class Tile : public VQPoolItem {};

class CoreBindingsTest : public velqo::test::EngineTest {
 protected:
  CoreBindingsTest() {
    luabind::Hooks::loader = [](std::string_view name) -> std::optional<std::vector<uint8_t>> {
      std::ifstream in(std::filesystem::path(VELQO_TEST_DIR) / "lua" / std::string(name), std::ios::binary);
      if (!in) return std::nullopt;
      std::ostringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      return std::vector<uint8_t>(text.begin(), text.end());
    };
    luabind::Hooks::errorOutput = [this](std::string_view text) { errors += std::string(text) + "\n"; };
  }
  ~CoreBindingsTest() override {
    lua.Destroy();
    luabind::Hooks::loader = nullptr;
    luabind::Hooks::errorOutput = nullptr;
    UGameTime::INSTANCE()->InitServerTime(0);
  }

  luabind::Runtime lua;
  std::string errors;
};

TEST_F(CoreBindingsTest, ScriptsDriveTheQueueTheClockPoolItemsAndTheGenerator) {
  engine::WallClock::Get().Set(engine::WallClock::Utc{std::chrono::seconds(1600000000)});
  auto* queue = engine::SceneObject::Create("queue")->AddComponent<GameQueueTask>();
  auto* item = engine::SceneObject::Create("tile")->AddComponent<Tile>();
  lua.Init(nullptr, nullptr);
  lua.FinishBinding();
  lua.SetGlobal("queue", queue);
  lua.SetGlobal<VQPoolItem*>("item", item);
  ASSERT_TRUE(lua.Start("core_bindings.lua")) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(), "");

  EXPECT_EQ(item->poolItemId, 12);
  EXPECT_TRUE(item->autoClean);
  Frames(6, 125);
  // b was replaced by the array entry with the same bind id.
  std::vector<std::string> trace;
  lua.GetGlobal<luabind::LuaTableRef>("trace").ForEach<int, std::string>(
      [&](int, const std::string& s) { trace.push_back(s); });
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "a2", "c", "c2"}));
  EXPECT_FALSE(queue->IsRunning());
  Frames(8, 125);
  EXPECT_EQ(UGameTime::INSTANCE()->GetNowTime(), 1700000001);  // 1.75 s of real time since
}

}  // namespace
