#pragma once
// Battle effects: pooled loop children on the battle loop, played on a unit or fired from a start
// (a unit's bone or an object) to an end (a unit's bone or a point) over a duration of the battle
// clock, and ended once. Missiles travel an eased straight line bent by an optional parabola;
// lines stretch between their two ends for the run.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/ease.h"
#include "anim/ease_curve.h"
#include "core/game_loop.h"
#include "engine/base/math.h"
#include "engine/base/object.h"

class UBattleUnit;
class UIFollower;
namespace VelqoUI {
class UIEvent;
class USortingLayer;
enum class UIEventType : int32_t;
}  // namespace VelqoUI
namespace engine {
class ClipAnimation;
class ParticleSystem;
class SceneObject;
class Transform;
}  // namespace engine

class UBattleEffect : public GameLoopChild {
 public:
  // Effects by the scripts' effect ids. Weak: a destroyed effect reads as none.
  static inline std::unordered_map<int32_t, engine::Ref<UBattleEffect>> BattleEffectMap;
  // The live effect registered under the id, or none.
  static UBattleEffect* Get(int32_t effectId);

  int32_t effectId() const { return _effectId; }
  // A non-zero id registers this effect under it (a registration it held under another id is
  // moved; one another effect held under this id is taken over); 0 unregisters it. A key is
  // removed only while it maps to this effect.
  void set_effectId(int32_t value);

  float startTime() const { return _startTime; }
  // A value below -1 stores the current clock time instead.
  void set_startTime(float value);

  // Stored fields.
  engine::Ref<VelqoUI::UIEvent> uiEvent;
  float duration = -1;  // ms; above 0 it wins over the duration given to Fire
  std::string easeName;
  std::string startBoneName = "missile";
  std::string targetBoneName;
  bool followTargetScale = false;
  bool autoRotate = false;
  bool isEndDestroy = true;
  int32_t delayTime = 0;
  engine::Ref<VelqoUI::USortingLayer> sortingLayer;  // else the one on the object, found at creation
  std::vector<engine::Ref<GameLoopChild>> loopChildList;

  // The run.
  engine::Ref<engine::Transform> transStart;
  engine::Ref<UBattleUnit> startUnit;
  int32_t startUnitId = 0;
  engine::Vector3 startPosition{};
  engine::Ref<engine::Transform> transEnd;
  engine::Ref<UBattleUnit> endUnit;
  int32_t endUnitId = 0;
  engine::Vector3 endPosition{};
  int32_t endTeleportFlag = -1;  // -1: teleports of the end unit are not followed
  UAnimation::EaseFunction easeFunc;
  bool isEnded = false;
  float startAngle = -1;
  float endAngle = -1;
  engine::Ref<engine::Transform> extraTransform;
  engine::Ref<UIFollower> extraFollower;
  float playDuration = 0;
  float stayTime = 0;
  float stayStartTime = 0;  // 0: not paused
  int32_t delayTimeCounter = 0;

  using GameLoopChild::BindGameLoop;
  // The effect, then each loop child, to the current battle loop.
  void BindGameLoop();
  // The effect, then each loop child, leave their loops at the next tick.
  void TryUnBindGameLoop() override;
  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;

  // Runs on the unit until stopped. Throws luabind::Error for none.
  void Play(UBattleUnit* battleUnit);
  // From the start unit's start bone (throws luabind::Error for a unit without UBones, or none)
  // or an object's transform, to the end unit's bone (or its transform from an object) or a point.
  virtual void Fire(UBattleUnit* start, UBattleUnit* end, float duration, const std::string& easeName);
  virtual void Fire(UBattleUnit* start, engine::Vector3 end, float duration, const std::string& easeName);
  virtual void Fire(engine::SceneObject* start, UBattleUnit* end, float duration,
                    const std::string& easeName);
  virtual void Fire(engine::SceneObject* start, engine::Vector3 end, float duration,
                    const std::string& easeName);

  void Stay();
  void Forward();
  // The remaining delay becomes a later start.
  void RefreshStartTime();
  // RefreshStartTime, then the start step; an ended effect stays ended.
  void Restart();
  // The end, once per run.
  void Stop(bool isFinish);

  void MoveSortingLayerToTop();
  void RestoreSortingLayer();
  // Parented under the unit's top or bottom anchor, keeping the local placement.
  void FollowStartUnit(bool isTop);
  void FollowEndUnit(bool isTop);
  void SetExtraTransform(engine::Transform* t) { extraTransform = t; }
  void SetExtraFollower(UIFollower* f);
  // Failures are logged as errors shown to the developer.
  void SetExtraPositionBone(const std::string& boneName);
  void SetExtraFollowerBoneName(const std::string& boneName);
  // The named entry of the object's tween player, forwards, lasting the run unless the template
  // duration is -1.
  void PlayTween(const std::string& tweenName);

  void FireEvent(VelqoUI::UIEventType type);
  void FireEvent(const std::string& name);
  void FireStartUnitEvent(const std::string& name);
  void FireEndUnitEvent(const std::string& name);
  UBattleUnit* GetStartUnit() const;
  UBattleUnit* GetEndUnit() const;
  int32_t GetStartUnitId() const { return startUnitId; }
  int32_t GetEndUnitId() const { return endUnitId; }
  // The end transform's world position, else endPosition.
  engine::Vector3 GetEndPosition() const;

 protected:
  void OnCreate() override;
  void OnDisable() override { TryUnBindGameLoop(); }
  void OnDestroy() override;

  // False while a delay remains; else clears the pause, faces the end and fires OnStart.
  virtual bool OnEffectStart();
  virtual void AutoRotate(bool useCurrentPosition);
  float EaseValue(float time) const { return easeFunc(time); }
  // The sorting layer to the top when the start unit is on its top layer, else back.
  void FollowStartLayer();
  void SetAngle(float degrees);
  void End(bool isFinish);

 private:
  void BeginRun();
  int32_t _effectId = 0;
  float _startTime = 0;
};

class UBattleMissile : public UBattleEffect {
 public:
  // Stored fields.
  float maxParabolaHeight = 0;  // 0: straight
  float parabolaLimitFactor = 0.33f;
  UAnimation::EaseFuncSelector parabolaEase;  // EaseOutCubic when it holds none
  bool parabolaAutoRotate = false;
  bool parbolaHalfTimeEase = true;

  UAnimation::EaseFunction parabolaEaseFunc;
  engine::Vector3 parabolaOffset{};  // the bend at its peak

  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;
  // The point at normalised time and eased progress between S and E, bent, never back past S in x.
  engine::Vector3 GetPosition(float time, float percent, engine::Vector3 S, engine::Vector3 E) const;
  // The bend's height and direction for this run.
  void OnParabolaStart();
  // The bend at normalised time: rising to its peak at half time and back with the half-time ease.
  float ParabolaEaseValue(float t) const;

 protected:
  bool OnEffectStart() override;
};

class UBattleLine : public UBattleEffect {
 public:
  // Stored fields.
  bool only1Line = false;
  float originLength = 1;
  float originDuration = 0;
  engine::Ref<engine::ParticleSystem> lineParticle;
  engine::Ref<engine::ClipAnimation> lineAnimation;

  engine::Vector3 localScale{1, 1, 1};
  bool isDirty = false;

  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;
  // x: the distance between the ends over originLength (kept when originLength is 0).
  void RefreshScale();
  // The particle's and the animation's speeds so that they last the run (kept for a run of 0).
  void RefreshDuration();

 protected:
  bool OnEffectStart() override;
  void AutoRotate(bool useCurrentPosition) override;
};
