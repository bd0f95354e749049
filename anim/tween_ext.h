#pragma once
// Tween actions and the chained setters that configure them (TweenExt).
#include <cstdint>
#include <functional>
#include <vector>

#include "anim/tween.h"
#include "engine/base/math.h"
#include "engine/base/object.h"

namespace engine {
class Camera;
class SceneObject;
class SpriteRenderer;
class Transform;
class UICanvasGroup;
class UIGraphic;
class UIImage;
}  // namespace engine

namespace Skeleton {
class SkeletonAnimation;
}  // namespace Skeleton

namespace UAnimation {

// A float from _from to _to by the eased progress, handed to a callback.
class ValueTo final : public IAction {
 public:
  float _from = 0;
  float _to = 1;

  void Setup(float from, float to, std::function<void(float)> onValueUpdate);
  void Update(float transTime, float realTime) override {
    (void)realTime;
    Write(transTime);
  }
  // What Update does; the tween's step calls it directly.
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  inline void
  Write(float transTime) {
    if (!_onValueUpdate) return;
    ++_calling;
    struct Done {
      ValueTo& self;
      ~Done() {
        if (--self._calling == 0 && !self._replaced.empty()) self.DropReplaced();
      }
    } done{*this};
    _onValueUpdate(_from + (_to - _from) * transTime);
  }

 private:
  // Declared in the order a step reads them, so that a step reads one cache line of the action.
  int _calling = 0;
  std::function<void(float)> _onValueUpdate;
  // Callbacks replaced while one runs are kept until the outermost call returns.
  std::vector<std::function<void(float)>> _replaced;
  void DropReplaced();
};

// Moves the local position from a point or object to a point or object; may ease one axis only.
class MoveTo : public IAction {
 public:
  engine::Vector3 _fromPos{};
  engine::Vector3 _toPos{};
  bool _fromCurrent = true;
  int32_t _onlyEaseXorY = 0;
  engine::Ref<engine::Transform> _toObject;
  engine::Ref<engine::Transform> _fromObject;
  engine::Vector3 _toObjectPosition{};

  MoveTo* From(engine::Vector3 fromPos);
  MoveTo* To(engine::Vector3 targetPos);
  MoveTo* EaseOnly(float value);
  MoveTo* ToX(float x);
  MoveTo* FromX(float x);
  MoveTo* ToY(float y);
  MoveTo* FromY(float y);
  MoveTo* ToObject(engine::Transform* target);
  MoveTo* FromObject(engine::Transform* obj);

  void Go() override;
  void Update(float transTime, float realTime) override;

 private:
  engine::Vector3 CurrentLocal() const;
};

// Moves the local position by a delta from where it stands at Go.
class Move : public IAction {
 public:
  engine::Vector3 _delta{};
  engine::Vector3 _fromPos{};
  engine::Vector3 _toPos{};

  Tween* To(engine::Vector3 delta);
  void OnInit(Tween* tween) override;
  void Go() override;
  void Update(float transTime, float realTime) override;
};

// Local scale of the object and of each of the tween's followers.
class ScaleTo : public IAction {
 public:
  engine::Vector3 _startScale{};
  engine::Vector3 _targetScale{};
  bool _fromCurrent = true;

  ScaleTo* From(engine::Vector3 fromScale);
  ScaleTo* To(engine::Vector3 target);
  void Go() override;
  void Update(float transTime, float realTime) override;
};

// Local rotation by Euler angles in degrees, lerped per component with no wrap.
class RotateTo : public IAction {
 public:
  engine::Vector3 _targetRotation{};
  engine::Vector3 _startRotation{};
  bool _fromCurrentRotation = true;

  RotateTo* From(engine::Vector3 rotation);
  Tween* To(engine::Vector3 rotation);
  void Go() override;
  void Update(float transTime, float realTime) override;
};

// Anchored position of the tween's rect transform.
class AnchorTo : public IAction {
 public:
  engine::Vector2 _fromPos{};
  engine::Vector2 _toPos{};
  bool _fromCurrent = true;

  AnchorTo* From(engine::Vector2 fromPos);
  AnchorTo* To(engine::Vector2 targetPos);
  void Go() override;
  void Update(float transTime, float realTime) override;
};

// Size delta of the rect transform, clamped; a restriction keeps one dimension.
class RectTransformSize : public IAction {
 public:
  enum class Restriction : int32_t { None = 0, Height = 1, Width = 2 };

  engine::Vector2 _fromSize{};
  engine::Vector2 _toSize{};
  Restriction _restriction = Restriction::None;

  void To(engine::Vector2 sizeDelta);
  void SetResctriction(Restriction mode);
  void Go() override;
  void Update(float transTime, float realTime) override;
};

// Local position on a circle in the parent's xy plane; z becomes 0.
class Circle : public IAction {
 public:
  engine::Vector2 _center{};
  float _radius = 100;
  float _fromDegree = 0;
  float _toDegree = 360;

