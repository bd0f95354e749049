/*
 * Gives battle units their identity, lifetime, depth and bone lookups, and builds monsters,
 * colliders and player sides on top. A non-zero unit id registers the unit in the object cache;
 * Begin adds an auto-sorted unit to the battle's sort list, and Destroy takes it out and clears
 * the id. SetPosition stores the logic position that PositionComparer orders by, while Sort turns
 * an index into a local z. Event handlers may destroy the unit, so End and Destroy test a weak
 * handle after firing. A player side pairs drag grids with tower slots by index and shows damage
 * numbers from per-template pools.
 */
#include "battle/ubattle_unit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "battle/effect_filter.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "battle/ubattle_grid.h"
#include "core/game_strings.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "core/vq_debug.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/scene/registry.h"
#include "lua/object_cache.h"
#include "luabind/error.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_event.h"

namespace {

// Runs during static initialization, so the types are known before main. The names are strings
// independent of the members ("uiEvent" stands for _uiEvent), so renaming a member must leave its
// string alone. unitId is a property rather than a field because writing it has to go through
// set_unitId, which also updates the object cache.
const engine::Registrar kRegister([] {
  engine::Register<UBones>("UBones").Field("bonesRoot", &UBones::bonesRoot);
  engine::Register<UBattleUnit>("UBattleUnit")
      .Base<USortingLayer>()
      .Property<int32_t>(
          "unitId", [](const UBattleUnit& u) { return u.unitId(); },
          [](UBattleUnit& u, int32_t v) { u.set_unitId(v); })
      .Field("loopChildList", &UBattleUnit::loopChildList)
      .Field("uiEvent", &UBattleUnit::_uiEvent)
      .Field("uEffectBox", &UBattleUnit::uEffectBox)
      .Field("objTop", &UBattleUnit::objTop)
      .Field("objBottom", &UBattleUnit::objBottom)
      .Field("isAutoSort", &UBattleUnit::isAutoSort)
      .Field("isEndDestroy", &UBattleUnit::isEndDestroy)
      .Field("curDirectionAngle", &UBattleUnit::curDirectionAngle)
      .Field("logicPosition", &UBattleUnit::logicPosition)
      .Field("posZFactor", &UBattleUnit::posZFactor)
      .Field("teleportFlag", &UBattleUnit::teleportFlag);
  engine::Register<UBattleMonsterHP>("UBattleMonsterHP")
      .Field("sptHP", &UBattleMonsterHP::sptHP)
      .Field("sptExtraHPs", &UBattleMonsterHP::sptExtraHPs)
      .Field("vctHP", &UBattleMonsterHP::vctHP);
  engine::Register<UBattleMonster>("UBattleMonster")
      .Base<UBattleUnit>()
      .Field("uMonsterHP", &UBattleMonster::uMonsterHP)
      .Field("autoRotateSkeletonList", &UBattleMonster::autoRotateSkeletonList)
      .Field("timeScaleSkeletonList", &UBattleMonster::timeScaleSkeletonList);
  engine::Register<UBattleCollider>("UBattleCollider")
      .Base<UBattleUnit>()
      .Field("effectContainer", &UBattleCollider::effectContainer);
  engine::Register<UBattleDamage>("UBattleDamage").Field("txtDamage", &UBattleDamage::txtDamage);
  engine::RegisterRecord<UBattlePlayer::UDamagePool>("UBattlePlayer.UDamagePool")
      .Field("name", &UBattlePlayer::UDamagePool::name)
      .Field("pool", &UBattlePlayer::UDamagePool::pool);
  engine::Register<UBattlePlayer>("UBattlePlayer")
      .Base<UBattleUnit>()
      .Field("isPlayerSelf", &UBattlePlayer::isPlayerSelf)
      .Field("playerId", &UBattlePlayer::playerId)
      .Field("fieldContaner", &UBattlePlayer::fieldContaner)
      .Field("canvasGridList", &UBattlePlayer::canvasGridList)
      .Field("towerList", &UBattlePlayer::towerList)
      .Field("gridList", &UBattlePlayer::gridList)
      .Field("monsterPathPointList", &UBattlePlayer::monsterPathPointList)
      .Field("objMonsterRoad", &UBattlePlayer::_objMonsterRoad)
      .Field("objTopCanvas", &UBattlePlayer::objTopCanvas)
      .Field("damagePoolList", &UBattlePlayer::damagePoolList);
});

// A plain < is false both ways between NaN and any number, which would make NaN equal to
// everything and break the strict weak order. Here NaN ranks below the numbers: (NaN, 3) gives
// true, (3, NaN) and (NaN, NaN) give false.
bool NanLess(float x, float y) {
  if (std::isnan(x)) return !std::isnan(y);
  if (std::isnan(y)) return false;
  return x < y;
}

// An id of 0 stands for "no object", so callers need no separate null test.
int32_t CacheIdOf(CacheObject* c) { return c ? c->cacheObject().cacheId() : 0; }

}  // namespace

