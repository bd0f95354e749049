#pragma once
// Sorting layers: items remember the sorting layer their renderer or canvas had when created and can
// switch to the layer "Top_" + that layer and back; groups switch every item below them at once.
#include <cstdint>
#include <string>

#include "engine/base/component.h"
#include "engine/base/object.h"

namespace engine {
class Renderer;
class UICanvas;
}  // namespace engine

namespace VelqoUI {

// A renderer's sorting layer and order, mirrored.
class SortingLayerItem : public engine::Component {
 public:
  static constexpr const char* kTopPrefix = "Top_";

  // Reads the sorting layer name and order into the mirrors.
  virtual void Refresh();
  virtual void SetSortingLayerName(const std::string& name);
  virtual void SetSortingOrder(int32_t order);

  const std::string& sortingLayerName() const { return _sortingLayerName; }
  void set_sortingLayerName(const std::string& name);
  int32_t sortingOrder() const { return _sortingOrder; }
  void set_sortingOrder(int32_t order);
  const std::string& originLayerName() const { return _originLayerName; }
  bool isAwake() const { return _isAwake; }

  // Only once created: to "Top_" + the origin layer, and back to the origin layer.
  void MoveToTopLayer();
  void RestoreLayer();

  engine::Renderer* renderer();

  // Stored fields.
  std::string _sortingLayerName;
  int32_t _sortingOrder = 0;

 protected:
  void OnCreate() override;

 private:
  engine::Ref<engine::Renderer> _Renderer;
  std::string _originLayerName;
  bool _isAwake = false;
};

// The same for the canvas on its object.
class SortingLayerCanvasItem : public SortingLayerItem {
 public:
  void Refresh() override;
  void SetSortingLayerName(const std::string& name) override;
  void SetSortingOrder(int32_t order) override;
  engine::UICanvas* canvas();

 private:
  engine::Ref<engine::UICanvas> _canvas;
};

// Moves every item on its object and below (inactive ones included) to the top layers, once until
// restored.
class SortingLayerGroup : public engine::Component {
 public:
  bool isTopLayer() const { return _isTopLayer; }
  void MoveToTopLayer();
  void RestoreLayer();

 private:
  bool _isTopLayer = false;
};

// As SortingLayerGroup, and flags every USortingLayer on its object and below with it.
class USortingLayer : public engine::Component {
 public:
  bool isTopLayer() const { return _isTopLayer; }
  virtual void MoveSortingLayerToTop();
  virtual void RestoreSortingLayer();

 private:
  void Switch(bool top);
  bool _isTopLayer = false;
};

}  // namespace VelqoUI

using VelqoUI::SortingLayerCanvasItem;
using VelqoUI::SortingLayerGroup;
using VelqoUI::SortingLayerItem;
using VelqoUI::USortingLayer;
