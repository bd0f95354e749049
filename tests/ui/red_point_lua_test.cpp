// A script builds a badge tree with its own functions and tables, binds a badge and checks keys.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "support/lua_fixture.h"
#include "ui/red_point.h"

using namespace velqo::test;

namespace {

class RedPointLua : public LuaTest {};

TEST_F(RedPointLua, ScriptTreeWithTablesAndFailingFunction) {
  Open();
  ASSERT_TRUE(lua.Start("red_point.lua")) << AllErrors();
  ASSERT_TRUE(RunText("build", "assert(build() == 'built')")) << AllErrors();
  Step();  // the badge's first frame binds it
  ASSERT_TRUE(RunText("check", "assert(check() == 'checked')")) << AllErrors();

  // The failing function was reported once, as a script error, and the walk went on.
  ASSERT_EQ(errors.size(), 1u) << AllErrors();
  EXPECT_NE(errors[0].find("shop broke"), std::string::npos) << errors[0];

  engine::SceneObject* badge = engine::SceneObject::Find("badge");
  ASSERT_NE(badge, nullptr);
  auto* item = badge->GetComponent<RedPointItem>();
  ASSERT_TRUE(item && item->isBind);
  EXPECT_TRUE(badge->activeSelf());
  EXPECT_EQ(engine::Utf16ToUtf8(item->txtCount()->text()), "8");
}

}  // namespace