// ---- UBones ----

void UBones::OnCreate() {
  _transform = transform();
  Fill();
}

// The stored root wins over the child named "bones". With neither, the map stays empty and lookups
// fall back to the component's own transform. On a repeated name the first bone keeps its entry
// and the remaining children are not mapped: with root, body, body, head, the result holds only
// root and body.
void UBones::Fill() {
  bonesMap.clear();
  engine::Transform* root = bonesRoot.get();
  if (!root) root = transform()->Find("bones");
  if (!root) return;
  for (size_t i = 0; i < root->childCount(); ++i) {
    engine::Transform* child = root->GetChild(i);
    const std::string& name = child->sceneObject()->name();
    if (!bonesMap.emplace(name, child).second) {
      VQDebug::LogError("UBones: the bone name \"" + name + "\" is repeated on " + sceneObject()->name());
      return;
    }
  }
}

// A mapped bone whose transform has since been destroyed counts as missing, because its handle
// gives null. The last fallback covers calls made before OnCreate has filled _transform.
engine::Transform* UBones::GetBoneTransform(std::string_view boneName) const {
  auto it = bonesMap.find(boneName);
  if (it != bonesMap.end())
    if (engine::Transform* t = it->second.get()) return t;
  engine::Transform* own = _transform.get();
  return own ? own : transform();
}

engine::Transform* UBones::GetBoneTransform(BoneType type) const {
  // The cast turns a negative value into a very large one, so the single size test below catches
  // values on both sides of the table.
  const auto i = static_cast<size_t>(type);
  return GetBoneTransform(i < BoneNames.size() ? BoneNames[i] : std::string_view{});
}

engine::Vector3 UBones::GetBonePosition(std::string_view boneName) const {
  return GetBoneTransform(boneName)->position();
}

engine::Vector3 UBones::GetBonePosition(BoneType type) const { return GetBoneTransform(type)->position(); }

// ---- UBattleUnit ----

const UBattleUnit::PositionOrder UBattleUnit::PositionComparer{};

// The arguments are swapped in the first test so that the larger position sorts first: for a at 5
// and b at 3, NanLess(3, 5) is true and a precedes b. The id is compared only when neither
// position is less than the other, which includes two NaN positions.
bool UBattleUnit::PositionOrder::operator()(const UBattleUnit* a, const UBattleUnit* b) const {
  if (NanLess(b->logicPosition, a->logicPosition)) return true;
  if (NanLess(a->logicPosition, b->logicPosition)) return false;
  return a->_unitId < b->_unitId;
}

int32_t UBattleUnit::ComparePosition(const UBattleUnit* leftUnit, const UBattleUnit* rightUnit) {
  // The comparer dereferences both pointers without a test, so null has to be stopped here.
  if (!leftUnit || !rightUnit) throw luabind::Error("UBattleUnit.ComparePosition: a unit is nil");
  if (PositionComparer(leftUnit, rightUnit)) return -1;
  if (PositionComparer(rightUnit, leftUnit)) return 1;
  // Reached when positions tie and the ids are equal too, as with two units that both still have
  // id 0.
  return 0;
}

