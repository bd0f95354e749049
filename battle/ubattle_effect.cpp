/*
 * Runs battle effects from start to end on the battle's clock. Play or one of the Fire overloads
 * records the ends of the run and calls the virtual OnEffectStart, which holds back while a delay
 * is outstanding. Missiles and lines then advance in LoopUpdate, measuring elapsed time as loop
 * time less start time and paused time, and call End when the duration is over or a unit no longer
 * matches. End reports to the scripts, unbinds the loop and gives up the effect's id. The map from
 * ids to effects is shared by all effects.
 */
#include "battle/ubattle_effect.h"

#include <cmath>

#include "battle/lu_battle_effect.h"
#include "battle/ubattle.h"
#include "battle/ubattle_unit.h"
#include "core/ugame_tools.h"
#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/media/clip_animation.h"
#include "engine/media/particles.h"
#include "engine/scene/registry.h"
#include "lua/go_utils.h"
#include "luabind/error.h"
#include "ui/sorting_layer.h"
#include "ui/ui_event.h"
#include "ui/ui_follower.h"

using engine::Transform;
using engine::Vector3;

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UBattleEffect>("UBattleEffect")
      .Base<GameLoopChild>()
      .Field("uiEvent", &UBattleEffect::uiEvent)
      .Field("duration", &UBattleEffect::duration)
      .Field("easeName", &UBattleEffect::easeName)
      .Field("startBoneName", &UBattleEffect::startBoneName)
      .Field("targetBoneName", &UBattleEffect::targetBoneName)
      .Field("followTargetScale", &UBattleEffect::followTargetScale)
      .Field("autoRotate", &UBattleEffect::autoRotate)
      .Field("isEndDestroy", &UBattleEffect::isEndDestroy)
      .Field("delayTime", &UBattleEffect::delayTime)
      .Field("sortingLayer", &UBattleEffect::sortingLayer)
      .Field("loopChildList", &UBattleEffect::loopChildList);
  engine::Register<UBattleMissile>("UBattleMissile")
      .Base<UBattleEffect>()
      .Field("maxParabolaHeight", &UBattleMissile::maxParabolaHeight)
      .Field("parabolaLimitFactor", &UBattleMissile::parabolaLimitFactor)
      .Field("parabolaEase", &UBattleMissile::parabolaEase)
      .Field("parabolaAutoRotate", &UBattleMissile::parabolaAutoRotate)
      .Field("parbolaHalfTimeEase", &UBattleMissile::parbolaHalfTimeEase);
  engine::Register<UBattleLine>("UBattleLine")
      .Base<UBattleEffect>()
      .Field("only1Line", &UBattleLine::only1Line)
      .Field("originLength", &UBattleLine::originLength)
      .Field("originDuration", &UBattleLine::originDuration)
      .Field("lineParticle", &UBattleLine::lineParticle)
      .Field("lineAnimation", &UBattleLine::lineAnimation);
});

// The unit's bone, or none for a unit without UBones.
Transform* StartBone(UBattleUnit* unit, const std::string& boneName) {
  if (!unit) throw luabind::Error("UBattleEffect.Fire: the start unit is nil");
  // Fire calls this helper before assigning anything, so a start unit without bones throws while
  // the effect's earlier state is still whole.
  if (!unit->bones())
    throw luabind::Error("UBattleEffect.Fire: the start unit " + unit->sceneObject()->name() +
                         " has no UBones");
  return unit->GetBoneTransform(boneName);
}

UBattleUnit* EndUnitOrThrow(UBattleUnit* unit) {
  if (!unit) throw luabind::Error("UBattleEffect.Fire: the end unit is nil");
  return unit;
}

}  // namespace

// ---- ids ----

UBattleEffect* UBattleEffect::Get(int32_t effectId) {
  // An id whose effect was destroyed gives null, just like an id that was never registered.
  auto it = BattleEffectMap.find(effectId);
  return it == BattleEffectMap.end() ? nullptr : it->second.get();
}

namespace {
// Nodes of removed ids, reused by later registrations so that steady registering allocates
// nothing.
std::vector<decltype(UBattleEffect::BattleEffectMap)::node_type>& SpareNodes() {
  static std::vector<decltype(UBattleEffect::BattleEffectMap)::node_type> nodes;
  return nodes;
}
}  // namespace

