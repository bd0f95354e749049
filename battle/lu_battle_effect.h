#pragma once
// The script-facing battle effect operations by integer ids.
#include <cstdint>
#include <functional>

class LUBattleEffect {
 public:
  // Set by the scripts; called once when any effect ends, with its id and whether it finished.
  static inline std::function<void(int32_t effectId, bool isFinish)> OnEffectEndCallBack;
};
