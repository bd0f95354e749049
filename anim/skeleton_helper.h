#pragma once
// Skeleton play helpers: load a skeleton data asset by name (downloading it on demand), play on
// fixed tracks, pick a facing direction from an angle and forward the state's notifications to
// designer event lists and script callbacks. SkeletonRenderHelper drives the world skeleton
// animation of its object. Main thread only.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "anim/skeleton_components.h"
#include "anim/skeleton_state.h"
#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/scene/designer_event.h"

namespace Skeleton {

// A direction outside the direction or muzzle table.
class DirectionOutOfRange : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class SkeletonHelper : public engine::Component {
 public:
  enum class AnimationType : int32_t { NONE = 0, IMMEDIATELY = 1, LOOP = 2 };
  struct SkeletonEvent {
    std::string eventName;
    engine::DesignerEvent<> eventAction;
  };
  using Done = std::function<void(bool)>;
  using NameCallback = std::function<void(const std::string&)>;

  // Stored fields.
  std::string skeletonName;
  std::string startingAnimation;
  bool startingLoop = true;
  bool checkLastSame = false;
  bool isSyncPlay = false;
  std::vector<engine::Color> colorCachePool;
  std::vector<std::shared_ptr<SkeletonEvent>> aniStartEvents;
  std::vector<std::shared_ptr<SkeletonEvent>> aniCompleteEvents;
  std::vector<std::shared_ptr<SkeletonEvent>> aniPlayEvents;
  std::vector<engine::Vector3> aniDiretionAngles;
  std::vector<engine::Vector3> aniDirectionBulletPositions;

  NameCallback onSkeletonActionEnd;
  NameCallback onSkeletonEvent;
  bool _isEventRegisted = false;
  float _timeScale = 1;
  float _originScale = 60;
  std::string _curSkeletonName;
  int32_t _pendingActive = -1;
  int32_t _curDirection = 1;
  std::string _curAniName = "Idle";
  AnimationType _curAniType = AnimationType::LOOP;
  AniNameMap _allAniNameMap;

  int aniDirectionCount() const { return static_cast<int>(aniDiretionAngles.size()); }

  // Both forms load alike: an empty name falls back to skeletonName, a missing asset hides the
  // object and downloads, then the load is retried; InstallAsset puts a loaded asset in place and
  // records its name.
  virtual bool SetSkeletonAsset(const std::string& assetName, Done onDone, bool checkSameSkeleton);
  virtual bool SetSkeletonAssetAsync(const std::string& assetName, Done onDone, bool checkSameSkeleton);
  virtual void Play(const std::string& aniName) = 0;
  virtual void PlayImmediately(const std::string& aniName) = 0;
  virtual void PlayLoop(const std::string& aniName) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void SetTimeScale(float timeScale) = 0;
  virtual void SetSkeletonScale(float fScale, bool isOrigin) = 0;
  virtual void SetSkeletonGray(bool isGray) = 0;
  virtual void SetSkeletonColor(engine::Color color) = 0;
  virtual engine::Vector3 GetBonePos(const std::string& boneName, bool ignoreScale) = 0;
  // The current entry's game name, "" without one.
  virtual std::string GetCurrentAnimation();
  virtual engine::TrackEntry* GetCurrentTrackEntry() = 0;
  virtual bool IsPlaying() = 0;
  // Pass the name on to the script callbacks.
  virtual void OnActionEnd(const std::string& aniName);
  virtual void OnAniEvent(const std::string& aniEventName);

  void UpdateDirection(int direction);
  void UpdateDirection(engine::Vector3 startPos, engine::Vector3 endPos);
  void UpdateDirectionByAngle(float angle);
  float GetCurDirectionAngle() const;
  // Direction 0 is the current one; outside the muzzle table raises DirectionOutOfRange.
  engine::Vector3 GetBulletWorldPosition(int direction) const;
  // The direction-suffixed name when the skeleton has it (a reference into the name map), else
  // aniName. Valid until the next hooking.
  const std::string& GetAniName(const std::string& aniName);
  const std::string& GetGameAniName(const std::string& aniName) const;
  void SetSkeletonCacheColor(int index);

 protected:
  // Subscribes the designer lists and OnAniEvent on the state once per state.
  void HookNotifications(AnimationState* state, const engine::SkeletonData* data);
  // Sets the object's activity back when one is recorded.
  void RestorePendingActive();
  // Records the activity (first load of a series only) and hides the object.
  void HideForLoad();
  void ClearDesignerState();
  // Ends a load with nothing to do: no name (false) or that skeleton already installed (true).
  bool FinishedEarly(const std::string& name, const Done& onDone, bool checkSameSkeleton, bool* answer);
  // Downloads the asset, then loads it again in the same form; a failed download tells onDone.
  void DownloadAndRetry(const std::string& name, Done onDone, bool checkSameSkeleton, bool async);
  virtual void InstallAsset(engine::SkeletonDataAsset* asset, const std::string& name) = 0;
  // The state's current entry when it has an animation.
  static engine::TrackEntry* CurrentEntry(AnimationState* state);
  // A looping entry, or one that has not played its length yet.
  static bool EntryPlaying(const engine::TrackEntry& e) {
    return e.loop || e.trackTime < e.animationEnd - e.animationStart;
  }

 private:
  std::string nameBuffer_;  // the formatted candidate, reused
};

class SkeletonRenderHelper : public SkeletonHelper {
 public:
  engine::Ref<SkeletonAnimation> _animation;
  bool _isAnimationPause = false;

  SkeletonAnimation* Animation();

  void Play(const std::string& aniName) override;
  void PlayImmediately(const std::string& aniName) override;
  void PlayLoop(const std::string& aniName) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void SetTimeScale(float timeScale) override;
  void SetSkeletonScale(float fScale, bool isOrigin) override;
  void SetSkeletonGray(bool isGray) override;
  void SetSkeletonColor(engine::Color color) override;
  void SetSkeletonAlpha(float alpha);
  engine::Vector3 GetBonePos(const std::string& boneName, bool ignoreScale) override;
  engine::TrackEntry* GetCurrentTrackEntry() override;
  bool IsPlaying() override;

  void RegisterEvents();

 protected:
  void OnCreate() override;
  void OnStart() override { RegisterEvents(); }
  void OnDestroy() override;
  void InstallAsset(engine::SkeletonDataAsset* asset, const std::string& name) override;

 private:
  void LogPlayError(const std::exception& e);
  template <class F>
  void Guarded(F&& f);
};

}  // namespace Skeleton