// Gives up the old id, then takes the new one. 0 means "no id" and is not entered in the map, so
// passing 0 only unregisters.
void UBattleEffect::set_effectId(int32_t value) {
  if (_effectId != 0 && _effectId != value) {
    auto it = BattleEffectMap.find(_effectId);
    // Another effect may have taken the id since. If A registers 7 and then B registers 7, the
    // entry is B's, and A giving up 7 must leave it alone.
    if (it != BattleEffectMap.end() && it->second.raw() == this) {
      auto node = BattleEffectMap.extract(it);
      // Cleared so that a spare node does not keep referring to the effect that left it.
      node.mapped().Reset();
      SpareNodes().push_back(std::move(node));
    }
  }
  if (value != 0) {
    auto it = BattleEffectMap.find(value);
    if (it != BattleEffectMap.end()) {
      // The newest effect wins the id. The one registered before can no longer be found by it,
      // though its own _effectId is unchanged.
      it->second = engine::Ref<UBattleEffect>(this);
    } else if (auto& spare = SpareNodes(); !spare.empty()) {
      auto node = std::move(spare.back());
      spare.pop_back();
      // A map key can be changed only while its node is outside the map, which is why the node is
      // refilled before the insert.
      node.key() = value;
      node.mapped() = engine::Ref<UBattleEffect>(this);
      BattleEffectMap.insert(std::move(node));
    } else {
      BattleEffectMap.emplace(value, engine::Ref<UBattleEffect>(this));
    }
  }
  _effectId = value;
}

void UBattleEffect::set_startTime(float value) {
  // Only values below -1 mean "now": -2 takes the loop's present time, while -1 itself is stored
  // as given.
  _startTime = value < -1 ? static_cast<float>(GetMSTime()) : value;
}

// ---- lifecycle and binding ----

void UBattleEffect::OnCreate() {
  // A sorting layer assigned in the template is kept; the object's own component is only the
  // fallback.
  if (!sortingLayer) sortingLayer = GetComponent<USortingLayer>();
}

void UBattleEffect::OnDestroy() {
  // The id is given up first, so the base class teardown runs with the effect already out of the
  // map.
  set_effectId(0);
  GameLoopChild::OnDestroy();
}

// Binds the effect and its listed children to the same clock, so that they advance together.
// TryUnBindGameLoop is the counterpart.
void UBattleEffect::BindGameLoop() {
  GameLoop* looper = UBattle::LOOPER();
  BindGameLoop(looper);
  for (size_t i = 0; i < loopChildList.size(); ++i)
    if (GameLoopChild* child = loopChildList[i].get()) child->BindGameLoop(looper);
}

void UBattleEffect::TryUnBindGameLoop() {
  GameLoopChild::TryUnBindGameLoop();
  for (size_t i = 0; i < loopChildList.size(); ++i)
    if (GameLoopChild* child = loopChildList[i].get()) child->TryUnBindGameLoop();
}

// A plain effect does not move or time itself out. Missiles and lines override this; any other run
// lasts until Stop or End is called.
void UBattleEffect::LoopUpdate(int, int, float, float) {}

// ---- starting a run ----

void UBattleEffect::Play(UBattleUnit* battleUnit) {
  if (!battleUnit) throw luabind::Error("UBattleEffect.Play: the unit is nil");
  // Passes on the effect's own loop() and leaves loopChildList alone, whereas the fires bind
  // everything to the current battle's loop.
  BindGameLoop(loop());
  startUnit = battleUnit;
  endUnit = battleUnit;
  endTeleportFlag = battleUnit->teleportFlag;
  Transform* t = transform();
  const Vector3 bone = battleUnit->GetBonePosition(targetBoneName);
  // Only x and y follow the bone; z, the effect's own depth, is kept. A bone at (3, 4, 9) puts an
  // effect of depth 2 at (3, 4, 2).
  t->set_position({bone.x, bone.y, t->position().z});
  if (followTargetScale) t->set_localScale(battleUnit->transform()->localScale());
  isEnded = false;
  delayTimeCounter = delayTime;
  OnEffectStart();
}

