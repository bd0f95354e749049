#pragma once
// Video clips and the video player: a state machine, no frames are decoded or drawn. A player
// prepares its source (a clip, or an address) over a set number of frames, then, while playing,
// advances its frame index by one per frame; at the last frame a looping video starts again and
// any other stops, both raising the loop-point event. Tests can freeze the index, run it to the
// end and raise errors. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/content/bundle_asset.h"
#include "engine/scene/designer_event.h"

namespace engine {

class AudioSource;
class RenderTexture;
class Texture2D;

// Video data as shipped (the file's bytes) with the figures the player plays by.
class VideoClip : public Asset {
 public:
  static constexpr const char* kTypeName = "VideoClip";
  struct Info {
    int width = 0;
    int height = 0;
    uint64_t frameCount = 0;
    double frameRate = 0;
    int audioTrackCount = 0;
  };
  static constexpr int kMaxSide = 4096;
  static constexpr double kMaxFrameRate = 1000;
  static constexpr uint64_t kMaxFrameCount = uint64_t{1} << 40;
  static constexpr int kMaxAudioTracks = 64;
  // Header of the stored form: u32 width, u32 height, u64 frame count, f64 frame rate, u16 audio
  // tracks; the file follows.
  static constexpr size_t kHeaderSize = 26;

  VideoClip(Info info, std::vector<uint8_t> data) : info_(info), data_(std::move(data)) {}
  // Reads the stored form; none, with the reason in why, when it is short or a figure is out of
  // range (sides 1 to kMaxSide, a finite rate above 0 up to kMaxFrameRate, frames up to
  // kMaxFrameCount, tracks up to kMaxAudioTracks).
  static std::unique_ptr<VideoClip> Decode(const uint8_t* data, size_t size, std::string* why);
  static bool Valid(const Info& info, std::string* why);

  const Info& info() const { return info_; }
  int width() const { return info_.width; }
  int height() const { return info_.height; }
  uint64_t frameCount() const { return info_.frameCount; }
  double frameRate() const { return info_.frameRate; }
  int audioTrackCount() const { return info_.audioTrackCount; }
  // Seconds: frames over the rate.
  double length() const {
    return info_.frameRate > 0 ? static_cast<double>(info_.frameCount) / info_.frameRate : 0;
  }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  Info info_;
  std::vector<uint8_t> data_;
};

enum class VideoSource : uint8_t { VideoClip = 0, Url = 1 };
enum class VideoRenderMode : uint8_t { APIOnly = 0, RenderTexture = 1 };
enum class VideoAudioOutputMode : uint8_t { None = 0, AudioSource = 1, Direct = 2 };

class VideoPlayer : public Component {
 public:
  // The player reads no streams: an address plays with the figures registered for it (for this
  // runtime); any other address fails its preparation with the error "Cannot open <address>".
  static void SetUrlVideo(const std::string& url, VideoClip::Info info);
  // Frames a preparation takes unless a player is told otherwise (0: at once, inside Prepare).
  static constexpr int kDefaultPrepareFrames = 2;

  bool playOnAwake() const { return playOnAwake_; }
  void set_playOnAwake(bool v) { playOnAwake_ = v; }
  VideoAudioOutputMode audioOutputMode() const { return audioOutputMode_; }
  void set_audioOutputMode(VideoAudioOutputMode m) { audioOutputMode_ = m; }
  VideoRenderMode renderMode() const { return renderMode_; }
  void set_renderMode(VideoRenderMode m) { renderMode_ = m; }
  RenderTexture* targetTexture() const;
  void set_targetTexture(RenderTexture* t);

  // Changing the source, clip or address stops the player.
  VideoSource source() const { return source_; }
  void set_source(VideoSource s);
  VideoClip* clip() const { return clip_.get(); }
  void set_clip(VideoClip* c);
  const std::string& url() const { return url_; }
  void set_url(const std::string& u);
  bool isLooping() const { return isLooping_; }
  void set_isLooping(bool v) { isLooping_ = v; }
  // Recorded; this player never drops frames.
  bool waitForFirstFrame() const { return waitForFirstFrame_; }
  void set_waitForFirstFrame(bool v) { waitForFirstFrame_ = v; }

  // Audio tracks 0 to kMaxAudioTracks - 1; others are ignored (read as off and none). Tracks are
  // enabled until told otherwise.
  void EnableAudioTrack(uint16_t track, bool enabled);
  bool IsAudioTrackEnabled(uint16_t track) const;
  void SetTargetAudioSource(uint16_t track, AudioSource* source);
  AudioSource* GetTargetAudioSource(uint16_t track) const;

  // Starts preparing the current source; done after prepareFrames frames (a prepared player, or
  // one preparing already, is left alone).
  void Prepare();
  bool isPrepared() const { return prepared_; }
  bool isPreparing() const { return preparing_; }
  // The target texture in render-texture mode, else the player's own frame texture (none until
  // prepared).
  Texture2D* texture() const;

  // Plays from the current frame; an unprepared player prepares first and then plays.
  void Play();
  void Pause();
  // Back to unprepared, frame -1, the own texture dropped.
  void Stop();
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  // -1 until prepared; setting it clamps into the clip and is ignored until prepared.
  int64_t frame() const { return frame_; }
  void set_frame(int64_t index);
  // Of the prepared source, else of the clip; 0 without either.
  uint64_t frameCount() const;
  double length() const;

  Event<VideoPlayer*> prepareCompleted;
  Event<VideoPlayer*> loopPointReached;
  Event<VideoPlayer*, std::string> errorReceived;

  // ---- controls for tests ----
  int prepareFrames() const { return prepareFrames_; }
  void set_prepareFrames(int n) { prepareFrames_ = n < 0 ? 0 : n; }
  // A frozen player keeps playing but its frame index stays put.
  bool frozen() const { return frozen_; }
  void set_frozen(bool v) { frozen_ = v; }
  // The next step reaches the end of the clip.
  void RunToEnd();
  // Stops the player and raises the error event.
  void RaiseError(const std::string& message);
  // How many preparations finished.
  int preparedCount() const { return preparedCount_; }

  // Stored fields (templates), public for the registry.
  bool playOnAwake_ = true;
  VideoAudioOutputMode audioOutputMode_ = VideoAudioOutputMode::Direct;
  VideoRenderMode renderMode_ = VideoRenderMode::APIOnly;
  VideoSource source_ = VideoSource::VideoClip;
  Ref<VideoClip> clip_;
  std::string url_;
  bool isLooping_ = false;
  bool waitForFirstFrame_ = true;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDisable() override { Stop(); }
  void OnDestroy() override { Stop(); }

 private:
  bool hasSource() const;
  void FinishPrepare();
  void Advance();
  void DropFrameTexture();

  Ref<RenderTexture> targetTexture_;
  Ref<Texture2D> frameTexture_;
  std::vector<bool> trackEnabled_;
  std::vector<Ref<AudioSource>> trackTargets_;
  VideoClip::Info preparedInfo_{};
  int prepareFrames_ = kDefaultPrepareFrames;
  int prepareLeft_ = 0;
  int preparedCount_ = 0;
  int64_t frame_ = -1;
  bool preparing_ = false;
  bool prepared_ = false;
  bool playRequested_ = false;
  bool playing_ = false;
  bool paused_ = false;
  bool frozen_ = false;
};

}  // namespace engine
