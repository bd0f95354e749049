/*
 * Turns a two-sided object over by rotating one side edge-on and then the other side into view.
 * Play resets both sides and starts the first half; its completion calls SecondHalf, whose
 * completion lowers _isRolling and runs the caller's callback. Both halves share _curTween, so a
 * new Play can find and destroy whichever is running.
 */
#include "anim/roll_over_animation.h"

#include <utility>

#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {
const engine::Registrar kRegister([] { RollOverAnimation::RegisterComponentType(); });
}  // namespace

void RollOverAnimation::RegisterComponentType() {
  engine::Register<RollOverAnimation>("RollOverAnimation")
      .Field("_objFront", &RollOverAnimation::_objFront)
      .Field("_objBack", &RollOverAnimation::_objBack)
      .Field("_rollTime", &RollOverAnimation::_rollTime)
      .Field("_isRolling", &RollOverAnimation::_isRolling)
      .Field("_isFront", &RollOverAnimation::_isFront);
}

void RollOverAnimation::Play(bool isReverse) { Play(isReverse, nullptr); }

void RollOverAnimation::Play(bool isReverse, Callback onComplete) {
  engine::SceneObject* front = _objFront.get();
  engine::SceneObject* back = _objBack.get();
  if (!front || !back) return;
  // The old tween goes before the angles are reset, so that it cannot keep turning a side the new
  // roll is using.
  if (UAnimation::Tween* old = _curTween.get()) old->Destroy();
  _curTween = engine::Ref<UAnimation::Tween>();
  engine::SceneObject* first = isReverse ? back : front;
  engine::SceneObject* second = isReverse ? front : back;
  first->transform()->set_localEulerAngles({0, 0, 0});
  second->transform()->set_localEulerAngles({0, 90, 0});
  // Set to the side being rolled to as soon as the roll starts, so RollToFront during a roll to
  // the front does nothing.
  _isFront = isReverse;
  _isRolling = true;
  UAnimation::Tween* t = UAnimation::Tween::Make(first);
  if (!t) return;
  _curTween = engine::Ref<UAnimation::Tween>(t);
  // The callback holds references and checks them, because the component or the second side may be
  // destroyed during the first half; the roll then stops there and onComplete is not called.
  engine::Ref<RollOverAnimation> self(this);
  engine::Ref<engine::SceneObject> secondRef(second);
  // Each half takes half the time: a _rollTime of 0.4 gives 0.2 for each side.
  UAnimation::TweenExt::RotateTo(t, {0, 90, 0})
      ->Duration(_rollTime * 0.5f)
      ->Go([self, secondRef, onComplete = std::move(onComplete)] {
        RollOverAnimation* s = self.get();
        engine::SceneObject* o = secondRef.get();
        if (s && o) s->SecondHalf(o, onComplete);
      });
}

void RollOverAnimation::SecondHalf(engine::SceneObject* second, Callback onComplete) {
  // Set again so this half starts edge-on even if the side was turned during the first half.
  second->transform()->set_localEulerAngles({0, 90, 0});
  UAnimation::Tween* t = UAnimation::Tween::Make(second);
  _curTween = engine::Ref<UAnimation::Tween>(t);
  if (!t) return;
  engine::Ref<RollOverAnimation> self(this);
  UAnimation::TweenExt::RotateTo(t, {0, 0, 0})
      ->Duration(_rollTime * 0.5f)
      ->Go([self, onComplete = std::move(onComplete)] {
        RollOverAnimation* s = self.get();
        if (!s) return;
        // The state is cleared before the callback, so a roll started from inside it keeps its own
        // flag and tween.
        s->_isRolling = false;
        s->_curTween = engine::Ref<UAnimation::Tween>();
        if (onComplete) onComplete();
      });
}

void RollOverAnimation::RollToFront(Callback onComplete) {
  // When the front is already the current side, nothing is played and the callback is dropped
  // without being called.
  if (!_isFront) Play(true, std::move(onComplete));
}

void RollOverAnimation::RollToFront() { RollToFront(nullptr); }

void RollOverAnimation::RollToBack(Callback onComplete) {
  if (_isFront) Play(false, std::move(onComplete));
}

void RollOverAnimation::RollToBack() { RollToBack(nullptr); }
