/*
 * Keeps canvases and renderers at sorting orders counted from a base held by their group. An
 * element joins its nearest group at the moment its bind mode sets, and the link is kept on both
 * sides: the group lists the element, the element holds a handle to the group. GetRealSortingOrder
 * computes the final order and the virtual UpdateSorting applies it, once on joining and again for
 * the whole list when UpdateGroup brings a new base or camera. The plain setters only store their
 * value.
 */
#include "ui/ui_camera_sorting.h"

#include <algorithm>

#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/camera.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

namespace {

// The canvas and renderer kinds name their base so that they share its fields. The group's base
// order is not registered, so it starts at 0 until it is set in code.
const engine::Registrar kRegister([] {
  engine::Register<UICameraSorting>("UICameraSorting")
      .Field("_sortingMode", &UICameraSorting::_sortingMode)
      .Field("_bindMode", &UICameraSorting::_bindMode)
      .Field("_sortingLayerName", &UICameraSorting::_sortingLayerName)
      .Field("_sortingOrder", &UICameraSorting::_sortingOrder)
      .Method("BindGroup", static_cast<void (UICameraSorting::*)()>(&UICameraSorting::BindGroup))
      .Method("UnBindGroup", &UICameraSorting::UnBindGroup);
  engine::Register<UICameraCanvas>("UICameraCanvas")
      .Base<UICameraSorting>()
      .Field("_canvas", &UICameraCanvas::_canvas)
      .Field("_canvasScaler", &UICameraCanvas::_canvasScaler);
  engine::Register<UICameraRenderer>("UICameraRenderer")
      .Base<UICameraSorting>()
      .Field("_render", &UICameraRenderer::_render);
  engine::Register<UICameraSortingGroup>("UICameraSortingGroup")
      .Field("_sortingOrderMax", &UICameraSortingGroup::_sortingOrderMax)
      .Field("_uiCamera", &UICameraSortingGroup::_uiCamera);
});

// The elements on the parent and on its active descendants.
std::vector<engine::Ref<UICameraSorting>> ElementsUnder(engine::SceneObject* parent) {
  // The parent's own components are collected whether or not it is active; only the descendants
  // are filtered. The result holds handles because binding runs other code while the caller walks
  // the list.
  std::vector<UICameraSorting*> found;
  parent->GetComponents(found);
  for (engine::Transform* child : parent->transform()->children())
    child->sceneObject()->GetComponentsInChildren(found, false);
  return {found.begin(), found.end()};
}

}  // namespace

// ---- elements ----

void UICameraSorting::OnCreate() {
  // Awake pairs OnCreate with OnDestroy, and Enable pairs OnEnable with OnDisable. Manual matches
  // none of the four callbacks, so its owner has to bind and unbind.
  if (_bindMode == GroupBindMode::Awake) BindGroup();
}

void UICameraSorting::OnEnable() {
  if (_bindMode == GroupBindMode::Enable) BindGroup();
}

void UICameraSorting::OnDisable() {
  if (_bindMode == GroupBindMode::Enable) UnBindGroup();
}

void UICameraSorting::OnDestroy() {
  if (_bindMode == GroupBindMode::Awake) UnBindGroup();
}

UICameraSortingGroup* UICameraSorting::NearestGroup() const {
  return sceneObject() ? sceneObject()->GetComponentInParent<UICameraSortingGroup>(true) : nullptr;
}

void UICameraSorting::BindGroup() { BindGroup(NearestGroup()); }

void UICameraSorting::BindGroup(UICameraSortingGroup* group) {
  // Returning early for the current group keeps a bound element from being listed twice; it also
  // means that binding again does not re-sort.
  if (!group || !group->alive() || _sortingGroup.get() == group) return;
  if (_sortingGroup) UnBindGroup();
  group->Bind(this);
  // Must be set before the order is computed, which reads the base through this handle: with base
  // 100 and own order 3 the element gets 103, but without the handle only 3.
  _sortingGroup = engine::Ref<UICameraSortingGroup>(group);
  UpdateSorting(GetRealSortingOrder());
}

// Nothing is re-sorted on leaving, so the canvas or renderer keeps the order it was last given.
void UICameraSorting::UnBindGroup() {
  if (UICameraSortingGroup* g = _sortingGroup.get()) g->UnBind(this);
  _sortingGroup = {};
}

