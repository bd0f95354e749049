/*
 * Builds a skeleton from a data asset, advances its animation and places other objects on its
 * bones. Initialize makes the skeleton and raises OnRebuild; SkeletonAnimation then adds an
 * animation state on top. Time comes in through LoopUpdate when a game loop is bound and through
 * OnUpdate otherwise, and both end in Update, which leaves world values on the bones. The late
 * hooks work from that result: the renderer writes its material and grey amount, and the follower
 * copies a bone's placement to its own transform.
 */
#include "anim/skeleton_components.h"

#include <algorithm>
#include <cmath>

#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/canvas/mesh.h"
#include "engine/scene/registry.h"

namespace Skeleton {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<SkeletonRenderer>("Skeleton.SkeletonRenderer")
      .Base<GameLoopChild>()
      .Field("skeletonDataAsset", &SkeletonRenderer::skeletonDataAsset)
      .Field("grayScale", &SkeletonRenderer::grayScale);
  engine::Register<SkeletonAnimation>("Skeleton.SkeletonAnimation")
      .Base<SkeletonRenderer>()
      .Field("isLoop", &SkeletonAnimation::isLoop)
      .Field("isSyncPlay", &SkeletonAnimation::isSyncPlay)
      .Field("timeScale", &SkeletonAnimation::timeScale)
      .Field("_animationName", &SkeletonAnimation::_animationName);
  engine::Register<BoneFollower>("Skeleton.BoneFollower")
      .Field("skeletonRenderer", &BoneFollower::_skeletonRenderer)
      .Field("boneName", &BoneFollower::boneName)
      .Field("posScale", &BoneFollower::posScale)
      .Field("followZPosition", &BoneFollower::followZPosition)
      .Field("followBoneRotation", &BoneFollower::followBoneRotation)
      .Field("followSkeletonFlip", &BoneFollower::followSkeletonFlip)
      .Field("followBoneScale", &BoneFollower::followBoneScale)
      .Field("initializeOnAwake", &BoneFollower::initializeOnAwake);
});

}  // namespace

// ---- renderer ----

engine::Renderer* SkeletonRenderer::meshRenderer() const {
  if (engine::Renderer* r = renderer_.get()) return r;
  engine::Renderer* r = sceneObject() ? sceneObject()->GetComponent<engine::Renderer>() : nullptr;
  // A null result is stored too, so the lookup simply runs again on the next call.
  renderer_ = r;
  return r;
}

void SkeletonRenderer::ClearState() {
  skeleton.reset();
  data_.reset();
  valid = false;
}

void SkeletonRenderer::Initialize(bool overwrite) {
  if (valid && !overwrite) return;
  // ClearState is virtual, so for a SkeletonAnimation this also drops the state that belonged to
  // the old skeleton. If the asset or its data is missing, the component stays empty and not
  // valid.
  ClearState();
  engine::SkeletonDataAsset* asset = skeletonDataAsset.get();
  if (!asset) return;
  std::shared_ptr<engine::SkeletonData> data = asset->GetSkeletonDataShared();
  if (!data) return;
  if (!meshRenderer() && sceneObject()) sceneObject()->AddComponent<engine::MeshRenderer>();
  skeleton = std::make_shared<engine::Skeleton>(data);
  data_ = std::move(data);
  valid = true;
  materialsChanged_ = true;
  // Raised last because BoneFollower::Initialize reads valid and skeleton. For a SkeletonAnimation
  // the state is still null here, as it is made after this method returns.
  OnRebuild.Invoke(this);
}

void SkeletonRenderer::SetSkeletonGrayScale(float scale) {
  const float v = scale < 0 ? 0.f : scale > 1 ? 1.f : scale;
  if (v == grayScale) return;
  grayScale = v;
  realGrayScale = v;
  if (engine::Renderer* r = meshRenderer())
    if (engine::Material* m = r->sharedMaterial()) m->SetFloat("_Grey", v);
}

