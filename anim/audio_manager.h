#pragma once
// The client's single audio service: clips by name, short sounds on a growing pool of sources,
// music as one looping clip or as a queue of clips whose names the scripts supply, volumes and
// mutes (in memory only). AudioPlayer drives it from designer-set names. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "engine/content/texture.h"
#include "engine/media/audio.h"

class AssetNameCache;

enum class AudioType : int32_t { All = 0, Sound = 1, MusicSingle = 2, MusicQueue = 3 };
enum class MusicMode : int32_t { None = 0, Single = 1, Queue = 2 };

class AudioManager : public engine::Component {
 public:
  struct MusicQueue {
    std::string name;
    int32_t index = 0;
    float intervalTime = 0;  // seconds
    int32_t state = 0;       // 0 never played, 1 playing, 2 paused, 3 stopped
  };
  // Queue name and entry index to the clip name of that entry; set by the scripts.
  using QueueFunc = std::function<std::string(std::string, int32_t)>;
  static inline QueueFunc MusicQueueFunc;

  // The stored instance while it exists; else an AudioManager of the loaded scenes; else a new
  // object "AudioManager" with the component.
  static AudioManager* INSTANCE();
  // INSTANCE's PlaySound(soundName, false, -1) and PlaySound(soundName, true, -1).
  static int32_t PlaySound(const std::string& soundName);
  static int32_t PlaySoundOncePerFrame(const std::string& soundName);

  // The index of the source that plays, or -1 (muted, no clip, or this clip started already this
  // frame while oncePerFrame). A preferred index in range whose source exists is taken even when
  // it plays; else the first idle source; else a new one.
  int32_t PlaySound(const std::string& soundName, bool oncePerFrame, int32_t sPlayerIndex);
  int32_t PlaySound(engine::AudioClip* audioClip, bool oncePerFrame, int32_t sPlayerIndex);

  // Forgets the name table and the clip cache, then loads the name table at path.
  void Initialize(const std::string& path);
  void Destroy();

  engine::AudioSource* musicPlayer();
  float musicVolume() const { return _musicVolume; }
  void set_musicVolume(float value);
  bool musicMute() const { return _musicMute; }
  void set_musicMute(bool value);
  float soundVolume() const { return _soundVolume; }
  void set_soundVolume(float value);
  bool soundMute() const { return _soundMute; }
  void set_soundMute(bool value) { _soundMute = value; }
  MusicQueue& musicQueue();
  float musicQueueInterval() { return musicQueue().intervalTime; }
  void set_musicQueueInterval(float value) { musicQueue().intervalTime = value > 0 ? value : 0; }

  void PlayMusic(const std::string& musicName);
  void PlayMusic(engine::AudioClip* audioClip);
  void PauseMusic(bool isPause);
  void StopMusic();
  void PlayMusicQueue(const std::string& queueName);
  void PlayMusicQueue(const std::string& queueName, int32_t queueIndex);
  void PauseMusicQueue(bool isPause);
  void StopMusicQueue();

  // For inspection.
  MusicMode musicMode() const { return _musicMode; }
  const std::string& musicName() const { return _musicName; }
  size_t soundPlayerCount() const { return _soundPlayerList.size(); }
  engine::AudioSource* soundPlayer(size_t index) const {
    return index < _soundPlayerList.size() ? _soundPlayerList[index].get() : nullptr;
  }
  const engine::Routine& musicQueueRoutine() const { return _musicQueueRoutine; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  engine::AudioClip* GetAudioClip(const std::string& name);
  bool StartMusic(engine::AudioClip* clip, bool loop);
  void RestartQueueRoutine();
  void StopQueueRoutine();
  engine::Routine QueueRoutine();

  engine::Ref<AssetNameCache> _audioConfig;
  std::unordered_map<std::string, engine::Ref<engine::AudioClip>> _audioClipCache;
  std::unordered_map<int32_t, int32_t> _audioLastPlayFrameMap;
  engine::Ref<engine::AudioSource> _musicPlayer;
  std::string _musicName;
  MusicMode _musicMode = MusicMode::None;
  float _musicVolume = 1;
  bool _musicMute = false;
  std::unique_ptr<MusicQueue> _musicQueue;
  engine::Routine _musicQueueRoutine;
  std::vector<engine::Ref<engine::AudioSource>> _soundPlayerList;
  float _soundVolume = 1;
  bool _soundMute = false;
};

// Drives the audio service with names set on its template; its operations are called by scripts,
// designer events and UI events.
class AudioPlayer : public engine::Component {
 public:
  void Play();
  void Pause(bool isPause);
  void Stop();
  void PlaySound(const std::string& audioName);
  void PlaySound(engine::AudioClip* audioClip);
  void PlayMusic(const std::string& musicName);
  void PlayMusic(engine::AudioClip* audioClip);
  void PauseMusic(bool isPause);
  void StopMusic();
  void PlayMusicQueue(const std::string& queueName);
  void PauseMusicQueue(bool isPause);
  void StopMusicQueue();
  void SetMusicQueueInterval(float interval);
  // Keeps the current music volume, then sets the given one.
  void SetMusicVolume(float volume);
  void RestoreMusicVolume();

  // Stored fields.
  AudioType _audioType = AudioType::Sound;
  std::string _audioName;
  std::string _musicQueueName;
  bool _oncePerFrame = true;
  float _lastMusicVolume = 0;
};
