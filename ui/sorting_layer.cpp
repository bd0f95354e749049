/*
 * Switches renderers and canvases between their own sorting layer and a matching top layer. An
 * item reads the layer from its component on creation and keeps that name as its origin; moving
 * and restoring both start from the origin, so repeated moves do not pile up prefixes. The canvas
 * item overrides only the steps that read and write the component and shares the rest. The two
 * group components search for the items below them on each switch and use a flag to ignore a
 * repeated request.
 */
#include "ui/sorting_layer.h"

#include <set>
#include <vector>

#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/renderer.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<SortingLayerItem>("SortingLayerItem")
      .Field("_sortingLayerName", &SortingLayerItem::_sortingLayerName)
      .Field("_sortingOrder", &SortingLayerItem::_sortingOrder)
      .Method("MoveToTopLayer", &SortingLayerItem::MoveToTopLayer)
      .Method("RestoreLayer", &SortingLayerItem::RestoreLayer)
      .Method("Refresh", &SortingLayerItem::Refresh);
  engine::Register<SortingLayerCanvasItem>("SortingLayerCanvasItem").Base<SortingLayerItem>();
  engine::Register<SortingLayerGroup>("SortingLayerGroup")
      .Method("MoveToTopLayer", &SortingLayerGroup::MoveToTopLayer)
      .Method("RestoreLayer", &SortingLayerGroup::RestoreLayer);
  engine::Register<USortingLayer>("USortingLayer")
      .Method("MoveSortingLayerToTop", &USortingLayer::MoveSortingLayerToTop)
      .Method("RestoreSortingLayer", &USortingLayer::RestoreSortingLayer);
});

// Top layers missing from the project's list that were warned about, per runtime.
struct WarnedTopLayers {
  std::set<std::string, std::less<>> names;
};

// Warns once per name, since insert reports false for a name already in the set. The caller
// applies the layer either way.
void CheckTopLayer(const std::string& name) {
  if (engine::SortingLayers::IndexOf(name) >= 0) return;
  if (!engine::Runtime::Get().Service<WarnedTopLayers>().names.insert(name).second) return;
  VQDebug::LogWarning("Sorting layer \"" + name +
                      "\" is not among the project's sorting layers; applied by name");
}

// Components of type T on the object and below, inactive ones included, as handles.
template <class T>
std::vector<engine::Ref<T>> Below(engine::SceneObject* o) {
  // Returned as handles because a call on one item could destroy another; callers test each one
  // before use. A null object gives an empty list.
  std::vector<T*> found;
  if (o) o->GetComponentsInChildren(found, true);
  return {found.begin(), found.end()};
}

}  // namespace

// ---- items ----

void SortingLayerItem::OnCreate() {
  // Must run before the origin is copied. The call is virtual, so a canvas item reads its canvas
  // here. With no component to read, the stored name becomes the origin.
  Refresh();
  _originLayerName = _sortingLayerName;
  _isAwake = true;
}

engine::Renderer* SortingLayerItem::renderer() {
  // Looked up on first use, and again if the handle is empty.
  if (!_Renderer) _Renderer = engine::Ref<engine::Renderer>(GetComponent<engine::Renderer>());
  return _Renderer.get();
}

void SortingLayerItem::Refresh() {
  if (engine::Renderer* r = renderer()) {
    _sortingLayerName = r->sortingLayerName();
    _sortingOrder = r->sortingOrder();
  }
}

void SortingLayerItem::SetSortingLayerName(const std::string& name) {
  if (engine::Renderer* r = renderer()) r->set_sortingLayerName(name);
}

void SortingLayerItem::SetSortingOrder(int32_t order) {
  if (engine::Renderer* r = renderer()) r->set_sortingOrder(order);
}

void SortingLayerItem::set_sortingLayerName(const std::string& name) {
  // The mirror changes even when there is no renderer or canvas to receive the name.
  _sortingLayerName = name;
  SetSortingLayerName(name);
}

void SortingLayerItem::set_sortingOrder(int32_t order) {
  _sortingOrder = order;
  SetSortingOrder(order);
}

void SortingLayerItem::MoveToTopLayer() {
  // The origin name is not known before creation, so such an item is skipped.
  if (!_isAwake) return;
  // Built from the origin, not from the current name: "Default" gives "Top_Default" however often
  // this runs.
  const std::string top = kTopPrefix + _originLayerName;
  CheckTopLayer(top);
  set_sortingLayerName(top);
}

void SortingLayerItem::RestoreLayer() {
  if (!_isAwake) return;
  set_sortingLayerName(_originLayerName);
}

engine::UICanvas* SortingLayerCanvasItem::canvas() {
  if (!_canvas) _canvas = engine::Ref<engine::UICanvas>(GetComponent<engine::UICanvas>());
  return _canvas.get();
}

void SortingLayerCanvasItem::Refresh() {
  if (engine::UICanvas* c = canvas()) {
    _sortingLayerName = c->sortingLayerName();
    _sortingOrder = c->sortingOrder();
  }
}

void SortingLayerCanvasItem::SetSortingLayerName(const std::string& name) {
  if (engine::UICanvas* c = canvas()) c->set_sortingLayerName(name);
}

void SortingLayerCanvasItem::SetSortingOrder(int32_t order) {
  if (engine::UICanvas* c = canvas()) c->set_sortingOrder(order);
}

// ---- groups ----

void SortingLayerGroup::MoveToTopLayer() {
  if (_isTopLayer) return;
  _isTopLayer = true;
  for (const auto& item : Below<SortingLayerItem>(sceneObject()))
    if (SortingLayerItem* i = item.get()) i->MoveToTopLayer();
}

void SortingLayerGroup::RestoreLayer() {
  if (!_isTopLayer) return;
  _isTopLayer = false;
  // The items are searched for anew, so one added since the move is simply set to its own origin
  // layer.
  for (const auto& item : Below<SortingLayerItem>(sceneObject()))
    if (SortingLayerItem* i = item.get()) i->RestoreLayer();
}

void USortingLayer::MoveSortingLayerToTop() {
  if (_isTopLayer) return;
  Switch(true);
}

void USortingLayer::RestoreSortingLayer() {
  if (!_isTopLayer) return;
  Switch(false);
}

void USortingLayer::Switch(bool top) {
  engine::SceneObject* o = sceneObject();
  for (const auto& item : Below<SortingLayerItem>(o)) {
    if (SortingLayerItem* i = item.get()) top ? i->MoveToTopLayer() : i->RestoreLayer();
  }
  // The flags of nested USortingLayer components follow this one. A nested one then ignores a
  // repeat of the same request but can still be switched the other way by itself.
  _isTopLayer = top;
  for (const auto& layer : Below<USortingLayer>(o))
    if (USortingLayer* l = layer.get()) l->_isTopLayer = top;
}

}  // namespace VelqoUI