void UBattleEffect::Fire(UBattleUnit* start, UBattleUnit* end, float fireDuration, const std::string& ease) {
  // Both units are checked before any field is written, so a throw leaves the previous run's state
  // as it was.
  Transform* bone = StartBone(start, startBoneName);
  EndUnitOrThrow(end);
  BindGameLoop();
  transStart = bone;
  startUnit = start;
  // The ids are remembered beside the Refs because a unit object can live on under a new id.
  // LoopUpdate compares them to notice that it is no longer the unit fired from or at.
  startUnitId = start->unitId();
  startPosition = bone->position();
  startAngle = start->curDirectionAngle;
  transEnd = end->GetBoneTransform(targetBoneName.empty() ? std::string_view("body") : targetBoneName);
  endUnit = end;
  endUnitId = end->unitId();
  endTeleportFlag = end->teleportFlag;
  // A positive duration from the template beats the caller's: 300 against 500 gives 300, while 0
  // or -1 gives 500.
  playDuration = duration > 0 ? duration : fireDuration;
  // A given ease replaces easeName for good, so a later fire that passes an empty one reuses it.
  if (!ease.empty()) easeName = ease;
  BeginRun();
}

void UBattleEffect::Fire(UBattleUnit* start, Vector3 end, float fireDuration, const std::string& ease) {
  Transform* bone = StartBone(start, startBoneName);
  BindGameLoop();
  transStart = bone;
  startUnit = start;
  startUnitId = start->unitId();
  startPosition = bone->position();
  startAngle = start->curDirectionAngle;
  // With no end transform, GetEndPosition falls back to the fixed endPosition, and the teleport
  // flag of -1 turns off the check for a target that jumps.
  transEnd = nullptr;
  endUnit = nullptr;
  endUnitId = 0;
  endPosition = end;
  endTeleportFlag = -1;
  playDuration = duration > 0 ? duration : fireDuration;
  if (!ease.empty()) easeName = ease;
  BeginRun();
}

void UBattleEffect::Fire(engine::SceneObject* start, UBattleUnit* end, float fireDuration,
                         const std::string& ease) {
  if (!start) throw luabind::Error("UBattleEffect.Fire: the start object is nil");
  EndUnitOrThrow(end);
  BindGameLoop();
  transStart = start->transform();
  startUnit = nullptr;
  startUnitId = 0;
  startPosition = start->transform()->position();
  // An object has no facing. The negative angle makes AutoRotate point straight at the end instead
  // of turning toward it during the flight.
  startAngle = -1;
  // Aims at the unit's own transform; targetBoneName plays no part when firing from an object.
  transEnd = end->transform();
  endUnit = end;
  endUnitId = end->unitId();
  endTeleportFlag = end->teleportFlag;
  playDuration = duration > 0 ? duration : fireDuration;
  if (!ease.empty()) easeName = ease;
  BeginRun();
}

void UBattleEffect::Fire(engine::SceneObject* start, Vector3 end, float fireDuration,
                         const std::string& ease) {
  if (!start) throw luabind::Error("UBattleEffect.Fire: the start object is nil");
  BindGameLoop();
  transStart = start->transform();
  startUnit = nullptr;
  startUnitId = 0;
  startPosition = start->transform()->position();
  startAngle = -1;
  transEnd = nullptr;
  endUnit = nullptr;
  endUnitId = 0;
  endPosition = end;
  endTeleportFlag = -1;
  playDuration = duration > 0 ? duration : fireDuration;
  if (!ease.empty()) easeName = ease;
  BeginRun();
}

// The common tail of the four fires: clock, ease, placement, start step.
void UBattleEffect::BeginRun() {
  _startTime = static_cast<float>(GetMSTime());
  // Resolved before OnEffectStart because a missile already samples easeFunc there to find its
  // first heading.
  easeFunc = UAnimation::EaseFunc::GetFunction(easeName);
  transform()->set_position(startPosition);
  isEnded = false;
  delayTimeCounter = delayTime;
  OnEffectStart();
}

// Returns false with nothing reset while a delay is left, and the caller must run it again once
// the delay is over. Overrides go on with their own setup only when it returns true.
bool UBattleEffect::OnEffectStart() {
  if (delayTimeCounter > 0) return false;
  // Pause bookkeeping is cleared so that a pause in an earlier run does not shorten this one's
  // elapsed time.
  stayTime = 0;
  stayStartTime = 0;
  AutoRotate(false);
  if (VelqoUI::UIEvent* e = uiEvent.get()) e->FireUIEvent(UIEventType::OnStart);
  return true;
}

