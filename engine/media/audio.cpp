/*
 * Keeps playback as a stored state plus clock arithmetic: the position is the seconds banked
 * before the last start plus the time since. No per-frame update runs; state() works out when
 * asked whether a clip has ended, so the other methods consult it before they act on state_.
 */
#include "engine/media/audio.h"

#include <cmath>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

const Registrar kRegister([] {
  Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip_)
      .Field("volume", &AudioSource::volume_)
      .Field("mute", &AudioSource::mute_)
      .Field("loop", &AudioSource::loop_)
      .Field("pitch", &AudioSource::pitch_)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop);
  Register<AudioListener>("AudioListener");
});

double Now() { return Runtime::Get().unscaledTime(); }

}  // namespace

void AudioSource::set_clip(AudioClip* clip) {
  if (clip_.get() == clip) return;
  Stop();
  clip_ = clip;
}

void AudioSource::set_loop(bool l) {
  // Without this, a 2-second clip started 5 seconds ago would count as playing again once loop is
  // on, since state_ still says Playing.
  if (state() == State::Stopped) Stop();  // a finished clip stays finished
  loop_ = l;
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) {
    Console::Warning("Can not play a disabled audio source", this);
    return;
  }
  if (!clip_) {
    state_ = State::Stopped;
    return;
  }
  state_ = State::Playing;
  startedAt_ = Now();
  playedBefore_ = 0;
}

void AudioSource::Pause() {
  if (state() != State::Playing) return;
  // Read before state_ changes, because Played() adds the running stretch only while Playing.
  playedBefore_ = Played();
  state_ = State::Paused;
}

void AudioSource::UnPause() {
  if (state() != State::Paused) return;
  startedAt_ = Now();
  state_ = State::Playing;
}

void AudioSource::Stop() {
  state_ = State::Stopped;
  playedBefore_ = 0;
}

double AudioSource::Played() const {
  return state_ == State::Playing ? playedBefore_ + (Now() - startedAt_) : playedBefore_;
}

AudioSource::State AudioSource::state() const {
  if (state_ == State::Stopped) return State::Stopped;
  const AudioClip* c = clip_.get();
  if (!c) return State::Stopped;  // the clip was unloaded
  if (state_ == State::Playing && !loop_ && Played() >= c->length()) return State::Stopped;
  return state_;
}

float AudioSource::time() const {
  const State s = state();
  if (s == State::Stopped) return 0;
  const double played = Played();
  const double length = clip_->length();
  // A looping 2-second clip reads 1 after 5 seconds. The length check avoids fmod by zero, which
  // gives NaN.
  return static_cast<float>(loop_ && length > 0 ? std::fmod(played, length) : played);
}

}  // namespace engine
