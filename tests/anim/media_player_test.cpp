// The video component over the engine's video player, frame by frame: clips from a bundle packed
// by velqo-pack and loaded through GameResLoader, addresses, templates and a script.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "anim/media_player.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/content/render_texture.h"
#include "engine/media/audio.h"
#include "engine/media/video.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"
#include "res/game_res_loader.h"
#include "support/lua_fixture.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using engine::VideoClip;
using engine::VideoPlayer;
using Source = MediaPlayer::VideoSourceType;
using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// SetUp writes a content description, packs it, then loads the resulting bundle through
// GameResLoader, so every test starts with both clips ready to be fetched. The tests then differ
// only in how they start a component and how many frames they step.
class Media : public LuaTest {
 protected:
  void SetUp() override {
    const fs::path src = tempDir() / "video_src";
    // Both clips run at 30 frames a second. The 200 frames of the long one leave room to freeze
    // it, break it or stop it midway, while the 4 frames of the short one, about 0.13 s, bring the
    // end within a few steps.
    auto video = [](const std::string& name, int frames) {
      return nlohmann::json{{"path", "Assets/Game/Video/" + name},
                            {"type", "video"},
                            {"width", 16},
                            {"height", 16},
                            {"frameCount", frames},
                            {"frameRate", 30.0}};
    };
    WriteText(src / "content.json",
              nlohmann::json{
                  {"bundles",
                   {{{"name", "videos"},
                     {"assets",
                      {video("intro.mp4", 200),
                       video("short.mp4", 4),
                       {{"path", "Assets/Game/Video/note.txt"}, {"type", "text"}, {"text", "no video"}}}}}}},
                  {"manifests", nlohmann::json::array()}}
                  .dump());
    // The packer writes into the package content folder and leaves packed.json there. The hash
    // read from that list is what the load below has to be given for the bundle.
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a bundle
    // that was not packed. The packer's output goes into the failure message.
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    const auto packed = nlohmann::json::parse(ReadBytes(pkg / "packed.json"));
    // The optional tells a callback that has not come yet (empty) from a load that reported
    // failure (false). The callback writes to this local by reference, so SetUp has to pump until
    // it has a value before it goes on.
    std::optional<bool> ok;
    GameResLoader::INSTANCE()->LoadAssetBundle("videos", "Videos", packed[0]["hash"], {}, true,
                                               [&](bool r) { ok = r; });
    PumpUntil(rt(), [&] { return ok.has_value(); });
    ASSERT_TRUE(ok.value_or(false));
  }
  void TearDown() override {
    // Web requests are torn down first, while what the base fixture owns is still there.
    GameWebRequest::Destroy();
    LuaTest::TearDown();
  }

  // Takes the full packed path. PlayVideo with the bundle source is given the part after
  // "Assets/Game/", so "Video/intro.mp4" there and Clip("intro.mp4") here have to yield the same
  // object, which the source test compares by pointer.
  VideoClip* Clip(const std::string& name) {
    return GameResLoader::INSTANCE()->LoadRes<VideoClip>("Assets/Game/Video/" + name);
  }
  // A component on a new object, with counters on its events and callbacks.
  struct Counts {
    int prepared = 0, onPrepared = 0, complete = 0, onComplete = 0, error = 0;
  };
  // The listeners hold c by reference, so the counters have to outlive every event the component
  // may still raise. The three events and the two single callbacks are counted apart, because a
  // playback has to reach both kinds.
  MediaPlayer* Add(Counts& c, bool audio = true) {
    engine::SceneObject* o = engine::SceneObject::Create("video");
    // The object stays inactive while the component is added, so that the audio switch is already
    // set when activation comes. Setting it afterwards could not show that no audio source gets
    // created.
    o->SetActive(false);
    auto* m = o->AddComponent<MediaPlayer>();
    m->_isAudioEnable = audio;
    o->SetActive(true);
    m->_preparedEvent.AddListener([&c] { ++c.prepared; });
    m->_completeEvent.AddListener([&c] { ++c.complete; });
    m->_errorEvent.AddListener([&c] { ++c.error; });
    m->SetPreparedListener([&c] { ++c.onPrepared; });
    m->SetCompleteListener([&c] { ++c.onComplete; });
    return m;
  }
  // Steps until the component's player plays; false when it never does within n frames.
  bool UntilPlaying(MediaPlayer* m, int n = 10) {
    // The state is tested before each step, so the loop stops on the first frame that plays and
    // callers can count their frames from there.
    for (int i = 0; i < n && !m->player()->isPlaying(); ++i) Step();
    return m->player()->isPlaying();
  }
};

