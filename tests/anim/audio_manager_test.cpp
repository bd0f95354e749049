// The audio service over frames: clips from a packed bundle, a name table and the built-in
// resources; the sound pool, once-per-frame starts, single and queued music, and AudioPlayer.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "anim/audio_manager.h"
#include "engine/content/resources.h"
#include "engine/scene/designer_event.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/anim/audio_fixture.h"

using namespace velqo::test;
using engine::AudioSource;

namespace {

// Checks the audio service frame by frame against clips of known length, so the expected times can
// be worked out from frame counts. The fixture's Fresh gives table cases a new service, and the
// state is read through the sources: clip, position, playing, paused. For queued music the
// function installed by UseQueueFunction records each entry it is asked for, which shows when the
// queue moves on. The last tests reach the service through AudioPlayer, directly and from a
// template's event.
class Audio : public AudioFixture<EngineTest> {
 protected:
  // The entries the clip-name function was asked for; odd entries are song1, even ones song2.
  std::vector<int> asked;
  // Answers for the queue "q" alone; another name gets an empty string, which the service treats
  // as no clip. The lambda captures this test, so the fixture clears it in TearDown.
  void UseQueueFunction() {
    AudioManager::MusicQueueFunc = [this](std::string name, int32_t index) {
      asked.push_back(index);
      return name == "q" ? (index % 2 ? "song1" : "song2") : "";
    };
  }
  AudioSource& music() { return *am().musicPlayer(); }
  std::string MusicClip() { return music().clip() ? music().clip()->path() : "(none)"; }
};

TEST_F(Audio, ServiceIsOneKeptObjectWithAListener) {
  AudioManager* m = AudioManager::INSTANCE();
  EXPECT_EQ(m, &am());
  EXPECT_EQ(m->sceneObject()->name(), "AudioManager");
  EXPECT_NE(m->GetComponent<engine::AudioListener>(), nullptr);
  EXPECT_EQ(m->sceneObject()->scene(), rt().keptScene());
  // An instance placed in a scene is found when none is stored.
  engine::DestroyImmediate(m->sceneObject());
  // Nothing is stored after the destroy, so INSTANCE has to search the scene; making a new service
  // here would leave two.
  auto* placed = engine::SceneObject::Create("Placed")->AddComponent<AudioManager>();
  EXPECT_EQ(AudioManager::INSTANCE(), placed);
}

TEST_F(Audio, SoundPool) {
  // A preferred index of -1 asks for a search. poolAfter tells a reused source from a newly made
  // one.
  struct Case {
    const char* name;
    std::function<void(AudioManager&)> before;
    int preferred;
    int expected;
    size_t poolAfter;
  };
  // The clips last 2 s, so the sources are still busy when the case plays its own sound.
  auto threePlaying = [this](AudioManager& m) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m.PlaySound(BundleClip("long"), false, -1), i);
  };
  const Case cases[] = {
      {"three playing: a fourth source", threePlaying, -1, 3, 4},
      {"source 1 idle",
       [&](AudioManager& m) {
         threePlaying(m);
         // A stopped source is taken before the pool grows, so the count stays at 3.
         m.soundPlayer(1)->Stop();
       },
       -1, 1, 3},
      {"a finished sound frees its source",
       [&](AudioManager& m) {
         ASSERT_EQ(m.PlaySound(BundleClip("click"), false, -1), 0);
         ASSERT_EQ(m.PlaySound(BundleClip("long"), false, -1), 1);
         Step(250);  // click (0.2 s) is over
       },
       -1, 0, 2},
      {"preferred 0 while it plays: restarted", threePlaying, 0, 0, 3},
      {"preferred out of range: the search", threePlaying, 7, 3, 4},
      {"preferred whose source is gone: the search",
       [&](AudioManager& m) {
         threePlaying(m);
         // The entry of the destroyed source stays in the pool and is not refilled: three entries
         // before, the new sound at index 3, four after.
         engine::DestroyImmediate(m.soundPlayer(0)->sceneObject());
       },
       0, 3, 4},
      {"muted: none and no source", [](AudioManager& m) { m.set_soundMute(true); }, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioManager& m = Fresh();
    c.before(m);
    // Also moves the playing clips off position 0, so the time check below can tell a restart from
    // a sound that was left running.
    Step(100);  // the long clips still play
    const int got = m.PlaySound(BundleClip("boom"), false, c.preferred);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(m.soundPlayerCount(), c.poolAfter);
    // The muted case has no source to look at.
    if (got < 0) continue;
    AudioSource* s = m.soundPlayer(got);
    EXPECT_EQ(s->clip(), BundleClip("boom"));
    EXPECT_TRUE(s->isPlaying());
    EXPECT_FLOAT_EQ(s->time(), 0);  // started over
    EXPECT_FALSE(s->loop());
    EXPECT_EQ(s->sceneObject()->name(), "SoundPlayer_" + std::to_string(got));
    EXPECT_EQ(s->transform()->parent(), m.transform());
  }
  // By name while muted: none, nothing made.
  AudioManager& m = Fresh();
  m.set_soundMute(true);
  EXPECT_EQ(AudioManager::PlaySound("click"), -1);
  EXPECT_EQ(m.soundPlayerCount(), 0u);
}

