// A Lua script drives the world skeleton helper through the bindings.
#include <gtest/gtest.h>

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

}  // namespace
