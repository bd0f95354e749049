#pragma once
// The value widgets (toggle, slider, input field, dropdown) and the event trigger. Each value widget
// raises value-changed only on a real change of its value; the ...WithoutNotify setters raise
// nothing.
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/canvas/image.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/selectable.h"
#include "engine/scene/designer_event.h"

namespace engine {

class UIToggle : public UISelectable, public PointerClickHandler {
 public:
  bool isOn() const { return isOn_; }
  void set_isOn(bool v) { Set(v, true); }
  void SetIsOnWithoutNotify(bool v) { Set(v, false); }
  // Shown while on (its enabled state follows).
  UIGraphic* graphic() const { return graphic_.get(); }
  void set_graphic(UIGraphic* g);
  DesignerEvent<bool>& onValueChanged() { return onValueChanged_; }
  void OnPointerClick(PointerData& data) override;

  bool isOn_ = false;
  Ref<UIGraphic> graphic_;
  DesignerEvent<bool> onValueChanged_;

 protected:
  void OnEnable() override;

 private:
  void Set(bool v, bool notify);
};

// A value between minValue and maxValue (whole numbers rounds it); pressing or dragging on the slider
// sets it from the pointer's place along its track: the handle's parent rect, else the fill's, else
// its own. The fill rect spans the track from the start of the direction up to the normalised value;
// the handle rect's anchors sit at the normalised value (both across the whole other axis).
class UISlider : public UISelectable, public DragHandler, public InitializePotentialDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
  float value() const { return value_; }
  void set_value(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float minValue() const { return minValue_; }
  void set_minValue(float v);
  float maxValue() const { return maxValue_; }
  void set_maxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void set_wholeNumbers(bool v);
  Direction direction() const { return direction_; }
  void set_direction(Direction d);
  UIRect* fillRect() const { return fillRect_.get(); }
  void set_fillRect(UIRect* r);
  UIRect* handleRect() const { return handleRect_.get(); }
  void set_handleRect(UIRect* r);
  // The value's place between min and max, 0..1 (0 when min equals max).
  float normalizedValue() const;
  void set_normalizedValue(float v);
  DesignerEvent<float>& onValueChanged() { return onValueChanged_; }

  void OnPointerDown(PointerData& data) override;
  void OnDrag(PointerData& data) override;
  void OnInitializePotentialDrag(PointerData& data) override { data.useDragThreshold = false; }

  float value_ = 0, minValue_ = 0, maxValue_ = 1;
  bool wholeNumbers_ = false;
  Direction direction_ = Direction::LeftToRight;
  Ref<UIRect> fillRect_;
  Ref<UIRect> handleRect_;
  DesignerEvent<float> onValueChanged_;

 protected:
  void OnEnable() override;

 private:
  float Clamped(float v) const;
  void Set(float v, bool notify);
  void SetFromPointer(const PointerData& data);
  UIRect* TrackRect() const;
  void UpdateVisuals();
};

// A text field. While focused it takes the typed text of each frame through its content type and
// character limit (unless read-only); a line feed or carriage return ends the edit, a backspace
// removes the last character.
class UIInputField : public UISelectable, public PointerClickHandler {
 public:
  enum class ContentType {
    Standard = 0,
    Autocorrected = 1,
    IntegerNumber = 2,
    DecimalNumber = 3,
    Alphanumeric = 4,
    Name = 5,
    EmailAddress = 6,
    Password = 7,
    Pin = 8,
    Custom = 9
  };
  const std::u16string& text() const { return text_; }
  // Cut to the character limit; value-changed only when the text changes.
  void set_text(std::u16string t) { Set(std::move(t), true); }
  void SetTextWithoutNotify(std::u16string t) { Set(std::move(t), false); }
  ContentType contentType() const { return contentType_; }
  void set_contentType(ContentType t) { contentType_ = t; }
  // 0: no limit. Counted in UTF-16 units.
  int characterLimit() const { return characterLimit_; }
  void set_characterLimit(int n);
  bool readOnly() const { return readOnly_; }
  void set_readOnly(bool v) { readOnly_ = v; }
  UIText* textComponent() const { return textComponent_.get(); }
  void set_textComponent(UIText* t);
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();
  DesignerEvent<std::u16string>& onValueChanged() { return onValueChanged_; }
  DesignerEvent<std::u16string>& onEndEdit() { return onEndEdit_; }
  void OnPointerClick(PointerData& data) override;
  // Whether c may be added at the end of text under the content type (Standard and Custom take all).
  static bool Accepts(ContentType type, const std::u16string& text, char16_t c);

  std::u16string text_;
  ContentType contentType_ = ContentType::Standard;
  int characterLimit_ = 0;
  bool readOnly_ = false;
  Ref<UIText> textComponent_;
  DesignerEvent<std::u16string> onValueChanged_;
  DesignerEvent<std::u16string> onEndEdit_;

 protected:
  void OnDisable() override;
  void OnUpdate() override;

