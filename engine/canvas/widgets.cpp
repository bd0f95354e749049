/*
 * Implements the stateful controls built on the selectable, plus a component that routes pointer
 * events to listeners. Toggle, slider, input field and dropdown share a pattern: Set normalises a
 * new value, returns if nothing changed, stores it, updates the visuals and raises the change
 * event last, so listeners see a finished state. Stored fields can bypass Set, so the toggle,
 * slider and dropdown bring their visuals in line again when enabled. The dropdown also builds a
 * temporary list and blocker on opening and removes both on closing.
 */
#include "engine/canvas/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/platform/input.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"

namespace engine {

namespace {
// Tells the first half of a surrogate pair, so that cutting and backspacing in the input field do
// not leave one behind.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
}  // namespace

// ---- toggle ----

void UIToggle::set_graphic(UIGraphic* g) {
  graphic_ = Ref<UIGraphic>(g);
  // The new graphic takes on the current state at once; the one it replaces is left as it is.
  if (g) g->set_enabled(isOn_);
}

// A listener that sets the same value again gets the early return, so it does not loop.
void UIToggle::Set(bool v, bool notify) {
  if (v == isOn_) return;
  isOn_ = v;
  if (UIGraphic* g = graphic_.get()) g->set_enabled(v);
  if (notify) onValueChanged_.Invoke(v);
}

void UIToggle::OnEnable() {
  UISelectable::OnEnable();
  // isOn_ may have been filled in as a stored field, without Set having touched the graphic.
  if (UIGraphic* g = graphic_.get()) g->set_enabled(isOn_);
}

void UIToggle::OnPointerClick(PointerData& data) {
  if (data.button != PointerButton::Primary || !isActiveAndEnabled() || !IsInteractable()) return;
  set_isOn(!isOn_);
}

// ---- slider ----

float UISlider::Clamped(float v) const {
  // NaN would pass through the clamp and differ from every stored value, so it becomes the
  // minimum.
  if (std::isnan(v)) v = minValue_;
  // The minimum may be larger than the maximum, and std::clamp requires ordered bounds.
  const float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers_) v = std::round(v);
  return v;
}

void UISlider::Set(float v, bool notify) {
  // Compared after clamping, so dragging on past the end of the track raises no further events.
  v = Clamped(v);
  if (v == value_) return;
  value_ = v;
  UpdateVisuals();
  if (notify) onValueChanged_.Invoke(v);
}

void UISlider::set_minValue(float v) {
  minValue_ = v;
  Set(value_, true);
  // Needed even when Set returned early: with value 5 in 0 to 10, raising the minimum to 4 keeps
  // the value but moves its normalised position from 0.5 to about 0.17.
  UpdateVisuals();
}

void UISlider::set_maxValue(float v) {
  maxValue_ = v;
  Set(value_, true);
  UpdateVisuals();
}

void UISlider::set_direction(Direction d) {
  direction_ = d;
  UpdateVisuals();
}

void UISlider::set_fillRect(UIRect* r) {
  fillRect_ = Ref<UIRect>(r);
  UpdateVisuals();
}

void UISlider::set_handleRect(UIRect* r) {
  handleRect_ = Ref<UIRect>(r);
  UpdateVisuals();
}

void UISlider::OnEnable() {
  UISelectable::OnEnable();
  UpdateVisuals();
}

// Moves the parts through their anchors alone, as fractions of their parent. The fill spans from
// the starting end to the value, and both span the full parent across the axis.
void UISlider::UpdateVisuals() {
  const bool horizontal = direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft;
  const bool reversed = direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom;
  const float t = normalizedValue();
  // Returns a reference to the component on the slider's axis, so one piece of code serves both
  // orientations.
  auto along = [](Vector2& v, bool x) -> float& { return x ? v.x : v.y; };
  if (UIRect* fill = fillRect_.get()) {
    Vector2 lo{0, 0}, hi{1, 1};
    if (reversed)
      along(lo, horizontal) = 1 - t;
    else
      along(hi, horizontal) = t;
    fill->set_anchorMin(lo);
    fill->set_anchorMax(hi);
  }
  if (UIRect* handle = handleRect_.get()) {
    Vector2 lo{0, 0}, hi{1, 1};
    // Both anchors meet at one point on the axis. At t = 0.25 in a reversed direction the handle
    // sits at 0.75 and the fill runs from 0.75 to 1.
    along(lo, horizontal) = along(hi, horizontal) = reversed ? 1 - t : t;
    handle->set_anchorMin(lo);
    handle->set_anchorMax(hi);
  }
}