// Must run before the new id is stored, since _unitId is still needed here to remove the old
// registration. Going from 7 to 9 unregisters 7, registers 9 and clears the effect box; 0 to 9
// only registers and clears. Setting the same id again does nothing, so the effects stay.
void UBattleUnit::OnUnitIdChange(int32_t value) {
  const int32_t c = _unitId;
  if (value == c) return;
  if (c != 0) ObjectCache::UnRegist(c, this, false);
  if (value != 0) ObjectCache::Regist(value, this, false);
  if (UBattleUnitEffectBox* box = uEffectBox.get()) box->Clear();
}

// A failed lookup is not remembered: the handle stays empty and the next call searches again, so a
// component added later is still found.
VelqoUI::UIEvent* UBattleUnit::uiEvent() {
  if (UIEvent* e = _uiEvent.get()) return e;
  UIEvent* found = GetComponent<UIEvent>();
  _uiEvent = found;
  return found;
}

UBones* UBattleUnit::bones() {
  if (UBones* b = _bones.get()) return b;
  UBones* found = GetComponent<UBones>();
  _bones = found;
  return found;
}

engine::SceneObject* UBattleUnit::objTopObject() const {
  CacheObject* c = objTop.get();
  return c ? c->sceneObject() : nullptr;
}
engine::SceneObject* UBattleUnit::objBottomObject() const {
  CacheObject* c = objBottom.get();
  return c ? c->sceneObject() : nullptr;
}
int32_t UBattleUnit::objTopId() const { return CacheIdOf(objTop.get()); }
int32_t UBattleUnit::objBottomId() const { return CacheIdOf(objBottom.get()); }
engine::Transform* UBattleUnit::transTop() const {
  CacheObject* c = objTop.get();
  return c ? c->transform() : nullptr;
}
engine::Transform* UBattleUnit::transBottom() const {
  CacheObject* c = objBottom.get();
  return c ? c->transform() : nullptr;
}

void UBattleUnit::BindGameLoop(GameLoop* looper) {
  // The size is read again on each pass, so a list that changes during BindGameLoop is not indexed
  // past its end.
  for (size_t i = 0; i < loopChildList.size(); ++i)
    if (GameLoopChild* child = loopChildList[i].get()) child->BindGameLoop(looper);
}

// The unit keeps its current z, as depth is set separately by Sort. The direction is ignored at
// this level; UBattleMonster's override uses it. posZFactor takes effect at the next Sort.
void UBattleUnit::SetPosition(float x, float y, float zFactor, int32_t, float logicPos) {
  engine::Transform* t = transform();
  t->set_position({x, y, t->position().z});
  logicPosition = logicPos;
  posZFactor = zFactor;
}

void UBattleUnit::Sort(int32_t sortIndex) {
  engine::Transform* t = transform();
  engine::Vector3 p = t->localPosition();
  // Depth grows in steps of 100 per index, scaled by the unit's factor: index 3 gives z 300 with
  // factor 1 and 150 with factor 0.5. Index 0 gives 0 whatever finite factor is set.
  p.z = (posZFactor * 100.0f) * static_cast<float>(sortIndex);
  t->set_localPosition(p);
}

// Resetting teleportFlag to -1 makes the first OnTeleport after this bring it to 0. The event goes
// to the held _uiEvent without searching the object, unlike FireUnitEvent.
void UBattleUnit::Begin() {
  teleportFlag = -1;
  if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(UIEventType::OnStart);
  if (isAutoSort)
    if (UBattle* b = UBattle::INSTANCE()) b->AddSortUnit(this);
}

void UBattleUnit::End(const std::string& endEvent) {
  // A weak handle, not an owner: it turns empty if a handler destroys the unit, and the members
  // must not be touched after that.
  engine::Ref<UBattleUnit> self(this);
  if (!endEvent.empty()) {
    // Without a UIEvent neither the named event nor OnEnd can fire, so only the optional
    // destruction is left to do.
    UIEvent* e = _uiEvent.get();
    if (!e) {
      if (isEndDestroy) Destroy();
      return;
    }
    e->FireUIEvent(endEvent);
    if (!self) return;
  }
  if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(UIEventType::OnEnd);
  if (self && isEndDestroy) Destroy();
}

