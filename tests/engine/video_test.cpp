// Video clips packed by velqo-pack and the video player's state machine, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/content/bundle.h"
#include "engine/content/render_texture.h"
#include "engine/media/audio.h"
#include "engine/media/video.h"
#include "engine/platform/folders.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using engine::VideoClip;
using engine::VideoPlayer;
using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// Packs a small clip with the real packer, loads it from its bundle and drives video players over
// it. A player's state moves on as the tests run engine frames with Step and Frames, so each
// expected frame index depends on every call and step before it. Listeners count the events, and
// those counts run on through a whole test. NewPlayer turns off playing on creation, so that
// nothing starts before the test asks for it.
class Video : public EngineTest {
 protected:
  // The file's five bytes are no real video; the size, rate and track count come from the JSON
  // beside it. At 25 frames a second the length is frames / 25, so the default 10 frames last 0.4
  // seconds. Gives null when the bundle does not load, which callers can assert.
  VideoClip* PackedClip(int frames = 10) {
    const fs::path src = tempDir() / "video_src";
    WriteBytes(src / "intro.mp4", {1, 2, 3, 4, 5});
    WriteText(src / "content.json", nlohmann::json{{"bundles",
                                                    {{{"name", "videos"},
                                                      {"assets",
                                                       {{{"path", "Assets/Game/Video/intro.mp4"},
                                                         {"type", "video"},
                                                         {"file", "intro.mp4"},
                                                         {"width", 64},
                                                         {"height", 32},
                                                         {"frameCount", frames},
                                                         {"frameRate", 25.0},
                                                         {"audioTracks", 2}}}}}}},
                                                   {"manifests", nlohmann::json::array()}}
                                        .dump());
    // Takes the packer's output, which is shown if its exit code is not 0.
    std::string out;
    EXPECT_EQ(RunPacker({"bundles", (src / "content.json").string(),
                         engine::Folders::Get().packageContent.string()},
                        &out),
              0)
        << out;
    engine::Bundle* b = engine::Bundle::LoadFromFile("videos");
    return b ? b->LoadAsset<VideoClip>("Assets/Game/Video/intro.mp4") : nullptr;
  }
  VideoPlayer* NewPlayer() {
    auto* p = engine::SceneObject::Create("video")->AddComponent<VideoPlayer>();
    // Must be set before the first engine frame, which would otherwise start the player.
    p->set_playOnAwake(false);
    return p;
  }
};

