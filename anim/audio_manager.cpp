/*
 * Plays sounds and music through audio sources that are children of one AudioManager object.
 * GetAudioClip turns names into clips, which go either to the pool behind PlaySound or to the one
 * music source. Single music and the queue share that source, and _musicMode tells which of them
 * owns it. A queue advances through a routine that waits for the clip to end and then calls
 * PlayMusicQueue with the next index, so pausing, stopping and muting a queue must handle the
 * routine together with the source. AudioPlayer forwards to INSTANCE and keeps only its settings
 * and a remembered volume.
 */
#include "anim/audio_manager.h"

#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"
#include "res/asset_caches.h"
#include "res/game_res_loader.h"

namespace {

// Set by INSTANCE and cleared by OnDestroy. It can outlast the object it names, hence the get()
// test before each use.
engine::Ref<AudioManager> g_instance;

// The field and method strings are the names stored data uses, so they must stay the same even
// when a C++ member is renamed.
const engine::Registrar kRegister([] {
  engine::Register<AudioManager>("AudioManager");
  engine::Register<AudioPlayer>("AudioPlayer")
      .Field("_audioType", &AudioPlayer::_audioType)
      .Field("_audioName", &AudioPlayer::_audioName)
      .Field("_musicQueueName", &AudioPlayer::_musicQueueName)
      .Field("_oncePerFrame", &AudioPlayer::_oncePerFrame)
      .Field("_lastMusicVolume", &AudioPlayer::_lastMusicVolume)
      .Method("Play", &AudioPlayer::Play)
      .Method("Pause", &AudioPlayer::Pause)
      .Method("Stop", &AudioPlayer::Stop)
      // Stored calls pass names as text; the clip forms are for scripts.
      .Method("PlaySound", static_cast<void (AudioPlayer::*)(const std::string&)>(&AudioPlayer::PlaySound))
      .Method("PlayMusic", static_cast<void (AudioPlayer::*)(const std::string&)>(&AudioPlayer::PlayMusic))
      .Method("PauseMusic", &AudioPlayer::PauseMusic)
      .Method("StopMusic", &AudioPlayer::StopMusic)
      .Method("PlayMusicQueue", &AudioPlayer::PlayMusicQueue)
      .Method("PauseMusicQueue", &AudioPlayer::PauseMusicQueue)
      .Method("StopMusicQueue", &AudioPlayer::StopMusicQueue)
      .Method("SetMusicQueueInterval", &AudioPlayer::SetMusicQueueInterval)
      .Method("SetMusicVolume", &AudioPlayer::SetMusicVolume)
      .Method("RestoreMusicVolume", &AudioPlayer::RestoreMusicVolume);
});

void Warn(const std::string& message) { VQDebug::LogWarning(message, "VQDebug"); }

// The warnings compare against plain numbers: 1 stands for Single and 2 for Queue, the values of
// MusicMode.
const char* ModeName(MusicMode mode) {
  switch (mode) {
    case MusicMode::None:
      return "None";
    case MusicMode::Single:
      return "Single";
    case MusicMode::Queue:
      return "Queue";
  }
  return "?";
}

// Limits a volume to 0..1: 1.5 becomes 1, -0.2 becomes 0 and 0.7 stays.
float Clamp01(float v) { return v > 1 ? 1 : v < 0 ? 0 : v; }

}  // namespace

// ---- instance ----

AudioManager* AudioManager::INSTANCE() {
  if (AudioManager* m = g_instance.get()) return m;
  AudioManager* found = engine::SceneObject::FindObjectOfType<AudioManager>();
  if (!found) found = engine::SceneObject::Create("AudioManager")->AddComponent<AudioManager>();
  g_instance = found;
  return found;
}

void AudioManager::OnCreate() {
  // A listener already on the object is kept, so an AudioManager placed in a scene with one does
  // not get a second.
  if (!GetComponent<engine::AudioListener>()) sceneObject()->AddComponent<engine::AudioListener>();
  engine::KeepAcrossLoads(sceneObject());
}

