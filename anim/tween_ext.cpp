/*
 * Turns a tween's progress into property changes: each action holds a start and an end value,
 * blends them and writes the result to a transform, rect, graphic, group, camera or callback. The
 * TweenExt helpers fetch the action of a type from the tween, creating it on first use, and store
 * the end values. The tween then calls OnInit at registration, Go at each start, where many
 * actions capture or write their start value, and Update for each applied time. An action's
 * settings outlive a run, so setters belong before Go. Target components are looked up on demand
 * and may disappear between calls.
 */
#include "anim/tween_ext.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "anim/skeleton_components.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/camera.h"

namespace UAnimation {

using engine::Color;
using engine::Vector2;
using engine::Vector3;

namespace {

// Runs during static initialisation, so that the types are known before a lookup by type or name.
// An action missing here has no factory for those lookups, whereas the template GetAction<T>
// constructs T itself.
const bool kRegistered = [] {
  ActionTypes::Register<UAnimation::ValueTo>("UAnimation.ValueTo");
  ActionTypes::Register<UAnimation::MoveTo>("UAnimation.MoveTo");
  ActionTypes::Register<UAnimation::Move>("UAnimation.Move");
  ActionTypes::Register<UAnimation::ScaleTo>("UAnimation.ScaleTo");
  ActionTypes::Register<UAnimation::RotateTo>("UAnimation.RotateTo");
  ActionTypes::Register<UAnimation::AnchorTo>("UAnimation.AnchorTo");
  ActionTypes::Register<UAnimation::RectTransformSize>("UAnimation.RectTransformSize");
  ActionTypes::Register<UAnimation::Circle>("UAnimation.Circle");
  ActionTypes::Register<UAnimation::PathTo>("UAnimation.PathTo");
  ActionTypes::Register<UAnimation::GraphicColorTo>("UAnimation.GraphicColorTo");
  ActionTypes::Register<UAnimation::Fade>("UAnimation.Fade");
  ActionTypes::Register<UAnimation::GroupFadeTo>("UAnimation.GroupFadeTo");
  ActionTypes::Register<UAnimation::ImageFill>("UAnimation.ImageFill");
  ActionTypes::Register<UAnimation::SpriteFade>("UAnimation.SpriteFade");
  ActionTypes::Register<UAnimation::SkeletonFadeTo>("UAnimation.SkeletonFadeTo");
  ActionTypes::Register<UAnimation::CameraSizeScaleTo>("UAnimation.CameraSizeScaleTo");
  return true;
}();

// Not clamped: an easing that overshoots carries the value past its end, as Lerp(10, 20, 1.2)
// gives 22. Callers that can't accept that apply Clamp01 first.
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
Vector2 Lerp(Vector2 a, Vector2 b, float t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)}; }
Vector3 Lerp(Vector3 a, Vector3 b, float t) {
  return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)};
}
Color Lerp(Color a, Color b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}
float Clamp01(float t) { return std::clamp(t, 0.f, 1.f); }

// Null until OnInit has stored the tween, so setters that use these helpers must cope with an
// action that has no tween yet.
engine::SceneObject* ObjectOf(const IAction& a) { return a.tween() ? a.tween()->sceneObject() : nullptr; }
engine::Transform* TransformOf(const IAction& a) { return a.tween() ? a.tween()->transform() : nullptr; }

// The kept component, or the object's current one once the kept one is gone.
template <class T>
T* Find(engine::Ref<T>& kept, const IAction& a) {
  // The fast path saves a component search on each update. A failed search stores an empty
  // reference, so the next call searches again and picks up a component added in the meantime.
  if (T* t = kept.get()) return t;
  engine::SceneObject* o = ObjectOf(a);
  T* t = o ? o->GetComponent<T>() : nullptr;
  kept = engine::Ref<T>(t);
  return t;
}

// As Find, adding the component when the object has none.
template <class T>
T* FindOrAdd(engine::Ref<T>& kept, const IAction& a) {
  // Null is still possible when the action has no tween or the tween has no object, so callers
  // check the result.
  if (T* t = Find(kept, a)) return t;
  engine::SceneObject* o = ObjectOf(a);
  if (!o) return nullptr;
  T* t = o->AddComponent<T>();
  kept = engine::Ref<T>(t);
  return t;
}

