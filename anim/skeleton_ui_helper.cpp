/*
 * Plays skeleton animations on a canvas graphic, with loops on track 0 and one-shots on track 1.
 * The three play methods go through Preamble, which finds the graphic, hooks its notifications and
 * picks the name to play. Installing an asset rebuilds the graphic and hooks it afresh. The
 * graphic is looked up on demand, and playing without one does nothing.
 */
#include "anim/skeleton_ui_helper.h"

#include <fmt/format.h>

#include <utility>

#include "engine/base/scene_object.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"
#include "res/game_res_loader.h"

namespace Skeleton {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<SkeletonUIHelper>("SkeletonUIHelper").Base<SkeletonHelper>();
});

std::string AssetPath(const std::string& name) { return name + ".asset"; }

}  // namespace

// The reference is refilled whenever it is empty, so a graphic added after this component is still
// found.
SkeletonGraphic* SkeletonUIHelper::Animation() {
  if (SkeletonGraphic* g = _animation.get()) return g;
  SkeletonGraphic* g = sceneObject() ? sceneObject()->GetComponent<SkeletonGraphic>() : nullptr;
  _animation = g;
  return g;
}

// Returns without hooking while the graphic has no skeleton, which is why OnStart, Preamble and
// the asset install each call it again.
void SkeletonUIHelper::RegisterEvents() {
  if (_isEventRegisted) return;
  SkeletonGraphic* g = Animation();
  if (!g || !g->skeleton) return;
  HookNotifications(g->state.get(), g->skeleton->data());
  _timeScale = g->timeScale;
}

void SkeletonUIHelper::OnCreate() {
  // Written before the load below, which may install the asset and initialise the graphic.
  if (!startingAnimation.empty())
    if (SkeletonGraphic* g = Animation()) {
      g->startingAnimation = startingAnimation;
      g->startingLoop = startingLoop;
    }
  if (!skeletonName.empty()) {
    RegisterEvents();
    SetSkeletonAsset(skeletonName, nullptr, false);
  }
}

void SkeletonUIHelper::OnDestroy() {
  ClearDesignerState();
  _animation = nullptr;
}

// Hooking comes before the name lookup because the reference from GetAniName is valid only until
// the next hooking. The name may point into the name map or at aniName itself, so callers use it
// at once. _curAniName keeps the requested name, without a direction suffix.
AnimationState* SkeletonUIHelper::Preamble(const std::string& aniName, const std::string** name) {
  SkeletonGraphic* g = Animation();
  if (!g || !g->state) return nullptr;
  RegisterEvents();
  _curAniName = aniName;
  *name = &GetAniName(aniName);
  return g->state.get();
}

void SkeletonUIHelper::Play(const std::string& aniName) {
  const std::string* name = nullptr;
  AnimationState* s = Preamble(aniName, &name);
  if (!s) return;
  // Only the loop track is cleared. The one-shot is queued behind whatever track 1 already holds,
  // and with checkSameLast false a repeated name is queued again.
  s->ClearTrack(0);
  s->AddAnimation(1, *name, false, 0, isSyncPlay, false);
}

void SkeletonUIHelper::PlayImmediately(const std::string& aniName) {
  const std::string* name = nullptr;
  AnimationState* s = Preamble(aniName, &name);
  if (!s) return;
  // Unlike Play, this drops the loop and any queued one-shots, so nothing delays the new
  // animation.
  s->ClearTracks();
  s->SetAnimation(1, *name, false, isSyncPlay);
}

void SkeletonUIHelper::PlayLoop(const std::string& aniName) {
  const std::string* name = nullptr;
  AnimationState* s = Preamble(aniName, &name);
  if (!s) return;
  // Track 1 is left alone, so a one-shot already there is not cut off by the new loop.
  s->SetAnimation(0, *name, true, isSyncPlay);
}

void SkeletonUIHelper::Stop() {
  SkeletonGraphic* g = Animation();
  if (g && g->state) g->state->ClearTracks();
}

void SkeletonUIHelper::Pause() {
  SkeletonGraphic* g = Animation();
  // Without the paused_ test a second call would save the 0 written below, and Resume would then
  // leave the animation standing still.
  if (!g || paused_) return;
  paused_ = true;
  _timeScale = g->timeScale;
  g->timeScale = 0;
}

void SkeletonUIHelper::Resume() {
  SkeletonGraphic* g = Animation();
  if (!g) return;
  paused_ = false;
  g->timeScale = _timeScale;
}

void SkeletonUIHelper::SetTimeScale(float timeScale) {
  _timeScale = timeScale;
  if (SkeletonGraphic* g = Animation()) g->timeScale = timeScale;
}

void SkeletonUIHelper::SetSkeletonScale(float fScale, bool isOrigin) {
  transform()->set_localScale({fScale, fScale, 1});
  // Only a scale marked as origin changes the factor GetBonePos uses; other calls resize the
  // object alone.
  if (isOrigin) _originScale = fScale;
}

void SkeletonUIHelper::SetSkeletonGray(bool isGray) {
  SkeletonGraphic* g = Animation();
  // An unchanged value returns early, which saves recalculating the masking.
  if (!g || g->isGray == isGray) return;
  g->isGray = isGray;
  g->RecalculateMasking();
}

void SkeletonUIHelper::SetSkeletonHighLight(bool isHighLight) {
  SkeletonGraphic* g = Animation();
  if (!g || g->isHighLight == isHighLight) return;
  g->isHighLight = isHighLight;
  g->RecalculateMasking();
}

