// A script drives a countdown text: total time, base string, a completion listener.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

// Runs a two-second countdown owned by a Lua script, and checks from C++ what the text shows and
// from Lua how often the completion listener ran. Script and engine share one scene object, found
// by name once setup() has run.
class TimeCounterLua : public LuaTest {};

TEST_F(TimeCounterLua, ScriptCountdownCompletesOnce) {
  Open();
  ASSERT_TRUE(lua.Start("time_counter.lua")) << AllErrors();
  ASSERT_TRUE(RunText("setup", "assert(setup() == 'ready')")) << AllErrors();
  engine::SceneObject* o = engine::SceneObject::Find("scriptCounter");
  ASSERT_NE(o, nullptr);
  auto* text = o->GetComponent<engine::UIText>();
  EXPECT_EQ(engine::Utf16ToUtf8(text->text()), "Ends in 00:00:02");
  // Six frames of 100 ms leave about 1.4 s, and the fraction is dropped.
  Frames(6, 100);
  EXPECT_EQ(engine::Utf16ToUtf8(text->text()), "Ends in 00:00:01");
  ASSERT_TRUE(RunText("check", "assert(completed == 0)")) << AllErrors();
  // By now 2.6 s have passed, so frames also run after the end.
  Frames(20, 100);
  EXPECT_EQ(engine::Utf16ToUtf8(text->text()), "Ends in 00:00:00");
  ASSERT_TRUE(RunText("check", "assert(completed == 1, completed)")) << AllErrors();
  ASSERT_TRUE(RunText("colour", "assert(colour() == true)")) << AllErrors();
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