// The parent's world-to-local matrix, or the identity without a parent.
engine::Matrix4x4 ParentW2L(const engine::Transform* t) {
  // Multiplying a world position by this matrix gives the value to write as t's localPosition. For
  // a root object the two spaces coincide, hence the identity.
  engine::Transform* p = t ? t->parent() : nullptr;
  return p ? p->worldToLocalMatrix() : engine::Matrix4x4::identity();
}

// The point enters the matrix with z = 0 and the resulting z is dropped, since anchored positions
// have two axes.
Vector2 MatrixPoint2(const Tween& tw, Vector2 v) {
  Vector3 p = tw.matrix().MultiplyPoint3x4({v.x, v.y, 0});
  return {p.x, p.y};
}

// The object goes along as the second argument, and its name ends the message when there is one.
void LogMissing(const char* what, const IAction& a) {
  engine::SceneObject* o = ObjectOf(a);
  engine::Console::Error(std::string(what) + (o ? o->name() : std::string()), o);
}

}  // namespace

// ---- ValueTo ----

void ValueTo::DropReplaced() { _replaced.clear(); }

// A callback may call Setup on its own action. While _calling is above zero the old function
// therefore moves to _replaced rather than being destroyed by the assignment in the middle of its
// own call. Neither end value is sent to the callback here.
void ValueTo::Setup(float from, float to, std::function<void(float)> onValueUpdate) {
  _from = from;
  _to = to;
  if (_calling > 0 && _onValueUpdate) _replaced.push_back(std::move(_onValueUpdate));
  _onValueUpdate = std::move(onValueUpdate);
}

// ---- MoveTo ----

Vector3 MoveTo::CurrentLocal() const {
  engine::Transform* t = TransformOf(*this);
  return t ? t->localPosition() : Vector3{};
}

// Clearing _fromCurrent stops Go from overwriting this start with the current position. A living
// object set through FromObject still wins over it in Go.
MoveTo* MoveTo::From(Vector3 fromPos) {
  _fromPos = fromPos;
  _fromCurrent = false;
  return this;
}

MoveTo* MoveTo::To(Vector3 targetPos) {
  _toPos = targetPos;
  return this;
}

// Drops the fraction toward zero, so 1.9 selects 1 and -1.5 becomes -1, which selects 0. With 1, y
// follows the raw time; with 2, x does; with 0 every axis is eased. NaN fails both comparisons and
// also gives 0.
MoveTo* MoveTo::EaseOnly(float value) {
  // Compared as a float first: a value beyond int32 must not be converted.
  const float whole = value < 0 ? -std::floor(-value) : std::floor(value);
  _onlyEaseXorY = (whole == 1 || whole == 2) ? static_cast<int32_t>(whole) : 0;
  return this;
}

// The y and z of the target are fixed now, not at Go, so a later move of the object doesn't change
// them. The whole target is replaced: a ToY called afterwards sets x back to the current one.
MoveTo* MoveTo::ToX(float x) {
  Vector3 c = CurrentLocal();
  _toPos = {x, c.y, c.z};
  return this;
}

// As in ToX, the other axes are read at the time of the call. _fromCurrent must be cleared or Go
// would discard this start.
MoveTo* MoveTo::FromX(float x) {
  Vector3 c = CurrentLocal();
  _fromPos = {x, c.y, c.z};
  _fromCurrent = false;
  return this;
}

MoveTo* MoveTo::ToY(float y) {
  Vector3 c = CurrentLocal();
  _toPos = {c.x, y, c.z};
  return this;
}

MoveTo* MoveTo::FromY(float y) {
  Vector3 c = CurrentLocal();
  _fromPos = {c.x, y, c.z};
  _fromCurrent = false;
  return this;
}

// Update keeps following this target while it exists. Null empties the reference, and the stored
// _toPos applies again.
MoveTo* MoveTo::ToObject(engine::Transform* target) {
  _toObject = engine::Ref<engine::Transform>(target);
  return this;
}

// Unlike the target, this object is read once, in Go. Null also clears _fromCurrent, so the run
// then starts from the stored _fromPos rather than from the current position.
MoveTo* MoveTo::FromObject(engine::Transform* obj) {
  _fromObject = engine::Ref<engine::Transform>(obj);
  _fromCurrent = false;
  return this;
}

