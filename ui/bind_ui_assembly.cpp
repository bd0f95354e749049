// Script bindings of UI assemblies, the global assembly cache and the completion object the
// asynchronous loads hand out.
#include <any>
#include <memory>
#include <string>

#include "core/async_action.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "luabind/event_ref.h"
#include "luabind/refs.h"
#include "luabind/registry.h"
#include "ui/ui_assembly.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_group.h"
#include "ui/ui_scene.h"

namespace {

using luabind::EventRef;
using Type = UIAssembly::UIEventType;
using Callback = UIAssembly::Callback;

// A request's value as scripts see it: an engine object, a script value, or nil.
luabind::LuaRef ValueOf(lua_State* L, const AsyncAction& a) {
  const std::any& v = a.value();
  // The pointer form of any_cast gives null on a type mismatch and does not throw, so an empty or
  // differently typed value falls through to the next test.
  if (const auto* r = std::any_cast<luabind::LuaRef>(&v)) return *r;
  if (UIAssembly* asm_ = UIAssemblyCache::AssemblyOf(v)) {
    // Push leaves the object on the Lua stack, the reference is taken from the top slot, and the
    // pop restores the stack height. Without the pop, each read of value would leave one more slot
    // in use.
    luabind::Push(L, asm_);
    luabind::LuaRef ref(L, -1);
    lua_pop(L, 1);
    return ref;
  }
  // An empty reference reads as nil, which covers a request without a value and one whose object
  // is no longer found.
  return {};
}

// Engine objects are kept as weak handles, other values as script values.
std::any StoredValue(const luabind::LuaRef& v) {
  // Tested first, so that an engine object is not stored as a script value. Completing with an
  // assembly keeps a handle that ValueOf resolves through AssemblyOf, while completing with "done"
  // keeps the script string and returns it unchanged.
  if (auto* o = v.As<engine::Object*>()) return engine::Ref<engine::Object>(o);
  // Nil becomes an empty any, the same as completing without a value.
  if (v.type() == LUA_TNIL) return {};
  return v;
}

luabind::Registrar reg([](luabind::Binder& b) {
  b.Enum<Type>("UIAssembly.UIEventType", {{"OnShowBegin", Type::OnShowBegin},
                                          {"OnShowEnd", Type::OnShowEnd},
                                          {"OnHideBegin", Type::OnHideBegin},
                                          {"OnHideEnd", Type::OnHideEnd},
                                          {"OnEnable", Type::OnEnable},
                                          {"OnDisable", Type::OnDisable},
                                          {"OnPopup", Type::OnPopup},
                                          {"OnShowBack", Type::OnShowBack},
                                          {"Custom", Type::Custom},
                                          {"OnEscape", Type::OnEscape}});

  // Builds a getter for one event type. The type is captured by value because the parameter of the
  // outer lambda is gone by the time a script reads the property. EnsureUIEvent runs at each read,
  // so the event need not have been requested before.
  auto ev = [](Type t) { return [t](UIAssembly& a) { return EventRef::Of(&a, a.EnsureUIEvent(t)); }; };
  // Six event types have a property of their own; OnEnable, OnPopup, OnEscape and Custom do not,
  // and scripts reach those through EnsureUIEvent. Callback properties such as onPreShow are read
  // as copies and written through their setters.
  b.Class<UIAssembly, engine::Component>("UIAssembly")
      .Property("uiName", [](UIAssembly& a) { return a.uiName(); })
      .Property("isActive", &UIAssembly::isActive)
      .Property("pageLevel", &UIAssembly::pageLevel, &UIAssembly::set_pageLevel)
      .Property(
          "onPreShow", [](UIAssembly& a) { return a.onPreShow; }, &UIAssembly::set_onPreShow)
      .Property(
          "onCustomEvent", [](UIAssembly& a) { return a.onCustomEvent; }, &UIAssembly::set_onCustomEvent)
      .Property("attachedScene", &UIAssembly::attachedScene)
      .Property("attachedUIAssembly", &UIAssembly::attachedUIAssembly)
      .Property("onShowBegin", ev(Type::OnShowBegin))
      .Property("onShowEnd", ev(Type::OnShowEnd))
      .Property("onHideBegin", ev(Type::OnHideBegin))
      .Property("onHideEnd", ev(Type::OnHideEnd))
      .Property("onShowBack", ev(Type::OnShowBack))
      .Property("onDisable", ev(Type::OnDisable))
      .Method(
          "Show",
          [](UIAssembly& a, float delay, bool lastSibling, Callback complete, Callback cancel,
             bool noRoutine) {
            // This overload needs the delay, as the defaults cover just the four arguments after
            // it. Show(0.5) therefore means delay 0.5, last sibling, no callbacks and noRoutine
            // false.
            a.Show(delay, lastSibling, std::move(complete), std::move(cancel), noRoutine);
          },
          luabind::Defaults(true, Callback(), Callback(), false))
      .Method(
          "Show",
          [](UIAssembly& a, bool lastSibling, Callback complete) {
            // The form without a delay: both arguments have defaults, so a bare Show() fits this
            // overload and not the one above.
            a.Show(lastSibling, std::move(complete));
          },
          luabind::Defaults(true, Callback()))
      .Method("Hide", &UIAssembly::Hide)
      .Method("HideDelay", &UIAssembly::HideDelay)
      .Method("InvertVisible", &UIAssembly::InvertVisible, luabind::Defaults(true))
      .Method("InvertVisibleDelay", &UIAssembly::InvertVisibleDelay)
      .Method("FireUIEvent", [](UIAssembly& a, Type t) { a.FireUIEvent(t); })
      .Method("FireUIEvent", [](UIAssembly& a, const std::string& name) { a.FireUIEvent(name); })
      .Method("EnsureUIEvent", [](UIAssembly& a, Type t) { return EventRef::Of(&a, a.EnsureUIEvent(t)); })
      .Method("FireCustomEvent", &UIAssembly::FireCustomEvent)
      .Method("ResetCustomEvent", &UIAssembly::ResetCustomEvent, luabind::Defaults(std::string()))
      .Method("PlaySound", &UIAssembly::PlaySound)
      .Method("LoadAllUIGroup", &UIAssembly::LoadAllUIGroup, luabind::Defaults(false))
      .Method("LoadUIGroup", &UIAssembly::LoadUIGroup,
              luabind::Defaults(std::string(), UIAssembly::GroupLoadDone()));

  // Both loaders are static, so assigning one from a script replaces it for the whole program, not
  // for one cache instance. LoadMode can be set, while ActualLoadMode can only be read, so a
  // script that needs the mode in effect should not assume it equals what it assigned.
  b.Class<UIAssemblyCache, engine::Component>("UIAssemblyCache")
      .StaticProperty("INSTANCE", &UIAssemblyCache::INSTANCE)
      .StaticMethod("Get", &UIAssemblyCache::Get)
      .StaticMethod("Load", &UIAssemblyCache::Load)
      .StaticMethod("LoadAsync",
                    [](const std::string& path, engine::SceneObject* parent) {
                      return UIAssemblyCache::LoadAsync(path, parent);
                    })
      .StaticMethod("LoadAsync", [](const std::string& path) { return UIAssemblyCache::LoadAsync(path); })
      .StaticProperty(
          "CustomLoader", [] { return UIAssemblyCache::CustomLoader; },
          [](UIAssemblyCache::Loader fn) { UIAssemblyCache::CustomLoader = std::move(fn); })
      .StaticProperty(
          "AsyncLoader", [] { return UIAssemblyCache::AsyncLoader; },
          [](UIAssemblyCache::AsyncLoaderFunc fn) { UIAssemblyCache::AsyncLoader = std::move(fn); })
      .StaticProperty("LoadMode", &UIAssemblyCache::LoadMode, &UIAssemblyCache::set_LoadMode)
      .StaticProperty("ActualLoadMode", &UIAssemblyCache::ActualLoadMode)
      .StaticProperty("CurrentCanvas", &UIAssemblyCache::CurrentCanvas);

  // The public constructor lets a script make its own request and finish it with Complete. Calling
  // Complete() without an argument passes an empty reference, so value then reads nil. The value
  // getter also takes the Lua state, because ValueOf may have to push an object to build its
  // result.
  b.Class<AsyncAction, engine::WaitObject>("AsyncAction")
      .Constructor<>()
      .Property("keepWaiting", [](AsyncAction& a) { return a.keepWaiting(); })
      .Property("completed", &AsyncAction::completed)
      .Property("canceled", &AsyncAction::canceled)
      .Property("waiting", &AsyncAction::waiting)
      .Property("value", [](AsyncAction& a, lua_State* L) { return ValueOf(L, a); })
      .Method("Wait", &AsyncAction::Wait)
      .Method("Pulse", &AsyncAction::Pulse)
      .Method("Cancel", &AsyncAction::Cancel)
      .Method(
          "Complete", [](AsyncAction& a, luabind::LuaRef v) { a.Complete(StoredValue(v)); },
          luabind::Defaults(luabind::LuaRef()))
      .Method("OnCompleted",
              [](AsyncAction& a, std::function<void()> fn) {
                // Script callbacks take no arguments, so a handler reads the result from the
                // request's value property. The explicit conversion turns the function into the
                // callback type AsyncAction expects, and the return value of OnCompleted is handed
                // back to the script.
                return a.OnCompleted(AsyncAction::Callback(std::move(fn)));
              })
      .Method("OffCompleted", &AsyncAction::OffCompleted);
});

}  // namespace
