/*
 * Plays a video, with optional sound, on the components of one object. A request by name becomes
 * either a URL or an asynchronously loaded clip; both end in Stop followed by a new Playback
 * routine. That routine prepares the player, shows its texture, starts it and then watches for a
 * frame number that no longer advances. The counter _playStamp links requests, Stop and late load
 * results, so an outdated clip is dropped.
 */
#include "anim/media_player.h"

#include <algorithm>

#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/content/render_texture.h"
#include "engine/media/audio.h"
#include "engine/media/video.h"
#include "engine/platform/folders.h"
#include "engine/scene/registry.h"
#include "res/game_res_loader.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<MediaPlayer>("MediaPlayer")
      .Field("_videoSource", &MediaPlayer::_videoSource)
      .Field("_videoName", &MediaPlayer::_videoName)
      .Field("_isAudioEnable", &MediaPlayer::_isAudioEnable)
      .Field("_skipFrameCount", &MediaPlayer::_skipFrameCount)
      .Field("_preparedEvent", &MediaPlayer::_preparedEvent)
      .Field("_completeEvent", &MediaPlayer::_completeEvent)
      .Field("_errorEvent", &MediaPlayer::_errorEvent)
      .Method("PlayVideo", static_cast<void (MediaPlayer::*)(const std::string&)>(&MediaPlayer::PlayVideo))
      .Method("PlayVideoByUrl", &MediaPlayer::PlayVideoByUrl)
      .Method("Stop", &MediaPlayer::Stop)
      .Method("Pause", &MediaPlayer::Pause)
      .Method("Play", &MediaPlayer::Play);
});

// Returns the held component, else one found on the object, else a newly added one, and remembers
// it. The getters below can therefore add a component as a side effect; without an object they
// give null.
template <class T>
T* Ensure(engine::Ref<T>& held, engine::SceneObject* object) {
  if (T* t = held.get()) return t;
  if (!object) return nullptr;
  T* t = object->GetComponent<T>();
  if (!t) t = object->AddComponent<T>();
  held = t;
  return t;
}

}  // namespace

engine::VideoPlayer* MediaPlayer::player() { return Ensure(_player, sceneObject()); }
engine::AudioSource* MediaPlayer::audioPlayer() { return Ensure(_audioPlayer, sceneObject()); }
engine::UIRawImage* MediaPlayer::videoImage() { return Ensure(_videoImage, sceneObject()); }

std::string MediaPlayer::videoName() const {
  // Only names in the package folder get a path in front; others are returned as stored.
  if (_videoSource == VideoSourceType::PackageFolder)
    return engine::Folders::Get().packageContent.string() + "/" + _videoName;
  return _videoName;
}

void MediaPlayer::OnCreate() {
  engine::VideoPlayer* p = player();
  if (!p) return;
  // Starting is left to Playback, which sets source, looping and audio first.
  p->set_playOnAwake(false);
  if (_isAudioEnable) {
    // Audio sources never play on creation here; only the routing is set.
    p->set_audioOutputMode(engine::VideoAudioOutputMode::AudioSource);
    p->SetTargetAudioSource(0, audioPlayer());
  }
  // The listeners reach the component through a Ref, and are registered with this as their owner
  // so that OnDestroy can remove just these.
  engine::Ref<MediaPlayer> self(this);
  p->prepareCompleted.AddListener(
      [self](engine::VideoPlayer*) {
        if (MediaPlayer* me = self.get()) me->OnPrepared();
      },
      this);
  p->loopPointReached.AddListener(
      [self](engine::VideoPlayer*) {
        if (MediaPlayer* me = self.get()) me->OnComplete();
      },
      this);
  p->errorReceived.AddListener(
      [self](engine::VideoPlayer*, const std::string& message) {
        if (MediaPlayer* me = self.get()) me->OnError(message);
      },
      this);
  // A name stored with the object starts at once, with the looping already set on the player.
  if (!_videoName.empty()) PlayVideo(_videoName, p->isLooping(), _videoSource);
}

void MediaPlayer::OnDestroy() {
  _onComplete = nullptr;
  _onPrepared = nullptr;
  // Reads the held reference directly, because player() could add a new component during
  // destruction.
  if (engine::VideoPlayer* p = _player.get()) {
    p->prepareCompleted.RemoveListeners(this);
    p->loopPointReached.RemoveListeners(this);
    p->errorReceived.RemoveListeners(this);
  }
}

void MediaPlayer::PlayVideo(const std::string& name, bool isLoop, VideoSourceType videoSource) {
  _videoSource = videoSource;
  _videoName = name;
  // Marks this request as the newest. If one load starts with stamp 1 and a second with stamp 2,
  // the first clip arrives, finds 2 and is ignored. An empty name also raises the stamp, so it
  // cancels a pending load but leaves the current video running.
  const uint64_t stamp = ++_playStamp;
  if (name.empty()) return;
  if (videoSource != VideoSourceType::ContentBundle) {
    PlayVideoByUrl(videoName(), isLoop);
    return;
  }
  engine::Ref<MediaPlayer> self(this);
  GameResLoader::INSTANCE()->LoadResAsync(name, engine::TypeOf<engine::VideoClip>(),
                                          [self, isLoop, stamp](engine::Object* asset) {
                                            MediaPlayer* me = self.get();
                                            auto* clip = dynamic_cast<engine::VideoClip*>(asset);
                                            // Compared before PlayVideo runs, since the Stop
                                            // inside it raises the stamp again.
                                            if (me && clip && me->_playStamp == stamp)
                                              me->PlayVideo(clip, isLoop);
                                          });
}