void SkeletonUIHelper::SetSkeletonColor(engine::Color color) {
  if (SkeletonGraphic* g = Animation()) g->set_color(color);
}

engine::Vector3 SkeletonUIHelper::GetBonePos(const std::string& boneName, bool ignoreScale) {
  SkeletonGraphic* g = Animation();
  engine::Bone* b = g && g->skeleton ? g->skeleton->FindBone(boneName) : nullptr;
  if (!b) return {};
  // A bone at worldX 0.5 with the origin scale at 60 gives 3000, or 50 when the scale is ignored.
  // A missing bone returned zero above, the same as a bone at the origin.
  const float s = ignoreScale ? 1.f : _originScale;
  return {s * b->worldX * 100, s * b->worldY * 100, 0};
}

engine::TrackEntry* SkeletonUIHelper::GetCurrentTrackEntry() {
  SkeletonGraphic* g = Animation();
  return g ? CurrentEntry(g->state.get()) : nullptr;
}

bool SkeletonUIHelper::IsPlaying() {
  SkeletonGraphic* g = Animation();
  if (!g || !g->skeleton) return false;
  engine::TrackEntry* e = GetCurrentTrackEntry();
  return e && EntryPlaying(*e);
}

void SkeletonUIHelper::Clear() {
  SkeletonGraphic* g = Animation();
  if (!g) return;
  if (engine::SkeletonDataAsset* asset = g->skeletonDataAsset.get()) {
    for (const auto& atlas : asset->atlasAssets())
      if (atlas) atlas->Clear();
    asset->Clear();
  }
  g->Clear();
  g->SetVerticesDirty();
}

bool SkeletonUIHelper::SetSkeletonAsset(engine::SkeletonDataAsset* asset) {
  if (!asset) return false;
  engine::SceneObject* o = sceneObject();
  const bool wasActive = o->activeSelf();
  // An inactive object is switched on, then off, and stays off; an active one is switched off for
  // the swap and on again afterwards. Either way the graphic is exchanged while its object is
  // inactive.
  if (!wasActive) o->SetActive(true);
  o->SetActive(false);
  Clear();
  if (SkeletonGraphic* g = Animation()) {
    g->skeletonDataAsset = asset;
    g->Initialize(true);
  }
  // The flag stands for the hooks on the previous state. Left set, it would make RegisterEvents
  // return at once and the new state would send no notifications.
  _isEventRegisted = false;
  if (wasActive) o->SetActive(true);
  RegisterEvents();
  return true;
}

void SkeletonUIHelper::InstallAsset(engine::SkeletonDataAsset* asset, const std::string& name) {
  SetSkeletonAsset(asset);
  _curSkeletonName = name;
}

void SkeletonUIHelper::SetSkeletonPath(const std::string& assetName) {
  SetSkeletonAsset(assetName.empty() ? skeletonName : assetName, nullptr, false);
}

void SkeletonUIHelper::SetSkeletonInteractable(bool interactable) {
  if (SkeletonGraphic* g = Animation()) g->set_raycastTarget(interactable);
}

std::vector<std::string> SkeletonUIHelper::GetAllAnimations() {
  std::vector<std::string> names;
  SkeletonGraphic* g = Animation();
  engine::SkeletonDataAsset* asset = g ? g->skeletonDataAsset.get() : nullptr;
  // Names come from the asset's data, not the live skeleton, so the graphic need not be
  // initialised.
  if (const engine::SkeletonData* d = asset ? asset->GetSkeletonData() : nullptr)
    for (const auto& a : d->animations()) names.push_back(a.name);
  return names;
}

// Tests the exact name; unlike the play methods it tries no direction suffix.
bool SkeletonUIHelper::HasAnimation(const std::string& name) {
  SkeletonGraphic* g = Animation();
  engine::SkeletonDataAsset* asset = g ? g->skeletonDataAsset.get() : nullptr;
  const engine::SkeletonData* d = asset ? asset->GetSkeletonData() : nullptr;
  return d && d->FindAnimation(name);
}

std::string SkeletonUIHelper::CheckSkeleton(const std::string& assetName,
                                            const std::vector<std::string>& checkAniNames) {
  // The game loader is asked for the name with ".asset" added, then Resources for the bare name.
  // The cast turns a resource of another type into null, so that case also reaches the second
  // lookup.
  auto* asset =
      dynamic_cast<engine::SkeletonDataAsset*>(GameResLoader::INSTANCE()->LoadRes(AssetPath(assetName)));
  if (!asset) asset = engine::Resources::Load<engine::SkeletonDataAsset>(assetName);
  if (!asset) return fmt::format("Skeleton [{0}] Not Found", assetName);
  if (checkAniNames.empty()) return "";
  const engine::SkeletonData* d = asset->GetSkeletonData();
  std::string message;
  for (const std::string& n : checkAniNames) {
    // If the asset yields no skeleton data, every requested name is reported as missing.
    if (d && d->FindAnimation(n)) continue;
    if (message.empty())
      message = fmt::format("Skeleton {0} Animation {1} ", assetName, n);
    else
      message += fmt::format(",{0} ", n);
  }
  // With run and jump missing from hero the text is "Skeleton hero Animation run ,jump Not Found".
  return message.empty() ? message : message + "Not Found";
}

}  // namespace Skeleton
