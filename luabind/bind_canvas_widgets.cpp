// The scroll view, scrollbar and value widget classes scripts use, and their value-changed events
// (listeners take the new value; an input field's text reaches them as UTF-8); the event trigger,
// whose entries' listeners take the pointer data.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/utf.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/scroll_view.h"
#include "engine/canvas/widgets.h"
#include "luabind/call.h"
#include "luabind/error.h"
#include "luabind/registry.h"

namespace luabind {

// A widget's value event as scripts hold it: dead with its owner. L is the listeners' argument type
// on the script side.
template <class T, class L = T>
struct ValueEventRef {
  // Decides whether the handle still works: get() tests it on each call. It must be the object
  // that contains the event, or the test says nothing about the pointer below.
  engine::Ref<engine::Object> owner;
  // Points into the owner and owns nothing, so it dangles once the owner is gone. Go through
  // get(), which hides it then, and do not read it directly.
  engine::DesignerEvent<T>* event = nullptr;
  engine::DesignerEvent<T>* get() const { return owner ? event : nullptr; }
};

// An event trigger's entry as scripts hold it (found in its trigger by its event), and the entry's
// event: both read as empty once the trigger is gone.
struct TriggerEventRef {
  engine::Ref<engine::Object> owner;
  // Shares ownership, so the event's memory can outlast the trigger; get() still returns null
  // then, because it asks the owner. This pointer can also be null from the start: the entry's
  // callback property does that when the entry is no longer in its trigger.
  std::shared_ptr<engine::UIEventTrigger::TriggerEvent> event;
  engine::UIEventTrigger::TriggerEvent* get() const { return owner ? event.get() : nullptr; }
};
// Keeps no pointer or index to the entry, since either could go stale when the trigger's list
// changes. The shared event serves as the key, and get() looks the entry up again on each use. Its
// result points into that list, so use it at once and do not store it.
struct TriggerEntryRef {
  engine::Ref<engine::UIEventTrigger> owner;
  std::shared_ptr<engine::UIEventTrigger::TriggerEvent> event;
  engine::UIEventTrigger::Entry* get() const {
    // A linear search that compares shared pointers, hence addresses: of two Click entries, a
    // handle to the second skips the first because their events are different objects. A dead
    // trigger skips the loop and ends in null, as does an entry since removed.
    if (engine::UIEventTrigger* t = owner.get())
      for (engine::UIEventTrigger::Entry& e : t->triggers())
        if (e.callback == event) return &e;
    return nullptr;
  }
};

namespace {

using namespace engine;

// Hands a trigger's event data to a script listener as a shared record: the pointer system's own
// while it delivers it, else a copy.
struct PointerListener {
  // Kept as a member of a named type so that RemoveListener can take it out again and compare it
  // with the script's function.
  std::function<void(PointerDataPtr)> fn;
  void operator()(PointerData& d) const {
    const PointerDataPtr& own = PointerSystem::Get().pointer();
    // Addresses are compared, not contents. If d is the very record the pointer system owns, the
    // script shares it, and its changes reach the system's record. Otherwise nothing here says who
    // owns d, and a shared pointer made on its address would delete an object it does not own, so
    // a fresh copy is made; changes to that copy do not reach d.
    fn(&d == own.get() ? own : std::make_shared<PointerData>(d));
  }
};

TriggerEntryRef EntryRefOf(UIEventTrigger& t, const UIEventTrigger::Entry& e) {
  return {engine::Ref<UIEventTrigger>(&t), e.callback};
}

// Binds three script types that lead to one another: a trigger gives entries, an entry gives its
// event kind and its callback event, and that event takes the listeners. The last two are handles,
// not engine objects.
void BindEventTrigger(Binder& b) {
  using Callback = std::function<void(PointerDataPtr)>;
  b.Enum<PointerEventKind>("PointerEventKind",
                           {{"Down", PointerEventKind::Down},
                            {"Up", PointerEventKind::Up},
                            {"Click", PointerEventKind::Click},
                            {"BeginDrag", PointerEventKind::BeginDrag},
                            {"Drag", PointerEventKind::Drag},
                            {"EndDrag", PointerEventKind::EndDrag},
                            {"InitializePotentialDrag", PointerEventKind::InitializePotentialDrag},
                            {"Enter", PointerEventKind::Enter},
                            {"Exit", PointerEventKind::Exit}});
  b.Class<TriggerEventRef>("UIEventTrigger.TriggerEvent")
      .Method("AddListener",
              [](const TriggerEventRef& e, Callback fn) {
                if (!fn) throw Error("AddListener: the listener is nil");
                // The event stores functions taking PointerData&, while the script's function
                // takes a shared record, so PointerListener goes in between.
                if (auto* ev = e.get()) ev->AddListener(PointerListener{std::move(fn)});
              })
      .Method("RemoveListener",
              [](const TriggerEventRef& e, Callback fn) {
                auto* ev = e.get();
                if (!ev || !fn) return false;
                return ev->RemoveListenersIf([&](const std::function<void(PointerData&)>& l) {
                  // target gives null when the stored function holds another type, so a listener
                  // that was not wrapped by AddListener above is left alone.
                  const auto* w = l.target<PointerListener>();
                  return w && SameCallback(w->fn, fn);
                }) > 0;
              })
      .Method("RemoveAllListeners",
              [](const TriggerEventRef& e) {
                if (auto* ev = e.get()) ev->RemoveAllListeners();
              })
      .Property("listenerCount",
                [](const TriggerEventRef& e) {
                  auto* ev = e.get();
                  return ev ? static_cast<int>(ev->listenerCount()) : 0;
                })
      .Property("persistentCallCount", [](const TriggerEventRef& e) {
        auto* ev = e.get();
        return ev ? static_cast<int>(ev->persistentCallCount()) : 0;
      });
  b.Class<TriggerEntryRef>("UIEventTrigger.Entry")
      .Property(
          "eventID",
          [](const TriggerEntryRef& r) {
            auto* e = r.get();
            // An entry that is gone reads as Click, so this value alone does not tell it from a
            // live Click entry.
            return e ? e->eventID : PointerEventKind::Click;
          },
          [](const TriggerEntryRef& r, PointerEventKind kind) {
            // Changes the entry in place in the trigger's list; its event object stays the same.
            // For a lost entry nothing happens.
            if (auto* e = r.get()) e->eventID = kind;
          })
      .Property("callback", [](const TriggerEntryRef& r) {
        // r.get() is asked again so that an entry removed from a living trigger gives an empty
        // event handle. A handle fetched before the removal still holds the event and works while
        // the trigger lives.
        return TriggerEventRef{engine::Ref<Object>(r.owner.get()), r.get() ? r.event : nullptr};
      });
  b.Class<UIEventTrigger, Component>("UIEventTrigger")
      .Property("triggers",
                [](UIEventTrigger& t) {
                  // Builds a new list of handles on each read, so a script that changes the list
                  // does not change the trigger. New entries come through Add.
                  std::vector<TriggerEntryRef> out;
                  for (const UIEventTrigger::Entry& e : t.triggers()) out.push_back(EntryRefOf(t, e));
                  return out;
                })
      .Method("Add", [](UIEventTrigger& t, PointerEventKind kind) {
        t.Add(kind);
        // Relies on Add putting the new entry at the end of the list, and reads it back from
        // there.
        return EntryRefOf(t, t.triggers().back());
      });
}

// Hands an input field's text to a script listener as UTF-8.
struct Utf8Listener {
  std::function<void(std::string)> fn;
  void operator()(std::u16string s) const { fn(Utf16ToUtf8(s)); }
};

// T is the engine's argument type and L the script's. Equal types store the script's function as
// it is; different ones wrap it in Utf8Listener, which turns a std::u16string into a std::string,
// so another unequal pair would need its own wrapper. No Invoke is bound: scripts listen to these
// events but cannot fire them through the handle.
template <class T, class L>
void BindValueEvent(Binder& b, const char* name) {
  using Ref = ValueEventRef<T, L>;
  using Callback = std::function<void(L)>;
  b.Class<Ref>(name)
      .Method("AddListener",
              [](const Ref& e, Callback fn) {
                if (!fn) throw Error("AddListener: the listener is nil");
                auto* ev = e.get();
                if (!ev) return;
                // The choice is made at compile time and the unused branch is dropped, as it must
                // be: Utf8Listener cannot be built from a function taking a float, for example.
                if constexpr (std::is_same_v<T, L>)
                  ev->AddListener(std::move(fn));
                else
                  ev->AddListener(Utf8Listener{std::move(fn)});
              })
      .Method("RemoveListener",
              [](const Ref& e, Callback fn) {
                auto* ev = e.get();
                if (!ev || !fn) return false;
                return ev->RemoveListenersIf([&](const std::function<void(T)>& l) {
                  if constexpr (std::is_same_v<T, L>) {
                    return SameCallback(l, fn);
                  } else {
                    // The word template is required because l's type depends on T. Null means the
                    // listener is not a wrapped one.
                    const auto* w = l.template target<Utf8Listener>();
                    return w && SameCallback(w->fn, fn);
                  }
                }) > 0;
              })
      .Method("RemoveAllListeners",
              [](const Ref& e) {
                if (auto* ev = e.get()) ev->RemoveAllListeners();
              })
      .Property("listenerCount", [](const Ref& e) {
        auto* ev = e.get();
        return ev ? static_cast<int>(ev->listenerCount()) : 0;
      });
}

// T is deduced from the event, and L falls back to T. Text events must name both types, because a
// handle with std::u16string on both sides is not registered below. e has to be a member of owner,
// as its address is stored.
template <class T, class L = T>
ValueEventRef<T, L> EventOf(Object* owner, DesignerEvent<T>& e) {
  return {engine::Ref<Object>(owner), &e};
}

// The event handle types are registered ahead of the widgets that return them. A widget with a new
// value type needs its own BindValueEvent line and name. UISelectable, the base of the controls
// here, is registered in bind_canvas.cpp, and C++ does not fix the order in which globals of two
// source files are constructed.
Registrar reg([](Binder& b) {
  BindValueEvent<float, float>(b, "ValueEvent.Float");
  BindValueEvent<bool, bool>(b, "ValueEvent.Bool");
  BindValueEvent<int, int>(b, "ValueEvent.Int");
  BindValueEvent<Vector2, Vector2>(b, "ValueEvent.Vector2");
  BindValueEvent<std::u16string, std::string>(b, "ValueEvent.String");
  BindEventTrigger(b);

  // ---- scroll view ----
  b.Enum<UIScrollView::MovementType>("UIScrollView.MovementType",
                                     {{"Unrestricted", UIScrollView::MovementType::Unrestricted},
                                      {"Elastic", UIScrollView::MovementType::Elastic},
                                      {"Clamped", UIScrollView::MovementType::Clamped}});
  b.Enum<UIScrollView::ScrollbarVisibility>(
      "UIScrollView.ScrollbarVisibility",
      {{"Permanent", UIScrollView::ScrollbarVisibility::Permanent},
       {"AutoHide", UIScrollView::ScrollbarVisibility::AutoHide},
       {"AutoHideAndExpandViewport", UIScrollView::ScrollbarVisibility::AutoHideAndExpandViewport}});
  b.Enum<UIScrollbar::Direction>("UIScrollbar.Direction",
                                 {{"LeftToRight", UIScrollbar::Direction::LeftToRight},
                                  {"RightToLeft", UIScrollbar::Direction::RightToLeft},
                                  {"BottomToTop", UIScrollbar::Direction::BottomToTop},
                                  {"TopToBottom", UIScrollbar::Direction::TopToBottom}});
  b.Class<UIScrollbar, UISelectable>("UIScrollbar")
      .Property("value", &UIScrollbar::value, &UIScrollbar::set_value)
      .Property("size", &UIScrollbar::size, &UIScrollbar::set_size)
      .Property("direction", &UIScrollbar::direction, &UIScrollbar::set_direction)
      .Property("numberOfSteps", &UIScrollbar::numberOfSteps, &UIScrollbar::set_numberOfSteps)
      .Property("handleRect", &UIScrollbar::handleRect, &UIScrollbar::set_handleRect)
      .Method("SetValueWithoutNotify", &UIScrollbar::SetValueWithoutNotify)
      .Property("onValueChanged", [](UIScrollbar& s) { return EventOf(&s, s.onValueChanged()); });
  // Derives from Component and not from UISelectable, so it has no interactable property, unlike
  // the other widgets here. The normalized position can be set for both axes at once or for one
  // alone.
  b.Class<UIScrollView, Component>("UIScrollView")
      .Property("content", &UIScrollView::content, &UIScrollView::set_content)
      .Property("viewport", &UIScrollView::viewport, &UIScrollView::set_viewport)
      .Property("horizontal", &UIScrollView::horizontal, &UIScrollView::set_horizontal)
      .Property("vertical", &UIScrollView::vertical, &UIScrollView::set_vertical)
      .Property("movementType", &UIScrollView::movementType, &UIScrollView::set_movementType)
      .Property("elasticity", &UIScrollView::elasticity, &UIScrollView::set_elasticity)
      .Property("inertia", &UIScrollView::inertia, &UIScrollView::set_inertia)
      .Property("decelerationRate", &UIScrollView::decelerationRate, &UIScrollView::set_decelerationRate)
      .Property("velocity", &UIScrollView::velocity, &UIScrollView::set_velocity)
      .Property("normalizedPosition", &UIScrollView::normalizedPosition,
                &UIScrollView::set_normalizedPosition)
      .Property("horizontalNormalizedPosition", &UIScrollView::horizontalNormalizedPosition,
                &UIScrollView::set_horizontalNormalizedPosition)
      .Property("verticalNormalizedPosition", &UIScrollView::verticalNormalizedPosition,
                &UIScrollView::set_verticalNormalizedPosition)
      .Property("horizontalScrollbar", &UIScrollView::horizontalScrollbar,
                &UIScrollView::set_horizontalScrollbar)
      .Property("verticalScrollbar", &UIScrollView::verticalScrollbar, &UIScrollView::set_verticalScrollbar)
      .Property("horizontalScrollbarVisibility", &UIScrollView::horizontalScrollbarVisibility,
                &UIScrollView::set_horizontalScrollbarVisibility)
      .Property("verticalScrollbarVisibility", &UIScrollView::verticalScrollbarVisibility,
                &UIScrollView::set_verticalScrollbarVisibility)
      .Property("dragging", &UIScrollView::dragging)
      .Method("StopMovement", &UIScrollView::StopMovement)
      .Method("Rebuild", &UIScrollView::Rebuild)
      .Property("onValueChanged", [](UIScrollView& v) { return EventOf(&v, v.onValueChanged()); });

  // ---- value widgets ----
  b.Class<UIToggle, UISelectable>("UIToggle")
      .Property("isOn", &UIToggle::isOn, &UIToggle::set_isOn)
      .Property("graphic", &UIToggle::graphic, &UIToggle::set_graphic)
      .Method("SetIsOnWithoutNotify", &UIToggle::SetIsOnWithoutNotify)
      .Property("onValueChanged", [](UIToggle& t) { return EventOf(&t, t.onValueChanged()); });
  b.Class<UISlider, UISelectable>("UISlider")
      .Property("value", &UISlider::value, &UISlider::set_value)
      .Property("minValue", &UISlider::minValue, &UISlider::set_minValue)
      .Property("maxValue", &UISlider::maxValue, &UISlider::set_maxValue)
      .Property("wholeNumbers", &UISlider::wholeNumbers, &UISlider::set_wholeNumbers)
      .Property("normalizedValue", &UISlider::normalizedValue, &UISlider::set_normalizedValue)
      .Method("SetValueWithoutNotify", &UISlider::SetValueWithoutNotify)
      .Property("onValueChanged", [](UISlider& s) { return EventOf(&s, s.onValueChanged()); });
  b.Enum<UIInputField::ContentType>("UIInputField.ContentType",
                                    {{"Standard", UIInputField::ContentType::Standard},
                                     {"Autocorrected", UIInputField::ContentType::Autocorrected},
                                     {"IntegerNumber", UIInputField::ContentType::IntegerNumber},
                                     {"DecimalNumber", UIInputField::ContentType::DecimalNumber},
                                     {"Alphanumeric", UIInputField::ContentType::Alphanumeric},
                                     {"Name", UIInputField::ContentType::Name},
                                     {"EmailAddress", UIInputField::ContentType::EmailAddress},
                                     {"Password", UIInputField::ContentType::Password},
                                     {"Pin", UIInputField::ContentType::Pin},
                                     {"Custom", UIInputField::ContentType::Custom}});
  // The engine keeps the text as UTF-16, so reading and writing both convert. Lengths differ: é is
  // one UTF-16 unit but two UTF-8 bytes, so Lua's # operator gives 2 for it. Both events name
  // their types so that listeners get UTF-8 too.
  b.Class<UIInputField, UISelectable>("UIInputField")
      .Property(
          "text", [](const UIInputField& f) { return Utf16ToUtf8(f.text()); },
          [](UIInputField& f, const std::string& s) { f.set_text(Utf8ToUtf16(s)); })
      .Property("contentType", &UIInputField::contentType, &UIInputField::set_contentType)
      .Property("characterLimit", &UIInputField::characterLimit, &UIInputField::set_characterLimit)
      .Property("readOnly", &UIInputField::readOnly, &UIInputField::set_readOnly)
      .Property("textComponent", &UIInputField::textComponent, &UIInputField::set_textComponent)
      .Property("isFocused", &UIInputField::isFocused)
      .Method("ActivateInputField", &UIInputField::ActivateInputField)
      .Method("DeactivateInputField", &UIInputField::DeactivateInputField)
      .Property("onValueChanged",
                [](UIInputField& f) { return EventOf<std::u16string, std::string>(&f, f.onValueChanged()); })
      .Property("onEndEdit",
                [](UIInputField& f) { return EventOf<std::u16string, std::string>(&f, f.onEndEdit()); });
  // Scripts can add, clear and count the options, but this binding does not let them read the list
  // back.
  b.Class<UIDropdown, UISelectable>("UIDropdown")
      .Property("value", &UIDropdown::value, &UIDropdown::set_value)
      .Property("captionText", &UIDropdown::captionText, &UIDropdown::set_captionText)
      .Property("optionCount", [](const UIDropdown& d) { return static_cast<int>(d.options().size()); })
      .Method("AddOptions", &UIDropdown::AddOptions)
      .Method("ClearOptions", &UIDropdown::ClearOptions)
      .Method("SetValueWithoutNotify", &UIDropdown::SetValueWithoutNotify)
      .Property("onValueChanged", [](UIDropdown& d) { return EventOf(&d, d.onValueChanged()); });
});

}  // namespace
}  // namespace luabind