void MediaPlayer::PlayVideo(const std::string& name) {
  engine::VideoPlayer* p = player();
  PlayVideo(name, p && p->isLooping(), _videoSource);
}

void MediaPlayer::PlayVideo(engine::VideoClip* clip, bool isLoop) {
  if (!clip) return;
  ReleaseTargetTexture();
  // Must come before StartRoutine: Stop ends the component's routines and would end the new one
  // too.
  Stop();
  StartRoutine(Playback(clip, {}, false, isLoop));
}

void MediaPlayer::PlayVideoByUrl(const std::string& url, bool isLoop) {
  if (url.empty()) return;
  ReleaseTargetTexture();
  Stop();
  StartRoutine(Playback(nullptr, url, true, isLoop));
}

void MediaPlayer::ReleaseTargetTexture() {
  engine::VideoPlayer* p = player();
  // Other render modes have no target texture to release here.
  if (!p || p->renderMode() != engine::VideoRenderMode::RenderTexture) return;
  if (engine::RenderTexture* t = p->targetTexture()) t->Release();
}

// The clip reference and the URL are taken by value because the routine lives on across frames,
// after the caller's arguments are gone.
engine::Routine MediaPlayer::Playback(engine::Ref<engine::VideoClip> clip, std::string url, bool isUrl,
                                      bool isLoop) {
  ReleaseTargetTexture();
  engine::Ref<engine::VideoPlayer> p = player();
  if (!p) co_return;
  if (isUrl) {
    if (url.empty()) co_return;
    p->set_source(engine::VideoSource::Url);
    p->set_url(url);
  } else {
    if (!clip) co_return;
    p->set_source(engine::VideoSource::VideoClip);
    p->set_clip(clip.get());
  }
  p->set_isLooping(isLoop);
  p->set_waitForFirstFrame(true);
  p->EnableAudioTrack(0, _isAudioEnable);
  if (_isAudioEnable) p->SetTargetAudioSource(0, audioPlayer());
  // Preparation is polled once per frame, with no time limit; Stop ends the wait by ending the
  // routine. The player can vanish between frames, hence the repeated checks of p.
  p->Prepare();
  while (p && !p->isPrepared()) co_await engine::NextFrame{};
  if (!p) co_return;
  if (engine::UIRawImage* image = videoImage()) image->set_texture(p->texture());
  p->Play();
  if (_isAudioEnable)
    if (engine::AudioSource* a = audioPlayer()) a->Play();
  engine::Runtime& rt = engine::Runtime::Get();
  int64_t lastFrame = p->frame();
  // Zero means that no stall is being timed.
  uint64_t stallStart = 0;
  for (;;) {
    // A player that is paused, stopped or gone ends the watch without reporting completion.
    if (!p || !p->isPlaying()) co_return;
    if (p->frame() == lastFrame) {
      if (stallStart == 0) {
        stallStart = rt.frameCount();
      } else if (rt.frameCount() - stallStart >= static_cast<uint64_t>(std::max(_skipFrameCount, 0))) {
        // Stopping first lets a completion handler start the next video; in the reverse order,
        // Stop would end that one as well.
        Stop();
        OnComplete();
        co_return;
      }
    } else {
      lastFrame = p->frame();
      stallStart = 0;
    }
    co_await engine::NextFrame{};
  }
}

void MediaPlayer::Stop() {
  // Makes a clip still being loaded count as outdated when it arrives.
  ++_playStamp;
  StopAllRoutines();
  if (engine::VideoPlayer* p = player()) p->Stop();
  // The test also avoids adding an audio source to an object that plays without sound.
  if (_isAudioEnable)
    if (engine::AudioSource* a = audioPlayer()) a->Stop();
}

void MediaPlayer::Pause() {
  if (engine::VideoPlayer* p = player()) p->Pause();
  if (_isAudioEnable)
    if (engine::AudioSource* a = audioPlayer()) a->Pause();
}

void MediaPlayer::Play() {
  if (engine::VideoPlayer* p = player()) p->Play();
  if (_isAudioEnable)
    if (engine::AudioSource* a = audioPlayer()) {
      // A paused source is resumed where it stood; otherwise it is started.
      if (a->isPaused())
        a->UnPause();
      else
        a->Play();
    }
}

uint64_t MediaPlayer::GetFrameCount() {
  engine::VideoPlayer* p = player();
  // Zero stands for no player, as it does in GetDuration.
  return p ? p->frameCount() : 0;
}

void MediaPlayer::SetFrameIndex(int64_t index) {
  if (engine::VideoPlayer* p = player()) p->set_frame(index);
}

double MediaPlayer::GetDuration() {
  engine::VideoPlayer* p = player();
  return p ? p->length() : 0;
}

void MediaPlayer::OnPrepared() {
  _preparedEvent.Invoke();
  // The callback is copied before the call, so it may replace or clear _onPrepared while it runs.
  // OnComplete does the same.
  if (Callback cb = _onPrepared) cb();
}

// Reached from the player's loop point event and from the stall check in Playback.
void MediaPlayer::OnComplete() {
  _completeEvent.Invoke();
  if (Callback cb = _onComplete) cb();
}

void MediaPlayer::OnError(const std::string& message) {
  // The message goes to the log only; listeners of the event are told that an error occurred, not
  // which.
  VQDebug::LogWarning("MediaPlayer Video Error [" + message + "]", "VQDebug");
  _errorEvent.Invoke();
}
