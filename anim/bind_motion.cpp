// Script bindings of the timed mover and the card flip.
#include "anim/move_excuter.h"
#include "anim/roll_over_animation.h"
#include "engine/base/scene_object.h"
#include "luabind/registry.h"

namespace {

// Registers the timed mover and the two-sided card flip as script components, each with its play
// methods and tunable values.
luabind::Registrar reg([](luabind::Binder& b) {
  using M = MoveExcuter;
  // Time and speed scale go through setters, while IsMoving is read-only. onMoveEnd is a plain
  // field, so assigning it replaces what it held.
  b.Class<M, engine::Component>("MoveExcuter")
      .Method("ExecMove", &M::ExecMove)
      .Property("MoveTime", &M::MoveTime, &M::set_MoveTime)
      .Property("MoveSpeedScale", &M::MoveSpeedScale, &M::set_MoveSpeedScale)
      .Property("IsMoving", &M::IsMoving)
      .Field("onMoveEnd", &M::onMoveEnd);

  using R = RollOverAnimation;
  // Each action is bound twice, with and without a callback, because a member function pointer
  // carries no default arguments. Dropping one form would break the scripts that call it that way.
  b.Class<R, engine::Component>("RollOverAnimation")
      .Method("Play", static_cast<void (R::*)(bool)>(&R::Play))
      .Method("Play", static_cast<void (R::*)(bool, R::Callback)>(&R::Play))
      .Method("RollToFront", static_cast<void (R::*)(R::Callback)>(&R::RollToFront))
      .Method("RollToFront", static_cast<void (R::*)()>(&R::RollToFront))
      .Method("RollToBack", static_cast<void (R::*)(R::Callback)>(&R::RollToBack))
      .Method("RollToBack", static_cast<void (R::*)()>(&R::RollToBack))
      .Method("IsFront", &R::IsFront)
      .Field("_objFront", &R::_objFront)
      .Field("_objBack", &R::_objBack)
      .Field("_rollTime", &R::_rollTime);
});

}  // namespace
