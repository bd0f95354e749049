/*
 * Keeps a UI object placed on a named bone, rewriting its transform in each late update.
 * Initialize drops the resolved bone index, records the skeleton's transform and listens for the
 * graphic's rebuilds, so a rebuild starts the bone lookup over. The late update resolves the name
 * to an index when bone() yields nothing, then applies the bone's values. The index and the
 * skeleton it came from are stored as a pair and must change together.
 */
#include "anim/ui_bone_follower.h"

#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {
const engine::Registrar kRegister([] {
  engine::Register<UIBoneFollower>("UIBoneFollower")
      .Field("canvasSkeleton", &UIBoneFollower::canvasSkeleton)
      .Field("boneName", &UIBoneFollower::boneName)
      .Field("posScale", &UIBoneFollower::posScale)
      .Field("followZPosition", &UIBoneFollower::followZPosition)
      .Field("followBoneRotation", &UIBoneFollower::followBoneRotation)
      .Field("followBoneScale", &UIBoneFollower::followBoneScale)
      .Field("followSkeletonFlip", &UIBoneFollower::followSkeletonFlip)
      .Field("initializeOnCreate", &UIBoneFollower::initializeOnCreate);
});
}  // namespace

engine::Bone* UIBoneFollower::bone() const {
  Skeleton::SkeletonGraphic* g = canvasSkeleton.get();
  // An index means nothing in another skeleton, so a swapped one gives null here and the late
  // update searches by name again.
  if (boneIndex_ < 0 || !g || !g->skeleton || boneSkeleton_.lock() != g->skeleton) return nullptr;
  auto& bones = g->skeleton->bones();
  return static_cast<size_t>(boneIndex_) < bones.size() ? &bones[boneIndex_] : nullptr;
}

// Uses the graphic the listener was added to, since canvasSkeleton may already point at another
// one.
void UIBoneFollower::Unsubscribe() {
  if (Skeleton::SkeletonGraphic* old = subscribed_.get()) old->OnRebuild.RemoveListener(rebuildId_);
  subscribed_ = nullptr;
}

void UIBoneFollower::Initialize() {
  boneIndex_ = -1;
  boneSkeleton_.reset();
  Skeleton::SkeletonGraphic* g = canvasSkeleton.get();
  if (!g) {
    valid = false;
    return;
  }
  valid = g->skeleton != nullptr;
  if (!valid) return;
  skeletonTransform = g->transform();
  // Subscribed once: removed and added again.
  Unsubscribe();
  rebuildId_ = g->OnRebuild.AddListener(
      [self = engine::Ref<UIBoneFollower>(this)](Skeleton::SkeletonGraphic* graphic) {
        if (UIBoneFollower* f = self.get()) f->HandleRebuildRenderer(graphic);
      });
  subscribed_ = g;
}

void UIBoneFollower::OnLateUpdate() {
  Skeleton::SkeletonGraphic* g = canvasSkeleton.get();
  if (!g || !g->sceneObject()->activeInHierarchy()) return;
  // Retries while there is no skeleton; the object first moves on the update after a successful
  // Initialize.
  if (!valid) {
    Initialize();
    return;
  }
  engine::Bone* b = bone();
  if (!b) {
    if (boneName.empty() || !g->skeleton) return;
    const int index = g->skeleton->data()->FindBoneIndex(boneName);
    if (index < 0) {
      VQDebug::LogError("Bone not found: " + boneName, false, "VQDebug");
      return;
    }
    boneIndex_ = index;
    boneSkeleton_ = g->skeleton;
    b = bone();
    if (!b) return;
  }
  engine::Transform* self = transform();
  engine::Transform* skel = skeletonTransform.get();
  if (!skel) return;
  if (self->parent() == skel) {
    const float z = followZPosition ? 0.f : self->localPosition().z;
    self->set_localPosition({b->worldX, b->worldY, z});
    if (followBoneRotation) self->set_localRotation(engine::Quaternion::FromEuler(0, 0, b->worldRotationX));
  } else {
    // Takes the scaled bone point from skeleton space to world space: a bone at (10, 20) with
    // posScale 0.5 is transformed as (5, 10, 0).
    const engine::Vector3 target = skel->TransformPoint({b->worldX * posScale, b->worldY * posScale, 0});
    self->set_position({target.x, target.y, followZPosition ? target.z : self->position().z});
    if (followBoneScale) self->set_localScale({b->worldScaleX, b->worldScaleY, 1});
    if (followBoneRotation) {
      const engine::Vector3 e = skel->eulerAngles();
      self->set_rotation(engine::Quaternion::FromEuler(e.x, e.y, e.z + b->worldRotationX));
    }
  }
  // Runs last, so it replaces a bone scale written above.
  if (followSkeletonFlip) self->set_localScale({1, g->skeleton->FlippedOnOneAxis() ? -1.f : 1.f, 1});
}