void AudioManager::OnDestroy() {
  // Another AudioManager may be destroyed while the stored one lives on; only the stored one
  // clears the reference.
  if (g_instance.raw() == this) g_instance.Reset();
}

int32_t AudioManager::PlaySound(const std::string& soundName) {
  return INSTANCE()->PlaySound(soundName, false, -1);
}

int32_t AudioManager::PlaySoundOncePerFrame(const std::string& soundName) {
  return INSTANCE()->PlaySound(soundName, true, -1);
}

// ---- clips ----

void AudioManager::Initialize(const std::string& path) {
  // The old cache has to go first, or a name would still give the clip found through the previous
  // table.
  Destroy();
  _audioConfig = GameResLoader::INSTANCE()->LoadRes<AssetNameCache>(path);
}

void AudioManager::Destroy() {
  _audioConfig.Reset();
  _audioClipCache.clear();
}

// Looks in the cache, then in the name table, then for name + ".wav" through the resource loader
// and last through the engine's resources, so "click" without a table entry is tried as
// "click.wav". A failure is not cached: the next call for the same name searches again.
engine::AudioClip* AudioManager::GetAudioClip(const std::string& name) {
  if (name.empty()) return nullptr;
  if (auto it = _audioClipCache.find(name); it != _audioClipCache.end()) {
    if (engine::AudioClip* clip = it->second.get()) return clip;
    _audioClipCache.erase(it);  // unloaded since: look again
  }
  engine::AudioClip* clip = nullptr;
  if (AssetNameCache* config = _audioConfig.get()) {
    std::optional<std::string> path = config->GetAssetPath(name);
    if (path && !path->empty()) clip = GameResLoader::INSTANCE()->LoadRes<engine::AudioClip>(*path);
  }
  if (!clip) {
    const std::string path = name + ".wav";
    clip = GameResLoader::INSTANCE()->LoadRes<engine::AudioClip>(path);
    if (!clip) clip = engine::Resources::Load<engine::AudioClip>(path);
  }
  if (clip) _audioClipCache[name] = clip;
  return clip;
}

// ---- sounds ----

int32_t AudioManager::PlaySound(const std::string& soundName, bool oncePerFrame, int32_t sPlayerIndex) {
  if (_soundMute) return -1;
  engine::AudioClip* clip = GetAudioClip(soundName);
  if (!clip) return -1;
  return PlaySound(clip, oncePerFrame, sPlayerIndex);
}

int32_t AudioManager::PlaySound(engine::AudioClip* audioClip, bool oncePerFrame, int32_t sPlayerIndex) {
  if (_soundMute || !audioClip || !audioClip->alive()) return -1;
  const int32_t key = audioClip->GetInstanceID();
  const auto frame = static_cast<int32_t>(engine::Runtime::Get().frameCount());
  // One look-up serves the test and the record; no other entry is added before the record.
  auto [last, added] = _audioLastPlayFrameMap.try_emplace(key, frame);
  // The added flag matters because a fresh entry already holds the current frame and would look
  // like a repeat. For a clip with ID 42 in frame 100, the first call adds 42 -> 100 and plays, a
  // second one in that frame returns -1, and one in frame 101 plays and stores 101. Calls without
  // oncePerFrame store their frame too, so they block a later oncePerFrame call in the same frame.
  if (oncePerFrame && !added && last->second == frame) return -1;
  engine::AudioSource* source = nullptr;
  int32_t index = -1;
  const auto count = static_cast<int32_t>(_soundPlayerList.size());
  if (sPlayerIndex >= 0 && sPlayerIndex < count && _soundPlayerList[sPlayerIndex]) {
    source = _soundPlayerList[sPlayerIndex].get();
    index = sPlayerIndex;
  }
  // Entries whose source is gone are skipped but stay in the list, so indexes returned earlier
  // keep their meaning. With source 0 playing, 1 gone and 2 idle, the result is 2; with 2 busy as
  // well, a new source gets index 3.
  for (int32_t i = 0; !source && i < count; ++i)
    if (engine::AudioSource* s = _soundPlayerList[i].get(); s && !s->isPlaying()) {
      source = s;
      index = i;
    }
  if (!source) {
    auto* child = engine::SceneObject::Create("SoundPlayer_" + std::to_string(count), transform());
    source = child->AddComponent<engine::AudioSource>();
    source->set_loop(false);
    source->set_pitch(1);
    _soundPlayerList.emplace_back(source);
    index = count;
  }
  source->set_clip(audioClip);
  source->set_volume(_soundVolume);
  source->set_mute(false);
  source->Play();
  last->second = frame;
  return index;
}

