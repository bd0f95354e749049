#pragma once
// Tween actions and the chained setters that configure them (TweenExt).
#include <functional>
#include <vector>

#include "anim/tween.h"

namespace UAnimation {

// A float from _from to _to by the eased progress, handed to a callback.
class ValueTo : public IAction {
 public:
  float _from = 0;
  float _to = 1;

  void Setup(float from, float to, std::function<void(float)> onValueUpdate);
  void Update(float transTime, float realTime) override;

 private:
  std::function<void(float)> _onValueUpdate;
  // Callbacks replaced while one runs are kept until the outermost call returns.
  std::vector<std::function<void(float)>> _replaced;
  int _calling = 0;
};

class TweenExt {
 public:
  // The tween's ValueTo action with these values and callback; returns the tween (none for none).
  static Tween* ValueTo(Tween* tween, float from, float to, std::function<void(float)> onValueUpdate);
};

}  // namespace UAnimation