// Pointer positions must be measured in the rectangle that the anchors refer to, which is the
// parent of the handle or else of the fill. The slider's own rectangle is the last resort.
UIRect* UISlider::TrackRect() const {
  for (UIRect* part : {handleRect_.get(), fillRect_.get()})
    if (part)
      if (UIRect* p = part->parentUIRect()) return p;
  return GetComponent<UIRect>();
}

void UISlider::set_wholeNumbers(bool v) {
  wholeNumbers_ = v;
  // Switching whole numbers on rounds the present value, and raises the event if that changes it.
  Set(value_, true);
}

float UISlider::normalizedValue() const {
  // An empty range would divide by zero. A reversed one works: from 10 down to 0, value 7.5 gives
  // -2.5 / -10 = 0.25.
  if (minValue_ == maxValue_) return 0;
  return std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.f, 1.f);
}

void UISlider::set_normalizedValue(float v) {
  if (std::isnan(v)) return;
  set_value(minValue_ + (maxValue_ - minValue_) * std::clamp(v, 0.f, 1.f));
}

// Leaves the value alone when there is no track, the point cannot be mapped onto it, or the track
// has no length.
void UISlider::SetFromPointer(const PointerData& data) {
  UIRect* r = TrackRect();
  if (!r) return;
  Vector2 local;
  if (!UIRect::ScreenPointToLocalPointInRectangle(*r, data.position, data.pressEventCamera.get(), local))
    return;
  const Rect rc = r->rect();
  const bool horizontal = direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft;
  const float size = horizontal ? rc.width : rc.height;
  if (size <= 0) return;
  // Measured from the rectangle's low edge: with x = -100, width 200 and a local x of -50, t is
  // 0.25, which right to left turns into 0.75.
  float t = horizontal ? (local.x - rc.x) / size : (local.y - rc.y) / size;
  if (direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom) t = 1 - t;
  set_normalizedValue(t);
}

void UISlider::OnPointerDown(PointerData& data) {
  // The base shows the pressed state first, before the value jumps to the pressed point and
  // listeners run.
  UISelectable::OnPointerDown(data);
  if (data.button == PointerButton::Primary && isActiveAndEnabled() && IsInteractable()) SetFromPointer(data);
}

// Works from the pointer's position, not its movement, so the value stays under the pointer after
// it has been off the track.
void UISlider::OnDrag(PointerData& data) {
  if (data.button == PointerButton::Primary && isActiveAndEnabled() && IsInteractable()) SetFromPointer(data);
}

// ---- input field ----

void UIInputField::set_characterLimit(int n) {
  // Negative limits become 0, which means no limit. Set then cuts the present text if it is too
  // long.
  characterLimit_ = std::max(0, n);
  Set(text_, true);
}

void UIInputField::set_textComponent(UIText* t) {
  textComponent_ = Ref<UIText>(t);
  Show();
}

// Only the display is masked; text_ keeps the real characters. There is one star per UTF-16 unit,
// so a surrogate pair shows as two.
void UIInputField::Show() {
  UIText* t = textComponent_.get();
  if (!t) return;
  if (contentType_ == ContentType::Password || contentType_ == ContentType::Pin)
    t->set_text(std::u16string(text_.size(), u'*'));
  else
    t->set_text(text_);
}

// Applies the limit but not the content type, which is checked only for typed input. Once the
// nesting limit is reached the text is still stored and shown; just the event is left out.
void UIInputField::Set(std::u16string t, bool notify) {
  if (characterLimit_ > 0 && t.size() > static_cast<size_t>(characterLimit_)) {
    // The limit counts UTF-16 units. With limit 3, two letters and a surrogate pair are first cut
    // to three units, then the dangling half goes too, leaving two.
    t.resize(characterLimit_);
    if (IsHighSurrogate(t.back())) t.pop_back();  // never half a pair
  }
  if (t == text_) return;
  text_ = std::move(t);
  Show();
  // A listener rewriting the text raises again only for a real change; a chain that never settles
  // stops after a few rounds instead of recursing without end.
  if (!notify || depth_ >= kMaxDepth) return;
  ++depth_;
  // Lowers the count on every way out, an exception from a listener included.
  struct Reset {
    int& d;
    ~Reset() { --d; }
  } reset{depth_};
  onValueChanged_.Invoke(text_);
}

