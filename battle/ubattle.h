#pragma once
// The battle root: owns the battle's GameLoop and makes it the current battle clock.
#include <functional>

#include "core/game_loop.h"
#include "engine/base/component.h"

class UBattle : public engine::Component {
 public:
  // The current battle root, or none.
  static UBattle* INSTANCE();
  // The current battle's loop, or none.
  static GameLoop* LOOPER();

  engine::Ref<GameLoop> looper;  // placed by the battle template

  // Makes this root current, resets its loop and sets the loop callback (which starts the loop).
  void Init(GameLoop::LoopCallBack loopCallBack);
  // Resets the loop, removes its callback and ends the current battle.
  void Destroy();
};
