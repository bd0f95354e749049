#pragma once
// Keeps a UI object on a bone of a canvas skeleton graphic: position, optionally rotation, bone
// scale and the skeleton's flip. Re-initialised whenever the graphic rebuilds.
#include <memory>
#include <string>

#include "anim/skeleton_graphic.h"
#include "engine/base/component.h"
#include "engine/scene/designer_event.h"

class UIBoneFollower : public engine::Component {
 public:
  // Stored fields.
  engine::Ref<Skeleton::SkeletonGraphic> canvasSkeleton;
  std::string boneName;
  float posScale = 1;  // on the bone position when not a direct child of the skeleton
  bool followZPosition = true;
  bool followBoneRotation = true;
  bool followBoneScale = false;
  bool followSkeletonFlip = false;
  bool initializeOnCreate = true;

  bool valid = false;
  engine::Ref<engine::Transform> skeletonTransform;

  Skeleton::SkeletonGraphic* CanvasSkeleton() const { return canvasSkeleton.get(); }
  // Follows another graphic, initialising again.
  void set_CanvasSkeleton(Skeleton::SkeletonGraphic* g) {
    canvasSkeleton = g;
    Initialize();
  }
  // The bone found by name in the graphic's current skeleton, or none.
  engine::Bone* bone() const;
  void Initialize();
  void HandleRebuildRenderer(Skeleton::SkeletonGraphic*) { Initialize(); }

 protected:
  void OnCreate() override {
    if (initializeOnCreate) Initialize();
  }
  void OnLateUpdate() override;
  void OnDestroy() override { Unsubscribe(); }

 private:
  void Unsubscribe();
  int boneIndex_ = -1;
  std::weak_ptr<engine::Skeleton> boneSkeleton_;  // the skeleton boneIndex_ belongs to
  engine::Ref<Skeleton::SkeletonGraphic> subscribed_;
  engine::ListenerId rebuildId_{};
};
