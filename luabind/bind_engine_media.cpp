// Script bindings of the engine's audio clips and sources, video clips and video players, particle
// systems and clip animations.
#include "engine/content/texture.h"
#include "engine/media/audio.h"
#include "engine/media/clip_animation.h"
#include "engine/media/particles.h"
#include "engine/media/video.h"
#include "luabind/registry.h"

namespace {

// Exposes audio, video, particle and clip animation classes to scripts. Clips are plain engine
// objects whose properties can only be read, and the classes that play something are components
// attached to scene objects. A script assigns a clip to an audio source or video player, drives it
// with calls such as Play and Stop, and reads its state back through properties. Most entries bind
// engine members directly; lambdas step in where a setting is nested or a name is overloaded.
luabind::Registrar reg([](luabind::Binder& b) {
  using engine::AudioClip;
  using engine::AudioSource;
  // There is no factory and no setter, so scripts receive clips made elsewhere and can only
  // inspect them.
  b.Class<AudioClip, engine::Object>("AudioClip")
      .Property("length", &AudioClip::length)
      .Property("frequency", &AudioClip::frequency)
      .Property("channels", &AudioClip::channels)
      .Property("samples", &AudioClip::samples);
  // isPlaying and isPaused have no setters, so playback changes only go through the methods. The
  // time is read-only as well, so a script cannot seek by assigning it.
  b.Class<AudioSource, engine::Component>("AudioSource")
      .Property("clip", &AudioSource::clip, &AudioSource::set_clip)
      .Property("volume", &AudioSource::volume, &AudioSource::set_volume)
      .Property("mute", &AudioSource::mute, &AudioSource::set_mute)
      .Property("loop", &AudioSource::loop, &AudioSource::set_loop)
      .Property("pitch", &AudioSource::pitch, &AudioSource::set_pitch)
      .Property("isPlaying", &AudioSource::isPlaying)
      .Property("isPaused", &AudioSource::isPaused)
      .Property("time", &AudioSource::time)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop);

  using engine::VideoClip;
  using engine::VideoPlayer;
  // Like AudioClip, this has getters only and cannot be created from a script.
  b.Class<VideoClip, engine::Object>("VideoClip")
      .Property("width", &VideoClip::width)
      .Property("height", &VideoClip::height)
      .Property("frameCount", &VideoClip::frameCount)
      .Property("frameRate", &VideoClip::frameRate)
      .Property("length", &VideoClip::length);
  // What to play can be given as a clip or as a url. Unlike the time of an AudioSource, frame has
  // a setter here.
  b.Class<VideoPlayer, engine::Component>("VideoPlayer")
      .Property("clip", &VideoPlayer::clip, &VideoPlayer::set_clip)
      .Property("url", &VideoPlayer::url, &VideoPlayer::set_url)
      .Property("isLooping", &VideoPlayer::isLooping, &VideoPlayer::set_isLooping)
      .Property("isPrepared", &VideoPlayer::isPrepared)
      .Property("isPlaying", &VideoPlayer::isPlaying)
      .Property("isPaused", &VideoPlayer::isPaused)
      .Property("frame", &VideoPlayer::frame, &VideoPlayer::set_frame)
      .Property("frameCount", &VideoPlayer::frameCount)
      .Property("length", &VideoPlayer::length)
      .Property("texture", &VideoPlayer::texture)
      .Method("Prepare", &VideoPlayer::Prepare)
      .Method("Play", &VideoPlayer::Play)
      .Method("Pause", &VideoPlayer::Pause)
      .Method("Stop", &VideoPlayer::Stop);

  using engine::ParticleSystem;
  // Both settings sit in the object returned by main(), so no member pointer could reach them
  // directly. The setters rely on main() giving access to the system's own settings, as writing to
  // a copy would be lost.
  b.Class<ParticleSystem, engine::Component>("ParticleSystem")
      .Property(
          "duration", [](const ParticleSystem& p) { return p.main().duration; },
          [](ParticleSystem& p, float v) { p.main().duration = v; })
      .Property(
          "simulationSpeed", [](const ParticleSystem& p) { return p.main().simulationSpeed; },
          [](ParticleSystem& p, float v) { p.main().simulationSpeed = v; })
      .Property("isPlaying", &ParticleSystem::isPlaying)
      .Method("Play", &ParticleSystem::Play)
      .Method("Stop", &ParticleSystem::Stop);
  using engine::ClipAnimation;
  // Lambdas select between the forms of Play with and without a clip name. The isPlaying property
  // and the IsPlaying method can coexist because Lua names are case-sensitive; only the method
  // takes a name.
  b.Class<ClipAnimation, engine::Component>("ClipAnimation")
      .Property("isPlaying", &ClipAnimation::isPlaying)
      .Method("Play", [](ClipAnimation& a) { return a.Play(); })
      .Method("Play", [](ClipAnimation& a, const std::string& name) { return a.Play(name); })
      .Method("Stop", &ClipAnimation::Stop)
      .Method("IsPlaying", [](const ClipAnimation& a, const std::string& name) { return a.IsPlaying(name); });
});

}  // namespace
