#pragma once
// What the layout pass asks of a component: its minimum, preferred and flexible sizes per axis (a
// negative value is unset), computed in CalculateLayoutInput before they are read, and a priority
// (the highest priority with a set value wins; ties take the larger value).
namespace engine {

class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  virtual float minWidth() { return -1; }
  virtual float preferredWidth() { return -1; }
  virtual float flexibleWidth() { return -1; }
  virtual float minHeight() { return -1; }
  virtual float preferredHeight() { return -1; }
  virtual float flexibleHeight() { return -1; }
  virtual int layoutPriority() { return 0; }
};

}  // namespace engine
