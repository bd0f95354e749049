// Script bindings of the skeleton play helpers: every public member with the fields; the two
// script callbacks can be set, not read. Track entries reach scripts as copies taken at the call.
#include <memory>

#include "anim/skeleton_helper.h"
#include "anim/skeleton_ui_helper.h"
#include "luabind/registry.h"

namespace {

using H = Skeleton::SkeletonHelper;
using W = Skeleton::SkeletonRenderHelper;
using U = Skeleton::SkeletonUIHelper;

// Exposes the skeleton play helpers as a small class tree: the shared helper first, then the
// render and canvas variants that name it as their base. Almost everything is bound directly to a
// member; lambdas stand in where an overload must be chosen, a pointer must be copied or a
// callback must be write-only. Defaults fill trailing arguments that a script leaves out, since a
// member function pointer does not carry the C++ defaults.
luabind::Registrar reg([](luabind::Binder& b) {
  // Scripts compare _curAniType with these values, so a new enumerator must be added here before
  // scripts can name it.
  b.Enum<H::AnimationType>("SkeletonHelper.AnimationType", {{"NONE", H::AnimationType::NONE},
                                                            {"IMMEDIATELY", H::AnimationType::IMMEDIATELY},
                                                            {"LOOP", H::AnimationType::LOOP}});
  // The action itself is not bound; a script can fire it through Invoke but cannot read or replace
  // it.
  b.Class<H::SkeletonEvent>("SkeletonHelper.SkeletonEvent")
      .Field("eventName", &H::SkeletonEvent::eventName)
      .Method("Invoke", [](H::SkeletonEvent& e) { e.eventAction.Invoke(); });

  // Reading either callback gives nil, so a script cannot save the old one and restore it later;
  // assigning replaces it. With the defaults, a call to SetSkeletonAsset that leaves out its last
  // two arguments passes an empty Done and false. The underscore fields are the helper's working
  // state and are written without any setter, so a script that changes one skips whatever the play
  // methods do along with it. UpdateDirection accepts either one integer or two vectors, and the
  // two lambdas keep these overloads apart.
  b.Class<H, engine::Component>("SkeletonHelper")
      .Field("skeletonName", &H::skeletonName)
      .Field("startingAnimation", &H::startingAnimation)
      .Field("startingLoop", &H::startingLoop)
      .Field("checkLastSame", &H::checkLastSame)
      .Field("isSyncPlay", &H::isSyncPlay)
      .Field("colorCachePool", &H::colorCachePool)
      .Field("aniStartEvents", &H::aniStartEvents)
      .Field("aniCompleteEvents", &H::aniCompleteEvents)
      .Field("aniPlayEvents", &H::aniPlayEvents)
      .Field("aniDiretionAngles", &H::aniDiretionAngles)
      .Field("aniDirectionBulletPositions", &H::aniDirectionBulletPositions)
      .Property(
          "onSkeletonActionEnd", [](const H&) { return nullptr; },
          [](H& h, H::NameCallback f) { h.onSkeletonActionEnd = std::move(f); })
      .Property(
          "onSkeletonEvent", [](const H&) { return nullptr; },
          [](H& h, H::NameCallback f) { h.onSkeletonEvent = std::move(f); })
      .Field("_isEventRegisted", &H::_isEventRegisted)
      .Field("_timeScale", &H::_timeScale)
      .Field("_originScale", &H::_originScale)
      .Field("_curSkeletonName", &H::_curSkeletonName)
      .Field("_pendingActive", &H::_pendingActive)
      .Field("_curDirection", &H::_curDirection)
      .Field("_curAniName", &H::_curAniName)
      .Field("_curAniType", &H::_curAniType)
      .Property("aniDirectionCount", &H::aniDirectionCount)
      .Method("SetSkeletonAsset", &H::SetSkeletonAsset, luabind::Defaults(H::Done{}, false))
      .Method("SetSkeletonAssetAsync", &H::SetSkeletonAssetAsync, luabind::Defaults(H::Done{}, false))
      .Method("Play", &H::Play)
      .Method("PlayImmediately", &H::PlayImmediately)
      .Method("PlayLoop", &H::PlayLoop)
      .Method("Stop", &H::Stop)
      .Method("Pause", &H::Pause)
      .Method("Resume", &H::Resume)
      .Method("SetTimeScale", &H::SetTimeScale)
      .Method("SetSkeletonScale", &H::SetSkeletonScale, luabind::Defaults(false))
      .Method("SetSkeletonGray", &H::SetSkeletonGray)
      .Method("SetSkeletonColor", &H::SetSkeletonColor)
      .Method("GetBonePos", &H::GetBonePos, luabind::Defaults(false))
      .Method("GetCurrentAnimation", &H::GetCurrentAnimation)
      .Method("GetCurrentTrackEntry",
              [](H& h) {
                // The helper returns a raw pointer that may be null when there is no entry, and
                // the script must not keep that pointer.
                engine::TrackEntry* e = h.GetCurrentTrackEntry();
                // Copying keeps the script's object valid after the entry is gone, but its times
                // no longer move. A script that watches progress has to call again.
                return e ? std::make_shared<engine::TrackEntry>(*e) : nullptr;
              })
      .Method("IsPlaying", &H::IsPlaying)
      .Method("OnActionEnd", &H::OnActionEnd)
      .Method("OnAniEvent", &H::OnAniEvent)
      .Method("UpdateDirection", [](H& h, int direction) { h.UpdateDirection(direction); })
      .Method("UpdateDirection", [](H& h, engine::Vector3 s, engine::Vector3 e) { h.UpdateDirection(s, e); })
      .Method("UpdateDirectionByAngle", &H::UpdateDirectionByAngle)
      .Method("GetCurDirectionAngle", &H::GetCurDirectionAngle)
      .Method("GetBulletWorldPosition", &H::GetBulletWorldPosition)
      .Method("GetAniName", [](H& h, const std::string& n) { return h.GetAniName(n); })
      .Method("GetGameAniName", [](const H& h, const std::string& n) { return h.GetGameAniName(n); })
      .Method("SetSkeletonCacheColor", &H::SetSkeletonCacheColor);

  // With H as the base, the members above also apply here and only the additions are listed.
  // Animation is shown as a property although it is a method in C++, so scripts read it without
  // parentheses.
  b.Class<W, H>("SkeletonRenderHelper")
      .Property("Animation", [](W& w) { return w.Animation(); })
      .Field("_isAnimationPause", &W::_isAnimationPause)
      .Method("SetSkeletonAlpha", &W::SetSkeletonAlpha);

  // The canvas graphic and asset objects are not script types; scripts load by name.
  b.Class<U, H>("SkeletonUIHelper")
      .Method("Clear", &U::Clear)
      .Method("SetSkeletonPath", &U::SetSkeletonPath, luabind::Defaults(std::string()))
      .Method("SetSkeletonInteractable", &U::SetSkeletonInteractable)
      .Method("SetSkeletonHighLight", &U::SetSkeletonHighLight)
      .Method("GetAllAnimations", &U::GetAllAnimations)
      .Method("HasAnimation", &U::HasAnimation)
      .StaticMethod("CheckSkeleton", &U::CheckSkeleton, luabind::Defaults(std::vector<std::string>{}));
});

}  // namespace
