/*
 * Loads skeletons by asset name, plays their animations by base name and passes the state's
 * notices on to event lists and callbacks. A load goes through FinishedEarly to the resource
 * loader and ends in InstallAsset; when the asset is absent, DownloadAndRetry fetches it and
 * enters the same load method again. InstallAsset makes a new state, and RegisterEvents then
 * attaches the listener and fills the map of animation names. The play methods call RegisterEvents
 * first because GetAniName needs that map to choose the variant for the current direction.
 */
#include "anim/skeleton_helper.h"

#include <fmt/format.h>

#include <exception>
#include <typeinfo>
#include <utility>

#include "core/ugame_tools.h"
#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/stored_kinds.h"
#include "lua/go_utils.h"
#include "res/game_async_res.h"
#include "res/game_res_loader.h"

namespace Skeleton {

namespace {

const engine::Registrar kRegister([] {
  engine::RegisterRecord<SkeletonHelper::SkeletonEvent>("SkeletonHelper.SkeletonEvent")
      .Field("eventName", &SkeletonHelper::SkeletonEvent::eventName)
      .Field("eventAction", &SkeletonHelper::SkeletonEvent::eventAction);
  engine::Register<SkeletonHelper>("SkeletonHelper")
      .Field("skeletonName", &SkeletonHelper::skeletonName)
      .Field("startingAnimation", &SkeletonHelper::startingAnimation)
      .Field("startingLoop", &SkeletonHelper::startingLoop)
      .Field("checkLastSame", &SkeletonHelper::checkLastSame)
      .Field("isSyncPlay", &SkeletonHelper::isSyncPlay)
      .Field("colorCachePool", &SkeletonHelper::colorCachePool)
      .Field("aniStartEvents", &SkeletonHelper::aniStartEvents)
      .Field("aniCompleteEvents", &SkeletonHelper::aniCompleteEvents)
      .Field("aniPlayEvents", &SkeletonHelper::aniPlayEvents)
      .Field("aniDiretionAngles", &SkeletonHelper::aniDiretionAngles)
      .Field("aniDirectionBulletPositions", &SkeletonHelper::aniDirectionBulletPositions);
  engine::Register<SkeletonRenderHelper>("SkeletonRenderHelper").Base<SkeletonHelper>();
});

constexpr int32_t kSuccess = static_cast<int32_t>(GameResDownloadState::SUCCESS);
constexpr int32_t kFailed = static_cast<int32_t>(GameResDownloadState::FAILED);

std::string AssetPath(const std::string& name) { return name + ".asset"; }

}  // namespace

// ---- base ----

void SkeletonHelper::UpdateDirection(int direction) {
  // Compared before the new value is stored. Only a running loop is started again in the new
  // direction; a one-shot finishes in the one it began with.
  const bool changed = direction != _curDirection;
  _curDirection = direction;
  if (changed && _curAniType == AnimationType::LOOP && IsPlaying()) PlayLoop(_curAniName);
}

void SkeletonHelper::UpdateDirection(engine::Vector3 startPos, engine::Vector3 endPos) {
  if (aniDirectionCount() == 0) return;
  UpdateDirectionByAngle(UGameTools::GetPosAngle(startPos, endPos));
}

void SkeletonHelper::UpdateDirectionByAngle(float angle) {
  for (size_t i = 0; i < aniDiretionAngles.size(); ++i) {
    const float x = aniDiretionAngles[i].x, y = aniDiretionAngles[i].y;
    // A sector includes x and excludes y, and x greater than y means it passes through the wrap.
    // From 330 to 30, the angles 350 and 10 hold and 180 does not. Equal bounds hold nothing.
    const bool holds = x <= y ? (x <= angle && angle < y) : (angle >= x || angle < y);
    if (holds) {
      // Directions count from 1, as 0 stands for none. The first matching sector wins, and without
      // a match the direction stays as it was.
      UpdateDirection(static_cast<int>(i) + 1);
      return;
    }
  }
}

float SkeletonHelper::GetCurDirectionAngle() const {
  // -1 tells the caller that no direction from the table is set.
  if (_curDirection < 1 || _curDirection > aniDirectionCount()) return -1;
  return aniDiretionAngles[static_cast<size_t>(_curDirection - 1)].z;
}

engine::Vector3 SkeletonHelper::GetBulletWorldPosition(int direction) const {
  // 0 asks for the current direction; if that is 0 as well, the check below throws.
  const int d = direction == 0 ? _curDirection : direction;
  if (d < 1 || static_cast<size_t>(d) > aniDirectionBulletPositions.size())
    throw DirectionOutOfRange(fmt::format("direction {} is outside the muzzle table of {} entries", d,
                                          aniDirectionBulletPositions.size()));
  const engine::Vector3 off = aniDirectionBulletPositions[static_cast<size_t>(d - 1)];
  const engine::Vector3 p = transform()->position();
  // The offset is added along the world axes, so the object's rotation and scale do not change it.
  return {p.x + off.x, p.y + off.y, p.z + off.z};
}

const std::string& SkeletonHelper::GetAniName(const std::string& aniName) {
  // With direction 3, "run" becomes "run_3". If the map holds that name, its key is returned and
  // "run" is noted as its base; otherwise the result is the argument itself, so the reference
  // lasts no longer than the caller's string.
  std::string_view candidate = aniName;
  if (_curDirection != 0) {
    nameBuffer_.clear();
    fmt::format_to(std::back_inserter(nameBuffer_), "{0}_{1}", aniName, _curDirection);
    candidate = nameBuffer_;
  }
  for (auto& [name, base] : _allAniNameMap) {
    if (name != candidate) continue;
    // The first base noted for a name stays, and GetGameAniName reports it from then on.
    if (base.empty()) base = aniName;
    return name;  // interned: the map holds the text
  }
  return aniName;
}

const std::string& SkeletonHelper::GetGameAniName(const std::string& aniName) const {
  for (const auto& [name, base] : _allAniNameMap)
    if (name == aniName) return base.empty() ? aniName : base;
  return aniName;
}

void SkeletonHelper::SetSkeletonCacheColor(int index) {
  if (index >= 0 && static_cast<size_t>(index) < colorCachePool.size())
    SetSkeletonColor(colorCachePool[static_cast<size_t>(index)]);
}

void SkeletonHelper::HookNotifications(AnimationState* state, const engine::SkeletonData* data) {
  _isEventRegisted = true;
  if (data) GetAllAnimationName(*data, &_allAniNameMap);
  if (!state) return;
  // One listener on the state serves every subscription in list order, OnAniEvent last.
  engine::Ref<SkeletonHelper> self(this);
  state->listener = [self](engine::TrackEntry& entry, engine::AnimationState::Notice notice,
                           const engine::SkeletonEvent* event) {
    using N = engine::AnimationState::Notice;
    SkeletonHelper* h = self.get();
    // The state may outlive the helper, so the reference is checked on each notice.
    if (!h) return;
    if (notice == N::Event) {
      if (!event) return;
      // An action may change this list while it is being walked, so the size is read again on each
      // step and the entry is held by value.
      for (size_t i = 0; i < h->aniPlayEvents.size(); ++i)
        if (auto e = h->aniPlayEvents[i]; e && e->eventName == event->name) e->eventAction.Invoke();
      h->OnAniEvent(event->name);
      return;
    }
    // Whatever is neither Event nor Start goes to the complete list.
    auto& list = notice == N::Start ? h->aniStartEvents : h->aniCompleteEvents;
    if (list.empty() || !entry.animation) return;
    // Lists are matched on the base name, so one entry for "run" serves all its direction
    // variants.
    const std::string& base = h->GetGameAniName(entry.animation->name);
    for (size_t i = 0; i < list.size(); ++i)
      if (auto e = list[i]; e && e->eventName == base) e->eventAction.Invoke();
  };
}

void SkeletonHelper::RestorePendingActive() {
  // _pendingActive is -1 when nothing is recorded, 0 for inactive and 1 for active.
  if (_pendingActive == -1) return;
  if (sceneObject()) sceneObject()->SetActive(_pendingActive == 1);
  _pendingActive = -1;
}

void SkeletonHelper::HideForLoad() {
  engine::SceneObject* o = sceneObject();
  // Recorded only once per wait. An active object stores 1 and is hidden; a second load then finds
  // it inactive but keeps the 1, so it is shown again at the end.
  if (_pendingActive == -1) _pendingActive = o->activeSelf() ? 1 : 0;
  if (o->activeSelf()) o->SetActive(false);
}

void SkeletonHelper::ClearDesignerState() {
  aniStartEvents.clear();
  aniCompleteEvents.clear();
  aniPlayEvents.clear();
  onSkeletonActionEnd = nullptr;
  onSkeletonEvent = nullptr;
}

bool SkeletonHelper::FinishedEarly(const std::string& name, const Done& onDone, bool checkSameSkeleton,
                                   bool* answer) {
  // Returning true means the request is already answered and the caller must stop. An empty name
  // answers false; the skeleton already in place answers true.
  if (!name.empty() && !(checkSameSkeleton && name == _curSkeletonName)) return false;
  *answer = !name.empty();
  if (onDone) onDone(*answer);
  return true;
}

void SkeletonHelper::DownloadAndRetry(const std::string& name, Done onDone, bool checkSameSkeleton,
                                      bool async) {
  engine::Ref<SkeletonHelper> self(this);
  GOUtils::StartDownloadAsyncRes(
      sceneObject(), AssetPath(name),
      [self, name, onDone, checkSameSkeleton, async](int32_t state, float, int32_t) {
        SkeletonHelper* h = self.get();
        // States below SUCCESS count as still running and are ignored, so FAILED has to rank above
        // SUCCESS for the failure to be heard.
        if (!h || state < kSuccess) return;
        // Comes before the retry, which records and hides again if it has to.
        h->RestorePendingActive();
        if (state == kSuccess) {
          if (async)
            h->SetSkeletonAssetAsync(name, onDone, checkSameSkeleton);
          else
            h->SetSkeletonAsset(name, onDone, checkSameSkeleton);
        } else if (state == kFailed && onDone) {
          onDone(false);  // a waiting caller hears the failure
        }
      });
}

bool SkeletonHelper::SetSkeletonAsset(const std::string& assetName, Done onDone, bool checkSameSkeleton) {
  const std::string name = assetName.empty() ? skeletonName : assetName;
  bool answer = false;
  if (FinishedEarly(name, onDone, checkSameSkeleton, &answer)) return answer;
  // Ends an earlier download, whose retry would otherwise install its asset over this one.
  GOUtils::StopDownloadAsyncRes(sceneObject());
  auto* asset = GameResLoader::INSTANCE()->LoadRes<engine::SkeletonDataAsset>(AssetPath(name));
  if (!asset) {
    HideForLoad();
    DownloadAndRetry(name, std::move(onDone), checkSameSkeleton, false);
    // False means not yet: onDone is kept and called when the download has ended.
    return false;
  }
  // An earlier request may have left the object hidden.
  RestorePendingActive();
  InstallAsset(asset, name);
  if (onDone) onDone(true);
  return true;
}

bool SkeletonHelper::SetSkeletonAssetAsync(const std::string& assetName, Done onDone,
                                           bool checkSameSkeleton) {
  const std::string name = assetName.empty() ? skeletonName : assetName;
  bool answer = false;
  if (FinishedEarly(name, onDone, checkSameSkeleton, &answer)) return answer;
  HideForLoad();
  GOUtils::StopDownloadAsyncRes(sceneObject());
  engine::Ref<SkeletonHelper> self(this);
  GameResLoader::INSTANCE()->LoadResAsync(AssetPath(name), engine::TypeOf<engine::SkeletonDataAsset>(),
                                          [self, name, onDone, checkSameSkeleton](engine::Object* loaded) {
                                            SkeletonHelper* h = self.get();
                                            if (!h) return;
                                            auto* asset = dynamic_cast<engine::SkeletonDataAsset*>(loaded);
                                            // The cast gives null for a failed load and for an
                                            // object of another type. The object stays hidden
                                            // until the download ends.
                                            if (!asset) {
                                              h->DownloadAndRetry(name, onDone, checkSameSkeleton, true);
                                              return;
                                            }
                                            // Only the recorded activity comes back; an object inactive
                                            // before the load stays so.
                                            h->RestorePendingActive();
                                            h->InstallAsset(asset, name);
                                            // Called after the install, so the callback can play
                                            // on the new skeleton.
                                            if (onDone) onDone(true);
                                          });
  // True says only that the load was requested; the outcome reaches onDone.
  return true;
}

// ---- world form ----

SkeletonAnimation* SkeletonRenderHelper::Animation() {
  if (SkeletonAnimation* a = _animation.get()) return a;
  SkeletonAnimation* a = sceneObject() ? sceneObject()->GetComponent<SkeletonAnimation>() : nullptr;
  _animation = a;
  return a;
}

void SkeletonRenderHelper::RegisterEvents() {
  if (_isEventRegisted) return;
  SkeletonAnimation* a = Animation();
  // The flag stays unset while there is no valid skeleton, so the next play call tries again.
  if (!a || !a->valid) return;
  HookNotifications(a->state.get(), a->skeleton ? a->skeleton->data() : nullptr);
}

void SkeletonRenderHelper::OnCreate() {
  if (!skeletonName.empty()) SetSkeletonAsset(skeletonName, nullptr, false);
  if (startingLoop && !startingAnimation.empty()) {
    RegisterEvents();
    PlayLoop(startingAnimation);
  }
}

void SkeletonRenderHelper::OnDestroy() {
  ClearDesignerState();
  _animation = nullptr;
}

void SkeletonRenderHelper::LogPlayError(const std::exception& e) {
  SkeletonAnimation* a = Animation();
  engine::SkeletonDataAsset* asset = a ? a->skeletonDataAsset.get() : nullptr;
  // The track slot carries the exception's dynamic type name.
  VQDebug::LogError(fmt::format("Skeleton[{0}] Exception[{1}] Track[{2}]", asset ? asset->name() : "",
                                e.what(), typeid(e).name()),
                    false, "VQDebug");
}

template <class F>
void SkeletonRenderHelper::Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogPlayError(e);
  }
}