// Takes effect at the next PlaySound; sources already playing keep the volume they were given.
void AudioManager::set_soundVolume(float value) { _soundVolume = Clamp01(value); }

// ---- music ----

engine::AudioSource* AudioManager::musicPlayer() {
  if (engine::AudioSource* s = _musicPlayer.get()) return s;
  auto* child = engine::SceneObject::Create("MusicPlayer", transform());
  _musicPlayer = child->AddComponent<engine::AudioSource>();
  return _musicPlayer.get();
}

void AudioManager::set_musicVolume(float value) {
  _musicVolume = Clamp01(value);
  musicPlayer()->set_volume(_musicVolume);
}

void AudioManager::set_musicMute(bool value) {
  _musicMute = value;
  // Reads the field rather than musicPlayer(), so muting before any music has played creates no
  // source.
  engine::AudioSource* player = _musicPlayer.get();
  if (!player || !player->clip()) return;
  // A queue must go through PauseMusicQueue, which also stops or restarts its routine and keeps
  // its state in step.
  if (_musicMode == MusicMode::Queue)
    PauseMusicQueue(value);
  else if (_musicMode == MusicMode::Single)
    PauseMusic(value);
}

AudioManager::MusicQueue& AudioManager::musicQueue() {
  if (!_musicQueue) _musicQueue = std::make_unique<MusicQueue>();
  return *_musicQueue;
}

bool AudioManager::StartMusic(engine::AudioClip* clip, bool loop) {
  if (!clip) {
    Warn("PlayMusic - audioClip == null");
    return false;
  }
  engine::AudioSource* player = musicPlayer();
  player->set_clip(clip);
  player->set_volume(_musicVolume);
  player->set_loop(loop);
  player->set_pitch(1);
  player->Play();
  // Playing first and pausing at once leaves the clip in place on the source, so that unmuting can
  // resume it with UnPause.
  if (_musicMute) player->Pause();
  return true;
}

void AudioManager::PlayMusic(const std::string& musicName) {
  _musicName = musicName;
  if (musicName.empty()) {
    Warn("PlayMusic - string.IsNullOrEmpty([" + musicName + "])");
    return;
  }
  engine::AudioClip* clip = GetAudioClip(musicName);
  if (!clip) {
    Warn("PlayMusic - audioClip == null[" + musicName + "]");
    return;
  }
  PlayMusic(clip);
}

void AudioManager::PlayMusic(engine::AudioClip* audioClip) {
  if (_musicMode == MusicMode::Queue) {
    Warn("PlayMusic - _musicMode == 2");
    // Must come before the mode changes, since StopMusicQueue acts only in Queue mode. A routine
    // left running would start the next entry over the single clip.
    StopMusicQueue();
  } else if (_musicMode == MusicMode::Single) {
    engine::AudioSource* player = musicPlayer();
    // Asking again for the clip that is already playing lets it run on instead of restarting it.
    if (audioClip && player->isPlaying() && player->clip() == audioClip) return;
  }
  _musicMode = MusicMode::Single;
  StartMusic(audioClip, true);
}

// Does not check the mode, so it also acts on the source while a queue plays.
void AudioManager::PauseMusic(bool isPause) {
  if (isPause)
    musicPlayer()->Pause();
  else
    musicPlayer()->UnPause();
}

