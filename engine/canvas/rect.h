#pragma once
// Rect geometry of canvas objects. A UIRect sits beside its object's transform and places it: the
// rectangle is laid out in the parent's rectangle by anchors (normalised points of the parent), a
// pivot (normalised point of its own), an anchored position (pivot offset from the anchor reference
// point) and a size delta (size beyond the anchors' span). The transform's local x and y follow;
// moving the transform moves the anchored position with it.
#include <cstdint>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"

namespace engine {

class Camera;
class ILayoutElement;
class ILayoutController;
class UILayoutElement;
class UIRect;

// What the layout pass found on a rect's object and among its children, kept while the engine's
// structure version is unchanged (layout.cpp fills it).
struct RectLayoutCache {
  struct Element {
    ILayoutElement* element;
    UILayoutElement* layoutElement;  // the same component when it is one, else none
    bool plain;                      // exactly a UILayoutElement: its sizes are its fields
  };
  uint64_t version = 0, childrenVersion = 0;
  std::vector<Element> elements;                // usable layout elements, in component order
  std::vector<ILayoutController*> controllers;  // usable controllers: own-rect ones, then groups
  std::vector<UIRect*> children;                // the active children's rects, in sibling order
  bool hasGroup = false;
  bool plainOnly = false;  // every element is a plain UILayoutElement (no layout input to compute)
};

class UIRect : public Component {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

  Vector2 anchorMin() const { return anchorMin_; }
  void set_anchorMin(Vector2 v);
  Vector2 anchorMax() const { return anchorMax_; }
  void set_anchorMax(Vector2 v);
  Vector2 pivot() const { return pivot_; }
  // Keeps the anchored position: the rectangle moves around its new pivot.
  void set_pivot(Vector2 v);
  Vector2 anchoredPosition() const;
  void set_anchoredPosition(Vector2 v);
  Vector2 sizeDelta() const { return sizeDelta_; }
  void set_sizeDelta(Vector2 v);
  // Lower left corner offset from the anchors (min) and upper right corner offset (max).
  Vector2 offsetMin() const;
  void set_offsetMin(Vector2 v);
  Vector2 offsetMax() const;
  void set_offsetMax(Vector2 v);

  // The laid-out rectangle in local space: x and y are the lower left corner relative to the pivot.
  Rect rect() const;
  // The parent's rectangle (a zero rectangle without a parent rect).
  Rect parentRect() const;
  // Size along one axis, the anchors kept (the size delta takes the difference).
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Local corners and world corners: bottom left, top left, top right, bottom right.
  void GetLocalCorners(Vector3 out[4]) const;
  void GetWorldCorners(Vector3 out[4]) const;

  // Lays this rect and its descendants out again (after a parent changed size outside a setter).
  void Relayout();
  // The nearest UIRect of the parent objects, or none.
  UIRect* parentUIRect() const;

  // A screen point as a local point of the rectangle's plane: through the camera's ray, or, without
  // a camera (overlay canvases), the screen point as a world point. False when the ray misses the
  // plane.
  static bool ScreenPointToLocalPointInRectangle(const UIRect& rect, Vector2 screen, const Camera* camera,
                                                 Vector2& local);
  static bool ScreenPointToWorldPointInRectangle(const UIRect& rect, Vector2 screen, const Camera* camera,
                                                 Vector3& world);
  static bool RectangleContainsScreenPoint(const UIRect& rect, Vector2 screen, const Camera* camera);
  // A world point as a local point of the rectangle (x and y).
  Vector2 WorldToLocalPoint(Vector3 world) const;

  // The layout pass's record of this object (not stored, not copied).
  RectLayoutCache& layoutCache() const { return layoutCache_; }

  // Stored fields (templates); read them through the accessors.
  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchoredPosition_{};
  Vector2 sizeDelta_{100, 100};

 protected:
  void OnCreate() override;
  void OnParentChanged() override;

 private:
  friend class UICanvas;
  Vector2 Size(Rect parent) const;
  Vector2 ReferencePoint(Rect parent) const;
  // Writes the transform from the fields, then lays the children out; raises size-change notices.
  void Place(bool sizeMayChange);
  void SyncAnchoredPosition() const;

  mutable RectLayoutCache layoutCache_;
  Rect placedIn_{};  // the parent rectangle of the last placement
  Vector2 lastSize_{-1, -1};
  bool placed_ = false;
};

// A rectangle's world corners from its UIRect, or none when the object has none.
inline UIRect* RectOf(Component* c) { return c ? c->GetComponent<UIRect>() : nullptr; }

}  // namespace engine