// Decides whether c may be added to the end of text. The text so far matters for numbers: a minus
// is taken only as the first character and a decimal point only once, so "1.5" refuses another
// point.
bool UIInputField::Accepts(ContentType type, const std::u16string& text, char16_t c) {
  const bool digit = c >= u'0' && c <= u'9';
  const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  switch (type) {
    case ContentType::IntegerNumber:
      return digit || (c == u'-' && text.empty());
    case ContentType::DecimalNumber:
      return digit || (c == u'-' && text.empty()) || (c == u'.' && text.find(u'.') == std::u16string::npos);
    case ContentType::Pin:
      return digit;
    case ContentType::Alphanumeric:
      return digit || letter;
    case ContentType::Name:
      // Everything beyond ASCII is allowed, so accented and non-Latin names can be typed. It also
      // lets surrogates through.
      return letter || c == u' ' || c == u'\'' || c == u'-' || c >= 0x80;
    case ContentType::EmailAddress:
      return digit || letter ||
             (c < 0x80 && std::u16string_view(u"!#$%&'*+-/=?^_`{|}~.@").find(c) != std::u16string_view::npos);
    case ContentType::Standard:
    case ContentType::Autocorrected:
    case ContentType::Password:
    case ContentType::Custom:
      // Refuses control characters except tab. Line ends and backspace do not get this far, as
      // OnUpdate handles them first.
      return c >= 0x20 || c == u'\t';
  }
  return false;
}

void UIInputField::ActivateInputField() {
  if (!isActiveAndEnabled() || !IsInteractable()) return;
  focused_ = true;
}

void UIInputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the event, so a listener that deactivates the field again returns at once and
  // the event is raised once per focus.
  focused_ = false;
  onEndEdit_.Invoke(text_);
}

void UIInputField::OnPointerClick(PointerData& data) {
  if (data.button == PointerButton::Primary) ActivateInputField();
}

void UIInputField::OnDisable() {
  UISelectable::OnDisable();
  // Disabling the field during an edit ends that edit, so listeners still get the text.
  DeactivateInputField();
}

// Works on a copy and applies it once, so the keys of one update lead to a single change however
// many there are. A read-only field can hold focus but ignores typing.
void UIInputField::OnUpdate() {
  if (!focused_ || readOnly_) return;
  const std::u16string& typed = Input::Get().inputString();
  if (typed.empty()) return;
  std::u16string next = text_;
  bool end = false;
  for (size_t i = 0; i < typed.size(); ++i) {
    const char16_t c = typed[i];
    // A line end finishes the edit; characters typed after it in the same update are dropped.
    if (c == u'\n' || c == u'\r') {
      end = true;
      break;
    }
    if (c == u'\b') {
      if (!next.empty()) next.pop_back();
      // A surrogate pair goes whole.
      if (!next.empty() && IsHighSurrogate(next.back())) next.pop_back();
      continue;
    }
    // A surrogate pair is taken or left whole.
    const size_t units = IsHighSurrogate(c) && i + 1 < typed.size() ? 2 : 1;
    if (units == 1 && (IsHighSurrogate(c) || (c >= 0xDC00 && c <= 0xDFFF))) continue;  // a lone half
    // Skips this character but reads on: with one unit left a pair does not fit, yet a later
    // single character still can.
    if (characterLimit_ > 0 && next.size() + units > static_cast<size_t>(characterLimit_)) {
      i += units - 1;
      continue;
    }
    if (!Accepts(contentType_, next, c)) {
      // Steps over the second half as well, which would otherwise be looked at as a character of
      // its own.
      i += units - 1;
      continue;
    }
    next.append(typed, i, units);
    i += units - 1;
  }
  // The text goes in before the edit ends, so onEndEdit carries what was typed in this update.
  set_text(std::move(next));
  if (end) DeactivateInputField();
}

