// A Lua script drives the skeleton additions through the bindings.
#include <gtest/gtest.h>

#include "anim/skeleton_components.h"
#include "engine/base/scene_object.h"
#include "support/lua_fixture.h"
#include "support/skeleton_fixture.h"

using namespace velqo::test;

namespace {

// Checks that work done inside skeleton.lua reaches the C++ objects: the test builds a loop and a
// hero skeleton, runs the script, then reads the loop binding and the grey amount back from the
// component.
class SkeletonLua : public LuaTest {};

TEST_F(SkeletonLua, ScriptMakesAStateOnALoopAndPlays) {
  std::string out;
  engine::SkeletonDataAsset* asset = LoadHeroSkeleton(tempDir() / "src", &out);
  ASSERT_NE(asset, nullptr) << out;
  auto* loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
  loop->sTime = 3.7f;
  auto* obj = engine::SceneObject::Create("hero");
  obj->SetActive(false);
  auto* anim = obj->AddComponent<Skeleton::SkeletonAnimation>();
  anim->skeletonDataAsset = asset;
  obj->SetActive(true);

  Open();
  ASSERT_TRUE(lua.Start("skeleton.lua")) << AllErrors();
  ASSERT_TRUE(RunText("run", "assert(run() == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // The test itself binds no loop and sets no grey amount; both are left to the script.
  EXPECT_EQ(anim->loop(), loop);
  EXPECT_EQ(anim->grayScale, 0.5f);
}

}  // namespace