void SkeletonRenderHelper::Play(const std::string& aniName) {
  RegisterEvents();
  _curAniName = aniName;
  SkeletonAnimation* a = Animation();
  if (!a || !a->state) return;
  Guarded([&] {
    // Removes the loop on track 0, then queues the one-shot on track 1. The type NONE keeps
    // UpdateDirection from replaying it.
    a->state->ClearTrack(0);
    const std::string& name = GetAniName(aniName);
    _curAniType = AnimationType::NONE;
    a->state->AddAnimation(1, name, false, 0, isSyncPlay, checkLastSame);
    if (a->timeScale != _timeScale) a->timeScale = _timeScale;
    // Giving the scale back ends a pause, so the flag goes with it.
    _isAnimationPause = false;
  });
}

void SkeletonRenderHelper::PlayImmediately(const std::string& aniName) {
  RegisterEvents();
  _curAniName = aniName;
  SkeletonAnimation* a = Animation();
  if (!a || !a->state) return;
  Guarded([&] {
    a->state->ClearTracks();
    const std::string& name = GetAniName(aniName);
    _curAniType = AnimationType::IMMEDIATELY;
    a->state->SetAnimation(1, name, false, isSyncPlay);
    if (a->timeScale != 1) {
      // Runs at normal speed and remembers the old one: when not paused, a scale of 2 moves to
      // _timeScale, and the next Play or PlayLoop gives it back.
      _timeScale = a->timeScale;
      a->timeScale = 1;
    }
  });
}

