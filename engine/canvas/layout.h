#pragma once
// The layout system. Layout elements report sizes; layout groups place their children; content
// size fitters size their own rect. A pass over a layout root computes sizes bottom-up and places
// top-down, horizontally first (so heights see the widths), then vertically. Changes mark the
// nearest root (the topmost ancestor chain of layout groups) for the next rebuild step, which runs
// the pending passes before the graphics rebuild; ForceRebuildLayoutImmediate runs one at once.
#include <cstdint>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout_element.h"

namespace engine {

class UIRect;

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
  constexpr bool operator==(const RectOffset&) const = default;
};

// A component placing its object's rect or its children's (groups and fitters).
class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
};

class LayoutUtility {
 public:
  // The sizes of a rect from the enabled layout elements on its object (0 without one); the
  // preferred size is at least the minimum.
  static float GetMinSize(UIRect* rect, int axis);
  static float GetPreferredSize(UIRect* rect, int axis);
  static float GetFlexibleSize(UIRect* rect, int axis);
  static float GetMinWidth(UIRect* r) { return GetMinSize(r, 0); }
  static float GetPreferredWidth(UIRect* r) { return GetPreferredSize(r, 0); }
  static float GetMinHeight(UIRect* r) { return GetMinSize(r, 1); }
  static float GetPreferredHeight(UIRect* r) { return GetPreferredSize(r, 1); }
};

class LayoutRebuilder {
 public:
  // Lays the rect's subtree out now.
  static void ForceRebuildLayoutImmediate(UIRect* rect);
  // Queues the rect's layout root for the next rebuild step.
  static void MarkLayoutForRebuild(UIRect* rect);
  // Runs the queued passes (the rebuild step calls it before the graphics).
  static void RebuildPending();
  // How many passes ran (tests).
  static int passes();
};

// Sizes of its own that override the computed ones (-1: unset), or leaves its object out of its
// parent group's layout.
class UILayoutElement : public Component, public ILayoutElement {
 public:
  bool ignoreLayout() const { return ignoreLayout_; }
  void set_ignoreLayout(bool v);
  float minWidth() override { return minWidth_; }
  void set_minWidth(float v);
  float minHeight() override { return minHeight_; }
  void set_minHeight(float v);
  float preferredWidth() override { return preferredWidth_; }
  void set_preferredWidth(float v);
  float preferredHeight() override { return preferredHeight_; }
  void set_preferredHeight(float v);
  float flexibleWidth() override { return flexibleWidth_; }
  void set_flexibleWidth(float v);
  float flexibleHeight() override { return flexibleHeight_; }
  void set_flexibleHeight(float v);
  int layoutPriority() override { return layoutPriority_; }
  void set_layoutPriority(int v);

  bool ignoreLayout_ = false;
  float minWidth_ = -1, minHeight_ = -1, preferredWidth_ = -1, preferredHeight_ = -1;
  float flexibleWidth_ = -1, flexibleHeight_ = -1;
  int layoutPriority_ = 1;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnParentChanged() override;

 private:
  void SetDirty();
};

// Base of the groups: padding, child alignment and the sizes computed from the children (the
// active child rects whose objects are not left out by an ignoring layout element).
class UILayoutGroup : public Component, public ILayoutElement, public ILayoutController {
 public:
  const RectOffset& padding() const { return padding_; }
  void set_padding(RectOffset p);
  TextAnchor childAlignment() const { return childAlignment_; }
  void set_childAlignment(TextAnchor a);

  void CalculateLayoutInputHorizontal() override;
  float minWidth() override { return totalMin_[0]; }
  float preferredWidth() override { return totalPreferred_[0]; }
  float flexibleWidth() override { return totalFlexible_[0]; }
  float minHeight() override { return totalMin_[1]; }
  float preferredHeight() override { return totalPreferred_[1]; }
  float flexibleHeight() override { return totalFlexible_[1]; }

