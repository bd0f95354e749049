// A Lua script drives the world skeleton helper through the bindings.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "anim/skeleton_helper.h"
#include "anim/skeleton_ui_helper.h"
#include "engine/base/scene_object.h"
#include "skeleton_helper_fixture.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

class SkeletonHelperLua : public LuaTest {};

TEST_F(SkeletonHelperLua, ScriptLoadsPlaysAndCatchesARangeError) {
  ASSERT_TRUE(LoadHelperSkeletons(tempDir() / "src", rt()));
  auto* o = engine::SceneObject::Create("unit");
  o->AddComponent<Skeleton::SkeletonAnimation>();
  o->AddComponent<Skeleton::SkeletonRenderHelper>();
  Open();
  ASSERT_TRUE(lua.Start("skeleton_helper.lua")) << AllErrors();
  ASSERT_TRUE(RunText("run", "assert(run() == 'done')")) << AllErrors();
}

TEST_F(SkeletonHelperLua, ScriptDrivesTheUIFormAndCatchesItsErrors) {
  ASSERT_TRUE(LoadHelperSkeletons(tempDir() / "src", rt()));
  auto* o = engine::SceneObject::Create("ui");
  o->AddComponent<Skeleton::SkeletonGraphic>();
  o->AddComponent<Skeleton::SkeletonUIHelper>();
  Open();
  ASSERT_TRUE(lua.Start("skeleton_helper.lua")) << AllErrors();
  ASSERT_TRUE(RunText("run_ui", "assert(run_ui() == 'done')")) << AllErrors();
}

// An error in the event callback leaves the skeleton's update as a C++ throw does: the frame's
// hook reports it once and goes on with the next component, and the failing helper keeps playing
// and hears its next event. The Run loop raises "step" at 0.25 s of each 1 s pass.
TEST_F(SkeletonHelperLua, AnEventCallbackErrorTakesTheThrowPath) {
  ASSERT_TRUE(LoadHelperSkeletons(tempDir() / "src", rt()));
  Open();
  ASSERT_TRUE(lua.Start("skeleton_helper.lua")) << AllErrors();
  for (bool script : {true, false}) {
    SCOPED_TRACE(script ? "script error" : "C++ throw");
    for (const char* name : {"failing", "next"}) {
      auto* o = engine::SceneObject::Create(name);
      o->AddComponent<Skeleton::SkeletonAnimation>();
      o->AddComponent<Skeleton::SkeletonRenderHelper>();
    }
    ASSERT_TRUE(RunText("listen", script ? "heard = {} listen('failing', true) listen('next', false)"
                                         : "heard = {} listen('failing', false) listen('next', false)"))
        << AllErrors();
    auto* failing = engine::SceneObject::Find("failing")->GetComponent<Skeleton::SkeletonRenderHelper>();
    if (!script) {
      // The C++ form: the script's callback is replaced by one that records through it, then throws.
      Skeleton::SkeletonHelper::NameCallback recorded = std::move(failing->onSkeletonEvent);
      failing->onSkeletonEvent = [recorded](const std::string& event) {
        recorded(event);
        throw std::runtime_error("event failed in failing");
      };
    }
    errors.clear();
    log.Clear();
    Frames(20);  // 0.32 s: one event each
    ASSERT_TRUE(RunText("first",
                        "assert(#heard == 2 and heard[1] == 'failing:step' and heard[2] == 'next:step',"
                        " table.concat(heard, ' '))"))
        << AllErrors();
    const auto reports = log.OfType(script ? engine::LogType::Error : engine::LogType::Exception);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].message.find("event failed in failing"), std::string::npos) << reports[0].message;
    EXPECT_EQ(log.Count(script ? engine::LogType::Exception : engine::LogType::Error), 0u);
    EXPECT_EQ(errors.size(), script ? 1u : 0u) << AllErrors();
    EXPECT_EQ(failing->GetCurrentAnimation(), "Run");
    EXPECT_TRUE(failing->IsPlaying());
    Frames(63);  // 1.33 s: the next pass's event reaches both again
    ASSERT_TRUE(RunText("second", "assert(#heard == 4, table.concat(heard, ' '))")) << AllErrors();
    for (const char* name : {"failing", "next"}) engine::DestroyImmediate(engine::SceneObject::Find(name));
    Step();
  }
}

}  // namespace