TEST_F(Video, PackedClipsLoadWithTheirFigures) {
  VideoClip* clip = PackedClip(50);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->width(), 64);
  EXPECT_EQ(clip->height(), 32);
  EXPECT_EQ(clip->frameCount(), 50u);
  EXPECT_DOUBLE_EQ(clip->frameRate(), 25.0);
  // 50 frames at 25 a second.
  EXPECT_DOUBLE_EQ(clip->length(), 2.0);
  EXPECT_EQ(clip->audioTrackCount(), 2);
  EXPECT_EQ(clip->data(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(engine::AssetType::ByName("VideoClip"), &engine::TypeOf<VideoClip>());
  // Another type of the same path gives none.
  EXPECT_EQ(engine::Bundle::FindLoaded("videos")->LoadAsset<engine::TextAsset>("Assets/Game/Video/intro.mp4"),
            nullptr);
}

TEST_F(Video, StoredFiguresAreCheckedBeforeUse) {
  // Lays out a clip's header by hand: width at byte 0, height at 4, frame count at 8, rate at 16
  // and tracks at 24. The last field ends at byte 26, so the 25 bytes of the "short" row cut into
  // it.
  auto stored = [](uint32_t w, uint32_t h, uint64_t frames, double rate, uint16_t tracks) {
    std::vector<uint8_t> b(VideoClip::kHeaderSize);
    std::memcpy(b.data(), &w, 4);
    std::memcpy(b.data() + 4, &h, 4);
    std::memcpy(b.data() + 8, &frames, 8);
    std::memcpy(b.data() + 16, &rate, 8);
    std::memcpy(b.data() + 24, &tracks, 2);
    return b;
  };
  struct Row {
    const char* what;
    std::vector<uint8_t> data;
    const char* why;  // "" when it reads
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Apart from "short", each refused row changes one figure of the "fine" row, so the message can
  // be blamed on that figure alone. The rate needs rows for NaN and infinity as well as 0, because
  // NaN fails every ordered comparison and infinity passes a plain test for being above 0.
  const std::vector<Row> rows{
      {"fine", stored(16, 9, 100, 30, 1), ""},
      {"short", std::vector<uint8_t>(25, 1), "damaged video clip"},
      {"no width", stored(0, 9, 100, 30, 1), "video size out of range"},
      {"too high", stored(16, 4097, 100, 30, 1), "video size out of range"},
      {"a huge width", stored(0xffffffffu, 9, 100, 30, 1), "video size out of range"},
      {"rate 0", stored(16, 9, 100, 0, 1), "video frame rate out of range"},
      {"rate NaN", stored(16, 9, 100, std::nan(""), 1), "video frame rate out of range"},
      {"rate inf", stored(16, 9, 100, inf, 1), "video frame rate out of range"},
      {"too many frames", stored(16, 9, (uint64_t{1} << 40) + 1, 30, 1), "video frame count out of range"},
      {"too many tracks", stored(16, 9, 100, 30, 65), "video audio track count out of range"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string why;
    auto clip = VideoClip::Decode(r.data.data(), r.data.size(), &why);
    EXPECT_EQ(clip != nullptr, std::string(r.why).empty());
    // Also checks that a clip that reads leaves the message empty.
    EXPECT_EQ(why, r.why);
  }
}

TEST_F(Video, PrepareThenPlayFrameByFrame) {
  VideoClip* clip = PackedClip(5);
  ASSERT_NE(clip, nullptr);
  VideoPlayer* p = NewPlayer();
  int prepared = 0, loops = 0;
  p->prepareCompleted.AddListener([&](VideoPlayer*) { ++prepared; });
  p->loopPointReached.AddListener([&](VideoPlayer*) { ++loops; });
  p->set_clip(clip);
  // Preparing takes three engine frames here: after two the player is still not ready, and the
  // third completes it.
  p->set_prepareFrames(3);
  EXPECT_EQ(p->frameCount(), 5u);  // the clip's, before preparing
  EXPECT_DOUBLE_EQ(p->length(), 0.2);
  p->Prepare();
  // -1 stands for no frame; the index becomes 0 once preparing completes.
  EXPECT_EQ(p->frame(), -1);
  Frames(2);
  EXPECT_FALSE(p->isPrepared());
  EXPECT_EQ(p->texture(), nullptr);
  Step();
  EXPECT_TRUE(p->isPrepared());
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(p->frame(), 0);
  ASSERT_NE(p->texture(), nullptr);
  EXPECT_EQ(p->texture()->width(), 64);

  // One frame index per engine frame; a frozen player keeps playing on its frame.
  p->Play();
  EXPECT_TRUE(p->isPlaying());
  Step();
  EXPECT_EQ(p->frame(), 1);
  p->set_frozen(true);
  Frames(3);
  EXPECT_EQ(p->frame(), 1);
  EXPECT_TRUE(p->isPlaying());
  p->set_frozen(false);
  // Pausing also holds the frame but, unlike freezing, ends isPlaying.
  p->Pause();
  Step();
  EXPECT_EQ(p->frame(), 1);
  EXPECT_TRUE(p->isPaused());
  EXPECT_FALSE(p->isPlaying());
  p->Play();
  // From frame 1, three steps reach 4, the last index of five frames. The loop point comes only
  // with the step after that, so loops is still 0.
  Frames(3);
  EXPECT_EQ(p->frame(), 4);
  EXPECT_EQ(loops, 0);
  // The end of a clip that does not loop: the loop point, then stopped on the last frame.
  Step();
  EXPECT_EQ(loops, 1);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(p->frame(), 4);

  // A looping clip starts again at 0 and plays on.
  p->set_isLooping(true);
  // The player stopped at the end but stayed prepared, so it can play again without preparing.
  p->Play();
  p->set_frame(99);  // clamped to the last frame
  EXPECT_EQ(p->frame(), 4);
  // Steps past frame 4, which raises the loop point a second time and wraps the index to 0.
  Step();
  EXPECT_EQ(loops, 2);
  EXPECT_EQ(p->frame(), 0);
  EXPECT_TRUE(p->isPlaying());
  // Brings on the next loop point in one step, without walking through the frames from 0.
  p->RunToEnd();
  Step();
  EXPECT_EQ(loops, 3);

  // Stopping, unlike reaching the end, also drops the preparation and the texture. The prepared
  // count is still 1, so none of the replays above prepared again.
  p->Stop();
  EXPECT_FALSE(p->isPrepared());
  EXPECT_EQ(p->frame(), -1);
  EXPECT_EQ(p->texture(), nullptr);
  EXPECT_EQ(prepared, 1);
}

TEST_F(Video, PlayPreparesFirstAndChangingTheSourceStops) {
  VideoClip* clip = PackedClip();
  VideoPlayer* p = NewPlayer();
  p->set_clip(clip);
  p->set_prepareFrames(0);
  p->Play();  // prepared at once, playing
  EXPECT_TRUE(p->isPrepared());
  EXPECT_TRUE(p->isPlaying());
  // No address has been set, so besides stopping the player this leaves it with nothing to play
  // for the next call.
  p->set_source(engine::VideoSource::Url);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(p->isPrepared());
  // A player with nothing to play does nothing.
  p->Play();
  EXPECT_FALSE(p->isPreparing());

  // Play on creation: the first frame starts it.
  auto* awake = engine::SceneObject::Create("awake")->AddComponent<VideoPlayer>();
  // The clip is given after the component is added, yet still in time, because the player starts
  // with the first engine frame.
  awake->set_clip(clip);
  Step();
  // Either state will do, since this player keeps its default number of preparing frames.
  EXPECT_TRUE(awake->isPreparing() || awake->isPrepared());
  Frames(3);
  EXPECT_TRUE(awake->isPlaying());
}

TEST_F(Video, AddressesAndErrors) {
  VideoPlayer* p = NewPlayer();
  std::vector<std::string> errors;
  int prepared = 0;
  p->errorReceived.AddListener([&](VideoPlayer*, const std::string& m) { errors.push_back(m); });
  p->prepareCompleted.AddListener([&](VideoPlayer*) { ++prepared; });
  p->set_source(engine::VideoSource::Url);
  p->set_url("http://example.invalid/v.mp4");
  p->Prepare();
  Frames(3);
  // Exactly one error, although three frames pass after the failed attempt.
  EXPECT_EQ(errors, (std::vector<std::string>{"Cannot open http://example.invalid/v.mp4"}));
  EXPECT_FALSE(p->isPrepared());

  // Makes the same address known, with 3 as its frame count. The player that failed can then
  // prepare it without being set up again.
  VideoPlayer::SetUrlVideo("http://example.invalid/v.mp4", {8, 8, 3, 30, 0});
  p->Prepare();
  Frames(3);
  EXPECT_TRUE(p->isPrepared());
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(p->frameCount(), 3u);
  p->Play();
  // An error while playing is passed to the listeners and also ends both playing and preparation.
  p->RaiseError("decoder lost");
  EXPECT_EQ(errors.back(), "decoder lost");
  EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(p->isPrepared());
}

TEST_F(Video, RenderTargetsAndAudioTracks) {
  VideoClip* clip = PackedClip();
  VideoPlayer* p = NewPlayer();
  engine::RenderTexture* target = engine::RenderTexture::Create(32, 32);
  p->set_targetTexture(target);
  p->set_clip(clip);
  p->set_prepareFrames(0);
  p->Prepare();
  EXPECT_NE(p->texture(), target);  // not in render-texture mode: its own frame texture
  // The switch takes effect on a player that is already prepared, with no new Prepare call.
  p->set_renderMode(engine::VideoRenderMode::RenderTexture);
  EXPECT_EQ(p->texture(), target);
  EXPECT_EQ(target->releaseCount(), 0);
  target->Release();
  EXPECT_EQ(target->releaseCount(), 1);

  auto* source = p->sceneObject()->AddComponent<engine::AudioSource>();
  // Tracks count as enabled until they are turned off, and turning off track 1 leaves track 0
  // alone.
  EXPECT_TRUE(p->IsAudioTrackEnabled(0));
  p->EnableAudioTrack(1, false);
  p->SetTargetAudioSource(1, source);
  EXPECT_TRUE(p->IsAudioTrackEnabled(0));
  EXPECT_FALSE(p->IsAudioTrackEnabled(1));
  EXPECT_EQ(p->GetTargetAudioSource(1), source);
  // A track that was given no source reads as null.
  EXPECT_EQ(p->GetTargetAudioSource(0), nullptr);
  p->EnableAudioTrack(9999, true);  // beyond the tracks a player has: ignored
  // A track out of range reads as disabled, unlike an untouched track in range.
  EXPECT_FALSE(p->IsAudioTrackEnabled(9999));
}

}  // namespace
