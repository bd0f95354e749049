#pragma once
// Camera sorting: a group (usually on a page) owns a span of sorting orders above a base order and a
// UI camera; the canvases and renderers bound to it take orders relative to that base or absolute
// ones, and are re-sorted whenever the group's base or camera changes.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/object.h"

namespace engine {
class Camera;
class Renderer;
class SceneObject;
class UICanvas;
class UICanvasScaler;
}  // namespace engine

namespace VelqoUI {

class UICameraSortingGroup;

class UICameraSorting : public engine::Component {
 public:
  enum class SortingMode : int32_t { Relative = 0, Absolute = 1 };
  enum class GroupBindMode : int32_t { Awake = 0, Enable = 1, Manual = 2 };

  SortingMode sortingMode() const { return _sortingMode; }
  void set_sortingMode(SortingMode m) { _sortingMode = m; }
  GroupBindMode bindMode() const { return _bindMode; }
  void set_bindMode(GroupBindMode m) { _bindMode = m; }
  // Stored with the element; the canvas and renderer kinds do not apply it.
  const std::string& sortingLayerName() const { return _sortingLayerName; }
  void set_sortingLayerName(std::string n) { _sortingLayerName = std::move(n); }
  // The own order; a new value takes effect at the next re-sort.
  int32_t sortingOrder() const { return _sortingOrder; }
  void set_sortingOrder(int32_t o) { _sortingOrder = o; }
  UICameraSortingGroup* sortingGroup() const { return _sortingGroup.get(); }

  // Binds to the nearest group on this object or its ancestors.
  void BindGroup();
  // Nothing for none or the current group; otherwise leaves the current group, joins this one and
  // sorts with the real order.
  void BindGroup(UICameraSortingGroup* group);
  void UnBindGroup();
  // The own order when absolute, else the group's base plus the own order.
  int32_t GetRealSortingOrder() const;
  // Every element on the parent and its active descendants joins (leaves) this element's nearest
  // group.
  void BindAllChildGroup(engine::SceneObject* parent);
  void UnBindAllChildGroup(engine::SceneObject* parent);
  virtual void UpdateSorting(int32_t order);

  // Stored fields.
  SortingMode _sortingMode = SortingMode::Relative;
  GroupBindMode _bindMode = GroupBindMode::Awake;
  std::string _sortingLayerName = "UI";
  int32_t _sortingOrder = 0;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  UICameraSortingGroup* NearestGroup() const;

  engine::Ref<UICameraSortingGroup> _sortingGroup;
};

// Sorts the canvas on its object and puts it on the group's camera.
class UICameraCanvas : public UICameraSorting {
 public:
  engine::UICanvas* canvas();
  engine::UICanvasScaler* canvasScaler();
  void UpdateSorting(int32_t order) override;

  // Stored fields (found on the object on first use when not set).
  engine::Ref<engine::UICanvas> _canvas;
  engine::Ref<engine::UICanvasScaler> _canvasScaler;
};

// Sorts the renderer on its object.
class UICameraRenderer : public UICameraSorting {
 public:
  engine::Renderer* renderer();
  void UpdateSorting(int32_t order) override;

  // Stored field (found on the object on first use when not set).
  engine::Ref<engine::Renderer> _render;
};

class UICameraSortingGroup : public engine::Component {
 public:
  int32_t sortingOrderMax() const { return _sortingOrderMax; }
  void set_sortingOrderMax(int32_t v) { _sortingOrderMax = v; }
  engine::Camera* uiCamera() const { return _uiCamera.get(); }
  void set_uiCamera(engine::Camera* c);
  int32_t baseSortingOrder() const { return _baseSortingOrder; }
  void set_baseSortingOrder(int32_t v) { _baseSortingOrder = v; }
  // Bound elements in binding order (destroyed ones are dropped at the next re-sort or unbinding).
  const std::vector<engine::Ref<UICameraSorting>>& sortingList() const { return _sortingList; }

  void Bind(UICameraSorting* element);
  // Removes the first occurrence.
  void UnBind(UICameraSorting* element);
  // Nothing when both equal the current ones; otherwise stores them and re-sorts every bound
  // element in binding order.
  void UpdateGroup(int32_t baseOrder, engine::Camera* camera);

  // Stored fields.
  int32_t _sortingOrderMax = 10;
  engine::Ref<engine::Camera> _uiCamera;

 private:
  void DropDestroyed();

  int32_t _baseSortingOrder = 0;
  std::vector<engine::Ref<UICameraSorting>> _sortingList;
};

}  // namespace VelqoUI

using VelqoUI::UICameraCanvas;
using VelqoUI::UICameraRenderer;
using VelqoUI::UICameraSorting;
using VelqoUI::UICameraSortingGroup;