void AudioManager::StopMusic() {
  if (_musicMode != MusicMode::Single) {
    Warn(std::string("StopMusic - _musicMode[") + ModeName(_musicMode) + "] != 1");
    return;
  }
  _musicMode = MusicMode::None;
  musicPlayer()->Stop();
}

// ---- music queue ----

void AudioManager::PlayMusicQueue(const std::string& queueName) {
  // Stops here so that an empty name leaves the mode and the current queue record untouched; the
  // two-argument form sets both before its own check.
  if (queueName.empty()) {
    Warn("PlayMusicQueue - string.IsNullOrEmpty(queueName[" + queueName + "])");
    return;
  }
  PlayMusicQueue(queueName, 1);
}

void AudioManager::PlayMusicQueue(const std::string& queueName, int32_t queueIndex) {
  MusicQueue& queue = musicQueue();
  _musicMode = MusicMode::Queue;
  // When QueueRoutine calls, queueName refers to queue.name itself, and the assignment leaves the
  // text unchanged.
  queue.name = queueName;
  queue.index = queueIndex > 1 ? queueIndex : 1;
  if (queueName.empty()) {
    Warn("PlayMusicQueue - string.IsNullOrEmpty(queueName[" + queueName + "])");
    return;
  }
  if (!MusicQueueFunc) {
    Warn("PlayMusicQueue - MusicQueueFunc == null");
    return;
  }
  const QueueFunc func = MusicQueueFunc;  // the call may replace it
  const std::string clipName = func(queueName, queueIndex);
  _musicName = clipName;
  // An empty name from the function is how a queue ends: no clip starts, and no new routine waits
  // for one.
  if (clipName.empty()) {
    Warn("PlayMusic - string.IsNullOrEmpty([" + clipName + "])");
    return;
  }
  engine::AudioClip* clip = GetAudioClip(clipName);
  if (!clip) {
    Warn("PlayMusic - audioClip == null[" + clipName + "]");
    return;
  }
  // Not looped, because QueueRoutine moves on when the source stops playing.
  StartMusic(clip, false);
  // Started while muted, the entry counts as paused and has no routine; unmuting goes through
  // PauseMusicQueue(false), which needs state 2 and starts the routine.
  queue.state = _musicMute ? 2 : 1;
  if (!_musicMute) RestartQueueRoutine();
}

void AudioManager::PauseMusicQueue(bool isPause) {
  if (_musicMode != MusicMode::Queue) {
    Warn(std::string("PauseMusicQueue - isPause[") + (isPause ? "True" : "False") + "] - _musicMode[" +
         ModeName(_musicMode) + "] != 2");
    return;
  }
  MusicQueue& queue = musicQueue();
  if (isPause) {
    queue.state = 2;
    musicPlayer()->Pause();
    // Without the routine nothing advances the queue during the pause; resuming starts a fresh one
    // that waits for the same clip.
    StopQueueRoutine();
  } else if (queue.state == 2) {
    queue.state = 1;
    musicPlayer()->UnPause();
    RestartQueueRoutine();
  } else {
    Warn("PauseMusicQueue - isPause[False] - state[" + std::to_string(queue.state) + "] != 2");
  }
}

void AudioManager::StopMusicQueue() {
  if (_musicMode != MusicMode::Queue) {
    Warn(std::string("StopMusicQueue - _musicMode[") + ModeName(_musicMode) + "] != 2");
    return;
  }
  MusicQueue& queue = musicQueue();
  if (queue.state != 1 && queue.state != 2) {
    Warn("StopMusicQueue - state[" + std::to_string(queue.state) + "] != 1 && state != 2");
    return;
  }
  _musicMode = MusicMode::None;
  musicPlayer()->Stop();
  queue.state = 3;
  // A stopped source looks to the routine like a finished clip, so a surviving routine would go on
  // to the next entry.
  StopQueueRoutine();
}

void AudioManager::RestartQueueRoutine() {
  // Ensures one waiting routine at a time; two would each advance the queue.
  StopQueueRoutine();
  _musicQueueRoutine = StartRoutine(QueueRoutine());
}

