/*
 * Plays video as a state machine driven by plain figures such as size, rate and frame count. Play
 * or Prepare starts a countdown that OnUpdate works off; FinishPrepare then copies the source's
 * figures, creates the frame texture and raises the completion event. After that, Advance moves
 * the frame index while the player is playing and not frozen. Source changes, errors, disabling
 * and destruction go through Stop, which returns the player to the unprepared state.
 */
#include "engine/media/video.h"

#include <cmath>
#include <cstring>
#include <map>

#include "engine/base/runtime.h"
#include "engine/content/render_texture.h"
#include "engine/media/audio.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

// Fields are bound by member pointer, so they do not pass through set_clip, set_url or set_source,
// which stop the player first.
const Registrar kRegister([] {
  Register<VideoPlayer>("VideoPlayer")
      .Field("playOnAwake", &VideoPlayer::playOnAwake_)
      .Field("audioOutputMode", &VideoPlayer::audioOutputMode_)
      .Field("renderMode", &VideoPlayer::renderMode_)
      .Field("source", &VideoPlayer::source_)
      .Field("clip", &VideoPlayer::clip_)
      .Field("url", &VideoPlayer::url_)
      .Field("isLooping", &VideoPlayer::isLooping_)
      .Field("waitForFirstFrame", &VideoPlayer::waitForFirstFrame_)
      .Method("Play", &VideoPlayer::Play)
      .Method("Pause", &VideoPlayer::Pause)
      .Method("Stop", &VideoPlayer::Stop)
      .Method("Prepare", &VideoPlayer::Prepare);
});

struct UrlVideos {
  std::map<std::string, VideoClip::Info> map;
};

// Little-endian whatever the host: bytes 80 02 00 00 give 0x280, which is 640. The top byte is
// widened to unsigned before the shift so that it cannot reach the sign bit of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

}  // namespace

// ---- clips ----

bool VideoClip::Valid(const Info& info, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (info.width < 1 || info.width > kMaxSide || info.height < 1 || info.height > kMaxSide)
    return fail("video size out of range");
  // The finite test must be there: NaN fails both comparisons and would otherwise pass as in
  // range.
  if (!std::isfinite(info.frameRate) || info.frameRate <= 0 || info.frameRate > kMaxFrameRate)
    return fail("video frame rate out of range");
  if (info.frameCount > kMaxFrameCount) return fail("video frame count out of range");
  if (info.audioTrackCount < 0 || info.audioTrackCount > kMaxAudioTracks)
    return fail("video audio track count out of range");
  return true;
}

std::unique_ptr<VideoClip> VideoClip::Decode(const uint8_t* data, size_t size, std::string* why) {
  if (size < kHeaderSize) {
    if (why) *why = "damaged video clip";
    return nullptr;
  }
  const uint32_t w = Get32(data), h = Get32(data + 4);
  Info info;
  // An oversized side becomes 0, which Valid rejects, so no value too large for an int is ever
  // converted: a stored width of 5000 is read as 0 and refused.
  info.width = w > static_cast<uint32_t>(kMaxSide) ? 0 : static_cast<int>(w);
  info.height = h > static_cast<uint32_t>(kMaxSide) ? 0 : static_cast<int>(h);
  info.frameCount = Get64(data + 8);
  const uint64_t rateBits = Get64(data + 16);
  // Copying the bits reinterprets them as a double without breaking the aliasing rules.
  std::memcpy(&info.frameRate, &rateBits, sizeof info.frameRate);
  info.audioTrackCount = static_cast<int>(data[24] | data[25] << 8);
  if (!Valid(info, why)) return nullptr;
  return std::make_unique<VideoClip>(info, std::vector<uint8_t>(data + kHeaderSize, data + size));
}

// ---- player ----

void VideoPlayer::SetUrlVideo(const std::string& url, VideoClip::Info info) {
  // A second call for the same address replaces the figures. They are checked in FinishPrepare,
  // not here, so an address may be registered while its preparation is still counting down.
  Runtime::Get().Service<UrlVideos>().map[url] = info;
}

RenderTexture* VideoPlayer::targetTexture() const { return targetTexture_.get(); }
void VideoPlayer::set_targetTexture(RenderTexture* t) { targetTexture_ = t; }

void VideoPlayer::set_source(VideoSource s) {
  if (s == source_) return;
  Stop();
  source_ = s;
}

void VideoPlayer::set_clip(VideoClip* c) {
  if (clip_.get() == c) return;
  Stop();
  clip_ = c;
}

void VideoPlayer::set_url(const std::string& u) {
  if (url_ == u) return;
  Stop();
  url_ = u;
}

void VideoPlayer::EnableAudioTrack(uint16_t track, bool enabled) {
  if (track >= VideoClip::kMaxAudioTracks) return;
  // Tracks skipped over while growing are filled with true, keeping their default: disabling track
  // 3 first makes four entries, of which 0 to 2 stay enabled.
  if (trackEnabled_.size() <= track) trackEnabled_.resize(track + 1u, true);
  trackEnabled_[track] = enabled;
}

bool VideoPlayer::IsAudioTrackEnabled(uint16_t track) const {
  if (track >= VideoClip::kMaxAudioTracks) return false;
  return track >= trackEnabled_.size() || trackEnabled_[track];
}

void VideoPlayer::SetTargetAudioSource(uint16_t track, AudioSource* source) {
  if (track >= VideoClip::kMaxAudioTracks) return;
  if (trackTargets_.size() <= track) trackTargets_.resize(track + 1u);
  trackTargets_[track] = source;
}