void SkeletonRenderer::OnLateUpdate() {
  if (!valid || (!materialsChanged_ && realGrayScale == grayScale)) return;
  engine::Renderer* r = meshRenderer();
  // Leaving before the flag is cleared keeps the material step pending until a renderer exists.
  if (!r) return;
  // The mesh step: the atlas material is assigned when the materials changed.
  if (materialsChanged_) {
    materialsChanged_ = false;
    engine::Material* m = nullptr;
    if (auto* asset = skeletonDataAsset.get();
        asset && !asset->atlasAssets().empty() && asset->atlasAssets()[0])
      m = asset->atlasAssets()[0]->PrimaryMaterial();
    if (m) r->set_sharedMaterial(m);
    // Forgets the grey written to the previous material: with grayScale 0.5 the test below
    // compares 0 with 0.5 and writes the value to the new one.
    realGrayScale = 0;
  }
  if (realGrayScale != grayScale) {
    realGrayScale = grayScale;
    if (engine::Material* m = r->sharedMaterial()) m->SetFloat("_Grey", grayScale);
  }
}

// ---- animation ----

void SkeletonAnimation::ClearState() {
  SkeletonRenderer::ClearState();
  state.reset();
}

void SkeletonAnimation::Initialize(bool overwrite) {
  // Repeats the base's test. Without it a second Initialize(false) would return early from the
  // base with valid still true, and the running state would be replaced.
  if (valid && !overwrite) return;
  SkeletonRenderer::Initialize(overwrite);
  if (!valid) return;
  state =
      std::make_shared<AnimationState>(std::make_shared<engine::AnimationStateData>(skeletonData()), loop());
  if (!_animationName.empty()) {
    state->SetAnimation(0, _animationName, isLoop, false);
    // A step of zero seconds poses the skeleton at the animation's start, so its bones have world
    // values before the first tick.
    Update(0);
  }
}

void SkeletonAnimation::set_AnimationName(const std::string& name) {
  if (name == _animationName) return;
  // Stored even when it cannot be played yet, since Initialize starts the name it finds here.
  _animationName = name;
  if (!valid || !state) {
    engine::Console::Warning(
        "Skeleton.SkeletonAnimation: the animation name is set before the skeleton is valid.", this);
    return;
  }
  if (name.empty())
    state->ClearTrack(0);
  else
    state->SetAnimation(0, name, isLoop, isSyncPlay);
}

void SkeletonAnimation::BindGameLoop(GameLoop* l) {
  GameLoopChild::BindGameLoop(l);
  // Covers binding after the state was made; in the other order Initialize hands loop() to the new
  // state.
  if (state) state->Loop = l;
}

bool SkeletonAnimation::UnBindGameLoop(bool force) {
  if (!GameLoopChild::UnBindGameLoop(force)) return false;
  if (state) state->Loop = nullptr;
  return true;
}

void SkeletonAnimation::LoopUpdate(int, int, float sDelta, float) { Update(sDelta); }

void SkeletonAnimation::OnUpdate() {
  // A bound loop already drives LoopUpdate, so ticking here as well would advance the animation
  // twice.
  if (loop()) return;
  Update(engine::Runtime::Get().deltaTime());
}

void SkeletonAnimation::Update(float delta) {
  if (!valid || !state) return;
  // With timeScale 0.5 a delta of 0.04 becomes 0.02. The world transforms come last because they
  // are computed from the pose that Apply writes.
  delta *= timeScale;
  skeleton->Update(delta);
  state->Update(delta);
  state->Apply(*skeleton);
  skeleton->UpdateWorldTransform();
}

// ---- bone follower ----

void BoneFollower::set_skeletonRenderer(SkeletonRenderer* r) {
  _skeletonRenderer = r;
  Initialize();
}

engine::Bone* BoneFollower::bone() const {
  SkeletonRenderer* r = _skeletonRenderer.get();
  // The index may stem from an earlier skeleton with more bones, so it is checked against the
  // present one.
  if (boneIndex_ < 0 || !r || !r->skeleton || static_cast<size_t>(boneIndex_) >= r->skeleton->bones().size())
    return nullptr;
  return &r->skeleton->bones()[boneIndex_];
}