TEST_F(Media, TheSourceTable) {
  Counts c;
  MediaPlayer* m = Add(c);
  VideoPlayer* p = m->player();
  const std::string folder = engine::Folders::Get().packageContent.string();

  m->PlayVideo("clips/intro.mp4", false, Source::PackageFolder);
  // The name read back is the resolved location with the folder in front, not the argument that
  // was passed.
  EXPECT_EQ(m->videoName(), folder + "/clips/intro.mp4");
  EXPECT_EQ(p->source(), engine::VideoSource::Url);
  EXPECT_EQ(p->url(), folder + "/clips/intro.mp4");
  EXPECT_FALSE(p->isLooping());

  m->PlayVideo("https://cdn.example/v.mp4", true, Source::Url);
  EXPECT_EQ(m->videoName(), "https://cdn.example/v.mp4");
  EXPECT_EQ(p->url(), "https://cdn.example/v.mp4");
  EXPECT_TRUE(p->isLooping());

  // From a bundle: loaded asynchronously, then played.
  m->PlayVideo("Video/intro.mp4", false, Source::ContentBundle);
  // Straight after the call the player does not have the clip yet. It arrives during the frames
  // that follow, which is why the source is checked only after stepping.
  EXPECT_NE(p->clip(), Clip("intro.mp4"));
  Frames(3);
  EXPECT_EQ(p->source(), engine::VideoSource::VideoClip);
  EXPECT_EQ(p->clip(), Clip("intro.mp4"));
  EXPECT_TRUE(UntilPlaying(m));
  m->Stop();

  // What plays nothing: a result that is no video clip, a missing asset, empty names.
  struct Row {
    const char* name;
    Source source;
  };
  for (const Row& r :
       {Row{"Video/note.txt", Source::ContentBundle}, Row{"Video/missing.mp4", Source::ContentBundle},
        Row{"", Source::ContentBundle}, Row{"", Source::PackageFolder}, Row{"", Source::Url}}) {
    SCOPED_TRACE(r.name);
    // Each row gets a new component, so an empty address and a null clip cannot be hidden by what
    // an earlier row or the plays above left behind.
    Counts k;
    MediaPlayer* q = Add(k);
    q->PlayVideo(r.name, false, r.source);
    Frames(5);
    EXPECT_FALSE(q->player()->isPreparing() || q->player()->isPrepared());
    EXPECT_EQ(q->player()->clip(), nullptr);
    EXPECT_EQ(q->player()->url(), "");
    EXPECT_EQ(k.prepared + k.complete + k.error, 0);
  }
  // The short form keeps the source and the player's looping switch.
  m->_videoSource = Source::Url;
  // The bundle play above passed false for looping, so the switch is turned on by hand here. If
  // the short form passed on a value of its own, the last check would find it off again.
  p->set_isLooping(true);
  m->PlayVideo("https://cdn.example/w.mp4");
  EXPECT_EQ(p->url(), "https://cdn.example/w.mp4");
  EXPECT_TRUE(p->isLooping());
}

// Follows one playback through its whole course: textures released, player preparing, image filled
// once prepared, a jump near the end, completion. The looping run afterwards uses the same
// component and the same counters.
TEST_F(Media, PlaybackPreparesShowsAndCompletes) {
  Counts c;
  MediaPlayer* m = Add(c);
  engine::RenderTexture* target = engine::RenderTexture::Create(16, 16);
  m->player()->set_renderMode(engine::VideoRenderMode::RenderTexture);
  m->player()->set_targetTexture(target);
  m->PlayVideo(Clip("short.mp4"), false);
  EXPECT_EQ(target->releaseCount(), 2);  // before the start and as the routine begins
  EXPECT_TRUE(m->player()->isPreparing());
  EXPECT_EQ(m->player()->GetTargetAudioSource(0), m->audioPlayer());
  EXPECT_TRUE(m->player()->IsAudioTrackEnabled(0));
  EXPECT_EQ(m->player()->audioOutputMode(), engine::VideoAudioOutputMode::AudioSource);
  EXPECT_TRUE(m->player()->waitForFirstFrame());
  // The image stays empty while the player prepares and receives the target texture only once
  // playback is ready, so a stale picture is never shown in between.
  EXPECT_EQ(m->videoImage()->texture(), nullptr);
  ASSERT_TRUE(UntilPlaying(m));
  EXPECT_EQ(c.prepared, 1);
  EXPECT_EQ(c.onPrepared, 1);
  EXPECT_EQ(m->videoImage()->texture(), target);
  EXPECT_EQ(m->GetFrameCount(), 4u);
  EXPECT_NEAR(m->GetDuration(), 4.0 / 30, 1e-9);
  // Valid indexes are 0 to 3, so a jump to 2 leaves the end within the three steps below.
  m->SetFrameIndex(2);
  EXPECT_EQ(m->player()->frame(), 2);
  Frames(3);
  // The end of the clip: complete once, the routine ends with the player.
  EXPECT_EQ(c.complete, 1);
  EXPECT_EQ(c.onComplete, 1);
  EXPECT_FALSE(m->player()->isPlaying());
  // A hundred frames are well past the stillness limit of 60. A routine still watching the stopped
  // player would take the unmoving frame for a freeze and complete a second time.
  Frames(100);
  EXPECT_EQ(c.complete, 1);

  // A looping clip completes at the end of every pass.
  m->PlayVideo(Clip("short.mp4"), true);
  ASSERT_TRUE(UntilPlaying(m));
  Frames(8);
  // The count carries on from 1. Eight steps take the four-frame clip through two passes, which
  // makes 1 + 2 = 3.
  EXPECT_EQ(c.complete, 3);
  EXPECT_TRUE(m->player()->isPlaying());
  EXPECT_EQ(c.error, 0);
}