// Brings both ends into the space of localPosition. The start comes from the first that applies:
// the current position, the start object, or the stored value, which passes through the tween's
// matrix if that is enabled. Positions read from the scene don't go through the matrix.
void MoveTo::Go() {
  engine::Transform* self = TransformOf(*this);
  Tween* tw = tween();
  if (!self || !tw) return;
  if (_fromCurrent) {
    _fromPos = self->localPosition();
  } else if (engine::Transform* from = _fromObject.get()) {
    _fromPos = ParentW2L(self).MultiplyPoint3x4(from->position());
  } else if (tw->enableMatrix()) {
    _fromPos = tw->matrix().MultiplyPoint3x4(_fromPos);
  }
  // The world position is remembered so that Update can tell whether the target has moved since.
  if (engine::Transform* to = _toObject.get()) {
    _toObjectPosition = to->position();
    _toPos = ParentW2L(self).MultiplyPoint3x4(_toObjectPosition);
  } else if (tw->enableMatrix()) {
    _toPos = tw->matrix().MultiplyPoint3x4(_toPos);
  }
}

void MoveTo::Update(float transTime, float realTime) {
  engine::Transform* self = TransformOf(*this);
  if (!self) return;
  // The end point is recomputed only when the target's world position changes, which spares the
  // parent matrix on the other updates. Once the target is gone, the last _toPos stays as the end.
  if (engine::Transform* to = _toObject.get()) {
    Vector3 w = to->position();
    if (!(w == _toObjectPosition)) {
      _toObjectPosition = w;
      _toPos = ParentW2L(self).MultiplyPoint3x4(w);
    }
  }
  // All axes start out eased, then one may be replaced by its linear value. From (0, 0) to (10,
  // 10) with transTime 0.25, realTime 0.5 and mode 1, x is 2.5 and y is 5. The z axis stays eased
  // in each mode.
  Vector3 p = Lerp(_fromPos, _toPos, transTime);
  if (_onlyEaseXorY == 1)
    p.y = Lerp(_fromPos.y, _toPos.y, realTime);
  else if (_onlyEaseXorY == 2)
    p.x = Lerp(_fromPos.x, _toPos.x, realTime);
  self->set_localPosition(p);
}

// ---- Move ----

Tween* Move::To(Vector3 delta) {
  _delta = delta;
  return tween();
}

void Move::OnInit(Tween* tween) { IAction::OnInit(tween); }

// Both ends are fixed at the start, relative to where the object is then, so each run adds to the
// last. Without a matrix, a delta of 2 takes x from 3 to 5, and a second Go takes it from 5 to 7.
void Move::Go() {
  Tween* tw = tween();
  engine::Transform* self = TransformOf(*this);
  if (!tw || !self) return;
  if (tw->enableMatrix()) _delta = tw->matrix().MultiplyVector(_delta);
  _fromPos = self->localPosition();
  _toPos = _fromPos + _delta;
}

// Writes an absolute position computed from the captured ends, so a position set by other code
// during the run is overwritten at the next update.
void Move::Update(float transTime, float realTime) {
  (void)realTime;
  if (engine::Transform* self = TransformOf(*this))
    self->set_localPosition(Lerp(_fromPos, _toPos, transTime));
}

// ---- ScaleTo ----

ScaleTo* ScaleTo::From(Vector3 fromScale) {
  _startScale = fromScale;
  _fromCurrent = false;
  return this;
}

ScaleTo* ScaleTo::To(Vector3 target) {
  _targetScale = target;
  return this;
}

void ScaleTo::Go() {
  Tween* tw = tween();
  engine::Transform* self = TransformOf(*this);
  if (!tw || !self) return;
  // A start read from the object is used as it is; only one given through From passes through the
  // matrix.
  if (_fromCurrent)
    _startScale = self->localScale();
  else if (tw->enableMatrix())
    _startScale = tw->matrix().MultiplyPoint3x4(_startScale);
  if (tw->enableMatrix()) _targetScale = tw->matrix().MultiplyVector(_targetScale);
}

