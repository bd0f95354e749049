#pragma once
// Selectables: interactable canvas controls with a visual state per pointer state, and the button.
#include "engine/base/component.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/pointer.h"
#include "engine/scene/designer_event.h"

namespace engine {

// State colours of a colour-tint transition; the tint is colour times multiplier, faded over
// fadeDuration seconds of real time.
struct ColorBlock {
  Color normalColor = Color::white();
  Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
  Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;
  bool operator==(const ColorBlock&) const = default;
};
void to_json(Json& j, const ColorBlock& c);
void from_json(const Json& j, ColorBlock& c);

class UISelectable : public Component,
                     public PointerDownHandler,
                     public PointerUpHandler,
                     public PointerEnterHandler,
                     public PointerExitHandler {
 public:
  enum class Transition { None = 0, ColorTint = 1 };
  enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

  bool interactable() const { return interactable_; }
  void set_interactable(bool v);
  // Interactable here and in every canvas group above.
  bool IsInteractable() const;
  Transition transition() const { return transition_; }
  void set_transition(Transition t);
  const ColorBlock& colors() const { return colors_; }
  void set_colors(const ColorBlock& c);
  UIGraphic* targetGraphic() const { return targetGraphic_.get(); }
  void set_targetGraphic(UIGraphic* g);
  SelectionState currentSelectionState() const;

  void OnPointerDown(PointerData& data) override;
  void OnPointerUp(PointerData& data) override;
  void OnPointerEnter(PointerData& data) override;
  void OnPointerExit(PointerData& data) override;

  Ref<UIGraphic> targetGraphic_;
  bool interactable_ = true;
  Transition transition_ = Transition::ColorTint;
  ColorBlock colors_;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // Shows the state; the colour tint fades the target graphic to the state's colour.
  virtual void DoStateTransition(SelectionState state, bool instant);
  void EvaluateAndTransition(bool instant = false);

  bool isPointerInside_ = false;
  bool isPointerDown_ = false;
};

// A selectable that raises onClick when clicked while interactable (persistent calls, then
// run-time listeners).
class UIButton : public UISelectable, public PointerClickHandler {
 public:
  DesignerEvent<>& onClick() { return onClick_; }
  void OnPointerClick(PointerData& data) override;
  // What a click does: the event, when active and interactable.
  virtual void Press();

  DesignerEvent<> onClick_;
};

}  // namespace engine