void SkeletonRenderHelper::PlayLoop(const std::string& aniName) {
  RegisterEvents();
  _curAniName = aniName;
  SkeletonAnimation* a = Animation();
  if (!a || !a->state) return;
  Guarded([&] {
    const std::string& name = GetAniName(aniName);
    _curAniType = AnimationType::LOOP;
    a->state->SetAnimation(0, name, true, isSyncPlay);
    // A loop chosen during a pause is set but held at scale 0 until Resume.
    if (_isAnimationPause)
      a->timeScale = 0;
    else if (a->timeScale != _timeScale)
      a->timeScale = _timeScale;
  });
}

void SkeletonRenderHelper::Stop() {
  SkeletonAnimation* a = Animation();
  if (a && a->state) a->state->ClearTracks();
}

void SkeletonRenderHelper::Pause() {
  SkeletonAnimation* a = Animation();
  // A second Pause must not get through, as it would save the 0 set by the first and Resume could
  // not restore the speed.
  if (_isAnimationPause || !a) return;
  _isAnimationPause = true;
  _timeScale = a->timeScale;
  a->timeScale = 0;
}

void SkeletonRenderHelper::Resume() {
  SkeletonAnimation* a = Animation();
  if (!_isAnimationPause || !a) return;
  _isAnimationPause = false;
  a->timeScale = _timeScale;
}