// No sound has time to end within these few frames, so each successful start takes a new source
// and the index climbs by one. A refused start returns -1 and uses none.
TEST_F(Audio, OncePerFrame) {
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("click"), 0);
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("click"), -1);  // same clip, same frame
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("boom"), 1);    // another clip
  EXPECT_EQ(AudioManager::PlaySound("click"), 2);               // a plain start still plays
  Step();
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("click"), 3);  // the next frame
  Step();
  EXPECT_EQ(AudioManager::PlaySound("click"), 4);  // a plain start records the frame too
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("click"), -1);
  // By identity: "dual" names boom's clip through the table.
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("boom"), 5);
  // The names differ, but both lead to the guid g-boom and so to the same clip, which has already
  // started in this frame.
  EXPECT_EQ(AudioManager::PlaySoundOncePerFrame("dual"), -1);
}

// The order is name table with guid cache, then "name.wav" by path, then the built-in resources. A
// table entry whose guid has no path does not end the search; it falls through to the later
// places.
TEST_F(Audio, ClipLookupOrder) {
  struct Case {
    const char* name;
    const char* path;  // of the clip played; nullptr: none
  };
  const Case cases[] = {
      {"click", "Assets/Game/Audio/click.wav"},  // table, guid cache, bundle
      {"dual", "Assets/Game/Audio/boom.wav"},    // the table comes before "dual.wav"
      {"plain", "Assets/Game/plain.wav"},        // "name.wav" by path
      {"lost", nullptr},                         // table guid without a path, no "lost.wav"
      {"chime", "chime.wav"},                    // the built-in resources
      {"", nullptr},
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = am().PlaySound(c.name, false, -1);
    if (!c.path) {
      EXPECT_EQ(index, -1);
      continue;
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(am().soundPlayer(index)->clip()->path(), c.path);
  }
  // A miss is not cached: once the resource exists it is found.
  EXPECT_EQ(am().PlaySound("later", false, -1), -1);
  // The file is added while the service is running, so a remembered miss from the line above would
  // make the next call fail.
  WriteBytes(engine::Folders::Get().builtinResources / "later.wav", TinyWav(800));
  EXPECT_GE(am().PlaySound("later", false, -1), 0);
  // Without the table the names fall back to "name.wav".
  am().Destroy();
  // Without the table "click" is tried as "click.wav", but that clip lies in the Audio folder and
  // is not found. "plain" lies where the fallback looks.
  EXPECT_EQ(am().PlaySound("click", false, -1), -1);
  EXPECT_GE(am().PlaySound("plain", false, -1), 0);
}

TEST_F(Audio, VolumeClamps) {
  struct Case {
    float set, read;
  };
  // Volumes are held to the range 0 to 1: 1.5 reads back as 1, -0.2 as 0, and 0.3 is kept.
  for (const Case& c : {Case{1.5f, 1}, Case{-0.2f, 0}, Case{0.3f, 0.3f}}) {
    SCOPED_TRACE(c.set);
    am().set_musicVolume(c.set);
    EXPECT_FLOAT_EQ(am().musicVolume(), c.read);
    EXPECT_FLOAT_EQ(music().volume(), c.read);  // at once
    am().set_soundVolume(c.set);
    EXPECT_FLOAT_EQ(am().soundVolume(), c.read);
    // No time passes in the loop, so the long clips pile up at indices 0, 1 and 2 with the volumes
    // 1, 0 and 0.3.
    const int i = am().PlaySound("long", false, -1);
    EXPECT_FLOAT_EQ(am().soundPlayer(i)->volume(), c.read);
  }
  am().set_soundVolume(1);
  // Source 1 was started during the -0.2 case. A sound takes the volume at its start, so raising
  // it later leaves this one at 0.
  EXPECT_FLOAT_EQ(am().soundPlayer(1)->volume(), 0);  // playing sounds keep theirs
  am().set_musicQueueInterval(-3);
  EXPECT_FLOAT_EQ(am().musicQueueInterval(), 0);
}

TEST_F(Audio, SingleMusic) {
  am().PlayMusic("song1");
  EXPECT_EQ(am().musicMode(), MusicMode::Single);
  EXPECT_TRUE(music().loop());
  EXPECT_EQ(music().sceneObject()->name(), "MusicPlayer");
  Step(300);
  am().PlayMusic("song1");  // the same clip goes on
  // A restart would put the position back at 0, so 0.3 shows the second call left the clip alone.
  EXPECT_NEAR(music().time(), 0.3, 1e-3);
  // 0.7 s in total against a clip of 0.5 s.
  Step(400);  // past its length: it loops
  EXPECT_TRUE(music().isPlaying());
  am().PlayMusic("song2");  // another clip switches
  EXPECT_EQ(MusicClip(), "Assets/Game/Audio/song2.wav");
  EXPECT_FLOAT_EQ(music().time(), 0);
  am().PlayMusic("nothing");  // not found: warned, the music goes on
  EXPECT_TRUE(Warned("PlayMusic - audioClip == null[nothing]"));
  EXPECT_EQ(MusicClip(), "Assets/Game/Audio/song2.wav");
  EXPECT_TRUE(music().isPlaying());

  am().set_musicMute(true);  // pauses single music
  EXPECT_TRUE(music().isPaused());
  am().set_musicMute(false);
  EXPECT_TRUE(music().isPlaying());
  // Stopping needs single mode, which the mute and unmute above have not changed.
  am().StopMusic();
  EXPECT_EQ(am().musicMode(), MusicMode::None);
  EXPECT_FALSE(music().isPlaying());

  // The mute is set while nothing plays, so starting a clip has to check it too.
  am().set_musicMute(true);  // a clip started while muted is paused at once
  am().PlayMusic("song1");
  EXPECT_TRUE(music().isPaused());
}

// The state goes 1 while playing, 2 while paused by mute and 3 once stopped. An entry's turn is
// its clip of 0.5 s plus the interval of 0.3 s, so the next one is asked for at 0.8 s.
TEST_F(Audio, MusicQueue) {
  UseQueueFunction();
  am().set_musicQueueInterval(0.3f);
  am().PlayMusicQueue("q");
  EXPECT_EQ(asked, (std::vector<int>{1}));
  EXPECT_EQ(am().musicQueue().index, 1);
  EXPECT_EQ(am().musicQueue().state, 1);
  EXPECT_EQ(am().musicMode(), MusicMode::Queue);
  // Looping has to be off, or the entry would not end and the queue would stay on it.
  EXPECT_FALSE(music().loop());
  EXPECT_EQ(MusicClip(), "Assets/Game/Audio/song1.wav");
  Frames(45, 16);  // 0.72 s: entry 1 (0.5 s) is over, the interval runs
  EXPECT_EQ(asked, (std::vector<int>{1}));
  // 55 frames of 16 ms make 0.88 s, past the 0.8 s turn of entry 1.
  Frames(10, 16);  // past 0.8 s
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  EXPECT_EQ(am().musicQueue().index, 2);
  EXPECT_EQ(MusicClip(), "Assets/Game/Audio/song2.wav");
  EXPECT_TRUE(music().isPlaying());

  // Mute pauses the queue; unmute resumes it and re-arms the routine.
  am().set_musicMute(true);
  EXPECT_EQ(am().musicQueue().state, 2);
  EXPECT_TRUE(music().isPaused());
  // The routine that waits for the end of the entry is dropped while muted, so the 5 s of frames
  // below cannot move the queue on.
  EXPECT_FALSE(am().musicQueueRoutine());
  Frames(100, 50);
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  am().set_musicMute(false);
  EXPECT_EQ(am().musicQueue().state, 1);
  EXPECT_TRUE(music().isPlaying());
  EXPECT_TRUE(am().musicQueueRoutine());
  // Entry 2 had played for about 0.08 s before the mute. The remaining 0.42 s and the 0.3 s
  // interval fit into these 0.96 s, and entry 3 is then still playing, so exactly one more request
  // is expected.
  Frames(60, 16);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));

  am().StopMusicQueue();
  EXPECT_EQ(am().musicMode(), MusicMode::None);
  EXPECT_EQ(am().musicQueue().state, 3);
  EXPECT_FALSE(music().isPlaying());
  // 5 s is far more than one turn, so a routine left running after the stop would show up as an
  // entry 4.
  Frames(100, 50);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
}

