// Script bindings of the script-facing battle effect operations.
#include "battle/lu_battle_effect.h"
#include "battle/ubattle_effect.h"
#include "engine/base/scene_object.h"
#include "luabind/registry.h"

namespace {

using EndCallBack = decltype(LUBattleEffect::OnEffectEndCallBack);

luabind::Registrar reg([](luabind::Binder& b) {
  // One static callback slot serves all effects, so assigning a new function replaces the previous
  // one. The getter returns a copy, while the setter takes its argument by value and moves it in.
  // EndCallBack is derived with decltype, so it follows the declared type.
  b.Static("LUBattleEffect")
      .StaticProperty(
          "OnEffectEndCallBack", [] { return LUBattleEffect::OnEffectEndCallBack; },
          [](EndCallBack fn) { LUBattleEffect::OnEffectEndCallBack = std::move(fn); })
      .StaticMethod("Get", &LUBattleEffect::Get)
      .StaticMethod("Create", &LUBattleEffect::Create)
      .StaticMethod("Play", &LUBattleEffect::Play)
      .StaticMethod("Fire", &LUBattleEffect::Fire)
      .StaticMethod("Stop", &LUBattleEffect::Stop)
      .StaticMethod("Restart", &LUBattleEffect::Restart)
      .StaticMethod("FireEvent", &LUBattleEffect::FireEvent);
});

}  // namespace
