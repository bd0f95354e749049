#pragma once
// Audio sources and the listener: state machines, no samples are played. A source holds a clip,
// volume, mute, loop and pitch, and is stopped, playing or paused. Playback runs on the runtime's
// real frame time: a non-looping clip stops by itself once it has played its length; a looping one
// plays until stopped. Main thread only.
#include <cstdint>

#include "engine/base/component.h"
#include "engine/content/texture.h"

namespace engine {

class AudioSource : public Component {
 public:
  enum class State : uint8_t { Stopped, Playing, Paused };

  AudioClip* clip() const { return clip_.get(); }
  // A different clip stops the source.
  void set_clip(AudioClip* clip);
  float volume() const { return volume_; }
  void set_volume(float v) { volume_ = v < 0 ? 0 : v > 1 ? 1 : v; }
  bool mute() const { return mute_; }
  void set_mute(bool m) { mute_ = m; }
  bool loop() const { return loop_; }
  void set_loop(bool l);
  float pitch() const { return pitch_; }
  void set_pitch(float p) { pitch_ = p; }

  // From the start of the clip; without a clip the source stays stopped.
  void Play();
  // Holds the position; only a playing source pauses.
  void Pause();
  // Goes on from the held position; only a paused source resumes.
  void UnPause();
  void Stop();

  // Playing: neither paused nor stopped, and a non-looping clip has not run its length.
  bool isPlaying() const { return state() == State::Playing; }
  bool isPaused() const { return state() == State::Paused; }
  State state() const;
  // Seconds into the clip (wrapped for a looping clip); 0 when stopped.
  float time() const;

  // Stored fields (templates), public for the registry.
  Ref<AudioClip> clip_;
  float volume_ = 1;
  bool mute_ = false;
  bool loop_ = false;
  float pitch_ = 1;

 protected:
  void OnDisable() override { Stop(); }

 private:
  // Seconds played so far, on the real frame clock.
  double Played() const;
  State state_ = State::Stopped;
  double startedAt_ = 0;     // real frame time when playback last (re)started
  double playedBefore_ = 0;  // seconds played before the last start or resume
};

// The point sounds are heard from; one per scene is expected, nothing checks it.
class AudioListener : public Component {};

}  // namespace engine