void ScaleTo::Update(float transTime, float realTime) {
  (void)realTime;
  Tween* tw = tween();
  engine::Transform* self = TransformOf(*this);
  if (!tw || !self) return;
  const Vector3 s = Lerp(_startScale, _targetScale, transTime);
  self->set_localScale(s);
  // Followers receive this object's scale, not one blended from their own, so a follower with a
  // different scale jumps at the first update. A follower that no longer exists is skipped.
  for (const engine::Ref<engine::SceneObject>& f : tw->tweenFollowers)
    if (engine::SceneObject* o = f.get()) o->transform()->set_localScale(s);
}

// ---- RotateTo ----

RotateTo* RotateTo::From(Vector3 rotation) {
  _startRotation = rotation;
  _fromCurrentRotation = false;
  return this;
}

Tween* RotateTo::To(Vector3 rotation) {
  _targetRotation = rotation;
  return tween();
}

// Captures the current angles unless From gave a start. The tween's matrix has no effect on
// rotations.
void RotateTo::Go() {
  if (!_fromCurrentRotation) return;
  if (engine::Transform* self = TransformOf(*this)) _startRotation = self->localEulerAngles();
}

// Blends each Euler angle as a plain number and doesn't look for the shorter way round: from 350
// to 10 the angle runs back through 180. To cross zero forwards, give 370 as the target.
void RotateTo::Update(float transTime, float realTime) {
  (void)realTime;
  if (engine::Transform* self = TransformOf(*this))
    self->set_localEulerAngles(Lerp(_startRotation, _targetRotation, transTime));
}

// ---- AnchorTo ----

AnchorTo* AnchorTo::From(Vector2 fromPos) {
  _fromPos = fromPos;
  _fromCurrent = false;
  return this;
}

AnchorTo* AnchorTo::To(Vector2 targetPos) {
  _toPos = targetPos;
  return this;
}

// Without a rect the start keeps its previous value and Update writes nothing. A start read from
// the rect is already an anchored position and skips the matrix.
void AnchorTo::Go() {
  Tween* tw = tween();
  if (!tw) return;
  engine::UIRect* rect = tw->rectTransform();
  if (_fromCurrent) {
    if (rect) _fromPos = rect->anchoredPosition();
  } else if (tw->enableMatrix()) {
    _fromPos = MatrixPoint2(*tw, _fromPos);
  }
  if (tw->enableMatrix()) _toPos = MatrixPoint2(*tw, _toPos);
}

void AnchorTo::Update(float transTime, float realTime) {
  (void)realTime;
  if (Tween* tw = tween())
    if (engine::UIRect* rect = tw->rectTransform())
      rect->set_anchoredPosition(Lerp(_fromPos, _toPos, transTime));
}

// ---- RectTransformSize ----

void RectTransformSize::To(Vector2 sizeDelta) { _toSize = sizeDelta; }

void RectTransformSize::SetResctriction(Restriction mode) { _restriction = mode; }

// The start size is taken from the rect at every Go; there is no setter for it.
void RectTransformSize::Go() {
  if (Tween* tw = tween())
    if (engine::UIRect* rect = tw->rectTransform()) _fromSize = rect->sizeDelta();
}

void RectTransformSize::Update(float transTime, float realTime) {
  (void)realTime;
  Tween* tw = tween();
  engine::UIRect* rect = tw ? tw->rectTransform() : nullptr;
  if (!rect) return;
  // Clamped, so an overshooting easing never takes the size beyond either end.
  const Vector2 v = Lerp(_fromSize, _toSize, Clamp01(transTime));
  // The restriction names the dimension that is held at its start value while the other one
  // changes. Halfway from (100, 50) to (200, 80), Height gives (150, 50), Width gives (100, 65)
  // and any other mode gives (150, 65).
  switch (_restriction) {
    case Restriction::Height:
      rect->set_sizeDelta({v.x, _fromSize.y});
      break;
    case Restriction::Width:
      rect->set_sizeDelta({_fromSize.x, v.y});
      break;
    default:
      rect->set_sizeDelta(v);
      break;
  }
}

// ---- Circle ----

Circle* Circle::SetCenter(Vector2 center) {
  _center = center;
  return this;
}

Circle* Circle::SetRadius(float radius) {
  _radius = radius;
  return this;
}

Circle* Circle::From(float fromDegree) {
  _fromDegree = fromDegree;
  return this;
}