void SkeletonRenderHelper::SetTimeScale(float timeScale) {
  _timeScale = timeScale;
  SkeletonAnimation* a = Animation();
  // During a pause or an immediate animation the value is only stored; Resume or the next Play or
  // PlayLoop applies it.
  if (a && !_isAnimationPause && _curAniType != AnimationType::IMMEDIATELY) a->timeScale = timeScale;
}

void SkeletonRenderHelper::SetSkeletonScale(float fScale, bool isOrigin) {
  transform()->set_localScale({fScale, fScale, 1});
  // GetBonePos multiplies by this value, so a scale set without isOrigin does not affect its
  // results.
  if (isOrigin) _originScale = fScale;
}

void SkeletonRenderHelper::SetSkeletonGray(bool isGray) {
  if (SkeletonAnimation* a = Animation()) a->SetSkeletonGrayScale(isGray ? 1.f : 0.f);
}

void SkeletonRenderHelper::SetSkeletonColor(engine::Color color) {
  SkeletonAnimation* a = Animation();
  if (!a) return;
  // The colour lives on the skeleton and is dropped when there is none, so one is made first if
  // possible. A later InstallAsset makes a new skeleton without this colour.
  a->Initialize(false);
  a->set_skeletonColor(color);
}

void SkeletonRenderHelper::SetSkeletonAlpha(float alpha) {
  SkeletonAnimation* a = Animation();
  if (!a) return;
  a->Initialize(false);
  engine::Color c = a->skeletonColor();
  c.a = alpha;
  a->set_skeletonColor(c);
}