void UBattleEffect::SetAngle(float degrees) {
  transform()->set_localRotation(engine::Quaternion::FromEuler(0, 0, degrees));
}

// Sets the heading for now and, in endAngle, the heading to reach by the end. Equal start and end
// angles mean that no gradual turn is wanted.
void UBattleEffect::AutoRotate(bool useCurrentPosition) {
  if (!autoRotate) {
    endAngle = startAngle;
    return;
  }
  const Vector3 from = useCurrentPosition ? transform()->position() : startPosition;
  const float a = UGameTools::GetPosAngle(from, GetEndPosition());
  if (startAngle < 0) {
    SetAngle(a);
    endAngle = startAngle;
    return;
  }
  SetAngle(startAngle);
  endAngle = a;
  // Shifts the target by a full circle so the turn takes the short way. From 10 to 350 the
  // difference is 340, so endAngle becomes -10 and the turn is 20 degrees; from 350 to 10 it
  // becomes 370.
  if (a - startAngle > 180)
    endAngle = a - 360;
  else if (startAngle - a > 180)
    endAngle = a + 360;
}

void UBattleEffect::FollowStartLayer() {
  UBattleUnit* su = startUnit.get();
  if (su && su->isTopLayer())
    MoveSortingLayerToTop();
  else
    RestoreSortingLayer();
}

// ---- pause, restart, end ----

void UBattleEffect::Stay() {
  // Repeated calls keep the first time, so the whole pause is counted. A nonzero stayStartTime is
  // also what halts LoopUpdate.
  if (stayStartTime == 0) stayStartTime = static_cast<float>(GetMSTime());
}

void UBattleEffect::Forward() {
  if (stayStartTime == 0) return;
  // Paused time is added up and later subtracted from the elapsed time. A pause from 1000 to 1400
  // adds 400, and the run resumes at the point where it stopped.
  stayTime += static_cast<float>(GetMSTime()) - stayStartTime;
  stayStartTime = 0;
}

void UBattleEffect::RefreshStartTime() {
  // The remaining delay moves into the start time: at 5000 with 200 left the run starts at 5200,
  // and LoopUpdate waits because the elapsed time is not yet positive.
  _startTime = static_cast<float>(GetMSTime()) + static_cast<float>(delayTimeCounter);
  delayTimeCounter = 0;
}

void UBattleEffect::Restart() {
  // Must come before OnEffectStart, which would refuse to start while delayTimeCounter is above 0.
  RefreshStartTime();
  OnEffectStart();
}

void UBattleEffect::Stop(bool isFinish) { End(isFinish); }

void UBattleEffect::End(bool isFinish) {
  if (isEnded) return;
  // Set before anything outside is called, so a callback or listener that stops the effect again
  // returns at once and the end is reported a single time per run.
  isEnded = true;
  if (LUBattleEffect::OnEffectEndCallBack) {
    const auto callback = LUBattleEffect::OnEffectEndCallBack;  // may replace itself while it runs
    callback(_effectId, isFinish);
  }
  TryUnBindGameLoop();
  if (VelqoUI::UIEvent* e = uiEvent.get()) {
    e->FireUIEvent(isFinish ? UIEventType::OnEndSuccess : UIEventType::OnEndFailed);
    // Read again because a listener of the previous event may have destroyed the UIEvent; the same
    // holds for the OnDestroy event below.
    if ((e = uiEvent.get())) e->FireUIEvent(UIEventType::OnEnd);
  }
  // The object is not destroyed directly here. The OnDestroy event is fired and its listeners act
  // on it.
  if (isEndDestroy)
    if (VelqoUI::UIEvent* e = uiEvent.get()) e->FireUIEvent(UIEventType::OnDestroy);
  // Given up last, so the callback and the listeners above can still find the effect by its id.
  set_effectId(0);
}

// ---- other operations ----

void UBattleEffect::MoveSortingLayerToTop() {
  if (USortingLayer* s = sortingLayer.get()) s->MoveSortingLayerToTop();
}

void UBattleEffect::RestoreSortingLayer() {
  if (USortingLayer* s = sortingLayer.get()) s->RestoreSortingLayer();
}

void UBattleEffect::FollowStartUnit(bool isTop) {
  UBattleUnit* u = startUnit.get();
  if (!u) return;
  // False keeps the local placement, so the effect moves along with its new anchor. A missing
  // anchor leaves the present parent in place.
  if (Transform* anchor = isTop ? u->transTop() : u->transBottom()) transform()->SetParent(anchor, false);
}