int32_t UICameraSorting::GetRealSortingOrder() const {
  // With base 200 and own order 5, Relative gives 205 and Absolute gives 5. A relative element
  // without a group counts from 0, so it also gives 5.
  if (_sortingMode == SortingMode::Absolute) return _sortingOrder;
  const UICameraSortingGroup* g = _sortingGroup.get();
  return (g ? g->baseSortingOrder() : 0) + _sortingOrder;
}

void UICameraSorting::BindAllChildGroup(engine::SceneObject* parent) {
  if (!parent || !parent->alive()) return;
  // The group is looked up from this element, not from the parent, so the elements found join this
  // one even if another group lies nearer to them.
  UICameraSortingGroup* group = NearestGroup();
  if (!group) return;
  engine::Ref<UICameraSortingGroup> held(group);
  for (const auto& e : ElementsUnder(parent)) {
    // Each bind calls the virtual UpdateSorting, so the group is checked again before the next
    // element.
    if (!held) return;
    if (UICameraSorting* element = e.get()) element->BindGroup(held.get());
  }
}

void UICameraSorting::UnBindAllChildGroup(engine::SceneObject* parent) {
  if (!parent || !parent->alive()) return;
  // Each element leaves whichever group it is in, not just this element's group.
  for (const auto& e : ElementsUnder(parent))
    if (UICameraSorting* element = e.get()) element->UnBindGroup();
}

void UICameraSorting::UpdateSorting(int32_t) {}

// ---- canvas and renderer kinds ----

engine::UICanvas* UICameraCanvas::canvas() {
  if (!_canvas) _canvas = engine::Ref<engine::UICanvas>(GetComponent<engine::UICanvas>());
  return _canvas.get();
}

engine::UICanvasScaler* UICameraCanvas::canvasScaler() {
  if (!_canvasScaler)
    _canvasScaler = engine::Ref<engine::UICanvasScaler>(GetComponent<engine::UICanvasScaler>());
  return _canvasScaler.get();
}

void UICameraCanvas::UpdateSorting(int32_t order) {
  engine::UICanvas* c = canvas();
  if (!c) return;
  c->set_sortingOrder(order);
  // Without a group the canvas keeps the camera it has; with one it takes the group's camera, even
  // when that is null.
  if (UICameraSortingGroup* g = sortingGroup()) c->set_worldCamera(g->uiCamera());
}

engine::Renderer* UICameraRenderer::renderer() {
  if (!_render) _render = engine::Ref<engine::Renderer>(GetComponent<engine::Renderer>());
  return _render.get();
}

void UICameraRenderer::UpdateSorting(int32_t order) {
  if (engine::Renderer* r = renderer()) r->set_sortingOrder(order);
}

// ---- group ----

void UICameraSortingGroup::set_uiCamera(engine::Camera* c) { _uiCamera = engine::Ref<engine::Camera>(c); }

void UICameraSortingGroup::Bind(UICameraSorting* element) {
  if (element) _sortingList.emplace_back(element);
}

void UICameraSortingGroup::UnBind(UICameraSorting* element) {
  // Destroyed elements go first (one on its way out already reads as none), so a later element at
  // the same address never takes an old entry's place.
  DropDestroyed();
  auto it = std::find_if(_sortingList.begin(), _sortingList.end(),
                         [&](const engine::Ref<UICameraSorting>& r) { return r.get() == element; });
  if (it != _sortingList.end()) _sortingList.erase(it);
}

void UICameraSortingGroup::DropDestroyed() {
  std::erase_if(_sortingList, [](const engine::Ref<UICameraSorting>& r) { return !r; });
}

void UICameraSortingGroup::UpdateGroup(int32_t baseOrder, engine::Camera* camera) {
  // A changed own order is therefore not picked up by calling this with the same base and camera.
  if (baseOrder == _baseSortingOrder && camera == _uiCamera.get()) return;
  // Base and camera are stored before the walk because the elements read both back from the group.
  _baseSortingOrder = baseOrder;
  _uiCamera = engine::Ref<engine::Camera>(camera);
  // Elements destroyed without leaving (manual ones) are dropped; a re-sort may bind or unbind, so
  // it walks a copy.
  DropDestroyed();
  const auto snapshot = _sortingList;
  // An element destroyed during the walk is skipped. One that was unbound during it is still
  // updated, but its relative order then no longer includes this base.
  for (const auto& e : snapshot)
    if (UICameraSorting* element = e.get()) element->UpdateSorting(element->GetRealSortingOrder());
}

}  // namespace VelqoUI