  UIRect* rectTransform() const;
  const std::vector<UIRect*>& rectChildren() const { return children_; }

  RectOffset padding_;
  TextAnchor childAlignment_ = TextAnchor::UpperLeft;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnRectSizeChanged() override;
  void OnChildrenChanged() override;
  void OnParentChanged() override;

  void SetDirty();
  void SetLayoutInputForAxis(float min, float preferred, float flexible, int axis);
  float GetAlignmentOnAxis(int axis) const;
  // The offset from the parent's left or top edge of a block of the given size (in an available
  // size along the axis, the group's own by default).
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  float StartOffset(int axis, float requiredSpaceWithoutPadding, float available) const;
  // Places a child from the left (axis 0) or top (axis 1) edge, size kept when negative.
  static void SetChildAlongAxis(UIRect* child, int axis, float pos, float size = -1);

  std::vector<UIRect*> children_;  // valid during a pass

 private:
  float totalMin_[2]{}, totalPreferred_[2]{}, totalFlexible_[2]{};
  mutable UIRect* rect_ = nullptr;  // the own rect, found again after a structure change
  mutable uint64_t rectVersion_ = 0;
};

class UIHorizontalOrVerticalLayoutGroup : public UILayoutGroup {
 public:
  float spacing() const { return spacing_; }
  void set_spacing(float v);
  bool childControlWidth() const { return childControlWidth_; }
  void set_childControlWidth(bool v);
  bool childControlHeight() const { return childControlHeight_; }
  void set_childControlHeight(bool v);
  bool childForceExpandWidth() const { return childForceExpandWidth_; }
  void set_childForceExpandWidth(bool v);
  bool childForceExpandHeight() const { return childForceExpandHeight_; }
  void set_childForceExpandHeight(bool v);

  float spacing_ = 0;
  bool childControlWidth_ = true, childControlHeight_ = true;
  bool childForceExpandWidth_ = true, childForceExpandHeight_ = true;

 protected:
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);

 private:
  void GetChildSizes(UIRect* child, int axis, bool control, bool expand, float& min, float& preferred,
                     float& flexible) const;
  void ChildSizes(size_t i, UIRect* child, int axis, bool control, bool expand, float& min, float& preferred,
                  float& flexible) const;
  // The children's sizes per axis from the last CalcAlongAxis: min, preferred, flexible each.
  std::vector<float> childSizes_[2];
};

class UIHorizontalLayoutGroup : public UIHorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

class UIVerticalLayoutGroup : public UIHorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

// Cells of one size in rows from the upper left; the constraint fixes the column or row count.
class UIGridLayoutGroup : public UILayoutGroup {
 public:
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
  Vector2 cellSize() const { return cellSize_; }
  void set_cellSize(Vector2 v);
  Vector2 spacing() const { return spacing_; }
  void set_spacing(Vector2 v);
  Constraint constraint() const { return constraint_; }
  void set_constraint(Constraint c);
  int constraintCount() const { return constraintCount_; }
  // At least 1.
  void set_constraintCount(int n);

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;

  Vector2 cellSize_{100, 100};
  Vector2 spacing_{};
  Constraint constraint_ = Constraint::Flexible;
  int constraintCount_ = 2;

 private:
  void SetCellsAlongAxis(int axis);
};

// Sizes its own rect to its layout's minimum or preferred size per axis.
class UIContentSizeFitter : public Component, public ILayoutController {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  FitMode horizontalFit() const { return horizontalFit_; }
  void set_horizontalFit(FitMode m);
  FitMode verticalFit() const { return verticalFit_; }
  void set_verticalFit(FitMode m);

  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;

  FitMode horizontalFit_ = FitMode::Unconstrained;
  FitMode verticalFit_ = FitMode::Unconstrained;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnRectSizeChanged() override;

 private:
  void SetDirty();
  void Fit(int axis);
};

}  // namespace engine