void UBattleEffect::FollowEndUnit(bool isTop) {
  UBattleUnit* u = endUnit.get();
  if (!u) return;
  if (Transform* anchor = isTop ? u->transTop() : u->transBottom()) transform()->SetParent(anchor, false);
}

void UBattleEffect::SetExtraFollower(UIFollower* f) { extraFollower = f; }

namespace {

// An extra's failure line, if there is a failure. C++ keeps no stack trace: the text ends with an
// empty one.
bool LogExtraFailure(const char* operation, const std::string& objectName, const char* failure) {
  // The result tells the caller whether to give up: true once a failure was logged, false for a
  // null failure text.
  if (!failure) return false;
  VQDebug::LogError(std::string(operation) + " Error " + objectName + " " + failure + " ", true);
  return true;
}

}  // namespace

void UBattleEffect::SetExtraPositionBone(const std::string& boneName) {
  Transform* t = extraTransform.get();
  UBattleUnit* u = endUnit.get();
  if (LogExtraFailure("SetExtraPositionBone", sceneObject()->name(),
                      !t   ? "there is no extra transform"
                      : !u ? "there is no end unit"
                           : nullptr))
    return;
  // Takes the bone's z too, unlike Play, which keeps the effect's own depth.
  t->set_position(u->GetBonePosition(boneName));
}

void UBattleEffect::SetExtraFollowerBoneName(const std::string& boneName) {
  UIFollower* f = extraFollower.get();
  UBattleUnit* u = endUnit.get();
  if (LogExtraFailure("SetExtraFollowerBoneName", sceneObject()->name(),
                      !f   ? "there is no extra follower"
                      : !u ? "there is no end unit"
                           : nullptr))
    return;
  f->set_target(u->GetBoneTransform(boneName));
}

void UBattleEffect::PlayTween(const std::string& tweenName) {
  // Converts milliseconds to seconds, so a playDuration of 500 is passed as 0.5. A template
  // duration of -1 passes 0 instead.
  GOUtils::PlayTween(sceneObject(), tweenName, false, duration != -1 ? playDuration * 0.001f : 0.0f);
}

void UBattleEffect::FireEvent(UIEventType type) {
  if (VelqoUI::UIEvent* e = uiEvent.get()) e->FireUIEvent(type);
}

void UBattleEffect::FireEvent(const std::string& name) {
  if (VelqoUI::UIEvent* e = uiEvent.get()) e->FireUIEvent(name);
}

void UBattleEffect::FireStartUnitEvent(const std::string& name) {
  if (UBattleUnit* u = startUnit.get()) u->FireUnitEvent(name);
}

void UBattleEffect::FireEndUnitEvent(const std::string& name) {
  if (UBattleUnit* u = endUnit.get()) u->FireUnitEvent(name);
}

UBattleUnit* UBattleEffect::GetStartUnit() const { return startUnit.get(); }
UBattleUnit* UBattleEffect::GetEndUnit() const { return endUnit.get(); }

Vector3 UBattleEffect::GetEndPosition() const {
  // The live transform comes first, so a moving target is followed. The stored point serves for
  // runs aimed at a position and for a transform that has been destroyed.
  if (Transform* t = transEnd.get()) return t->position();
  return endPosition;
}

// ---- missiles ----