void BoneFollower::Unsubscribe() {
  // Uses subscribed_ because set_skeletonRenderer has already replaced _skeletonRenderer by now,
  // while rebuildId_ belongs to the old renderer's event.
  if (SkeletonRenderer* old = subscribed_.get()) old->OnRebuild.RemoveListener(rebuildId_);
  subscribed_ = nullptr;
}

bool BoneFollower::FindBone() {
  SkeletonRenderer* r = _skeletonRenderer.get();
  boneIndex_ = r && r->skeleton ? r->skeleton->data()->FindBoneIndex(boneName) : -1;
  return boneIndex_ >= 0;
}

void BoneFollower::Initialize() {
  boneIndex_ = -1;
  SkeletonRenderer* r = _skeletonRenderer.get();
  valid = r && r->valid;
  if (!valid) return;
  skeletonTransform = r->transform();
  // Subscribed once: removed and added again.
  Unsubscribe();
  rebuildId_ = r->OnRebuild.AddListener([self = engine::Ref<BoneFollower>(this)](SkeletonRenderer*) {
    if (BoneFollower* f = self.get()) f->Initialize();
  });
  subscribed_ = r;
  // Worked out only here, so a later change of parent counts from the next Initialize.
  skeletonTransformIsParent = transform()->parent() == skeletonTransform.get();
  if (!boneName.empty()) FindBone();
}

void BoneFollower::OnLateUpdate() {
  SkeletonRenderer* r = _skeletonRenderer.get();
  if (!valid || !r || !r->valid) {
    // Tried again on each late update until the renderer is valid; following starts on the update
    // after that.
    Initialize();
    return;
  }
  engine::Bone* b = bone();
  if (!b) {
    if (boneName.empty()) return;
    if (!FindBone()) {
      VQDebug::LogError("Bone not found: " + boneName, false, "VQDebug");
      return;
    }
    b = bone();
  }
  engine::Transform* self = transform();
  engine::Transform* skel = skeletonTransform.get();
  if (!skel) return;
  // Bone world values are in the skeleton's own space, so a direct child takes them as local
  // values, without posScale.
  if (skeletonTransformIsParent) {
    const float z = followZPosition ? 0.f : self->localPosition().z;
    self->set_localPosition({b->worldX, b->worldY, z});
    if (followBoneRotation) self->set_localRotation(engine::Quaternion::FromEuler(0, 0, b->worldRotationX));
  } else {
    engine::Vector3 target = skel->TransformPoint({b->worldX * posScale, b->worldY * posScale, 0});
    if (!followZPosition) target.z = self->position().z;
    float rot = b->worldRotationX;
    if (engine::Transform* parent = self->parent()) {
      // The parent's local-to-world matrix mirrors the plane when its 2D determinant is negative.
      const engine::Vector3 o = parent->TransformPoint({0, 0, 0});
      const engine::Vector3 ax = parent->TransformPoint({1, 0, 0}) - o;
      const engine::Vector3 ay = parent->TransformPoint({0, 1, 0}) - o;
      // A parent scaled by -1 on x gives ax (-1, 0) and ay (0, 1), so the determinant is -1 and
      // the angle is negated to turn the right way under the mirror.
      if (ax.x * ay.y - ay.x * ax.y < 0) rot = -rot;
    }
    self->set_position(target);
    if (followBoneRotation) {
      const engine::Vector3 e = skel->eulerAngles();
      self->set_rotation(engine::Quaternion::FromEuler(e.x, e.y, e.z + rot));
    }
  }
  engine::Vector3 s =
      followBoneScale ? engine::Vector3{b->worldScaleX, b->worldScaleY, 1} : self->localScale();
  if (followSkeletonFlip) {
    // From the unflipped size, so that a flipped skeleton does not flip the follower every frame.
    s.y = std::fabs(s.y);
    if (r->skeleton->FlippedOnOneAxis()) s.y = -s.y;
  }
  self->set_localScale(s);
}

}  // namespace Skeleton
