#pragma once
// The skeleton play helper for a canvas skeleton graphic: the base's operations on the graphic,
// grey and highlight switches, the raycast switch, the animation names and a static check that a
// skeleton asset and animations exist. Bone positions are in canvas units (skeleton units x 100).
// Errors of the runtime while playing reach the caller.
#include <string>
#include <vector>

#include "anim/skeleton_graphic.h"
#include "anim/skeleton_helper.h"

namespace Skeleton {

class SkeletonUIHelper : public SkeletonHelper {
 public:
  engine::Ref<SkeletonGraphic> _animation;

  SkeletonGraphic* Animation();

  using SkeletonHelper::SetSkeletonAsset;
  // Installs an asset object; false when it is missing. An inactive object stays inactive.
  bool SetSkeletonAsset(engine::SkeletonDataAsset* asset);
  void Play(const std::string& aniName) override;
  void PlayImmediately(const std::string& aniName) override;
  void PlayLoop(const std::string& aniName) override;
  void Stop() override;
  // A second pause keeps the scale the first one saved.
  void Pause() override;
  void Resume() override;
  void SetTimeScale(float timeScale) override;
  void SetSkeletonScale(float fScale, bool isOrigin) override;
  void SetSkeletonGray(bool isGray) override;
  void SetSkeletonColor(engine::Color color) override;
  engine::Vector3 GetBonePos(const std::string& boneName, bool ignoreScale) override;
  engine::TrackEntry* GetCurrentTrackEntry() override;
  bool IsPlaying() override;

  void Clear();
  void SetSkeletonPath(const std::string& assetName);
  void SetSkeletonInteractable(bool interactable);
  void SetSkeletonHighLight(bool isHighLight);
  std::vector<std::string> GetAllAnimations();
  bool HasAnimation(const std::string& name);
  // "" when the asset and every named animation exist, else the message naming what is missing.
  static std::string CheckSkeleton(const std::string& assetName,
                                   const std::vector<std::string>& checkAniNames);

  void RegisterEvents();

 protected:
  void OnCreate() override;
  void OnStart() override { RegisterEvents(); }
  void OnDestroy() override;
  void InstallAsset(engine::SkeletonDataAsset* asset, const std::string& name) override;

 private:
  // Hooks, stores the name and gives the name to play; none without a state.
  AnimationState* Preamble(const std::string& aniName, const std::string** name);
  bool paused_ = false;
};

}  // namespace Skeleton
