#pragma once
// Battle units: the base of everything the battle scripts address by a unit id (registered in the
// object cache under it), their bones, the player sides with their damage-number pools, the
// monsters with their health bars, the colliders, and the damage number.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "anim/skeleton_helper.h"
#include "core/game_loop.h"
#include "engine/base/math.h"
#include "engine/base/scene_object.h"
#include "luabind/refs.h"
#include "ui/sorting_layer.h"

class CacheObject;
class SceneObjectPool;
class SceneObjectPoolContainer;
class UBattleCanvasGrid;
class UBattleGrid;
class UBattleTower;
class UBattleUnitEffectBox;
namespace VelqoUI {
class UIEvent;
}
namespace engine {
class SpriteRenderer;
class UIText;
}  // namespace engine

enum class BoneType : int32_t { ROOT = 0, BODY = 1, HEAD = 2, MISSILE = 3, CENTER = 4 };

// Named bones: the direct children of a bones root, by object name.
class UBones : public engine::Component {
 public:
  static constexpr std::array<std::string_view, 5> BoneNames{"root", "body", "head", "missile", "center"};

  engine::Ref<engine::Transform> bonesRoot;  // stored; else the child named "bones"
  std::map<std::string, engine::Ref<engine::Transform>, std::less<>> bonesMap;

  // The mapped bone, else this component's own transform.
  engine::Transform* GetBoneTransform(std::string_view boneName) const;
  engine::Transform* GetBoneTransform(BoneType type) const;
  engine::Vector3 GetBonePosition(std::string_view boneName) const;
  engine::Vector3 GetBonePosition(BoneType type) const;
  // Fills the map again from the root's direct children, stopping (logged) at a repeated name.
  void Fill();

 protected:
  void OnCreate() override;

 private:
  engine::Ref<engine::Transform> _transform;
};

class UBattleUnit : public USortingLayer {
 public:
  // The depth order: larger logicPosition first (NaN below every number, equal to NaN), then the
  // smaller unit id. A strict weak order.
  struct PositionOrder {
    bool operator()(const UBattleUnit* a, const UBattleUnit* b) const;
    bool operator()(const engine::Ref<UBattleUnit>& a, const engine::Ref<UBattleUnit>& b) const {
      return (*this)(a.get(), b.get());
    }
  };
  static const PositionOrder PositionComparer;
  // -1 when left comes first, 1 when right does, 0 when neither.
  static int32_t ComparePosition(const UBattleUnit* leftUnit, const UBattleUnit* rightUnit);

  // Stored fields.
  std::vector<engine::Ref<GameLoopChild>> loopChildList;
  engine::Ref<VelqoUI::UIEvent> _uiEvent;
  engine::Ref<UBattleUnitEffectBox> uEffectBox;
  engine::Ref<CacheObject> objTop;
  engine::Ref<CacheObject> objBottom;
  bool isAutoSort = false;
  bool isEndDestroy = false;
  float curDirectionAngle = -1;
  float logicPosition = 0;
  float posZFactor = 1;
  int32_t teleportFlag = -1;

  int32_t unitId() const { return _unitId; }
  // OnUnitIdChange, then the value is stored (SetUnitId may differ in a derived unit; this never).
  void set_unitId(int32_t value) {
    OnUnitIdChange(value);
    _unitId = value;
  }
  virtual void SetUnitId(int32_t value) { set_unitId(value); }
  virtual void SetLineUnitId(int32_t) {}
  virtual int32_t GetLineUnitId() { return 0; }

  // The held UIEvent, else one found on the object (then held).
  VelqoUI::UIEvent* uiEvent();
  UBones* bones();
  engine::SceneObject* objTopObject() const;
  engine::SceneObject* objBottomObject() const;
  int32_t objTopId() const;
  int32_t objBottomId() const;
  engine::Transform* transTop() const;
  engine::Transform* transBottom() const;

  void BindGameLoop(GameLoop* looper);
  virtual void SetPosition(float x, float y, float zFactor, int32_t direction, float logicPos);
  virtual void Sort(int32_t sortIndex);
  void Begin();
  void End(const std::string& endEvent);
  void Destroy();
  void OnTeleport() { ++teleportFlag; }
  void FireUnitEvent(const std::string& name);
  void FireUnitEvent(const luabind::LuaTableRef* eventList);

  engine::Transform* GetBoneTransform(BoneType type);
  engine::Transform* GetBoneTransform(std::string_view boneName);
  engine::Vector3 GetBonePosition(BoneType type);
  engine::Vector3 GetBonePosition(std::string_view boneName);

 protected:
  void OnDestroy() override;
  virtual void OnUnitIdChange(int32_t value);

 private:
  int32_t _unitId = 0;
  engine::Ref<UBones> _bones;
};