// ---- dropdown ----

void to_json(Json& j, const UIDropdown::OptionData& o) { j = Json{{"text", o.text}}; }
// Takes a bare string as shorthand for an object with that text. An object without a text gives an
// empty option.
void from_json(const Json& j, UIDropdown::OptionData& o) {
  if (j.is_string()) {
    o.text = j.get<std::string>();
    return;
  }
  if (!j.is_object()) throw std::invalid_argument("expected an object or a string");
  o.text = j.value("text", std::string());
}

void UIDropdown::set_options(std::vector<OptionData> o) {
  options_ = std::move(o);
  Set(value_, true);
  // Set returns early if the index did not move, but the option at that index may now have a
  // different text.
  RefreshShownValue();
}

void UIDropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) options_.push_back({t});
  // Growing the list keeps the index valid, but a caption that was blank for lack of options may
  // now have one to show.
  RefreshShownValue();
}

void UIDropdown::ClearOptions() {
  options_.clear();
  // Written directly, so clearing raises no change event.
  value_ = 0;
  RefreshShownValue();
}

void UIDropdown::set_captionText(UIText* t) {
  captionText_ = Ref<UIText>(t);
  RefreshShownValue();
}

void UIDropdown::Set(int v, bool notify) {
  // With three options, 7 becomes 2 and -1 becomes 0; with none, the index rests at 0.
  v = options_.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options_.size()) - 1);
  if (v == value_) return;
  value_ = v;
  RefreshShownValue();
  if (notify) onValueChanged_.Invoke(v);
}

void UIDropdown::RefreshShownValue() {
  UIText* t = captionText_.get();
  if (!t) return;
  const bool shown = value_ >= 0 && static_cast<size_t>(value_) < options_.size();
  t->set_text(shown ? Utf8ToUtf16(options_[value_].text) : std::u16string());
}

namespace {

// Sibling indices from root down to node (a descendant of root, or root itself).
std::vector<int> PathFrom(const Transform* root, const Transform* node) {
  std::vector<int> path;
  for (const Transform* t = node; t && t != root; t = t->parent()) path.push_back(t->GetSiblingIndex());
  // The walk goes upwards, so the indices are turned round: child 2 of the root's child 0 gives 0,
  // 2. The root itself gives an empty path.
  std::reverse(path.begin(), path.end());
  return path;
}

// Replays a path from PathFrom in a clone, relying on it having the same child order. An empty
// path returns root itself.
Transform* Follow(Transform* root, const std::vector<int>& path) {
  Transform* t = root;
  for (int i : path) {
    if (!t) return nullptr;
    t = t->GetChild(static_cast<size_t>(i));
  }
  return t;
}

}  // namespace

void UIDropdown::OnPointerClick(PointerData& data) {
  if (data.button == PointerButton::Primary) Show();
}

