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
  _onValueUpdate =
      onValueUpdate ? std::make_shared<const std::function<void(float)>>(std::move(onValueUpdate)) : nullptr;
}

void ValueTo::Update(float transTime, float realTime) {
  (void)realTime;
  if (!_onValueUpdate) return;
  auto keep = _onValueUpdate;
  (*keep)(_from + (_to - _from) * transTime);
}

Tween* TweenExt::ValueTo(Tween* tween, float from, float to, std::function<void(float)> onValueUpdate) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::ValueTo>()->Setup(from, to, std::move(onValueUpdate));
  return tween;
}

}  // namespace UAnimation