void UBattleMissile::LoopUpdate(int msDelta, int msTime, float, float) {
  if (delayTimeCounter >= 1) {
    // Counts the delay down by loop steps: 100 with steps of 40 goes 60, 20, -20 and starts on the
    // third.
    delayTimeCounter -= msDelta;
    if (delayTimeCounter > 0) return;
    // The start may have moved during the delay, so it is read again before OnEffectStart works
    // out angles and the arc from it.
    if (Transform* t = transStart.get()) startPosition = t->position();
    OnEffectStart();
  }
  if (isEnded || stayStartTime != 0) return;
  const float t = static_cast<float>(msTime) - startTime() - stayTime;
  // After a Restart with delay left, the start time lies in the future and the missile waits here.
  if (!(t > 0)) return;
  UBattleUnit* eu = endUnit.get();
  // The target object now carries another id, so hitting it would strike the wrong unit. A
  // destroyed target reads as null and does not end the flight.
  if (eu && eu->unitId() != endUnitId) {
    End(false);
    return;
  }
  const Vector3 E = GetEndPosition();
  Transform* own = transform();
  if (!(t < playDuration)) {  // also a run of 0 (or less): no division
    // Lands on the end point itself, whatever value the ease would give.
    own->set_position(E);
    End(true);
    return;
  }
  // Two measures of progress: p is linear and shapes the arc over time, while q is eased and
  // drives both the way along the line and the turn.
  const float p = t / playDuration;
  const float q = easeFunc(p);
  // Read before the move, since the heading on an arc is the direction from the last position to
  // the next.
  const Vector3 previous = own->position();
  const Vector3 next = GetPosition(p, q, startPosition, E);
  own->set_position(next);
  if (parabolaAutoRotate) {
    if (p > 0) SetAngle(UGameTools::GetPosAngle(previous, next));
  } else if (startAngle == endAngle) {
    // A missile without a gradual turn re-aims only when its target has teleported. Storing the
    // new flag makes each jump count once.
    if (endTeleportFlag != -1 && eu && endTeleportFlag != eu->teleportFlag) {
      endTeleportFlag = eu->teleportFlag;
      AutoRotate(true);
    }
  } else {
    // From 10 to -10 the missile points at 0 when q is 0.5.
    SetAngle(startAngle + q * (endAngle - startAngle));
  }
}

// With the half-time option the curve runs up and back down: 0.25 and 0.75 both evaluate the ease
// at 0.5, and the peak, the ease at 1, falls at 0.5.
float UBattleMissile::ParabolaEaseValue(float t) const {
  if (!parbolaHalfTimeEase) return parabolaEaseFunc(t);
  const float u = 2 * t;
  return u < 1 ? parabolaEaseFunc(u) : parabolaEaseFunc(2 - u);
}

Vector3 UBattleMissile::GetPosition(float time, float percent, Vector3 S, Vector3 E) const {
  Vector3 b = S + (E - S) * percent;
  // A zero offset skips the ease. That matters for flat flights, where OnParabolaStart returns
  // before it sets parabolaEaseFunc.
  if (parabolaOffset != Vector3{}) {
    b = b + parabolaOffset * ParabolaEaseValue(time);
    // Keeps the arc from swinging back behind the start: flying right from x 0, a bent x of -1 is
    // held at 0. Flights to the left are held the other way.
    if (E.x - S.x > 0) {
      if (b.x < S.x) b.x = S.x;
    } else if (b.x > S.x) {
      b.x = S.x;
    }
  }
  return b;
}

void UBattleMissile::OnParabolaStart() {
  if (maxParabolaHeight == 0) {
    // Without an arc there is no curve to follow, so heading is left to AutoRotate and the
    // teleport check.
    parabolaAutoRotate = false;
    parabolaOffset = {};
    return;
  }
  parabolaEaseFunc =
      parabolaEase.hasFunc() ? parabolaEase.func() : UAnimation::EaseFunc::GetFunction("EaseOutCubic");
  const Vector3 S = startPosition;
  const Vector3 E = GetEndPosition();
  const float dx = E.x - S.x;
  const float dy = E.y - S.y;
  const float d = UGameTools::GetPosDistance(S, E);
  if (d > 0) {
    float h = maxParabolaHeight;
    if (E.y > S.y) {
      // For a climbing shot, l is how far the line's midpoint can be pushed sideways before it
      // passes behind the start's x. With dx 30, dy 40 and d 50 it is 18.75, so a maximum height
      // of 20 is cut to 9.375. A vertical shot gives 0 and flies straight.
      const float l = std::fabs(d * dx * 0.5f / dy);
      if (l <= maxParabolaHeight) h = l * 0.5f;
    }
    // Short flights get a flatter arc: the bend may not exceed this share of the distance.
    if (h > d * parabolaLimitFactor) h = d * parabolaLimitFactor;
    // The offset is perpendicular to the flight line, with the sign picked so that its y part is
    // not negative for either direction. With dx 30, dy 40, d 50 and h 9.375 it is (-7.5, 5.625).
    if (dx > 0) {
      parabolaOffset.x = -dy * h / d;
      parabolaOffset.y = dx * h / d;
    } else {
      parabolaOffset.x = dy * h / d;
      parabolaOffset.y = -dx * h / d;
    }
  } else {  // start and end at one point: no direction to bend toward
    parabolaOffset.x = 0;
    parabolaOffset.y = 0;
  }
  if (parabolaAutoRotate) {
    // The opening heading is taken from a point 3 percent into the flight, as there is no previous
    // position to compare with yet.
    const Vector3 early = GetPosition(0.03f, easeFunc(0.03f), S, E);
    SetAngle(UGameTools::GetPosAngle(S, early));
  }
}

