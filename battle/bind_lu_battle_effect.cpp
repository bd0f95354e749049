// Script bindings of the script-facing battle effect operations.
#include "battle/lu_battle_effect.h"
#include "luabind/registry.h"

namespace {

using EndCallBack = decltype(LUBattleEffect::OnEffectEndCallBack);

luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("LUBattleEffect")
      .StaticProperty(
          "OnEffectEndCallBack", [] { return LUBattleEffect::OnEffectEndCallBack; },
          [](EndCallBack fn) { LUBattleEffect::OnEffectEndCallBack = std::move(fn); });
});

}  // namespace
