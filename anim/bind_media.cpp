// Script bindings of the video component.
#include "anim/media_player.h"
#include "engine/canvas/image.h"
#include "engine/media/audio.h"
#include "engine/media/video.h"
#include "luabind/registry.h"

namespace {

// Gives scripts the video component and its source enum under the names "MediaPlayer" and
// "MediaPlayer.VideoSourceType". The component's parts and the current video name can only be
// read; playback is driven through methods.
luabind::Registrar reg([](luabind::Binder& b) {
  using M = MediaPlayer;
  using T = M::VideoSourceType;
  b.Enum<T>("MediaPlayer.VideoSourceType",
            {{"ContentBundle", T::ContentBundle}, {"PackageFolder", T::PackageFolder}, {"Url", T::Url}});
  // Three C++ overloads share the script name PlayVideo, and each cast picks one, since the bare
  // name would be ambiguous. The call's arguments decide: a string alone, a string with a bool and
  // a source type, or a VideoClip with a bool.
  b.Class<M, engine::Component>("MediaPlayer")
      .Property("player", &M::player)
      .Property("audioPlayer", &M::audioPlayer)
      .Property("videoImage", &M::videoImage)
      .Property("videoName", &M::videoName)
      .Method("PlayVideo", static_cast<void (M::*)(const std::string&, bool, T)>(&M::PlayVideo))
      .Method("PlayVideo", static_cast<void (M::*)(const std::string&)>(&M::PlayVideo))
      .Method("PlayVideo", static_cast<void (M::*)(engine::VideoClip*, bool)>(&M::PlayVideo))
      .Method("PlayVideoByUrl", &M::PlayVideoByUrl)
      .Method("Stop", &M::Stop)
      .Method("Pause", &M::Pause)
      .Method("Play", &M::Play)
      .Method("SetCompleteListener", &M::SetCompleteListener)
      .Method("SetPreparedListener", &M::SetPreparedListener)
      .Method("GetFrameCount", &M::GetFrameCount)
      .Method("SetFrameIndex", &M::SetFrameIndex)
      .Method("GetDuration", &M::GetDuration);
});

}  // namespace
