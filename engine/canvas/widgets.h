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
// sets it from the pointer's place along the rect.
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
  void set_direction(Direction d) { direction_ = d; }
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
  DesignerEvent<float> onValueChanged_;

 private:
  float Clamped(float v) const;
  void Set(float v, bool notify);
  void SetFromPointer(const PointerData& data);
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

// A choice of one option; value-changed passes the chosen index.
class UIDropdown : public UISelectable {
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

  std::vector<OptionData> options_;
  int value_ = 0;
  Ref<UIText> captionText_;
  DesignerEvent<int> onValueChanged_;

 private:
  void Set(int v, bool notify);
  void RefreshShownValue();
};
void to_json(Json& j, const UIDropdown::OptionData& o);
void from_json(const Json& j, UIDropdown::OptionData& o);

// Ordered entries of a pointer-event kind, each with listeners taking the event's data. Every entry
// of the delivered kind runs, in order.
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
  struct Entry {
    PointerEventKind eventID = PointerEventKind::Click;
    std::shared_ptr<Event<PointerData&>> callback = std::make_shared<Event<PointerData&>>();
  };
  std::vector<Entry>& triggers() { return triggers_; }
  // Appends an entry of the kind and returns its event.
  Event<PointerData&>& Add(PointerEventKind kind);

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

 private:
  void Run(PointerEventKind kind, PointerData& d);
  std::vector<Entry> triggers_;
};

}  // namespace engine
