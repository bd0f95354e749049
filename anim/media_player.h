#pragma once
// Plays a video into a raw image on the same scene object, its sound routed to an audio source
// there: from a content bundle, from the package content folder or from an address. Reports
// prepared, complete and error through designer events and script callbacks, and ends playback
// itself, as complete, when the frame index stops advancing. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "engine/scene/designer_event.h"

namespace engine {
class AudioSource;
class UIRawImage;
class VideoClip;
class VideoPlayer;
}  // namespace engine

class MediaPlayer : public engine::Component {
 public:
  enum class VideoSourceType : int32_t { ContentBundle = 0, PackageFolder = 1, Url = 2 };
  using Callback = std::function<void()>;

  // The components on the same object, added when missing.
  engine::VideoPlayer* player();
  engine::AudioSource* audioPlayer();
  engine::UIRawImage* videoImage();
  // PackageFolder: the package content folder, "/" and the name; otherwise the name.
  std::string videoName() const;

  // ContentBundle loads the name asynchronously as a video clip and plays what loads, unless
  // another start or a stop came first; the other sources play the videoName address. An empty
  // name plays nothing.
  void PlayVideo(const std::string& videoName, bool isLoop, VideoSourceType videoSource);
  void PlayVideo(const std::string& videoName);
  void PlayVideo(engine::VideoClip* clip, bool isLoop);
  void PlayVideoByUrl(const std::string& url, bool isLoop);
  void Stop();
  void Pause();
  void Play();
  void SetCompleteListener(Callback callback) { _onComplete = std::move(callback); }
  void SetPreparedListener(Callback callback) { _onPrepared = std::move(callback); }
  uint64_t GetFrameCount();
  void SetFrameIndex(int64_t index);
  double GetDuration();

  // Stored fields (templates), public for the registry.
  VideoSourceType _videoSource = VideoSourceType::ContentBundle;
  std::string _videoName;
  bool _isAudioEnable = true;
  int32_t _skipFrameCount = 60;
  engine::DesignerEvent<> _preparedEvent;
  engine::DesignerEvent<> _completeEvent;
  engine::DesignerEvent<> _errorEvent;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void ReleaseTargetTexture();
  engine::Routine Playback(engine::Ref<engine::VideoClip> clip, std::string url, bool isUrl, bool isLoop);
  void OnPrepared();
  void OnComplete();
  void OnError(const std::string& message);

  engine::Ref<engine::VideoPlayer> _player;
  engine::Ref<engine::AudioSource> _audioPlayer;
  engine::Ref<engine::UIRawImage> _videoImage;
  Callback _onPrepared;
  Callback _onComplete;
  // Grows with every start and stop: a bundle load that ends after a newer one plays nothing.
  uint64_t _playStamp = 0;
};
