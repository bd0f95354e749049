#pragma once
// What a battle test leaves in the process: the battle, effect ids and end callback, throttle
// queues, cached objects, bundle downloads and the game's running flag.
#include "battle/effect_filter.h"
#include "battle/lu_battle_effect.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "res/game_res_loader.h"

namespace velqo::test {

inline void ResetBattleState() {
  LUBattleEffect::OnEffectEndCallBack = nullptr;
  UBattleEffect::BattleEffectMap.clear();
  if (UBattle* b = UBattle::INSTANCE()) b->Destroy();
  UBattleEffectFilter::ClearAll();
  LuaManager::GameRunning = false;
  ObjectCache::ResetForTest();
  GameWebRequest::Destroy();
}

}  // namespace velqo::test
