#pragma once
// The skeletal runtime's world components as the framework uses them: the skeleton renderer is a
// game-loop child with a grey amount, the skeleton animation is ticked by its loop when bound and
// by its own per-frame hook otherwise, and the bone follower keeps an object on a bone.
#include <memory>
#include <string>

#include "anim/skeleton_state.h"
#include "core/game_loop.h"
#include "engine/base/math.h"
#include "engine/canvas/renderer.h"
#include "engine/media/skeleton.h"
#include "engine/scene/designer_event.h"

namespace Skeleton {

class SkeletonRenderer : public GameLoopChild {
 public:
  // Stored fields.
  engine::Ref<engine::SkeletonDataAsset> skeletonDataAsset;
  float grayScale = 0;  // asked for, 0 to 1

  float realGrayScale = 0;  // last written to the current material
  bool valid = false;
  std::shared_ptr<engine::Skeleton> skeleton;
  // Raised after each initialisation that made a skeleton.
  engine::Event<SkeletonRenderer*> OnRebuild;

  // Makes the skeleton from the data asset (again with overwrite, or when there is none yet).
  virtual void Initialize(bool overwrite);
  virtual void ClearState();
  // Clamps to 0..1; a change is written to the current shared material's "_Grey" at once.
  void SetSkeletonGrayScale(float scale);
  // A renderer alone is not advanced by its loop.
  void LoopUpdate(int, int, float, float) override {}
  // The object's renderer, whose shared material the skeleton draws with.
  engine::Renderer* meshRenderer() const;
  // Makes the next late hook's mesh step assign the materials again.
  void ForceMaterialAssignment() { materialsChanged_ = true; }
  // The skeleton's colour (white without a skeleton).
  engine::Color skeletonColor() const { return skeleton ? skeleton->color : engine::Color::white(); }
  void set_skeletonColor(engine::Color c) {
    if (skeleton) skeleton->color = c;
  }

 protected:
  void OnCreate() override { Initialize(false); }
  void OnLateUpdate() override;

 public:
  const std::shared_ptr<const engine::SkeletonData>& skeletonData() const { return data_; }

 private:
  std::shared_ptr<const engine::SkeletonData> data_;
  mutable engine::Ref<engine::Renderer> renderer_;  // the object's renderer, looked up once it exists
  bool materialsChanged_ = true;
};

class SkeletonAnimation : public SkeletonRenderer {
 public:
  // Stored fields.
  bool isLoop = false;
  bool isSyncPlay = false;
  float timeScale = 1;
  std::string _animationName;

  std::shared_ptr<AnimationState> state;

  const std::string& AnimationName() const { return _animationName; }
  void set_AnimationName(const std::string& name);

  void Initialize(bool overwrite) override;
  void ClearState() override;
  // Binds as a loop child does and gives the state the loop.
  void BindGameLoop(GameLoop* loop) override;
  // Unbinds as a loop child does; on success the state loses its loop.
  bool UnBindGameLoop(bool force) override;
  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;
  // Advances by delta seconds times timeScale: skeleton, state, apply.
  void Update(float delta);

 protected:
  void OnUpdate() override;
};

class BoneFollower : public engine::Component {
 public:
  // Stored fields.
  engine::Ref<SkeletonRenderer> _skeletonRenderer;
  std::string boneName;
  float posScale = 1;  // on the bone position when not a direct child of the skeleton
  bool followZPosition = true;
  bool followBoneRotation = true;
  bool followSkeletonFlip = true;
  bool followBoneScale = false;
  bool initializeOnAwake = true;

  bool valid = false;
  engine::Ref<engine::Transform> skeletonTransform;
  bool skeletonTransformIsParent = false;

  SkeletonRenderer* skeletonRenderer() const { return _skeletonRenderer.get(); }
  // Follows another renderer, initialising again.
  void set_skeletonRenderer(SkeletonRenderer* r);
  engine::Bone* bone() const;
  void Initialize();

 protected:
  void OnCreate() override {
    if (initializeOnAwake) Initialize();
  }
  void OnLateUpdate() override;
  void OnDestroy() override { Unsubscribe(); }

 private:
  void Unsubscribe();
  bool FindBone();
  int boneIndex_ = -1;
  engine::Ref<SkeletonRenderer> subscribed_;
  engine::ListenerId rebuildId_{};
};

}  // namespace Skeleton