TEST_F(Media, AFrozenVideoIsStoppedAndCompletesOnce) {
  Counts c;
  MediaPlayer* m = Add(c);
  m->PlayVideo(Clip("intro.mp4"), false);
  ASSERT_TRUE(UntilPlaying(m));
  Frames(5);
  m->player()->set_frozen(true);
  int steps = 0;
  // The cap of 200 ends the loop if the completion never comes, and the step count below then
  // fails the test instead of hanging it.
  while (c.complete == 0 && steps < 200) {
    Step();
    ++steps;
  }
  // The freeze is first seen in the first frame after it, and ends 60 frames later.
  EXPECT_EQ(steps, 61);
  EXPECT_EQ(c.onComplete, 1);
  EXPECT_FALSE(m->player()->isPlaying());
  // No longer prepared means that the watch really stopped the player rather than pausing it.
  EXPECT_FALSE(m->player()->isPrepared());
  Frames(70);
  EXPECT_EQ(c.complete, 1);

  // A frame index that moves again before the limit resets the watch.
  m->_skipFrameCount = 10;
  m->PlayVideo(Clip("intro.mp4"), false);
  ASSERT_TRUE(UntilPlaying(m));
  m->player()->set_frozen(true);
  // Eight still frames stay below the limit of 10, and the two moving ones start the count again.
  // Without that reset 8 + 8 = 16 would pass the limit and complete too early.
  Frames(8);
  m->player()->set_frozen(false);
  Frames(2);
  m->player()->set_frozen(true);
  Frames(8);
  EXPECT_EQ(c.complete, 1);
  // Five more make 13 still frames in a row, past 10, so the second completion arrives.
  Frames(5);
  EXPECT_EQ(c.complete, 2);
}

