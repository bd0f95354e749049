#include "anim/tween_ext.h"

namespace UAnimation {

namespace {
const bool kRegistered = [] {
  ActionTypes::Register<ValueTo>("UAnimation.ValueTo");
  return true;
}();
}  // namespace

void ValueTo::Setup(float from, float to, std::function<void(float)> onValueUpdate) {
  _from = from;
  _to = to;
  if (_calling > 0 && _onValueUpdate) _replaced.push_back(std::move(_onValueUpdate));
  _onValueUpdate = std::move(onValueUpdate);
}

void ValueTo::Update(float transTime, float realTime) {
  (void)realTime;
  if (!_onValueUpdate) return;
  ++_calling;
  struct Done {
    ValueTo& self;
    ~Done() {
      if (--self._calling == 0 && !self._replaced.empty()) self._replaced.clear();
    }
  } done{*this};
  _onValueUpdate(_from + (_to - _from) * transTime);
}

Tween* TweenExt::ValueTo(Tween* tween, float from, float to, std::function<void(float)> onValueUpdate) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::ValueTo>()->Setup(from, to, std::move(onValueUpdate));
  return tween;
}

}  // namespace UAnimation