void AudioManager::StopQueueRoutine() {
  if (_musicQueueRoutine) StopRoutine(_musicQueueRoutine);
  _musicQueueRoutine = engine::Routine();
}

engine::Routine AudioManager::QueueRoutine() {
  // A paused source holds the queue as a playing one does (PauseMusic while a queue plays).
  for (;;) {
    engine::AudioSource* player = _musicPlayer.get();
    if (!player || !(player->isPlaying() || player->isPaused())) break;
    co_await engine::NextFrame{};
  }
  // Read after the clip has ended, so an interval changed during playback applies to the coming
  // gap. With entry 1 and an interval of 2, entry 2 is requested two seconds after the clip ends;
  // with 0 there is no wait.
  const float interval = musicQueue().intervalTime;
  if (interval > 0) co_await engine::WaitSeconds{interval};
  const MusicQueue& queue = musicQueue();
  // Has to remain the last statement: when the next entry starts, RestartQueueRoutine stops this
  // very routine and stores its successor.
  PlayMusicQueue(queue.name, queue.index + 1);
}

// ---- AudioPlayer ----

void AudioPlayer::Play() {
  switch (_audioType) {
    case AudioType::Sound:
      PlaySound(_audioName);
      break;
    case AudioType::MusicSingle:
      PlayMusic(_audioName);
      break;
    case AudioType::MusicQueue:
      PlayMusicQueue(_musicQueueName);
      break;
    case AudioType::All:
      break;
  }
}

// Has no effect for Sound and All; a sound, once started, is not controlled from here. Stop
// follows the same rule.
void AudioPlayer::Pause(bool isPause) {
  if (_audioType == AudioType::MusicQueue)
    PauseMusicQueue(isPause);
  else if (_audioType == AudioType::MusicSingle)
    PauseMusic(isPause);
}

void AudioPlayer::Stop() {
  if (_audioType == AudioType::MusicQueue)
    StopMusicQueue();
  else if (_audioType == AudioType::MusicSingle)
    StopMusic();
}

void AudioPlayer::PlaySound(const std::string& audioName) {
  // The -1 names no preferred source, so the pool chooses one.
  AudioManager::INSTANCE()->PlaySound(audioName, _oncePerFrame, -1);
}
void AudioPlayer::PlaySound(engine::AudioClip* audioClip) {
  AudioManager::INSTANCE()->PlaySound(audioClip, _oncePerFrame, -1);
}
void AudioPlayer::PlayMusic(const std::string& musicName) { AudioManager::INSTANCE()->PlayMusic(musicName); }
void AudioPlayer::PlayMusic(engine::AudioClip* audioClip) { AudioManager::INSTANCE()->PlayMusic(audioClip); }
void AudioPlayer::PauseMusic(bool isPause) { AudioManager::INSTANCE()->PauseMusic(isPause); }
void AudioPlayer::StopMusic() { AudioManager::INSTANCE()->StopMusic(); }
void AudioPlayer::PlayMusicQueue(const std::string& queueName) {
  AudioManager::INSTANCE()->PlayMusicQueue(queueName);
}
void AudioPlayer::PauseMusicQueue(bool isPause) { AudioManager::INSTANCE()->PauseMusicQueue(isPause); }
void AudioPlayer::StopMusicQueue() { AudioManager::INSTANCE()->StopMusicQueue(); }
void AudioPlayer::SetMusicQueueInterval(float interval) {
  AudioManager::INSTANCE()->set_musicQueueInterval(interval);
}

void AudioPlayer::SetMusicVolume(float volume) {
  AudioManager* m = AudioManager::INSTANCE();
  // Each call overwrites the remembered value: after going from 1 to 0.5 and then to 0.2,
  // RestoreMusicVolume returns to 0.5.
  _lastMusicVolume = m->musicVolume();
  m->set_musicVolume(volume);
}

// Expects an earlier SetMusicVolume; without one it applies the stored field, which is 0 by
// default.
void AudioPlayer::RestoreMusicVolume() { AudioManager::INSTANCE()->set_musicVolume(_lastMusicVolume); }
