// Script bindings of battle effects, missiles and lines.
#include <string>

#include "battle/ubattle_effect.h"
#include "battle/ubattle_unit.h"
#include "engine/base/scene_object.h"
#include "engine/media/clip_animation.h"
#include "engine/media/particles.h"
#include "luabind/registry.h"
#include "ui/sorting_layer.h"
#include "ui/ui_event.h"
#include "ui/ui_follower.h"

namespace {

// Runs during static initialisation like the other binding blocks. The short aliases keep each
// overload on one line, and changing one changes the signature of every lambda that uses it.
luabind::Registrar reg([](luabind::Binder& b) {
  using E = UBattleEffect;
  using Unit = UBattleUnit*;
  using Obj = engine::SceneObject*;
  using V3 = engine::Vector3;
  using Str = const std::string&;
  // Fire has four forms, from two kinds of start (unit or scene object) times two kinds of target
  // (unit or position). All take four arguments, so the types of the first two select the form.
  // FireEvent likewise takes an event type or a name. The sortingLayer getter unwraps the
  // reference with get(), so scripts receive a plain pointer.
  b.Class<E, GameLoopChild>("UBattleEffect")
      .Property("effectId", &E::effectId, &E::set_effectId)
      .Property("sortingLayer", [](const E& e) { return e.sortingLayer.get(); })
      .Property("startTime", &E::startTime, &E::set_startTime)
      .Method("Play", &E::Play)
      .Method("Fire", [](E& e, Unit s, Unit t, float d, Str ease) { e.Fire(s, t, d, ease); })
      .Method("Fire", [](E& e, Unit s, V3 t, float d, Str ease) { e.Fire(s, t, d, ease); })
      .Method("Fire", [](E& e, Obj s, Unit t, float d, Str ease) { e.Fire(s, t, d, ease); })
      .Method("Fire", [](E& e, Obj s, V3 t, float d, Str ease) { e.Fire(s, t, d, ease); })
      .Method("Stay", &E::Stay)
      .Method("Forward", &E::Forward)
      .Method("Restart", &E::Restart)
      .Method("Stop", &E::Stop)
      .Method("MoveSortingLayerToTop", &E::MoveSortingLayerToTop)
      .Method("RestoreSortingLayer", &E::RestoreSortingLayer)
      .Method("FollowStartUnit", &E::FollowStartUnit)
      .Method("FollowEndUnit", &E::FollowEndUnit)
      .Method("SetExtraTransform", &E::SetExtraTransform)
      .Method("SetExtraPositionBone", &E::SetExtraPositionBone)
      .Method("SetExtraFollower", &E::SetExtraFollower)
      .Method("SetExtraFollowerBoneName", &E::SetExtraFollowerBoneName)
      .Method("PlayTween", &E::PlayTween)
      .Method("BindGameLoop", [](E& e) { e.BindGameLoop(); })
      .Method("TryUnBindGameLoop", [](E& e) { e.TryUnBindGameLoop(); })
      .Method("RefreshStartTime", &E::RefreshStartTime)
      .Method("FireEvent", [](E& e, UIEventType type) { e.FireEvent(type); })
      .Method("FireEvent", [](E& e, Str name) { e.FireEvent(name); })
      .Method("FireStartUnitEvent", &E::FireStartUnitEvent)
      .Method("FireEndUnitEvent", &E::FireEndUnitEvent)
      .Method("GetStartUnit", &E::GetStartUnit)
      .Method("GetEndUnit", &E::GetEndUnit)
      .Method("GetStartUnitId", &E::GetStartUnitId)
      .Method("GetEndUnitId", &E::GetEndUnitId)
      .Method("GetEndPosition", &E::GetEndPosition);

  // Adds no members, but the registration still gives scripts the type's name and its link to
  // UBattleEffect.
  b.Class<UBattleMissile, E>("UBattleMissile");

  // Both members are references unwrapped with get(), and without a setter scripts can read them
  // but not assign them.
  b.Class<UBattleLine, E>("UBattleLine")
      .Property("lineParticle", [](const UBattleLine& l) { return l.lineParticle.get(); })
      .Property("lineAnimation", [](const UBattleLine& l) { return l.lineAnimation.get(); });
});

}  // namespace
