// The bound core services driven from a Lua script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/game_local_db.h"
#include "core/game_main_thread.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "luabind/hooks.h"
#include "luabind/runtime.h"
#include "support/lua_fixture.h"

namespace {

class CoreServicesLuaTest : public velqo::test::LuaTest {
 protected:
};

TEST_F(CoreServicesLuaTest, ScriptsUseTheStoreLogsCiphersFilesAndHandOver) {
  // The hand-over component is set up and stepped once before the script starts, since the script
  // queues work on it.
  GameMainThread::Init();
  Step();
  Open(0);
  ASSERT_TRUE(lua.Start("core_services.lua")) << AllErrors();
  auto check = lua.GetGlobal<luabind::LuaFunctionRef>("check");
  ASSERT_TRUE(check);
  // An empty string means that the script's own checks passed; otherwise the text says which one
  // did not.
  EXPECT_EQ(check.Call<std::string>(), "");
  EXPECT_EQ(AllErrors(), "");

  // What the script stored is in the database.
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("lua_key"), "second");
  // The explicit length keeps the zero byte and the b after it. A plain literal would stop at "a"
  // and miss a value cut short on its way from Lua to the database.
  EXPECT_EQ(GameLocalDB::INSTANCE()->GetValue("nul"), std::string("a\0b", 3));

  EXPECT_TRUE(log.Contains(engine::LogType::Log, "[LUA] from lua"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[VQDebug] as warning"));
  EXPECT_FALSE(log.Contains(engine::LogType::Log, "hidden"));

  Step(16);  // the first drain, and the end of frame
  // One queued call has run after this first step; the five one-second frames below bring the
  // count to 11, so ten more run in that time.
  EXPECT_EQ(lua.GetGlobal<int>("queued"), 1);
  EXPECT_TRUE(lua.GetGlobal<bool>("ranAsync"));
  Frames(5, 1000);
  EXPECT_EQ(lua.GetGlobal<int>("queued"), 11);

  engine::Console::Warning("seen by the script");
  // This is a copy of the Lua table as it stands now, so it has to be fetched after the warning is
  // written.
  auto captured = lua.GetGlobal<std::vector<std::string>>("captured");
  ASSERT_FALSE(captured.empty());
  // The script's log callback stores entries as a number, a colon and the message; a warning
  // arrives with the number 2.
  EXPECT_EQ(captured.back(), "2:seen by the script");
  EXPECT_EQ(lua.GetGlobal<std::string>("lastRecord"), "seen by the script");
}

}  // namespace

namespace {

class AddComponentLuaTest : public velqo::test::LuaTest {};

TEST_F(AddComponentLuaTest, ScriptsAddComponentsByClassAndLogThroughVQDebug) {
  Open(0);
  ASSERT_TRUE(lua.Start("add_components.lua")) << AllErrors();
  auto check = lua.GetGlobal<luabind::LuaFunctionRef>("check");
  ASSERT_TRUE(check);
  EXPECT_EQ(check.Call<std::string>(), "");
  EXPECT_EQ(AllErrors(), "");

  auto* debug = lua.GetGlobal<VQDebug*>("debugger");
  ASSERT_TRUE(debug);
  const int id = lua.GetGlobal<int>("probeId");
  // The id in the log prefix is that of the scene object, not of the VQDebug component on it. With
  // id 42 a line would start "[VQDebug] [42] ".
  EXPECT_EQ(id, debug->sceneObject()->GetInstanceID());
  const std::string prefix = "[VQDebug] [" + std::to_string(id) + "] ";
  EXPECT_TRUE(log.Contains(engine::LogType::Log, prefix + "ready"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, prefix + "careful"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, prefix + "broken"));  // LogError without error output
}

}  // namespace
