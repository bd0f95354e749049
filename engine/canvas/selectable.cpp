/*
 * Keeps a control's tint in step with its pointer and interactable flags. Pointer handlers,
 * enabling and the setters change a flag or a setting, then EvaluateAndTransition works out the
 * state afresh from the flags and hands it to the virtual DoStateTransition, which fades the
 * target graphic. Disabling skips that evaluation and shows Normal at once. The button adds an
 * event on top, raised by a primary click.
 */
#include "engine/canvas/selectable.h"

#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/scene/registry.h"

namespace engine {

void to_json(Json& j, const ColorBlock& c) {
  j = Json{{"normalColor", c.normalColor},     {"highlightedColor", c.highlightedColor},
           {"pressedColor", c.pressedColor},   {"selectedColor", c.selectedColor},
           {"disabledColor", c.disabledColor}, {"colorMultiplier", c.colorMultiplier},
           {"fadeDuration", c.fadeDuration}};
}

// Members absent from the JSON keep the value c already has, so a partial object overrides just
// what it names.
void from_json(const Json& j, ColorBlock& c) {
  if (!j.is_object()) throw std::invalid_argument("expected an object");
  static const char* const keys[] = {"normalColor",   "highlightedColor", "pressedColor", "selectedColor",
                                     "disabledColor", "colorMultiplier",  "fadeDuration"};
  // Names are checked before anything is written, so an object with an unknown member throws with
  // c untouched.
  for (const auto& [k, v] : j.items()) {
    bool known = false;
    for (const char* key : keys) known = known || k == key;
    if (!known) throw std::invalid_argument("unknown colour block member '" + k + "'");
  }
  if (j.contains("normalColor")) j.at("normalColor").get_to(c.normalColor);
  if (j.contains("highlightedColor")) j.at("highlightedColor").get_to(c.highlightedColor);
  if (j.contains("pressedColor")) j.at("pressedColor").get_to(c.pressedColor);
  if (j.contains("selectedColor")) j.at("selectedColor").get_to(c.selectedColor);
  if (j.contains("disabledColor")) j.at("disabledColor").get_to(c.disabledColor);
  if (j.contains("colorMultiplier")) j.at("colorMultiplier").get_to(c.colorMultiplier);
  if (j.contains("fadeDuration")) j.at("fadeDuration").get_to(c.fadeDuration);
}

void UISelectable::set_interactable(bool v) {
  if (v == interactable_) return;
  interactable_ = v;
  // Drops the press, so a control switched back on does not come up Pressed. The inside flag
  // stays, so it can return straight to Highlighted.
  if (!v) isPointerDown_ = false;
  if (isActiveAndEnabled()) EvaluateAndTransition();
}

bool UISelectable::IsInteractable() const { return interactable_ && UICanvasGroup::Of(this).interactable; }

void UISelectable::set_transition(Transition t) {
  transition_ = t;
  // Applied without a fade. With None, DoStateTransition returns early and the graphic keeps the
  // tint it has.
  if (isActiveAndEnabled()) EvaluateAndTransition(true);
}

void UISelectable::set_colors(const ColorBlock& c) {
  colors_ = c;
  if (isActiveAndEnabled()) EvaluateAndTransition(true);
}

void UISelectable::set_targetGraphic(UIGraphic* g) {
  targetGraphic_ = Ref<UIGraphic>(g);
  if (isActiveAndEnabled()) EvaluateAndTransition(true);
}

// The order of the tests is the priority: Disabled over Pressed over Highlighted. A press held
// while the pointer leaves still reads as Pressed. Selected is not produced here, though
// DoStateTransition has a colour for it.
UISelectable::SelectionState UISelectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (isPointerDown_) return SelectionState::Pressed;
  if (isPointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void UISelectable::DoStateTransition(SelectionState state, bool instant) {
  if (transition_ != Transition::ColorTint) return;
  UIGraphic* g = targetGraphic_.get();
  if (!g) return;
  Color c = colors_.normalColor;
  switch (state) {
    case SelectionState::Normal:
      break;
    case SelectionState::Highlighted:
      c = colors_.highlightedColor;
      break;
    case SelectionState::Pressed:
      c = colors_.pressedColor;
      break;
    case SelectionState::Selected:
      c = colors_.selectedColor;
      break;
    case SelectionState::Disabled:
      c = colors_.disabledColor;
      break;
  }
  // The multiplier scales alpha as well: the default disabled alpha of 0.502 with a multiplier of
  // 0.5 gives 0.251.
  const float m = colors_.colorMultiplier;
  g->CrossFadeColor({c.r * m, c.g * m, c.b * m, c.a * m}, instant ? 0.f : colors_.fadeDuration, true, true);
}

void UISelectable::EvaluateAndTransition(bool instant) {
  DoStateTransition(currentSelectionState(), instant);
}

void UISelectable::OnEnable() {
  // Without an assigned target, the graphic on the same object is taken; an assigned one is kept.
  if (!targetGraphic_)
    if (UIGraphic* g = GetComponent<UIGraphic>()) targetGraphic_ = Ref<UIGraphic>(g);
  isPointerDown_ = false;
  EvaluateAndTransition(true);
}

void UISelectable::OnDisable() {
  isPointerInside_ = false;
  isPointerDown_ = false;
  // Normal is passed directly instead of being evaluated, so even a non-interactable control
  // leaves its graphic in the normal colour.
  DoStateTransition(SelectionState::Normal, true);
}

void UISelectable::OnPointerDown(PointerData& data) {
  if (data.button != PointerButton::Primary) return;
  isPointerDown_ = true;
  EvaluateAndTransition();
}

void UISelectable::OnPointerUp(PointerData& data) {
  if (data.button != PointerButton::Primary) return;
  // Once the press is cleared, the evaluation gives Highlighted if the pointer is still inside,
  // otherwise Normal.
  isPointerDown_ = false;
  EvaluateAndTransition();
}

void UISelectable::OnPointerEnter(PointerData&) {
  isPointerInside_ = true;
  EvaluateAndTransition();
}

void UISelectable::OnPointerExit(PointerData&) {
  isPointerInside_ = false;
  EvaluateAndTransition();
}

void UIButton::OnPointerClick(PointerData& data) {
  if (data.button != PointerButton::Primary) return;
  Press();
}

// Tests the state itself, so calls that do not come from a click follow the same rule.
void UIButton::Press() {
  if (!isActiveAndEnabled() || !IsInteractable()) return;
  // The event keeps its own snapshot, so a listener may destroy this button.
  onClick_.Invoke();
}

namespace {
// Fields bind to the members, not the setters, so writing one runs no transition; OnEnable brings
// the graphic in line.
const Registrar kRegister([] {
  Register<UISelectable>("UISelectable")
      .Field("targetGraphic", &UISelectable::targetGraphic_)
      .Field("interactable", &UISelectable::interactable_)
      .Field("transition", &UISelectable::transition_)
      .Field("colors", &UISelectable::colors_)
      .Method("set_interactable", &UISelectable::set_interactable);
  Register<UIButton>("UIButton")
      .Base<UISelectable>()
      .Field("onClick", &UIButton::onClick_)
      .Method("Press", &UIButton::Press);
});
}  // namespace

}  // namespace engine