// Ends the unit's role in the battle but does not free the object: it fires OnDestroy, leaves the
// sort list and gives up the id. The unit leaves the list while its id, the tie-breaker in
// PositionComparer, is still intact.
void UBattleUnit::Destroy() {
  engine::Ref<UBattleUnit> self(this);
  if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(UIEventType::OnDestroy);
  if (!self) return;
  if (isAutoSort)
    if (UBattle* b = UBattle::INSTANCE()) b->RemoveSortUnit(this);
  // The stored id is cleared only after this call, which reads it to find the registration to
  // remove.
  OnUnitIdChange(0);
  _unitId = 0;
}

void UBattleUnit::OnDestroy() {
  // After an earlier Destroy the id is already 0 and this does nothing; otherwise it removes the
  // registration so that the cache does not keep an id for a unit that is going away.
  OnUnitIdChange(0);
  _unitId = 0;
  loopChildList.clear();
  USortingLayer::OnDestroy();
}

void UBattleUnit::FireUnitEvent(const std::string& name) {
  if (name.empty()) return;
  if (UIEvent* e = uiEvent()) e->FireUIEvent(name);
}

// Lua lists count from 1, hence the start index. The weak handle is tested before each entry,
// because an earlier event may have destroyed the unit, and the rest of the list is then dropped.
// Entries that yield no string are skipped.
void UBattleUnit::FireUnitEvent(const luabind::LuaTableRef* eventList) {
  if (!eventList || !*eventList) return;
  engine::Ref<UBattleUnit> self(this);
  for (size_t i = 1; i <= eventList->Length() && self; ++i)
    if (auto name = eventList->Get<std::optional<std::string>>(static_cast<int64_t>(i))) FireUnitEvent(*name);
}

// Gives null for a unit without UBones, so callers must test it. With UBones an unknown bone gives
// that component's own transform instead.
engine::Transform* UBattleUnit::GetBoneTransform(BoneType type) {
  UBones* b = bones();
  return b ? b->GetBoneTransform(type) : nullptr;
}
engine::Transform* UBattleUnit::GetBoneTransform(std::string_view boneName) {
  UBones* b = bones();
  return b ? b->GetBoneTransform(boneName) : nullptr;
}
// Unlike GetBoneTransform this always has an answer: a unit without UBones reports its own
// position.
engine::Vector3 UBattleUnit::GetBonePosition(BoneType type) {
  UBones* b = bones();
  return b ? b->GetBonePosition(type) : transform()->position();
}
engine::Vector3 UBattleUnit::GetBonePosition(std::string_view boneName) {
  UBones* b = bones();
  return b ? b->GetBonePosition(boneName) : transform()->position();
}

// ---- monsters ----

void UBattleMonsterHP::UpdateHP(float progress) {
  sceneObject()->SetActive(true);
  vctHP.x = progress;
  // Progress is used directly as the width, so 0.4 at the default height of 1 gives a size of
  // (0.4, 1).
  if (engine::SpriteRenderer* s = sptHP.get()) s->set_size({progress, vctHP.y});
}

void UBattleMonsterHP::UpdateExtraHP(int32_t index, float progress) {
  // The sign is tested before the cast, since -1 would otherwise become a huge unsigned index.
  // With two extra bars, 0 and 1 pass and 2 throws.
  if (index < 0 || static_cast<size_t>(index) >= sptExtraHPs.size())
    throw luabind::Error(fmt::format("UBattleMonsterHP.UpdateExtraHP: index {} is outside the {} extra bars",
                                     index, sptExtraHPs.size()));
  vctHP.x = progress;
  if (engine::SpriteRenderer* s = sptExtraHPs[static_cast<size_t>(index)].get())
    s->set_size({progress, vctHP.y});
}

void UBattleMonster::UpdateHP(float progress) {
  if (UBattleMonsterHP* hp = uMonsterHP.get()) hp->UpdateHP(progress);
}

void UBattleMonster::UpdateExtraHP(int32_t index, float progress) {
  if (UBattleMonsterHP* hp = uMonsterHP.get()) hp->UpdateExtraHP(index, progress);
}

void UBattleMonster::SetPosition(float x, float y, float zFactor, int32_t direction, float logicPos) {
  // The base call moves the unit and stores its sort values; the helpers only take the direction.
  UBattleUnit::SetPosition(x, y, zFactor, direction, logicPos);
  for (const auto& h : autoRotateSkeletonList)
    if (Skeleton::SkeletonHelper* helper = h.get()) helper->UpdateDirection(direction);
}

