// Scripts hold and release a scene jump through their config, see its progress, steer an action
// selection to another way and switch scene connections.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/stored_kinds.h"
#include "support/lua_fixture.h"
#include "ui/action_selector.h"
#include "ui/scene_connection.h"
#include "ui/scene_jump_manager.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

std::vector<std::string> g_played;

class LuaNoteAction : public BaseAction {
 public:
  void Play(SceneObject*, const std::string& param) override { g_played.push_back(param); }
};

// Runs during static initialization, before gtest starts any test, so the kind is already known
// under its name when a fixture runs a script.
const engine::Registrar kRegister([] {
  engine::RegisterKind<BaseAction, LuaNoteAction>("LuaTestNoteAction");
});

class SceneJumpLua : public LuaTest {
 protected:
  void SetUp() override {
    g_played.clear();
    auto& sm = engine::SceneManager::Get();
    for (const char* n : {"Boot", "A", "B", "C"}) sm.AddToBuildList(n, [](engine::Scene&) {});
    sm.LoadScene("A");
    sm.LoadScene("B", engine::LoadSceneMode::Additive);
    Step();
    // The loads finish in the step above. A new manager puts the active scene on its stack, so it
    // is created only once A is up.
    SceneJumpManager::INSTANCE();
    Open();
    ASSERT_TRUE(lua.Start("scene_jump.lua")) << AllErrors();
  }
  // The connection table, the manager and the loading flag are static state that outlives the
  // fixture. Each is put back so that the next test does not start with the remains of this one's
  // jump.
  void TearDown() override {
    SceneConnection::INSTANCE()->Clear();
    SceneJumpManager::Reset();
    SceneJumpManager::IsSceneLoading = false;
    LuaTest::TearDown();
  }
};

TEST_F(SceneJumpLua, AHeldJumpKeepingScenesAndItsProgress) {
  ASSERT_TRUE(RunText("setup", "setupJump()")) << AllErrors();
  for (int i = 0; i < 9; ++i) {
    Step();
    ASSERT_TRUE(RunText("frame", "frame()")) << AllErrors();
  }
  // Lua evaluates both arguments before assert runs, so checkJump is called twice even on success;
  // the second result is only the failure message. The 0.41 and 0.62 are 0.2 + 0.7 x 0.3 and 0.2 +
  // 0.7 x 0.6.
  ASSERT_TRUE(
      RunText("check", "assert(checkJump() == '0.10,0.10,0.20,0.20,0.20,0.41,0.62,1.00', checkJump())"))
      << AllErrors();
  ASSERT_TRUE(RunText("loading", "assert(loadingFrames == 5, tostring(loadingFrames))")) << AllErrors();
  auto& sm = engine::SceneManager::Get();
  EXPECT_EQ(sm.activeScene()->name(), "C");
  EXPECT_NE(sm.GetSceneByName("A"), nullptr) << "kept";
  EXPECT_EQ(sm.GetSceneByName("B"), nullptr);
}

TEST_F(SceneJumpLua, ConnectionsAndSelections) {
  SceneObject* object = SceneObject::Create("Conn");
  lua.RegisterGlobal("object", [object] { return object; });
  ASSERT_TRUE(RunText("connections",
                      "assert(connections(object()) == 'S none false,S none true', "
                      "connections(object()))"))
      << AllErrors();

  auto* selector = SceneObject::Create("Selector")->AddComponent<ActionSelector>();
  // Each way passes its own name as param, so a single "b" in g_played shows both that b ran once
  // and that a did not run.
  for (const char* name : {"a", "b"}) {
    const auto& way = selector->wayList()->AddNewActionWay();
    way->name = name;
    way->param = name;
    way->AddAction(std::make_shared<LuaNoteAction>());
  }
  lua.RegisterGlobal("selector", [selector] { return selector; });
  ASSERT_TRUE(RunText("select", "select(selector())")) << AllErrors();
  EXPECT_EQ(g_played, std::vector<std::string>{"b"}) << "the way the script named plays";
}

}  // namespace