Circle* Circle::To(float to) {
  _toDegree = to;
  return this;
}

// Angles are in degrees and converted to radians for cos and sin; 0 lies on the positive x side of
// the centre. With centre (1, 2), radius 3 and a sweep from 0 to 180, halfway is 90 degrees, at
// (1, 5). A sweep above 360 makes more than one turn. The local z is set to 0 on each update.
void Circle::Update(float transTime, float realTime) {
  (void)realTime;
  engine::Transform* self = TransformOf(*this);
  if (!self) return;
  const float a = Lerp(_fromDegree, _toDegree, transTime) * 0.017453292f;
  self->set_localPosition({_center.x + _radius * std::cos(a), _center.y + _radius * std::sin(a), 0});
}

// ---- PathTo ----

PathTo* PathTo::SetPathFunc(PathFunc pathFunc) {
  // The path function may replace itself while it runs, so a function in use is moved to _replaced
  // and dropped after the outermost call ends.
  if (_calling > 0 && _pathFunc) _replaced.push_back(std::move(_pathFunc));
  _pathFunc = std::move(pathFunc);
  return this;
}

void PathTo::SetAnchor(Vector3 anchor) { _anchor = anchor; }

void PathTo::Update(float transTime, float realTime) {
  (void)realTime;
  engine::Transform* self = TransformOf(*this);
  if (!self || !_pathFunc) return;
  // _calling counts nested calls, since the path function can lead back into Update. Done lowers
  // the count in its destructor, so this also happens when the function throws, and only the
  // outermost call clears the replaced functions.
  ++_calling;
  struct Done {
    PathTo& self;
    ~Done() {
      if (--self._calling == 0 && !self._replaced.empty()) self._replaced.clear();
    }
  } done{*this};
  // Progress is passed on unclamped, so the function must accept values outside 0 to 1 if the
  // easing overshoots. Its result is an offset from _anchor.
  const Vector3 p = _pathFunc(transTime);
  // The path function may have destroyed the object.
  if (engine::Transform* t = TransformOf(*this)) t->set_localPosition(_anchor + p);
}

// ---- GraphicColorTo ----

void GraphicColorTo::To(Color color) { _toColor = color; }

engine::UIGraphic* GraphicColorTo::graphic() { return Find(_graphic, *this); }

// Without a graphic the start colour keeps its old value and nothing is logged, unlike in Fade.
void GraphicColorTo::Go() {
  if (engine::UIGraphic* g = graphic()) _fromColor = g->color();
}

// Blends all four channels, so the alpha of the target colour takes effect too.
void GraphicColorTo::Update(float transTime, float realTime) {
  (void)realTime;
  if (engine::UIGraphic* g = graphic()) g->set_color(Lerp(_fromColor, _toColor, transTime));
}

// ---- Fade ----

void Fade::From(float from) { _from = from; }
void Fade::To(float to) { _to = to; }

engine::UIGraphic* Fade::graphic() { return Find(_graphic, *this); }

// Reads the colour back on every write and changes only its alpha, so r, g and b set by other code
// during the fade survive. A missing graphic is logged at each call, thus once per update.
void Fade::Write(float alpha) {
  engine::UIGraphic* g = graphic();
  if (!g) {
    LogMissing("graphic is null:", *this);
    return;
  }
  Color c = g->color();
  c.a = alpha;
  g->set_color(c);
}

// Applies the start alpha at once, before the first Update. The current alpha isn't captured: the
// fade begins at _from whatever the graphic shows.
void Fade::Go() { Write(_from); }

void Fade::Update(float transTime, float realTime) {
  (void)realTime;
  Write(Lerp(_from, _to, transTime));
}

// ---- GroupFadeTo ----

engine::UICanvasGroup* GroupFadeTo::group() { return FindOrAdd(_group, *this); }

// Takes effect when called, not at Go: the group is added if the object has none, and its alpha
// changes even if the tween is never started.
GroupFadeTo* GroupFadeTo::From(float from) {
  _from = from;
  if (engine::UICanvasGroup* g = group()) g->set_alpha(from);
  return this;
}

GroupFadeTo* GroupFadeTo::To(float to) {
  _to = to;
  return this;
}