// Clones the template, fills it with one copy of its item per option, then lays a full-size
// blocker beneath it. Does nothing while a list is open or the control cannot be used.
void UIDropdown::Show() {
  if (IsExpanded() || !isActiveAndEnabled() || !IsInteractable()) return;
  UIRect* tmpl = template_.get();
  SceneObject* source = tmpl ? tmpl->sceneObject() : nullptr;
  UIToggle* item = source ? source->GetComponentInChildren<UIToggle>(true) : nullptr;
  // The toggle must be on a child, because the item is copied next to itself inside the list,
  // which the template's root cannot be.
  if (!item || item->sceneObject() == source) {
    Console::Error("The dropdown's template needs an item: a child object with a toggle", this);
    return;
  }
  UICanvas* canvas = sceneObject()->GetComponentInParent<UICanvas>();
  UICanvas* root = canvas ? canvas->rootCanvas() : nullptr;
  // Paths are taken in the template and followed in the copies, since the references held here
  // point at the template's own objects.
  const std::vector<int> itemPath = PathFrom(source->transform(), item->transform());
  UIText* text = itemText_.get();
  // An item text outside the item has no path within it, so the labels are then left alone.
  const bool hasText = text && text->transform()->IsChildOf(item->transform());
  const std::vector<int> textPath =
      hasText ? PathFrom(item->transform(), text->transform()) : std::vector<int>{};

  SceneObject* list = Instantiate(source, source->transform()->parent());
  if (!list) return;
  list->set_name("Dropdown List");
  list_ = Ref<SceneObject>(list);
  // Above everything else of its canvas, on the canvas's layer.
  UICanvas* listCanvas = list->GetComponent<UICanvas>();
  if (!listCanvas) listCanvas = list->AddComponent<UICanvas>();
  listCanvas->set_overrideSorting(true);
  listCanvas->set_sortingOrder(kListSortingOrder);
  if (root) listCanvas->set_sortingLayerName(root->sortingLayerName());

  // From here on the item inside the clone is the model; the template itself is not altered.
  Transform* protoT = Follow(list->transform(), itemPath);
  SceneObject* proto = protoT ? protoT->sceneObject() : nullptr;
  Transform* content = protoT ? protoT->parent() : nullptr;
  UIRect* protoRect = proto ? proto->GetComponent<UIRect>() : nullptr;
  const float height = protoRect ? protoRect->rect().height : 0;
  const Vector2 start = protoRect ? protoRect->anchoredPosition() : Vector2{};
  for (size_t i = 0; proto && i < options_.size(); ++i) {
    SceneObject* o = Instantiate(proto, content);
    if (!o) continue;
    o->set_name("Item " + std::to_string(i) + ": " + options_[i].text);
    o->SetActive(true);
    // Rows step downwards by the item's height: starting at -10 with height 20, they sit at -10,
    // -30 and -50.
    if (UIRect* r = o->GetComponent<UIRect>())
      r->set_anchoredPosition({start.x, start.y - height * static_cast<float>(i)});
    if (hasText)
      if (Transform* tt = Follow(o->transform(), textPath))
        if (UIText* t = tt->sceneObject()->GetComponent<UIText>()) t->set_text(Utf8ToUtf16(options_[i].text));
    UIToggle* toggle = o->GetComponent<UIToggle>();
    if (!toggle) continue;
    // Marked silently and before the listener is attached, so building the list does not count as
    // a choice.
    toggle->SetIsOnWithoutNotify(static_cast<int>(i) == value_);
    const int index = static_cast<int>(i);
    // The new toggle state is ignored, because clicking the current item switches it off and is
    // still a choice.
    toggle->onValueChanged().AddListener(
        [this, t = Ref<UIToggle>(toggle), index](bool) { OnSelectItem(t.get(), index); }, this);
    items_.emplace_back(toggle);
  }
  // The model has served its purpose and is hidden, so that it does not show beneath the first
  // row.
  if (proto) proto->SetActive(false);
  // The template's content holds one item: it grows by the others.
  if (UIRect* c = content ? content->sceneObject()->GetComponent<UIRect>() : nullptr;
      c && options_.size() > 1) {
    Vector2 sd = c->sizeDelta();
    // Five options with height 20 add 80.
    sd.y += height * static_cast<float>(options_.size() - 1);
    c->set_sizeDelta(sd);
  }
  list->SetActive(true);

  // A click anywhere else closes the list.
  if (root) {
    SceneObject* b = SceneObject::Create("Blocker", root->transform());
    UIRect* r = b->AddComponent<UIRect>();
    // Anchors at opposite corners with no extra size make the blocker cover the whole root canvas.
    r->set_anchorMin({0, 0});
    r->set_anchorMax({1, 1});
    r->set_sizeDelta({0, 0});
    UICanvas* bc = b->AddComponent<UICanvas>();
    bc->set_overrideSorting(true);
    bc->set_sortingLayerName(listCanvas->sortingLayerName());
    // One below the list, so the list's items stay above the blocker while the rest of the canvas
    // lies under it.
    bc->set_sortingOrder(kListSortingOrder - 1);
    b->AddComponent<UIImage>()->set_color({0, 0, 0, 0});
    b->AddComponent<UIButton>()->onClick().AddListener([this] { Hide(); }, this);
    blocker_ = Ref<SceneObject>(b);
  }
}

// Can be called with nothing open or with just one of the two left, as each reference is tested
// before it is destroyed. The selected value is not touched.
void UIDropdown::Hide() {
  items_.clear();
  if (SceneObject* l = list_.get()) Destroy(l);
  if (SceneObject* b = blocker_.get()) Destroy(b);
  list_.Reset();
  blocker_.Reset();
}