TEST_F(Audio, QueueStartingAtEntryZeroAsksForZeroThenTwo) {
  UseQueueFunction();
  am().PlayMusicQueue("q", 0);
  // The function is asked for entry 0, but the stored index is 1. The next entry is counted on
  // from there, so 2 follows and 1 is not asked for.
  EXPECT_EQ(am().musicQueue().index, 1);
  // 640 ms, enough for the 0.5 s clip and the interval after it.
  Frames(40, 16);
  EXPECT_EQ(asked, (std::vector<int>{0, 2}));
}

TEST_F(Audio, PauseMusicHoldsTheQueue) {
  UseQueueFunction();
  am().PlayMusicQueue("q");
  Step(100);
  // Pauses the source and not the queue's mode: the entry counts as unfinished for as long as it
  // is paused.
  am().PauseMusic(true);
  Frames(100, 50);  // 5 s: the paused entry holds the queue
  EXPECT_EQ(asked, (std::vector<int>{1}));
  EXPECT_TRUE(music().isPaused());
  am().PauseMusic(false);
  EXPECT_NEAR(music().time(), 0.1, 1e-3);  // from where it was
  // 0.1 s before the pause and 0.32 s now make 0.42 s, still short of the clip's 0.5 s.
  Frames(20, 16);
  EXPECT_EQ(asked, (std::vector<int>{1}));
  Frames(20, 16);  // 0.1 + 0.64 s: entry 1 ended
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}