// Looks the group up through FindOrAdd, so a group removed during the run is added again.
void GroupFadeTo::Update(float transTime, float realTime) {
  (void)realTime;
  if (engine::UICanvasGroup* g = group()) g->set_alpha(Lerp(_from, _to, transTime));
}

// ---- ImageFill ----

engine::UIImage* ImageFill::image() { return Find(_image, *this); }

// Shows the start fill immediately, as GroupFadeTo::From does with alpha, but a missing image is
// not added.
ImageFill* ImageFill::From(float value) {
  _from = value;
  if (engine::UIImage* i = image()) i->set_fillAmount(value);
  return this;
}

ImageFill* ImageFill::To(float value) {
  _to = value;
  return this;
}

// Clamped, so the fill stays between _from and _to even if the easing overshoots.
void ImageFill::Update(float transTime, float realTime) {
  (void)realTime;
  if (engine::UIImage* i = image()) i->set_fillAmount(Lerp(_from, _to, Clamp01(transTime)));
}

// ---- SpriteFade ----

void SpriteFade::From(float from) { _from = from; }
void SpriteFade::To(float to) { _to = to; }

engine::SpriteRenderer* SpriteFade::spriteRender() { return Find(_spriteRender, *this); }

// Works like Fade::Write, on a sprite renderer: only alpha changes, and each call without a
// renderer logs an error.
void SpriteFade::Write(float alpha) {
  engine::SpriteRenderer* r = spriteRender();
  if (!r) {
    LogMissing("SpriteRender is null:", *this);
    return;
  }
  Color c = r->color();
  c.a = alpha;
  r->set_color(c);
}

void SpriteFade::Go() { Write(_from); }

void SpriteFade::Update(float transTime, float realTime) {
  (void)realTime;
  Write(Lerp(_from, _to, transTime));
}

// ---- SkeletonFadeTo ----

void SkeletonFadeTo::From(float from) { _from = from; }
void SkeletonFadeTo::To(float to) { _to = to; }

Skeleton::SkeletonAnimation* SkeletonFadeTo::animation() { return Find(_animation, *this); }

// Keeps the skeleton's other colour channels. A missing animation is passed over silently, unlike
// in the graphic and sprite fades.
void SkeletonFadeTo::Write(float alpha) {
  Skeleton::SkeletonAnimation* a = animation();
  if (!a) return;
  Color c = a->skeletonColor();
  c.a = alpha;
  a->set_skeletonColor(c);
}

void SkeletonFadeTo::Go() { Write(_from); }

void SkeletonFadeTo::Update(float transTime, float realTime) {
  (void)realTime;
  Write(Lerp(_from, _to, transTime));
}

// ---- CameraSizeScaleTo ----

CameraSizeScaleTo* CameraSizeScaleTo::From(float fromScale) {
  _startScale = fromScale;
  return this;
}

CameraSizeScaleTo* CameraSizeScaleTo::To(float targetScale) {
  _targetScale = targetScale;
  return this;
}

engine::Camera* CameraSizeScaleTo::camera() { return Find(_camera, *this); }

// The base size is read once, at registration, rather than at Go. Repeated runs thus scale from
// the same size instead of building on the result of the last one.
void CameraSizeScaleTo::OnInit(Tween* tween) {
  IAction::OnInit(tween);
  if (engine::Camera* c = camera()) _originSize = c->orthographicSize();
}

// The size is divided by the scale, so a larger scale zooms in: with a base of 6, a scale of 2
// gives 3 and 0.5 gives 12. A scale of exactly 0 is skipped to avoid the division, leaving the
// camera at its last size.
void CameraSizeScaleTo::Update(float transTime, float realTime) {
  (void)realTime;
  engine::Camera* c = camera();
  const float scale = Lerp(_startScale, _targetScale, transTime);
  if (!c || scale == 0) return;
  c->set_orthographicSize(_originSize / scale);
}

// ---- TweenExt ----

Tween* TweenExt::MoveTo(Tween* tween, Vector3 pos) {
  if (!tween) return nullptr;
  // The qualified name is needed in these helpers, because inside TweenExt a plain MoveTo means
  // the static method. The start is left alone, so by default or not, whatever was configured
  // earlier on this action still holds.
  tween->GetAction<UAnimation::MoveTo>()->_toPos = pos;
  return tween;
}