void UIDropdown::OnSelectItem(UIToggle* item, int index) {
  // Choosing the current item again keeps it on.
  if (item && !item->isOn()) item->SetIsOnWithoutNotify(true);
  // Closing comes before the value change, so its listeners find the dropdown shut.
  Hide();
  set_value(index);
}

void UIDropdown::OnEnable() {
  UISelectable::OnEnable();
  Set(value_, false);  // a stored value beyond the options is clamped
  // Set skips the caption when the index was already in range, so it is refreshed here in any
  // case.
  RefreshShownValue();
}

void UIDropdown::OnDisable() {
  UISelectable::OnDisable();
  // The list sits beside the template and the blocker under the root canvas, so disabling this
  // component would not take them along.
  Hide();
}

void UIDropdown::OnUpdate() {
  if (!IsExpanded()) {
    // A leftover blocker would go on covering the canvas after its list had gone.
    if (blocker_ || !items_.empty()) Hide();  // the list went away on its own
    return;
  }
  if (Input::Get().GetKeyDown(Key::Escape)) Hide();
}

// ---- event trigger ----

UIEventTrigger::TriggerEvent& UIEventTrigger::Add(PointerEventKind kind) {
  // The event lives on the heap, so the returned reference survives growth of the vector as long
  // as its entry remains.
  triggers_.push_back({kind, std::make_shared<TriggerEvent>()});
  return *triggers_.back().callback;
}

void UIEventTrigger::Run(PointerEventKind kind, PointerData& d) {
  // A snapshot: listeners may add or remove entries.
  std::vector<std::shared_ptr<TriggerEvent>> events;
  // The copied pointers also keep the events alive: one removed by a listener still runs this
  // time, and one added waits for the next call. Entries without a callback are skipped.
  for (const Entry& e : triggers_)
    if (e.eventID == kind && e.callback) events.push_back(e.callback);
  for (const auto& ev : events) ev->Invoke(d);
}

namespace {
// Fields name the members directly, so values written this way pass no clamping or change event.
const Registrar kRegister([] {
  Register<UIToggle>("UIToggle")
      .Base<UISelectable>()
      .Field("isOn", &UIToggle::isOn_)
      .Field("graphic", &UIToggle::graphic_)
      .Field("onValueChanged", &UIToggle::onValueChanged_);
  Register<UISlider>("UISlider")
      .Base<UISelectable>()
      .Field("value", &UISlider::value_)
      .Field("minValue", &UISlider::minValue_)
      .Field("maxValue", &UISlider::maxValue_)
      .Field("wholeNumbers", &UISlider::wholeNumbers_)
      .Field("direction", &UISlider::direction_)
      .Field("fillRect", &UISlider::fillRect_)
      .Field("handleRect", &UISlider::handleRect_)
      .Field("onValueChanged", &UISlider::onValueChanged_);
  Register<UIInputField>("UIInputField")
      .Base<UISelectable>()
      .Field("text", &UIInputField::text_)
      .Field("contentType", &UIInputField::contentType_)
      .Field("characterLimit", &UIInputField::characterLimit_)
      .Field("readOnly", &UIInputField::readOnly_)
      .Field("textComponent", &UIInputField::textComponent_)
      .Field("onValueChanged", &UIInputField::onValueChanged_)
      .Field("onEndEdit", &UIInputField::onEndEdit_);
  Register<UIDropdown>("UIDropdown")
      .Base<UISelectable>()
      .Field("options", &UIDropdown::options_)
      .Field("value", &UIDropdown::value_)
      .Field("captionText", &UIDropdown::captionText_)
      .Field("template", &UIDropdown::template_)
      .Field("itemText", &UIDropdown::itemText_)
      .Field("onValueChanged", &UIDropdown::onValueChanged_);
  // Entries are described as a record of their own, the element type of the trigger list
  // registered next.
  RegisterRecord<UIEventTrigger::Entry>("UIEventTrigger.Entry")
      .Field("eventID", &UIEventTrigger::Entry::eventID)
      .Field("callback", &UIEventTrigger::Entry::callback);
  Register<UIEventTrigger>("UIEventTrigger").Field("triggers", &UIEventTrigger::triggers_);
});
}  // namespace

}  // namespace engine