engine::Vector3 SkeletonRenderHelper::GetBonePos(const std::string& boneName, bool ignoreScale) {
  SkeletonAnimation* a = Animation();
  if (!a) return {};
  a->Initialize(false);
  engine::Bone* b = a->skeleton ? a->skeleton->FindBone(boneName) : nullptr;
  if (!b) return {};
  const float s = ignoreScale ? 1.f : _originScale;
  // Relative to the skeleton's origin, not the scene: worldX 3 with _originScale 0.5 gives 1.5. An
  // unknown bone gives the default vector.
  return {s * b->worldX, s * b->worldY, 0};
}

std::string SkeletonHelper::GetCurrentAnimation() {
  engine::TrackEntry* e = GetCurrentTrackEntry();
  return e && e->animation ? GetGameAniName(e->animation->name) : std::string();
}

void SkeletonHelper::OnActionEnd(const std::string& aniName) {
  if (onSkeletonActionEnd) onSkeletonActionEnd(aniName);
}

void SkeletonHelper::OnAniEvent(const std::string& aniEventName) {
  if (onSkeletonEvent) onSkeletonEvent(aniEventName);
}

engine::TrackEntry* SkeletonHelper::CurrentEntry(AnimationState* state) {
  if (!state) return nullptr;
  engine::TrackEntry* e = state->GetCurrentTrack();
  // An entry without an animation counts as none.
  return e && e->animation ? e : nullptr;
}

engine::TrackEntry* SkeletonRenderHelper::GetCurrentTrackEntry() {
  SkeletonAnimation* a = Animation();
  return a ? CurrentEntry(a->state.get()) : nullptr;
}

bool SkeletonRenderHelper::IsPlaying() {
  SkeletonAnimation* a = Animation();
  if (!a || !a->valid) return false;
  engine::TrackEntry* e = GetCurrentTrackEntry();
  return e && EntryPlaying(*e);
}

void SkeletonRenderHelper::InstallAsset(engine::SkeletonDataAsset* asset, const std::string& name) {
  SkeletonAnimation* a = Animation();
  if (a) {
    try {
      if (engine::SkeletonDataAsset* old = a->skeletonDataAsset.get()) old->Clear();
      a->skeletonDataAsset = asset;
      // Overwrite is needed because a valid component would otherwise keep its old skeleton. The
      // helper's last animation is not resumed, so the caller has to play again.
      a->Initialize(true);
      // The new state has no listener yet; clearing the flag lets RegisterEvents below attach one.
      _isEventRegisted = false;
    } catch (const std::exception& e) {
      VQDebug::LogError(fmt::format("Skeleton[{0}] Exception[{1}]", name, e.what()), false, "VQDebug");
    }
  }
  RegisterEvents();
  // FinishedEarly compares later requests with this name.
  _curSkeletonName = name;
}

}  // namespace Skeleton
