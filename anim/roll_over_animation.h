#pragma once
// A card flip between a front and a back object: the shown face turns edge-on, then the other
// face turns in, each half a rotation tween.
#include <functional>

#include "engine/base/component.h"
#include "engine/base/object.h"

namespace engine {
class SceneObject;
}

namespace UAnimation {
class Tween;
}

class RollOverAnimation : public engine::Component {
 public:
  using Callback = std::function<void()>;

  // isReverse false turns from the front to the back, true from the back to the front. A flip in
  // progress is abandoned without its completion.
  void Play(bool isReverse);
  void Play(bool isReverse, Callback onComplete);
  void RollToFront(Callback onComplete);
  void RollToFront();
  void RollToBack(Callback onComplete);
  void RollToBack();
  bool IsFront() const { return _isFront; }

  engine::Ref<engine::SceneObject> _objFront;
  engine::Ref<engine::SceneObject> _objBack;
  float _rollTime = 0.6f;

  bool isRolling() const { return _isRolling; }
  UAnimation::Tween* curTween() const { return _curTween.get(); }

  static void RegisterComponentType();

 private:
  void SecondHalf(engine::SceneObject* second, Callback onComplete);

  bool _isRolling = false;
  bool _isFront = true;
  engine::Ref<UAnimation::Tween> _curTween;
};