TEST_F(Audio, CallsOutOfModeWarnAndChangeNothing) {
  // The warning is given without the log prefix, which Warned adds. musicUnchanged is true unless
  // a case says otherwise.
  struct Case {
    const char* warning;
    std::function<void(AudioManager&)> setup, call;
    MusicMode modeAfter;
    bool musicUnchanged = true;
  };
  auto none = [](AudioManager&) {};
  auto queue = [this](AudioManager& m) {
    UseQueueFunction();
    m.PlayMusicQueue("q");
  };
  auto single = [](AudioManager& m) { m.PlayMusic("song1"); };
  // Numbers in the texts are mode values: 1 is single, 2 is queue. A refused call can still move
  // the mode: PlayMusicQueue without a function ends in Queue, and PlayMusic with a null clip ends
  // in Single. The two cases that end with false expect the mode to change to Single, so clip and
  // playing state are not compared.
  const Case cases[] = {
      {"StopMusic - _musicMode[None] != 1", none, [](AudioManager& m) { m.StopMusic(); }, MusicMode::None},
      {"StopMusic - _musicMode[Queue] != 1", queue, [](AudioManager& m) { m.StopMusic(); }, MusicMode::Queue},
      {"PauseMusicQueue - isPause[True] - _musicMode[None] != 2", none,
       [](AudioManager& m) { m.PauseMusicQueue(true); }, MusicMode::None},
      {"PauseMusicQueue - isPause[False] - _musicMode[Single] != 2", single,
       [](AudioManager& m) { m.PauseMusicQueue(false); }, MusicMode::Single},
      {"PauseMusicQueue - isPause[False] - state[1] != 2", queue,
       [](AudioManager& m) { m.PauseMusicQueue(false); }, MusicMode::Queue},
      {"StopMusicQueue - _musicMode[Single] != 2", single, [](AudioManager& m) { m.StopMusicQueue(); },
       MusicMode::Single},
      {"StopMusicQueue - state[0] != 1 && state != 2",
       [this](AudioManager& m) {
         UseQueueFunction();
         // The mode is already Queue when the clip name comes back empty, but the state stays 0.
         // Stopping therefore passes the mode check and warns about the state.
         m.PlayMusicQueue("unknown");  // no clip name: the queue never starts
       },
       [](AudioManager& m) { m.StopMusicQueue(); }, MusicMode::Queue},
      {"PlayMusicQueue - string.IsNullOrEmpty(queueName[])", none,
       [](AudioManager& m) { m.PlayMusicQueue(""); }, MusicMode::None},
      {"PlayMusicQueue - MusicQueueFunc == null", none, [](AudioManager& m) { m.PlayMusicQueue("q"); },
       MusicMode::Queue},
      {"PlayMusic - string.IsNullOrEmpty([])", single, [](AudioManager& m) { m.PlayMusic(""); },
       MusicMode::Single},
      {"PlayMusic - audioClip == null", none,
       [](AudioManager& m) { m.PlayMusic(static_cast<engine::AudioClip*>(nullptr)); }, MusicMode::Single,
       false},
      {"PlayMusic - _musicMode == 2", queue, [this](AudioManager& m) { m.PlayMusic(BundleClip("song2")); },
       MusicMode::Single, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    AudioManager& m = Fresh();
    // Reset for each case, because an earlier setup may have installed the function and one case
    // needs it to be null.
    AudioManager::MusicQueueFunc = nullptr;
    c.setup(m);
    const std::string clip = MusicClip();
    const bool playing = music().isPlaying();
    // Cleared after the setup, so a warning raised there cannot satisfy the check below.
    log.Clear();
    c.call(m);
    EXPECT_TRUE(Warned(c.warning));
    EXPECT_EQ(m.musicMode(), c.modeAfter);
    if (!c.musicUnchanged) continue;
    EXPECT_EQ(MusicClip(), clip);
    EXPECT_EQ(music().isPlaying(), playing);
  }
}

TEST_F(Audio, PlayerSetsAndRestoresTheMusicVolume) {
  am().set_musicVolume(0.6f);
  auto* player = engine::SceneObject::Create("ui")->AddComponent<AudioPlayer>();
  // The player has to remember the 0.6 it replaces, since the restore below is given no value.
  player->SetMusicVolume(0.2f);
  EXPECT_FLOAT_EQ(am().musicVolume(), 0.2f);
  player->RestoreMusicVolume();
  EXPECT_FLOAT_EQ(am().musicVolume(), 0.6f);
}

// A designer event on a button-like holder, as UI events call the player.
class ClickHolder : public engine::Component {
 public:
  // Filled from the template by its registered field name, which is how the calls listed there
  // reach Invoke.
  engine::DesignerEvent<> onClick;
};
// Runs during static initialisation, so the type name is known before a template using
// "TestClickHolder" is parsed.
const engine::Registrar kRegister([] {
  engine::Register<ClickHolder>("TestClickHolder").Field("onClick", &ClickHolder::onClick);
});

TEST_F(Audio, PlayerOperationsFromATemplatesPersistentCalls) {
  // The targets are given by id and may sit elsewhere in the tree: the button calls into its
  // siblings "sfx" and "bgm". Arguments are written as text and have to be converted to the
  // method's parameter type.
  auto t = engine::Template::Parse(R"({"name": "Panel", "children": [
      {"name": "Sfx", "id": "sfx", "components": [{"type": "AudioPlayer", "fields": {
        "_audioType": 1, "_audioName": "click", "_oncePerFrame": false}}]},
      {"name": "Bgm", "id": "bgm", "components": [{"type": "AudioPlayer", "fields": {
        "_audioType": 2, "_audioName": "song2"}}]},
      {"name": "Button", "components": [{"type": "TestClickHolder", "fields": {"onClick": [
        {"target": {"ref": "sfx"}, "type": "AudioPlayer", "method": "Play", "args": []},
        {"target": {"ref": "sfx"}, "type": "AudioPlayer", "method": "PlaySound", "args": [{"text": "click"}]},
        {"target": {"ref": "bgm"}, "type": "AudioPlayer", "method": "Play", "args": []},
        {"target": {"ref": "bgm"}, "type": "AudioPlayer", "method": "SetMusicQueueInterval", "args": [{"text": "2.5"}]}
      ]}}]}]})",
                                   "Panel");
  ASSERT_NE(t, nullptr);
  // Unknown types, fields or methods would be logged as errors at parsing, before an event is
  // raised.
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  engine::SceneObject* panel = engine::Instantiate(*t);
  // Runs the four calls in one frame. "Play" and "PlaySound" both start click, so a once-per-frame
  // check would have dropped the second.
  panel->transform()->Find("Button")->sceneObject()->GetComponent<ClickHolder>()->onClick.Invoke();
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  ASSERT_EQ(am().soundPlayerCount(), 2u);  // both starts played: once-per-frame is off
  EXPECT_EQ(am().soundPlayer(1)->clip()->path(), "Assets/Game/Audio/click.wav");
  // Audio type 1 on "sfx" went to the sound pool, type 2 on "bgm" to single music.
  EXPECT_EQ(am().musicMode(), MusicMode::Single);
  EXPECT_EQ(MusicClip(), "Assets/Game/Audio/song2.wav");
  // The text "2.5" arrived as the number 2.5.
  EXPECT_FLOAT_EQ(am().musicQueueInterval(), 2.5f);
}

}  // namespace
