/*
 * Builds a skeleton for the canvas, advances it in the late hook and gives the canvas a private
 * material with the wanted keywords. Initialize makes the skeleton and its state, notes the
 * atlas's alpha texture and marks the material dirty; GetModifiedMaterial later reads that texture
 * together with isGray and isHighLight. Changing one of these switches therefore shows only once
 * the material hook runs again, for example after RecalculateMasking.
 */
#include "anim/skeleton_graphic.h"

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/canvas/material.h"
#include "engine/scene/registry.h"

namespace Skeleton {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<SkeletonGraphic>("Skeleton.SkeletonGraphic")
      .Base<engine::UIGraphic>()
      .Field("skeletonDataAsset", &SkeletonGraphic::skeletonDataAsset)
      .Field("isGray", &SkeletonGraphic::isGray)
      .Field("isHighLight", &SkeletonGraphic::isHighLight)
      .Field("isSyncPlay", &SkeletonGraphic::isSyncPlay)
      .Field("startingAnimation", &SkeletonGraphic::startingAnimation)
      .Field("startingLoop", &SkeletonGraphic::startingLoop)
      .Field("timeScale", &SkeletonGraphic::timeScale)
      .Field("freeze", &SkeletonGraphic::freeze)
      .Field("unscaledTime", &SkeletonGraphic::unscaledTime);
});

}  // namespace

void SkeletonGraphic::Clear() {
  skeleton.reset();
  state.reset();
  valid = false;
}

void SkeletonGraphic::Initialize(bool overwrite) {
  if (valid && !overwrite) return;
  Clear();
  engine::SkeletonDataAsset* asset = skeletonDataAsset.get();
  if (!asset) return;
  // The runtime's checks of the atlas assets: a first atlas with at least one material.
  engine::AtlasAsset* atlas = asset->atlasAssets().empty() ? nullptr : asset->atlasAssets()[0].get();
  if (!atlas || atlas->materials().empty()) {
    engine::Console::Warning("Skeleton.SkeletonGraphic: the skeleton data has no atlas material.", this);
    return;
  }
  // Reset first, so that an overwrite with an atlas lacking the keyword does not keep the former
  // texture.
  _alphaTexture = nullptr;
  if (engine::Material* m = atlas->PrimaryMaterial(); m && m->IsKeywordEnabled("ALPHA_FLAG"))
    _alphaTexture = m->GetTexture("_AlphaTex");
  if (!material_) set_material(atlas->PrimaryMaterial());
  std::shared_ptr<engine::SkeletonData> data = asset->GetSkeletonDataShared();
  skeleton = std::make_shared<engine::Skeleton>(data);
  state = std::make_shared<AnimationState>(std::make_shared<engine::AnimationStateData>(data), nullptr);
  valid = true;
  if (!startingAnimation.empty()) state->SetAnimation(0, startingAnimation, startingLoop, false);
  // Zero seconds: poses the skeleton at the start of its animation, or in its initial pose when no
  // animation is named.
  Update(0);
  SetMaterialDirty();
}

void SkeletonGraphic::Update(float delta) {
  if (!valid) return;
  delta *= timeScale;
  skeleton->Update(delta);
  state->Update(delta);
  state->Apply(*skeleton);
  skeleton->UpdateWorldTransform();
}

void SkeletonGraphic::OnLateUpdate() {
  // A frozen graphic keeps its last pose, and OnRebuild is not raised either.
  if (freeze) return;
  engine::Runtime& rt = engine::Runtime::Get();
  Update(unscaledTime ? rt.unscaledDeltaTime() : rt.deltaTime());
  if (!valid) return;
  SetVerticesDirty();
  OnRebuild.Invoke(this);
}

// The copy was created by GetModifiedMaterial for this graphic alone, so it ends with the graphic.
void SkeletonGraphic::OnDestroy() { engine::DestroyAsset(_modifiedMaterial.get()); }

engine::Material* SkeletonGraphic::GetModifiedMaterial(engine::Material* base) {
  engine::Material* m = engine::UIGraphic::GetModifiedMaterial(base);
  if (!m) return m;
  if (!_modifiedMaterial)
    _modifiedMaterial = engine::Material::Create(*m);  // one copy for the graphic's life
  engine::Material* own = _modifiedMaterial.get();
  // Shader and properties are taken over on each call because the incoming material may differ
  // from the last one. The keywords follow, each switched on or off explicitly, since the reused
  // copy could otherwise keep a setting from an earlier call.
  own->set_shader(m->shader());
  own->CopyPropertiesFromMaterial(*m);
  if (isGray)
    own->EnableKeyword("UI_GREY");
  else
    own->DisableKeyword("UI_GREY");
  if (isHighLight)
    own->EnableKeyword("UI_GLOW");
  else
    own->DisableKeyword("UI_GLOW");
  if (engine::Texture2D* alpha = _alphaTexture.get()) {
    own->EnableKeyword("ALPHA_FLAG");
    own->SetTexture("_AlphaTex", alpha);
  } else {
    own->DisableKeyword("ALPHA_FLAG");
  }
  return own;
}

}  // namespace Skeleton