TEST_F(Media, ALateBundleLoadPlaysNothing) {
  // A bundle video still loading when a newer start or a stop comes is not played.
  VideoPlayer::SetUrlVideo("https://cdn.example/next.mp4", {16, 16, 300, 30, 1});
  struct Row {
    const char* what;
    std::function<void(MediaPlayer*)> then;
    bool playing;
  };
  const std::vector<Row> rows{
      {"a newer address", [](MediaPlayer* m) { m->PlayVideoByUrl("https://cdn.example/next.mp4", false); },
       true},
      {"a stop", [](MediaPlayer* m) { m->Stop(); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Counts c;
    MediaPlayer* m = Add(c);
    m->PlayVideo("Video/intro.mp4", false, Source::ContentBundle);
    // Runs before any frame is stepped, while the bundle load is still pending.
    r.then(m);
    Frames(10);
    // A late result that was accepted would show up here as a clip, even if the newer address went
    // on playing.
    EXPECT_EQ(m->player()->clip(), nullptr);
    EXPECT_EQ(m->player()->isPlaying(), r.playing);
    EXPECT_EQ(c.prepared, r.playing ? 1 : 0);
  }
}

TEST_F(Media, StopDuringPreparation) {
  Counts c;
  MediaPlayer* m = Add(c);
  // Preparation is stretched to five frames, so that the stop after a single step falls inside it.
  m->player()->set_prepareFrames(5);
  m->PlayVideo(Clip("short.mp4"), false);
  Step();
  m->Stop();
  // Twenty frames go well beyond the five. A start that survived the stop would have filled the
  // image and raised the prepared event by then.
  Frames(20);
  EXPECT_EQ(m->videoImage()->texture(), nullptr);
  EXPECT_FALSE(m->player()->isPrepared());
  EXPECT_EQ(c.prepared + c.complete + c.onComplete, 0);
}

TEST_F(Media, WithoutAudio) {
  Counts c;
  MediaPlayer* m = Add(c, false);
  m->PlayVideo(Clip("short.mp4"), false);
  ASSERT_TRUE(UntilPlaying(m));
  EXPECT_EQ(m->sceneObject()->GetComponent<engine::AudioSource>(), nullptr);
  EXPECT_FALSE(m->player()->IsAudioTrackEnabled(0));
  EXPECT_EQ(m->player()->GetTargetAudioSource(0), nullptr);
  // These calls also have to work with no audio source, and must not create one on the way.
  m->Pause();
  m->Play();
  m->Stop();
  EXPECT_EQ(m->sceneObject()->GetComponent<engine::AudioSource>(), nullptr);
}

TEST_F(Media, AnErrorReachesTheErrorEventOnly) {
  Counts c;
  MediaPlayer* m = Add(c);
  m->PlayVideo(Clip("intro.mp4"), false);
  ASSERT_TRUE(UntilPlaying(m));
  m->player()->RaiseError("decoder lost");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[VQDebug] MediaPlayer Video Error [decoder lost]"));
  EXPECT_EQ(c.error, 1);
  // Again longer than the 60-frame limit: after an error the stillness watch must not report a
  // completion of its own.
  Frames(100);
  EXPECT_EQ(c.complete + c.onComplete, 0);
  EXPECT_EQ(c.prepared, 1);

  // An address the player cannot open errs while preparing.
  m->PlayVideoByUrl("http://127.0.0.1:1/none.mp4", false);
  Frames(5);
  EXPECT_EQ(c.error, 2);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                           "[VQDebug] MediaPlayer Video Error [Cannot open http://127.0.0.1:1/none.mp4]"));
}

TEST_F(Media, DestructionDropsTheScriptCallbacks) {
  Counts c;
  MediaPlayer* m = Add(c);
  // The two listeners share this token. Once the local reference is dropped they are its only
  // owners, so the weak pointer expires exactly when both have been released.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  m->SetCompleteListener([token, &c] { ++c.onComplete; });
  m->SetPreparedListener([token] {});
  token.reset();
  m->PlayVideo(Clip("short.mp4"), false);
  ASSERT_TRUE(UntilPlaying(m));
  // Fetched before the destruction, because m must not be used afterwards.
  VideoPlayer* p = m->player();
  engine::DestroyImmediate(m);
  EXPECT_TRUE(watch.expired());
  // The player lives on; its end reaches nothing.
  Frames(6);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(c.complete + c.onComplete, 0);
}

TEST_F(Media, PlaysOnCreationFromATemplate) {
  VideoPlayer::SetUrlVideo("https://cdn.example/intro.mp4", {16, 16, 30, 30, 1});
  auto t = engine::Template::Parse(R"({"name": "Screen", "components": [{"type": "MediaPlayer", "fields": {
      "_videoSource": 2, "_videoName": "https://cdn.example/intro.mp4", "_isAudioEnable": false,
      "_skipFrameCount": 5}}]})",
                                   "Screen");
  ASSERT_NE(t, nullptr);
  // Nothing here calls PlayVideo: creating the object from the template is enough to start the
  // video from its fields. The player's own play-on-awake switch stays off, so the start comes
  // from the component.
  engine::SceneObject* o = engine::Instantiate(*t);
  auto* m = o->GetComponent<MediaPlayer>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->_skipFrameCount, 5);
  EXPECT_FALSE(m->player()->playOnAwake());
  EXPECT_EQ(m->player()->url(), "https://cdn.example/intro.mp4");
  ASSERT_TRUE(UntilPlaying(m));
  EXPECT_EQ(o->GetComponent<engine::AudioSource>(), nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

TEST_F(Media, AScriptPlaysAVideoAndHearsItsEnd) {
  Open();
  ASSERT_TRUE(lua.Start("video.lua")) << AllErrors();
  ASSERT_TRUE(RunText("start", "start()")) << AllErrors();
  Frames(20);
  ASSERT_TRUE(RunText("check", "check()")) << AllErrors();
  // RunText reports only errors of its own chunk. This check also catches those raised by script
  // callbacks during the twenty frames in between.
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
