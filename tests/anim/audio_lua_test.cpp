// A Lua script drives the audio service through the bindings over frames.
#include <gtest/gtest.h>

#include "anim/audio_manager.h"
#include "support/lua_fixture.h"
#include "tests/anim/audio_fixture.h"

using namespace velqo::test;

namespace {

class AudioLua : public AudioFixture<LuaTest> {};

TEST_F(AudioLua, ScriptQueueVolumesAndSounds) {
  Open();
  ASSERT_TRUE(lua.Start("audio.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start()")) << AllErrors();
  Frames(50, 16);  // entry 1 (0.5 s) ends, then the 0.1 s interval
  ASSERT_TRUE(RunText("check", "check()")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(AudioManager::INSTANCE()->musicQueue().index, 2);
  EXPECT_FLOAT_EQ(AudioManager::INSTANCE()->musicVolume(), 0.5f);
}

}  // namespace
