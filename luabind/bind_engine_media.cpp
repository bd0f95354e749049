// Script bindings of the engine's audio clips and sources.
#include "engine/content/texture.h"
#include "engine/media/audio.h"
#include "luabind/registry.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  using engine::AudioClip;
  using engine::AudioSource;
  b.Class<AudioClip, engine::Object>("AudioClip")
      .Property("length", &AudioClip::length)
      .Property("frequency", &AudioClip::frequency)
      .Property("channels", &AudioClip::channels)
      .Property("samples", &AudioClip::samples);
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
});

}  // namespace