 private:
  void Set(std::u16string t, bool notify);
  void Show();
  bool focused_ = false;
  static constexpr int kMaxDepth = 8;
  int depth_ = 0;
};

// A choice of one option; value-changed passes the chosen index. A click opens the option list: a
// copy of the (inactive) template, beside it, drawn above everything else, with one copy of the
// template's item (the object of its first toggle) per option, stacked downwards, showing the
// option's text in the item's copy of itemText and on where it is the current value. Choosing an
// item sets the value and closes the list; a click outside it (on a screen-wide blocker just below
// the list) or Escape closes it too.
class UIDropdown : public UISelectable, public PointerClickHandler {
 public:
  struct OptionData {
    std::string text;
    bool operator==(const OptionData&) const = default;
  };
  const std::vector<OptionData>& options() const { return options_; }
  void set_options(std::vector<OptionData> o);
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();
  // Clamped to the options (-1 without any... kept at 0); value-changed on a real change.
  int value() const { return value_; }
  void set_value(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  // Shows the chosen option's text.
  UIText* captionText() const { return captionText_.get(); }
  void set_captionText(UIText* t);
  DesignerEvent<int>& onValueChanged() { return onValueChanged_; }
  UIRect* templateRect() const { return template_.get(); }
  void set_templateRect(UIRect* r) { template_ = Ref<UIRect>(r); }
  // The option's text inside the template's item.
  UIText* itemText() const { return itemText_.get(); }
  void set_itemText(UIText* t) { itemText_ = Ref<UIText>(t); }

  // Opens the list (nothing when it is open, the dropdown is not interactable or the template has
  // no toggle, which is logged); closes it.
  void Show();
  void Hide();
  bool IsExpanded() const { return list_.get() != nullptr; }
  // The open list's items, in option order.
  const std::vector<Ref<UIToggle>>& items() const { return items_; }
  void OnPointerClick(PointerData& data) override;

  static constexpr int kListSortingOrder = 30000;

  std::vector<OptionData> options_;
  int value_ = 0;
  Ref<UIText> captionText_;
  Ref<UIRect> template_;
  Ref<UIText> itemText_;
  DesignerEvent<int> onValueChanged_;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;

 private:
  void Set(int v, bool notify);
  void RefreshShownValue();
  void OnSelectItem(UIToggle* item, int index);
  Ref<SceneObject> list_;
  Ref<SceneObject> blocker_;
  std::vector<Ref<UIToggle>> items_;
};
void to_json(Json& j, const UIDropdown::OptionData& o);
void from_json(const Json& j, UIDropdown::OptionData& o);

// Ordered entries of a pointer-event kind, each with listeners taking the event's data. Every entry
// of the delivered kind runs, in order. Entries are stored with the component (kind and persistent
// calls).
class UIEventTrigger : public Component,
                       public PointerDownHandler,
                       public PointerUpHandler,
                       public PointerClickHandler,
                       public PointerEnterHandler,
                       public PointerExitHandler,
                       public BeginDragHandler,
                       public DragHandler,
                       public EndDragHandler,
                       public InitializePotentialDragHandler {
 public:
  using TriggerEvent = DesignerEvent<PointerData&>;
  struct Entry {
    PointerEventKind eventID = PointerEventKind::Click;
    // Shared, so an entry's event outlives a change of the list while it runs.
    std::shared_ptr<TriggerEvent> callback = std::make_shared<TriggerEvent>();
  };
  std::vector<Entry>& triggers() { return triggers_; }
  // Appends an entry of the kind and returns its event.
  TriggerEvent& Add(PointerEventKind kind);

  void OnPointerDown(PointerData& d) override { Run(PointerEventKind::Down, d); }
  void OnPointerUp(PointerData& d) override { Run(PointerEventKind::Up, d); }
  void OnPointerClick(PointerData& d) override { Run(PointerEventKind::Click, d); }
  void OnPointerEnter(PointerData& d) override { Run(PointerEventKind::Enter, d); }
  void OnPointerExit(PointerData& d) override { Run(PointerEventKind::Exit, d); }
  void OnBeginDrag(PointerData& d) override { Run(PointerEventKind::BeginDrag, d); }
  void OnDrag(PointerData& d) override { Run(PointerEventKind::Drag, d); }
  void OnEndDrag(PointerData& d) override { Run(PointerEventKind::EndDrag, d); }
  void OnInitializePotentialDrag(PointerData& d) override {
    Run(PointerEventKind::InitializePotentialDrag, d);
  }

  std::vector<Entry> triggers_;

 private:
  void Run(PointerEventKind kind, PointerData& d);
};

// A trigger entry's event as a stored field: its persistent calls.
template <>
struct FieldCodec<std::shared_ptr<UIEventTrigger::TriggerEvent>> {
  static constexpr FieldKind kind = FieldKind::Event;
  using Ptr = std::shared_ptr<UIEventTrigger::TriggerEvent>;
  static void Read(Ptr& value, const Json& j, FieldReader& reader) {
    if (!value) value = std::make_shared<UIEventTrigger::TriggerEvent>();
    FieldCodec<UIEventTrigger::TriggerEvent>::Read(*value, j, reader);
  }
  // A fresh event: run-time listeners belong to the original.
  static void Copy(Ptr& to, const Ptr& from, const CloneMap& map) {
    to = std::make_shared<UIEventTrigger::TriggerEvent>();
    if (from) FieldCodec<UIEventTrigger::TriggerEvent>::Copy(*to, *from, map);
  }
};

}  // namespace engine