bool UBattleMissile::OnEffectStart() {
  if (!UBattleEffect::OnEffectStart()) return false;
  FollowStartLayer();
  // Runs after the base start step, so the arc's opening angle replaces the one set by AutoRotate.
  OnParabolaStart();
  return true;
}

// ---- lines ----

bool UBattleLine::OnEffectStart() {
  if (!UBattleEffect::OnEffectStart()) return false;
  FollowStartLayer();
  UBattleUnit* su = startUnit.get();
  UBattleUnit* eu = endUnit.get();
  // The start unit remembers a single line target. A newer line to another unit overwrites it, and
  // the older line finds the mismatch in LoopUpdate and ends.
  if (only1Line && su && eu) su->SetLineUnitId(eu->unitId());
  // Copied so that RefreshScale can replace x alone and keep the y and z scale.
  localScale = transform()->localScale();
  RefreshScale();
  RefreshDuration();
  return true;
}

void UBattleLine::RefreshScale() {
  if (originLength == 0) return;
  // Stretches the line to span both ends: a distance of 600 with an originLength of 200 gives a
  // scale of 3. An originLength of 0 means no stretching and avoids the division.
  localScale.x = UGameTools::GetPosDistance(startPosition, GetEndPosition()) / originLength;
  transform()->set_localScale(localScale);
}

void UBattleLine::RefreshDuration() {
  // Guards the divisions below; without a positive duration the speeds stay as they are.
  if (!(playDuration > 0)) return;
  if (engine::ParticleSystem* p = lineParticle.get())
    p->main().simulationSpeed = p->main().duration * 1000 / playDuration;
  if (engine::ClipAnimation* a = lineAnimation.get())
    for (size_t i = 0, n = a->stateCount(); i < n; ++i) a->stateAt(i)->speed = originDuration / playDuration;
}

// A line always spans its two ends, so it points at the end at once and has no gradual turn; equal
// angles record that.
void UBattleLine::AutoRotate(bool useCurrentPosition) {
  if (autoRotate) {
    const Vector3 from = useCurrentPosition ? transform()->position() : startPosition;
    SetAngle(UGameTools::GetPosAngle(from, GetEndPosition()));
  }
  endAngle = startAngle;
}

void UBattleLine::LoopUpdate(int, int msTime, float, float) {
  if (isEnded || stayStartTime != 0) return;
  const float t = static_cast<float>(msTime) - startTime() - stayTime;
  if (!(t > 0)) return;
  UBattleUnit* su = startUnit.get();
  UBattleUnit* eu = endUnit.get();
  // Ends as failed when the target object carries another id or, for a single line, when the start
  // unit has lost its id or is now tied to another target.
  if ((eu && eu->unitId() != endUnitId) ||
      (only1Line && su && (su->unitId() == 0 || su->GetLineUnitId() != endUnitId))) {
    End(false);
    return;
  }
  if (!(t < playDuration)) {
    End(true);
    return;
  }
  isDirty = false;
  // The start follows its bone only while the unit keeps the id it had at firing and is active.
  // Otherwise the line stays at the last start position.
  if (su && su->unitId() == startUnitId && su->sceneObject()->activeInHierarchy()) {
    if (su->isTopLayer()) MoveSortingLayerToTop();
    if (Transform* ts = transStart.get()) {
      const Vector3 p = ts->position();
      if (p != startPosition) {
        startPosition = p;
        transform()->set_position(p);
        isDirty = true;
      }
    }
  }
  const Vector3 E = GetEndPosition();
  if (E != endPosition) {
    // Remembering the last end seen lets the line hold its place when the target's transform is
    // destroyed, as GetEndPosition then returns this point.
    endPosition = E;
    isDirty = true;
  }
  // Angle and length depend only on the two ends, so a frame in which neither moved needs no
  // update.
  if (!isDirty) return;
  AutoRotate(false);
  RefreshScale();
}