AudioSource* VideoPlayer::GetTargetAudioSource(uint16_t track) const {
  return track < trackTargets_.size() ? trackTargets_[track].get() : nullptr;
}

bool VideoPlayer::hasSource() const {
  return source_ == VideoSource::Url ? !url_.empty() : clip_.get() != nullptr;
}

void VideoPlayer::Prepare() {
  if (prepared_ || preparing_ || !hasSource()) return;
  preparing_ = true;
  // The count is copied, so a later set_prepareFrames affects the next preparation and not this
  // one.
  prepareLeft_ = prepareFrames_;
  if (prepareLeft_ == 0) FinishPrepare();
}

// Turns the chosen source into a prepared player. The figures are copied, so later changes to the
// address table do not affect a player already prepared.
void VideoPlayer::FinishPrepare() {
  preparing_ = false;
  VideoClip::Info info;
  if (source_ == VideoSource::Url) {
    auto& known = Runtime::Get().Service<UrlVideos>().map;
    auto it = known.find(url_);
    if (it == known.end() || !VideoClip::Valid(it->second, nullptr)) {
      RaiseError("Cannot open " + url_);
      return;
    }
    info = it->second;
  } else {
    const VideoClip* c = clip_.get();
    if (!c) return;  // unloaded meanwhile
    info = c->info();
  }
  preparedInfo_ = info;
  prepared_ = true;
  frame_ = 0;
  DropFrameTexture();
  frameTexture_ = AssetStore::Get().Adopt(std::make_unique<Texture2D>(info.width, info.height));
  ++preparedCount_;
  // A completion handler may destroy or stop this player. The weak reference and the prepared flag
  // are tested before any more state is touched, so playback does not start on a player that was
  // stopped.
  Ref<VideoPlayer> self(this);
  prepareCompleted.Invoke(this);
  if (!self.get() || !prepared_) return;
  if (playRequested_) {
    playRequested_ = false;
    playing_ = true;
    paused_ = false;
  }
}

Texture2D* VideoPlayer::texture() const {
  if (renderMode_ == VideoRenderMode::RenderTexture) return targetTexture_.get();
  return frameTexture_.get();
}

void VideoPlayer::Play() {
  if (!hasSource()) return;
  // The request is set before Prepare because with zero prepare frames FinishPrepare runs inside
  // that call and already looks for it.
  if (!prepared_) {
    playRequested_ = true;
    Prepare();
    return;
  }
  playing_ = true;
  paused_ = false;
}

void VideoPlayer::Pause() {
  // Cancels a pending Play as well, so a player paused during preparation finishes preparing but
  // does not start.
  playRequested_ = false;
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
}

void VideoPlayer::Stop() {
  playing_ = paused_ = prepared_ = preparing_ = playRequested_ = false;
  frame_ = -1;
  DropFrameTexture();
}

void VideoPlayer::DropFrameTexture() {
  // The reference is cleared before the asset is destroyed, so the player never holds a texture
  // that is being torn down.
  Texture2D* t = frameTexture_.get();
  frameTexture_ = nullptr;
  if (t) DestroyAsset(t);
}

void VideoPlayer::set_frame(int64_t index) {
  // The zero test also protects the subtraction below, which would wrap on an unsigned count. With
  // 10 frames, index -5 becomes 0 and 42 becomes 9.
  if (!prepared_ || preparedInfo_.frameCount == 0) return;
  const int64_t last = static_cast<int64_t>(preparedInfo_.frameCount - 1);
  frame_ = index < 0 ? 0 : index > last ? last : index;
}

uint64_t VideoPlayer::frameCount() const {
  if (prepared_) return preparedInfo_.frameCount;
  const VideoClip* c = clip_.get();
  return source_ == VideoSource::VideoClip && c ? c->frameCount() : 0;
}

double VideoPlayer::length() const {
  if (prepared_)
    return preparedInfo_.frameRate > 0
               ? static_cast<double>(preparedInfo_.frameCount) / preparedInfo_.frameRate
               : 0;
  const VideoClip* c = clip_.get();
  return source_ == VideoSource::VideoClip && c ? c->length() : 0;
}

void VideoPlayer::RunToEnd() {
  if (prepared_ && preparedInfo_.frameCount > 0) frame_ = static_cast<int64_t>(preparedInfo_.frameCount - 1);
}

void VideoPlayer::RaiseError(const std::string& message) {
  // Stopping comes first, so handlers see an unprepared player and anything they start is not
  // undone afterwards.
  Stop();
  errorReceived.Invoke(this, message);
}

void VideoPlayer::OnStart() {
  if (playOnAwake_ && !playing_ && !preparing_) Play();
}

void VideoPlayer::OnUpdate() {
  if (preparing_) {
    // With two prepare frames, the first update leaves 1 and the second finishes. The return below
    // keeps the index at 0 for that update; Advance starts with the next one.
    if (--prepareLeft_ <= 0) FinishPrepare();
    return;
  }
  if (playing_ && !frozen_) Advance();
}

// With 3 frames the index runs 0, 1, 2; the step to 3 either wraps to 0 or settles on 2 and stops.
// A source without frames never moves and never raises the event.
void VideoPlayer::Advance() {
  if (preparedInfo_.frameCount == 0) return;
  ++frame_;
  if (frame_ < static_cast<int64_t>(preparedInfo_.frameCount)) return;
  if (isLooping_) {
    frame_ = 0;
  } else {
    frame_ = static_cast<int64_t>(preparedInfo_.frameCount - 1);
    playing_ = false;
  }
  // Raised last, once the new state is set, because a handler may stop or destroy the player.
  loopPointReached.Invoke(this);
}

}  // namespace engine