Tween* TweenExt::MoveTo(Tween* tween, Vector3 from, Vector3 to) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::MoveTo>()->From(from)->To(to);
  return tween;
}

// Each object may be null. A null objFrom still switches off the current position as the start,
// and a null objTo leaves the stored target in force.
Tween* TweenExt::MoveTo(Tween* tween, engine::SceneObject* objFrom, engine::SceneObject* objTo) {
  if (!tween) return nullptr;
  UAnimation::MoveTo* a = tween->GetAction<UAnimation::MoveTo>();
  a->FromObject(objFrom ? objFrom->transform() : nullptr);
  a->ToObject(objTo ? objTo->transform() : nullptr);
  return tween;
}

Tween* TweenExt::ScaleTo(Tween* tween, Vector3 scale) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::ScaleTo>()->To(scale);
  return tween;
}

Tween* TweenExt::ScaleTo(Tween* tween, Vector3 from, Vector3 to) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::ScaleTo>()->From(from)->To(to);
  return tween;
}

Tween* TweenExt::RotateTo(Tween* tween, Vector3 rotation) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::RotateTo>()->To(rotation);
  return tween;
}

Tween* TweenExt::RotateTo(Tween* tween, Vector3 from, Vector3 to) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::RotateTo>()->From(from)->To(to);
  return tween;
}

// A tween holds one action per type, so a second call replaces the range and callback of the first
// instead of running beside it.
Tween* TweenExt::ValueTo(Tween* tween, float from, float to, std::function<void(float)> onValueUpdate) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::ValueTo>()->Setup(from, to, std::move(onValueUpdate));
  return tween;
}

Tween* TweenExt::Move(Tween* tween, Vector3 delta) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::Move>()->To(delta);
  return tween;
}

Tween* TweenExt::GraphicColorTo(Tween* tween, Color color) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::GraphicColorTo>()->To(color);
  return tween;
}

Tween* TweenExt::GroupFadeTo(Tween* tween, float from, float to) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::GroupFadeTo>()->From(from)->To(to);
  return tween;
}

// Drives the alpha through the tween's single ValueTo, so it can't be combined with another
// ValueTo on the same tween; GroupFadeTo has an action of its own. The start alpha is written
// immediately.
Tween* TweenExt::GroupAlphaTo(Tween* tween, float from, float to) {
  if (!tween) return nullptr;
  engine::SceneObject* o = tween->sceneObject();
  engine::UICanvasGroup* g = o ? o->GetComponent<engine::UICanvasGroup>() : nullptr;
  if (!g && o) g = o->AddComponent<engine::UICanvasGroup>();
  if (g) g->set_alpha(from);
  // The callback holds a reference it can check rather than a raw pointer, because the group may
  // be gone by the time a step runs.
  engine::Ref<engine::UICanvasGroup> kept(g);
  return ValueTo(tween, from, to, [kept](float v) {
    if (engine::UICanvasGroup* group = kept.get()) group->set_alpha(v);
  });
}

Tween* TweenExt::AlphaTo(Tween* tween, float from, float to) {
  if (!tween) return nullptr;
  UAnimation::Fade* a = tween->GetAction<UAnimation::Fade>();
  a->From(from);
  a->To(to);
  return tween;
}

Tween* TweenExt::PathTo(Tween* tween, std::function<Vector3(float)> pathFunc) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::PathTo>()->SetPathFunc(std::move(pathFunc));
  return tween;
}

Tween* TweenExt::ImageFill(Tween* tween, float from, float to) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::ImageFill>()->From(from)->To(to);
  return tween;
}

Tween* TweenExt::Circle(Tween* tween, Vector2 center, float radius, float fromDegree, float toDegree) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::Circle>()
      ->SetCenter(center)
      ->SetRadius(radius)
      ->From(fromDegree)
      ->To(toDegree);
  return tween;
}

// Sets only the target size; a restriction chosen earlier on the action remains in force.
Tween* TweenExt::RectSize(Tween* tween, Vector2 toSize) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::RectTransformSize>()->To(toSize);
  return tween;
}

Tween* TweenExt::AnchorTo(Tween* tween, Vector2 to) {
  if (!tween) return nullptr;
  tween->GetAction<UAnimation::AnchorTo>()->To(to);
  return tween;
}

}  // namespace UAnimation
