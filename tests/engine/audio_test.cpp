// Audio sources over frames on the manual clock, ".wav" clips among the built-in resources, and the
// settings assets' enable hook.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "engine/content/bundle.h"
#include "engine/content/resources.h"
#include "engine/content/wav.h"
#include "engine/media/audio.h"
#include "engine/platform/folders.h"
#include "engine/scene/registry.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using engine::AudioSource;
using State = engine::AudioSource::State;

namespace {

// The tests lean on two things from the base fixture: Step, which moves the manual clock on by one
// frame, and log, which holds the messages they check.
class Audio : public velqo::test::EngineTest {
 protected:
  // A clip of the given length in seconds at 8000 Hz.
  engine::AudioClip* Clip(float seconds) {
    // The cast drops any part of a sample, so 0.5 s gives 4000 samples and 1 s gives 8000.
    const int samples = static_cast<int>(seconds * 8000);
    // The clip has a rate, a channel count and a sample count but an empty data vector. That is
    // enough here, as the tests read states and positions and not sound. The unique_ptr goes to
    // the store, so callers hold a plain pointer that they must not delete.
    return engine::AssetStore::Get().Adopt(
        std::make_unique<engine::AudioClip>(8000, 1, samples, std::vector<uint8_t>{}));
  }
};

// Each case is a script played on a source of its own. Its rows build on one another, so changing
// the milliseconds of one row shifts the times expected in the rows after it.
TEST_F(Audio, SourceStatesOverFrames) {
  // Each step: an action (or none), then the time to the next frame, then what the source reads.
  enum class Do { Nothing, Play, Pause, Resume, Stop, Loop };
  struct Row {
    Do action;
    // At 0 no frame runs, so the row checks what the call alone has changed.
    double ms;  // frame step after the action
    State state;
    // For a looping clip this is the position in the current pass, not the total time played.
    float time;  // seconds into the clip
  };
  struct Case {
    const char* name;
    bool loop;
    // The looping case in numbers: 400 ms gives 0.4 s, and 300 ms more makes 0.7 s, which wraps at
    // the 0.5 s end to 0.2 s. The 10000 ms step is exactly 20 passes, so the position is 0.2 s
    // again.
    std::vector<Row> steps;
  };
  // The clip is 0.5 s long.
  const Case cases[] = {
      {"plays to its end, then stops by itself",
       false,
       {{Do::Play, 0, State::Playing, 0},
        {Do::Nothing, 200, State::Playing, 0.2f},
        {Do::Nothing, 250, State::Playing, 0.45f},
        {Do::Nothing, 50, State::Stopped, 0},
        {Do::Pause, 100, State::Stopped, 0},  // a finished clip does not pause
        {Do::Resume, 100, State::Stopped, 0}}},
      {"pause holds the position, resume goes on from it",
       false,
       {{Do::Play, 100, State::Playing, 0.1f},
        {Do::Pause, 1000, State::Paused, 0.1f},
        {Do::Resume, 0, State::Playing, 0.1f},
        {Do::Nothing, 300, State::Playing, 0.4f},
        {Do::Nothing, 100, State::Stopped, 0}}},
      {"stop, then resume does nothing and play starts over",
       false,
       {{Do::Play, 300, State::Playing, 0.3f},
        {Do::Stop, 100, State::Stopped, 0},
        {Do::Resume, 100, State::Stopped, 0},
        {Do::Play, 100, State::Playing, 0.1f}}},
      {"a looping clip never ends",
       true,
       {{Do::Play, 400, State::Playing, 0.4f},
        {Do::Nothing, 300, State::Playing, 0.2f},
        {Do::Nothing, 10000, State::Playing, 0.2f},
        {Do::Pause, 500, State::Paused, 0.2f},
        {Do::Stop, 0, State::Stopped, 0}}},
      {"loop switched on after the end keeps it ended",
       false,
       {{Do::Play, 600, State::Stopped, 0}, {Do::Loop, 100, State::Stopped, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* source = engine::SceneObject::Create("source")->AddComponent<AudioSource>();
    source->set_clip(Clip(0.5f));
    // Set before the first step, so the looping case has it on when Play runs. The last case
    // starts with it off and turns it on through Do::Loop after the clip has ended.
    source->set_loop(c.loop);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Row& s = c.steps[i];
      SCOPED_TRACE(i);
      switch (s.action) {
        case Do::Nothing:
          break;
        case Do::Play:
          source->Play();
          break;
        case Do::Pause:
          source->Pause();
          break;
        case Do::Resume:
          source->UnPause();
          break;
        case Do::Stop:
          source->Stop();
          break;
        case Do::Loop:
          source->set_loop(true);
          break;
      }
      if (s.ms > 0) Step(s.ms);
      EXPECT_EQ(source->state(), s.state);
      // Both flags must follow from the state: a paused source is not playing, and a stopped one
      // is neither playing nor paused.
      EXPECT_EQ(source->isPlaying(), s.state == State::Playing);
      EXPECT_EQ(source->isPaused(), s.state == State::Paused);
      EXPECT_NEAR(source->time(), s.time, 1e-3);
    }
    // The source goes at once, so none from an earlier case is left to run during the frames of
    // the next one.
    engine::DestroyImmediate(source->sceneObject());
  }
}

// Takes one source through the ways to end up silent: no clip, another clip, an inactive object, a
// destroyed clip, a disabled component. Play is called again before the middle ones, so that each
// has a started source to stop.
TEST_F(Audio, SourceWithoutClipOrWhenDisabledDoesNotPlay) {
  auto* obj = engine::SceneObject::Create("source");
  auto* source = obj->AddComponent<AudioSource>();
  source->Play();
  EXPECT_FALSE(source->isPlaying());  // no clip

  source->set_clip(Clip(1));
  source->Play();
  // A frame passes first, so the clip is swapped in the middle of playing and not right at the
  // start.
  Step(100);
  engine::AudioClip* other = Clip(1);
  source->set_clip(other);  // another clip stops the source
  EXPECT_FALSE(source->isPlaying());
  source->Play();
  obj->SetActive(false);  // disabling stops it
  // Turning the object back on must not resume the sound; only a new Play does that.
  obj->SetActive(true);
  EXPECT_FALSE(source->isPlaying());

  source->Play();
  engine::DestroyAsset(other);  // an unloaded clip stops it
  EXPECT_EQ(source->clip(), nullptr);
  EXPECT_FALSE(source->isPlaying());

  source->set_clip(Clip(1));
  // Here the object stays active and only the component is off. Play then leaves a warning in the
  // log as well as staying silent.
  source->set_enabled(false);
  source->Play();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Can not play a disabled audio source"));
}

// The components are made and their fields looked up by registered strings, so this pins those
// strings and not the C++ member names.
TEST_F(Audio, SourceAndListenerAreRegisteredWithTheirStoredFields) {
  auto* obj = engine::SceneObject::Create("holder");
  auto* c = engine::AddComponent(obj, "AudioSource");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(engine::AddComponent(obj, "AudioListener"), nullptr);
  const auto* type = engine::ComponentRegistry::Get().Find("AudioSource");
  for (const char* f : {"clip", "volume", "mute", "loop", "pitch"})
    EXPECT_NE(type->FindField(f), nullptr) << f;
}

TEST_F(Audio, BuiltinWavIsAClipWithItsLength) {
  const auto dir = engine::Folders::Get().builtinResources;
  velqo::test::WriteBytes(dir / "click.wav", velqo::test::TinyWav(4000));  // 0.5 s at 8000 Hz
  // The RIFF and WAVE marks sit in their right places, at bytes 0 and 8, but no format chunk
  // follows. The marks alone must not make a clip.
  velqo::test::WriteText(dir / "fake.wav", "RIFF....WAVEjunk");
  auto* clip = engine::Resources::Load<engine::AudioClip>("click.wav");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->frequency(), 8000);
  EXPECT_EQ(clip->channels(), 1);
  EXPECT_EQ(clip->samples(), 4000);
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);
  EXPECT_NE(engine::Resources::Load<engine::AudioClip>("click"), nullptr);  // by its stem too
  EXPECT_EQ(engine::Resources::Load<engine::AudioClip>("fake.wav"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "cannot load 'fake.wav': not a WAV file"));
}

TEST_F(Audio, WavFormatReadsOnlyWhatTheFileHolds) {
  auto wav = velqo::test::TinyWav(100);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int samples;  // -1: refused
  };
  // Fifty bytes are 25 samples at two bytes each, so 75 of the 100 remain. The count has to come
  // from the bytes present.
  std::vector<uint8_t> cut(wav.begin(), wav.end() - 50);  // the data chunk claims more than is there
  // Twelve bytes are just the RIFF header, ending after the WAVE mark.
  std::vector<uint8_t> noFormat(wav.begin(), wav.begin() + 12);
  std::vector<uint8_t> zeroChannels = wav;
  // Byte 22 is the low byte of the channel count. The high byte is already 0 in a mono file, so
  // the count becomes 0.
  zeroChannels[22] = 0;
  std::vector<uint8_t> hugeChunk = wav;
  // Bytes 16 to 19 hold the size of the format chunk. Its fields can still be read, but no data
  // chunk is found after it, so the case expects a value with 0 samples and not a refusal.
  hugeChunk[16] = hugeChunk[17] = hugeChunk[18] = hugeChunk[19] = 0xFF;  // "fmt " of 4 GiB
  const Case cases[] = {{"whole", wav, 100},
                        {"cut short", cut, 75},
                        {"no format chunk", noFormat, -1},
                        {"no channels", zeroChannels, -1},
                        {"format chunk larger than the file", hugeChunk, 0},
                        {"empty", {}, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty case data() may be null with a size of 0, so the size has to be looked at
    // before any byte is.
    auto f = engine::ReadWavFormat(c.bytes.data(), c.bytes.size());
    if (c.samples < 0) {
      EXPECT_FALSE(f.has_value());
    } else {
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(f->samples, c.samples);
    }
  }
}

// ---- settings enable hook ----

class CountedSettings : public engine::SettingsAsset {
 public:
  // Static, so it counts the hooks of all instances together; the test sets it to 0 before it
  // starts counting.
  static inline int enabled = 0;
  // Keeps the answer of the latest hook only, and pins the order: Read fills the fields, then
  // OnEnable runs.
  static inline bool readBeforeEnable = false;
  std::string value;