void UBattleMonster::SetTimeScale(float timeScale) {
  for (const auto& h : timeScaleSkeletonList)
    if (Skeleton::SkeletonHelper* helper = h.get()) helper->SetTimeScale(timeScale);
}

// ---- colliders ----

bool UBattleCollider::FireMissile(UBattleUnit* uOwnerUnit, float pendingTime) {
  SceneObjectPoolContainer* c = effectContainer.get();
  // Written as a negated comparison so that a NaN time is refused along with zero and negative
  // ones.
  if (!c || !(pendingTime > 0) || !uOwnerUnit) return false;
  // The container is asked for its objects before poolObjectList is read; the list may still be
  // empty afterwards, and the entry itself may be a dead handle, so both are tested.
  c->Request(false);
  if (c->poolObjectList.empty()) return false;
  PoolSceneObject* first = c->poolObjectList.front().get();
  UBattleEffect* effect = first ? first->GetComponent<UBattleEffect>() : nullptr;
  if (!effect) return false;
  effect->Fire(uOwnerUnit, c->transform()->position(), pendingTime, std::string());
  return true;
}

// ---- player sides ----

SceneObjectPoolContainer* UBattlePlayer::fieldContainer() const { return fieldContaner.get(); }
void UBattlePlayer::set_fieldContainer(SceneObjectPoolContainer* c) { fieldContaner = c; }

engine::SceneObject* UBattlePlayer::objMonsterRoad() const {
  CacheObject* c = _objMonsterRoad.get();
  return c ? c->sceneObject() : nullptr;
}
int32_t UBattlePlayer::objMonsterRoadId() const { return CacheIdOf(_objMonsterRoad.get()); }

SceneObjectPool* UBattlePlayer::GetDamagePool(const std::string& templateName) {
  // The map is built once, on the first call, so damagePoolList has to be complete by then. For a
  // name listed twice the later pool wins in the map, whereas the fallback below takes the first
  // list entry.
  if (!_poolMapBuilt) {
    for (const UDamagePool& p : damagePoolList) damagePoolMap.insert_or_assign(p.name, p.pool);
    _poolMapBuilt = true;
  }
  auto it = damagePoolMap.find(templateName);
  // A known name whose pool is gone returns null here rather than falling back; ShowDamage then
  // shows nothing.
  if (it != damagePoolMap.end()) return it->second.get();
  if (damagePoolList.empty())
    throw luabind::Error("UBattlePlayer.GetDamagePool: no damage pool for \"" + templateName +
                         "\" and the damage pool list is empty");
  return damagePoolList.front().pool.get();
}

void UBattlePlayer::ShowDamage(UBattleUnit* unit, int64_t damage, int32_t templateNameId,
                               int32_t templateFolderId, int32_t boneNameId) {
  if (!unit) throw luabind::Error("UBattlePlayer.ShowDamage: the unit is nil");
  const std::string& name = GameStrings::View(templateNameId);
  const std::string& folder = GameStrings::View(templateFolderId);
  SceneObjectPool* pool = GetDamagePool(name);
  if (!pool) return;
  UBattleDamage* d = pool->RequestComponent<UBattleDamage>(name, folder, true, pool->transform());
  if (!d) return;
  // The longest int64_t text is the minimum value, a sign and 19 digits, so 20 characters fit in
  // the 24. The output is not null-terminated; its length comes from the returned end.
  char digits[24];
  const char* end = fmt::format_to_n(digits, sizeof digits, "{}", damage).out;
  _damageText.resize(static_cast<size_t>(end - digits));  // ASCII digits widen one to one
  for (size_t i = 0; i < _damageText.size(); ++i) _damageText[i] = static_cast<char16_t>(digits[i]);
  if (engine::UIText* t = d->txtDamage.get()) t->AssignText(_damageText);
  const std::string& boneText = GameStrings::View(boneNameId);
  const engine::Vector3 bone =
      unit->GetBonePosition(boneText.empty() ? std::string_view("head") : std::string_view(boneText));
  // x and y follow the bone, while z comes from the pool, keeping the numbers at the pool's depth
  // whatever the unit's own.
  d->transform()->set_position({bone.x, bone.y, pool->transform()->position().z});
}