// A unit that can launch the missile its container holds from an owner unit.
class UBattleCollider : public UBattleUnit {
 public:
  engine::Ref<SceneObjectPoolContainer> effectContainer;  // stored

  // Fires the container's first held effect from the owner to the container's position over
  // pendingTime ms. False without a container, owner or effect, or for a pendingTime of 0 or less.
  bool FireMissile(UBattleUnit* uOwnerUnit, float pendingTime);
};

// One side's health bars.
class UBattleMonsterHP : public engine::Component {
 public:
  engine::Ref<engine::SpriteRenderer> sptHP;
  std::vector<engine::Ref<engine::SpriteRenderer>> sptExtraHPs;
  engine::Vector2 vctHP{0, 1};  // x: the last progress written; y: the bar height

  // Activates the bar's object and sizes the main bar to (progress, height).
  void UpdateHP(float progress);
  // Sizes extra bar index; throws luabind::Error when index is outside sptExtraHPs.
  void UpdateExtraHP(int32_t index, float progress);
};

class UBattleMonster : public UBattleUnit {
 public:
  engine::Ref<UBattleMonsterHP> uMonsterHP;
  std::vector<engine::Ref<Skeleton::SkeletonHelper>> autoRotateSkeletonList;  // turned to the direction
  std::vector<engine::Ref<Skeleton::SkeletonHelper>> timeScaleSkeletonList;   // follow SetTimeScale

  void UpdateHP(float progress);
  // Every entry of timeScaleSkeletonList that is set takes the scale.
  void SetTimeScale(float timeScale);
  void UpdateExtraHP(int32_t index, float progress);
  // Then each entry of autoRotateSkeletonList turns to direction, in order.
  void SetPosition(float x, float y, float zFactor, int32_t direction, float logicPos) override;
};

class UBattleDamage : public engine::Component {
 public:
  engine::Ref<engine::UIText> txtDamage;
};

class UBattlePlayer : public UBattleUnit {
 public:
  struct UDamagePool {
    std::string name;  // the damage template name
    engine::Ref<SceneObjectPool> pool;
  };

  bool isPlayerSelf = false;
  int32_t playerId = 0;
  engine::Ref<SceneObjectPoolContainer> fieldContaner;
  std::vector<engine::Ref<UBattleCanvasGrid>> canvasGridList;  // index-aligned with gridList
  std::vector<engine::Ref<UBattleTower>> towerList;
  std::vector<engine::Ref<CacheObject>> gridList;  // each carrying a UBattleGrid as its own item
  std::vector<engine::Vector4> monsterPathPointList;
  engine::Ref<CacheObject> _objMonsterRoad;
  engine::Ref<engine::SceneObject> objTopCanvas;
  std::vector<UDamagePool> damagePoolList;
  std::map<std::string, engine::Ref<SceneObjectPool>, std::less<>> damagePoolMap;

  SceneObjectPoolContainer* fieldContainer() const;
  void set_fieldContainer(SceneObjectPoolContainer* c);
  engine::SceneObject* objMonsterRoad() const;
  int32_t objMonsterRoadId() const;

  // The pool of that template name, else the first list entry's; throws luabind::Error when the
  // name is unknown and the list is empty.
  SceneObjectPool* GetDamagePool(const std::string& templateName);
  // A damage number from the pool of the template, showing damage at the unit's bone.
  void ShowDamage(UBattleUnit* unit, int64_t damage, int32_t templateNameId, int32_t templateFolderId,
                  int32_t boneNameId);
  void AutoCleanDamagePool(bool force);
  // The field container holds exactly one instance of the field template, named "0".
  void SetBattleField(const std::string& templateName, const std::string& templateFolder);

  // Entry index of the list, none (0 for the id) outside it. The grid is the component of the
  // grid object's own cache item, the id that item's cache id.
  UBattleTower* GetUBattleTower(int32_t index) const;
  UBattleGrid* GetUBattleGrid(int32_t index) const;
  int32_t GetUBattleGridId(int32_t index) const;
  // The first canvas grid whose objGrid rectangle holds the point (in its local x and y,
  // min <= p < max on each axis), -1 when none does.
  int32_t GetGridIndexByPosition(engine::Vector3 position) const;
  // Ends the drag in progress of every canvas grid.
  void RestoreCanvasGrid();
  // Every grid's slot unbinds its tower and releases it to its pool.
  void RestoreGrid();

 protected:
  // The local side binds each drag grid to the tower slot of the grid with the same index;
  // throws luabind::Error when gridList is shorter than canvasGridList.
  void OnCreate() override;

 private:
  bool _poolMapBuilt = false;
  std::u16string _damageText;  // reused by ShowDamage
};