 protected:
  void Read(const nlohmann::json& d) override {
    value = d.value("value", "");
    // Lets a test make a read fail on demand, through the content alone.
    if (value == "throw") throw std::runtime_error("bad value");
  }
  void OnEnable() override {
    ++enabled;
    readBeforeEnable = !value.empty();
  }
};
// The initialiser runs while statics are set up, so the class name is known before a test loads an
// asset that names it. The bool is there only to have something to initialise.
const bool registered = [] {
  engine::SettingsAsset::Register("TestCountedSettings", [] { return std::make_unique<CountedSettings>(); });
  return true;
}();

// The counter goes to 1 with the first load, stays there through the repeated and the failed load,
// and reaches 2 with the asset from the bundle.
TEST_F(Audio, SettingsEnableHookRunsOncePerMadeAsset) {
  const auto dir = engine::Folders::Get().builtinResources;
  velqo::test::WriteText(dir / "counted.asset",
                         R"({"class": "TestCountedSettings", "data": {"value": "a"}})");
  velqo::test::WriteText(dir / "failing.asset",
                         R"({"class": "TestCountedSettings", "data": {"value": "throw"}})");
  CountedSettings::enabled = 0;
  ASSERT_NE(engine::Resources::Load("counted"), nullptr);
  ASSERT_NE(engine::Resources::Load("counted"), nullptr);  // the live asset again: no second hook
  EXPECT_EQ(CountedSettings::enabled, 1);
  EXPECT_TRUE(CountedSettings::readBeforeEnable);
  EXPECT_EQ(engine::Resources::Load("failing"), nullptr);  // a failed read never enables
  EXPECT_EQ(CountedSettings::enabled, 1);

  // The same class from a bundle packed by velqo-pack: one more made asset, one more hook.
  const auto src = tempDir() / "src";
  velqo::test::WriteText(src / "content.json", R"({"bundles": [{"name": "s", "assets": [
      {"path": "Assets/s.asset", "type": "settings", "class": "TestCountedSettings", "json": {"value": "b"}}]}]})");
  std::string out;
  const auto pkg = engine::Folders::Get().packageContent;
  // The packer's output is captured so that a failed run prints its own message. The result goes
  // to the package content folder, where LoadFromFile finds it by its bare name.
  ASSERT_EQ(velqo::test::RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0)
      << out;
  engine::Bundle* b = engine::Bundle::LoadFromFile("s");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->LoadAsset("Assets/s.asset", engine::TypeOf<engine::SettingsAsset>()), nullptr);
  ASSERT_NE(b->LoadAsset("Assets/s.asset", engine::TypeOf<engine::SettingsAsset>()), nullptr);
  // Two loads from the bundle add one hook and not two, because the second load does not make the
  // asset again.
  EXPECT_EQ(CountedSettings::enabled, 2);
}

}  // namespace