void UBattlePlayer::AutoCleanDamagePool(bool force) {
  for (const UDamagePool& p : damagePoolList)
    if (SceneObjectPool* pool = p.pool.get()) pool->AutoCleanPool(force);
}

void UBattlePlayer::SetBattleField(const std::string& templateName, const std::string& templateFolder) {
  if (SceneObjectPoolContainer* c = fieldContaner.get())
    c->RefreshPoolContainer(templateName, templateFolder, 1, "0");
}

void UBattlePlayer::OnCreate() {
  if (!isPlayerSelf) return;
  // Checked first because the loop indexes gridList with canvasGridList's positions. Five drag
  // grids with four grids throw; spare grids at the end are allowed and get no drag binding.
  if (gridList.size() < canvasGridList.size())
    throw luabind::Error(fmt::format("UBattlePlayer: the local side has {} drag grids but only {} grids",
                                     canvasGridList.size(), gridList.size()));
  for (size_t i = 0; i < canvasGridList.size(); ++i) {
    UBattleCanvasGrid* canvasGrid = canvasGridList[i].get();
    CacheObject* c = gridList[i].get();
    UBattleGrid* grid = c ? c->cacheObject().GetComponent<UBattleGrid>() : nullptr;
    UBattleTowerContainer* slot = grid ? grid->towerContainer.get() : nullptr;
    // A missing drag grid, grid or slot skips only that index, and the later pairs keep their
    // alignment.
    if (canvasGrid && slot) canvasGrid->BindDragTower(slot->sceneObject());
  }
}

UBattleTower* UBattlePlayer::GetUBattleTower(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= towerList.size()) return nullptr;
  return towerList[static_cast<size_t>(index)].get();
}

UBattleGrid* UBattlePlayer::GetUBattleGrid(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= gridList.size()) return nullptr;
  CacheObject* c = gridList[static_cast<size_t>(index)].get();
  return c ? c->cacheObject().GetComponent<UBattleGrid>() : nullptr;
}

int32_t UBattlePlayer::GetUBattleGridId(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= gridList.size()) return 0;
  return CacheIdOf(gridList[static_cast<size_t>(index)].get());
}

int32_t UBattlePlayer::GetGridIndexByPosition(engine::Vector3 position) const {
  for (size_t i = 0; i < canvasGridList.size(); ++i) {
    UBattleCanvasGrid* g = canvasGridList[i].get();
    engine::SceneObject* area = g ? g->objGrid.get() : nullptr;
    auto* rect = area ? area->GetComponent<engine::UIRect>() : nullptr;
    // Skipped entries still count, so the returned index stays valid for gridList too.
    if (!rect) continue;
    const engine::Vector3 p = area->transform()->InverseTransformPoint(position);
    const engine::Rect r = rect->rect();
    // A rectangle may have a negative width or height, so the edges are put in order first: x 10
    // with width -4 covers 6 up to but not including 10. The half-open test keeps a point on the
    // shared edge of two adjoining rectangles from belonging to both.
    const float x0 = std::min(r.x, r.x + r.width), x1 = std::max(r.x, r.x + r.width);
    const float y0 = std::min(r.y, r.y + r.height), y1 = std::max(r.y, r.y + r.height);
    if (x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1) return static_cast<int32_t>(i);
  }
  return -1;
}

void UBattlePlayer::RestoreCanvasGrid() {
  for (size_t i = 0; i < canvasGridList.size(); ++i)
    if (UBattleCanvasGrid* g = canvasGridList[i].get()) g->Restore();
}

void UBattlePlayer::RestoreGrid() {
  for (size_t i = 0; i < gridList.size(); ++i) {
    UBattleGrid* grid = GetUBattleGrid(static_cast<int32_t>(i));
    // Grids that are missing or have no slot are passed over. Whether a tower is released or
    // merely forgotten is decided by UnBindTower.
    if (UBattleTowerContainer* slot = grid ? grid->towerContainer.get() : nullptr) slot->UnBindTower();
  }
}
