// A Lua script drives a tween player through the bindings over frames.
#include <gtest/gtest.h>

#include <memory>

#include "anim/tween_player.h"
#include "engine/base/scene_object.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

// Builds a player with two entries in C++, hands it to a Lua script as a global, and advances
// frames while the entries that the script started play. One entry carries its own stored move
// call; the other has a duration of 0 and takes its 2 s, and an event at 1 s, from a preset.
// Script errors are collected along the way and printed by whichever step fails.
class TweenPlayerLua : public LuaTest {};

std::shared_ptr<TweenPlayerInternal::TweenActionSerialized> MoveTo(const char* json) {
  TweenPlayerInternal::FuncParam p;
  p._typename = "engine.Vector3, VelqoEngine";
  p._json = json;
  // The value is built here from the type text and the JSON, so both must be set first.
  p.OnAfterDeserialize();
  TweenPlayerInternal::TweenFunc f;
  f._funcName = "To";
  f._params.push_back(p);
  auto r = std::make_shared<TweenPlayerInternal::TweenActionSerialized>();
  r->_typename = "UAnimation.MoveTo, VelqoGame";
  r->_funcs.push_back(f);
  return r;
}

TEST_F(TweenPlayerLua, ScriptPlaysEntriesOverwritesValuesAndHearsPresetEvents) {
  Open();
  engine::SceneObject* target = engine::SceneObject::Create("target");
  TweenPlayer* player = engine::SceneObject::Create("player")->AddComponent<TweenPlayer>();
  auto move = std::make_shared<TweenPlayerInternal>();
  move->_name = "move";
  move->_target = engine::Ref<engine::SceneObject>(target);
  move->AddAction(MoveTo(R"({"x": 0, "y": 10, "z": 0})"));
  auto timed = std::make_shared<TweenPlayerInternal>();
  timed->_name = "timed";
  // 0 makes the entry take the preset's 2 s.
  timed->_duration = 0;
  timed->_target = engine::Ref<engine::SceneObject>(engine::SceneObject::Create("other"));
  UAnimation::TweenSerialized preset;
  preset._duration = 2;
  auto half = std::make_shared<UAnimation::TweenEventSender>();
  half->_eventName = "half";
  half->_time = 1;
  preset._events.push_back(half);
  timed->_tweenInheritedData =
      engine::Ref<UAnimation::TweenDataObject>(UAnimation::TweenDataObject::Create(preset));
  player->_tweenPlayerList = {move, timed};

  lua.SetGlobal("player", player);
  lua.SetGlobal("target", target);
  ASSERT_TRUE(lua.Start("tween_player.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start(player)")) << AllErrors();
  // This outlasts the 2 s entry, so the check sees finished runs.
  Frames(100, 25);  // 25 ms frames at the 30 ms cap: 2.5 s
  ASSERT_TRUE(RunText("check", "check(target)")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
