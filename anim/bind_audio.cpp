// Script bindings of the audio service and the audio player.
#include "anim/audio_manager.h"
#include "luabind/registry.h"

namespace {

// Nothing refers to reg by name, so this object file must be linked in explicitly when it sits in
// a static library, or scripts would find none of these types.
luabind::Registrar reg([](luabind::Binder& b) {
  using M = AudioManager;
  using engine::AudioClip;
  // Scripts see only the enumerators listed here; a new one in the C++ enum needs its own pair.
  b.Enum<AudioType>("AudioType", {{"All", AudioType::All},
                                  {"Sound", AudioType::Sound},
                                  {"MusicSingle", AudioType::MusicSingle},
                                  {"MusicQueue", AudioType::MusicQueue}});
  b.Enum<MusicMode>("MusicMode",
                    {{"None", MusicMode::None}, {"Single", MusicMode::Single}, {"Queue", MusicMode::Queue}});

  // Changing a record obtained from AudioManager's musicQueue affects only the script's copy. The
  // gap between entries is changed through musicQueueInterval, which also raises negative values
  // to 0.
  b.Class<M::MusicQueue>("AudioManager.MusicQueue")
      .Constructor<>()
      .Field("name", &M::MusicQueue::name)
      .Field("index", &M::MusicQueue::index)
      .Field("intervalTime", &M::MusicQueue::intervalTime)
      .Field("state", &M::MusicQueue::state);

  // Some properties do work when read: INSTANCE may find or create the service object, and
  // musicPlayer creates the music source if there is none. MusicQueueFunc is static, so one
  // function serves every queue and receives the queue name to tell them apart; it must be set
  // before a queue is played. PlaySound is bound as a static call with a name alone and as
  // instance calls with three arguments, and the casts select each form.
  b.Class<M, engine::Component>("AudioManager")
      .StaticProperty("INSTANCE", &M::INSTANCE)
      .StaticField("MusicQueueFunc", &M::MusicQueueFunc)
      .StaticMethod("PlaySound", static_cast<int32_t (*)(const std::string&)>(&M::PlaySound))
      .StaticMethod("PlaySoundOncePerFrame", &M::PlaySoundOncePerFrame)
      .Method("PlaySound", static_cast<int32_t (M::*)(const std::string&, bool, int32_t)>(&M::PlaySound))
      .Method("PlaySound", static_cast<int32_t (M::*)(AudioClip*, bool, int32_t)>(&M::PlaySound))
      .Method("Initialize", &M::Initialize)
      .Method("Destroy", &M::Destroy)
      .Property("musicPlayer", &M::musicPlayer)
      .Property("musicVolume", &M::musicVolume, &M::set_musicVolume)
      .Property("musicMute", &M::musicMute, &M::set_musicMute)
      .Property("soundVolume", &M::soundVolume, &M::set_soundVolume)
      .Property("soundMute", &M::soundMute, &M::set_soundMute)
      // A copy of the queue record: scripts read it, the service owns it.
      .Property("musicQueue", [](M& m) { return m.musicQueue(); })
      .Property("musicQueueInterval", &M::musicQueueInterval, &M::set_musicQueueInterval)
      .Method("PlayMusic", static_cast<void (M::*)(const std::string&)>(&M::PlayMusic))
      .Method("PlayMusic", static_cast<void (M::*)(AudioClip*)>(&M::PlayMusic))
      .Method("PauseMusic", &M::PauseMusic)
      .Method("StopMusic", &M::StopMusic)
      .Method("PlayMusicQueue", static_cast<void (M::*)(const std::string&)>(&M::PlayMusicQueue))
      .Method("PlayMusicQueue", static_cast<void (M::*)(const std::string&, int32_t)>(&M::PlayMusicQueue))
      .Method("PauseMusicQueue", &M::PauseMusicQueue)
      .Method("StopMusicQueue", &M::StopMusicQueue);

  using P = AudioPlayer;
  // The stored fields are not bound, so scripts cannot change the names or the audio type that
  // Play uses; they pass another name or a clip to PlaySound or PlayMusic instead. Those two have
  // a text and a clip overload, hence the casts.
  b.Class<P, engine::Component>("AudioPlayer")
      .Method("Play", &P::Play)
      .Method("Pause", &P::Pause)
      .Method("Stop", &P::Stop)
      .Method("PlaySound", static_cast<void (P::*)(const std::string&)>(&P::PlaySound))
      .Method("PlaySound", static_cast<void (P::*)(AudioClip*)>(&P::PlaySound))
      .Method("PlayMusic", static_cast<void (P::*)(const std::string&)>(&P::PlayMusic))
      .Method("PlayMusic", static_cast<void (P::*)(AudioClip*)>(&P::PlayMusic))
      .Method("PauseMusic", &P::PauseMusic)
      .Method("StopMusic", &P::StopMusic)
      .Method("PlayMusicQueue", &P::PlayMusicQueue)
      .Method("PauseMusicQueue", &P::PauseMusicQueue)
      .Method("StopMusicQueue", &P::StopMusicQueue)
      .Method("SetMusicQueueInterval", &P::SetMusicQueueInterval)
      .Method("SetMusicVolume", &P::SetMusicVolume)
      .Method("RestoreMusicVolume", &P::RestoreMusicVolume);
});

}  // namespace
