// The click sound of a button: a press injected through the pointer system plays it through the
// audio service; destroying the component takes every run-time click listener with it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anim/audio_manager.h"
#include "anim/button_sound.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/selectable.h"
#include "engine/platform/app.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/anim/audio_fixture.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

class ButtonSoundTest : public AudioFixture<EngineTest> {
 protected:
  void SetUp() override {
    engine::Application::Get().SetScreenSize(1080, 1920);
    AudioFixture<EngineTest>::SetUp();
  }
  void Tap() {
    engine::Input::Get().MovePointer({540, 960});
    engine::Input::Get().PressButton(engine::PointerButton::Primary);
    Step();
    engine::Input::Get().ReleaseButton(engine::PointerButton::Primary);
    Step();
  }
  // Clip paths of the sound sources playing now.
  std::multiset<std::string> Playing() {
    std::multiset<std::string> out;
    for (size_t i = 0; i < am().soundPlayerCount(); ++i)
      if (am().soundPlayer(i)->isPlaying()) out.insert(am().soundPlayer(i)->clip()->path());
    return out;
  }
};

// The button's template call plays "boom" through an AudioPlayer; the ButtonSound plays its own.
constexpr const char* kPanel = R"({
  "name": "Panel",
  "components": [{"type": "UICanvas"}],
  "children": [
    {"name": "sfx", "id": "sfx", "components": [{"type": "AudioPlayer", "fields": {"_oncePerFrame": false}}]},
    {"name": "btn", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [200, 200]}},
      {"type": "UIImage"},
      {"type": "UIButton", "fields": {"onClick": [
        {"target": {"ref": "sfx"}, "type": "AudioPlayer", "method": "PlaySound", "args": [{"text": "boom"}]}]}},
      {"type": "ButtonSound", "fields": {"_clickSound": "click"}}]}
  ]})";

TEST_F(ButtonSoundTest, AClickPlaysTheSoundNamedAtClickTimeAndDestroyingRemovesRunTimeListeners) {
  auto tpl = engine::Template::Parse(kPanel, "Panel");
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  SceneObject* panel = engine::Instantiate(*tpl);
  SceneObject* btn = panel->transform()->Find("btn")->sceneObject();
  auto* sound = btn->GetComponent<ButtonSound>();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->clickSound(), "click");
  Step();  // the first-frame hook finds the button
  ASSERT_EQ(sound->clickButton(), btn->GetComponent<engine::UIButton>());

  int ownClicks = 0;
  btn->GetComponent<engine::UIButton>()->onClick().AddListener([&] { ++ownClicks; });
  sound->set_clickSound("long");  // read when the click comes
  Tap();
  EXPECT_EQ(ownClicks, 1);
  EXPECT_EQ(Playing(),
            (std::multiset<std::string>{"Assets/Game/Audio/boom.wav", "Assets/Game/Audio/long.wav"}));

  Frames(150, 16);  // every clip has ended
  EXPECT_TRUE(Playing().empty());
  engine::DestroyImmediate(sound);
  Tap();
  EXPECT_EQ(ownClicks, 1) << "every run-time listener went with the component";
  EXPECT_EQ(Playing(), (std::multiset<std::string>{"Assets/Game/Audio/boom.wav"}))
      << "the template's call stays";
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

}  // namespace