  Circle* SetCenter(engine::Vector2 center);
  Circle* SetRadius(float radius);
  Circle* From(float fromDegree);
  Circle* To(float to);
  void Update(float transTime, float realTime) override;
};

// Local position = anchor + path(progress).
class PathTo : public IAction {
 public:
  using PathFunc = std::function<engine::Vector3(float)>;
  PathFunc _pathFunc;
  engine::Vector3 _anchor{};

  PathTo* SetPathFunc(PathFunc pathFunc);
  void SetAnchor(engine::Vector3 anchor);
  void Update(float transTime, float realTime) override;

 private:
  std::vector<PathFunc> _replaced;
  int _calling = 0;
};

// Colour of the UI graphic.
class GraphicColorTo : public IAction {
 public:
  engine::Color _toColor = engine::Color::white();
  engine::Color _fromColor{0, 0, 0, 0};

  void To(engine::Color color);
  engine::UIGraphic* graphic();
  void Go() override;
  void Update(float transTime, float realTime) override;

 private:
  engine::Ref<engine::UIGraphic> _graphic;
};

// Alpha of the UI graphic.
class Fade : public IAction {
 public:
  float _from = 0;
  float _to = 0;

  void From(float from);
  void To(float to);
  engine::UIGraphic* graphic();
  void Go() override;
  void Update(float transTime, float realTime) override;

 private:
  void Write(float alpha);
  engine::Ref<engine::UIGraphic> _graphic;
};

// Alpha of the canvas group, added to the object when it has none.
class GroupFadeTo : public IAction {
 public:
  float _to = 0;
  float _from = 1;

  GroupFadeTo* From(float from);
  GroupFadeTo* To(float to);
  engine::UICanvasGroup* group();
  void Update(float transTime, float realTime) override;

 private:
  engine::Ref<engine::UICanvasGroup> _group;
};

// Fill amount of the image, clamped.
class ImageFill : public IAction {
 public:
  float _from = 0;
  float _to = 1;

  ImageFill* From(float value);
  ImageFill* To(float value);
  void Update(float transTime, float realTime) override;

 private:
  engine::UIImage* image();
  engine::Ref<engine::UIImage> _image;
};

// Alpha of the sprite renderer.
class SpriteFade : public IAction {
 public:
  float _from = 0;
  float _to = 0;

  void From(float from);
  void To(float to);
  engine::SpriteRenderer* spriteRender();
  void Go() override;
  void Update(float transTime, float realTime) override;

 private:
  void Write(float alpha);
  engine::Ref<engine::SpriteRenderer> _spriteRender;
};

// Alpha of the skeleton colour of the world skeleton animation; nothing, silently, without one.
class SkeletonFadeTo : public IAction {
 public:
  float _from = 0;
  float _to = 0;

  void From(float from);
  void To(float to);
  Skeleton::SkeletonAnimation* animation();
  void Go() override;
  void Update(float transTime, float realTime) override;

 private:
  void Write(float alpha);
  engine::Ref<Skeleton::SkeletonAnimation> _animation;
};

// Orthographic size of the camera: the size at registration over the lerped scale. A lerped
// scale of exactly 0 writes nothing.
class CameraSizeScaleTo : public IAction {
 public:
  float _startScale = 0;
  float _targetScale = 0;
  float _originSize = 0;

  CameraSizeScaleTo* From(float fromScale);
  CameraSizeScaleTo* To(float targetScale);
  engine::Camera* camera();
  void OnInit(Tween* tween) override;
  void Update(float transTime, float realTime) override;

 private:
  engine::Ref<engine::Camera> _camera;
};

class TweenExt {
 public:
  // Each gets or creates the tween's action of that type, stores the arguments and returns the
  // tween (none for none).
  static Tween* MoveTo(Tween* tween, engine::Vector3 pos);
  static Tween* MoveTo(Tween* tween, engine::Vector3 from, engine::Vector3 to);
  static Tween* MoveTo(Tween* tween, engine::SceneObject* objFrom, engine::SceneObject* objTo);
  static Tween* ScaleTo(Tween* tween, engine::Vector3 scale);
  static Tween* ScaleTo(Tween* tween, engine::Vector3 from, engine::Vector3 to);
  static Tween* RotateTo(Tween* tween, engine::Vector3 rotation);
  static Tween* RotateTo(Tween* tween, engine::Vector3 from, engine::Vector3 to);
  static Tween* ValueTo(Tween* tween, float from, float to, std::function<void(float)> onValueUpdate);
  static Tween* Move(Tween* tween, engine::Vector3 delta);
  static Tween* GraphicColorTo(Tween* tween, engine::Color color);
  static Tween* GroupFadeTo(Tween* tween, float from, float to);
  static Tween* GroupAlphaTo(Tween* tween, float from, float to);
  static Tween* AlphaTo(Tween* tween, float from, float to);
  static Tween* PathTo(Tween* tween, std::function<engine::Vector3(float)> pathFunc);
  static Tween* ImageFill(Tween* tween, float from, float to);
  static Tween* Circle(Tween* tween, engine::Vector2 center, float radius, float fromDegree, float toDegree);
  static Tween* RectSize(Tween* tween, engine::Vector2 toSize);
  static Tween* AnchorTo(Tween* tween, engine::Vector2 to);
};

}  // namespace UAnimation
