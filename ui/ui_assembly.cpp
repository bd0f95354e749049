/*
 * Shows and hides a UI element and reports the stages through a list of events found by type or by
 * name. A show goes through onPreShow, OnShowBegin, activation, the completion callback and
 * OnShowEnd, either at once or as a routine that can be delayed, held or canceled; a hide fires
 * its begin and end events around the deactivation. The _isActive flag decides which path a call
 * takes. Callbacks and listeners may destroy the element, so these paths test a handle before they
 * go on. The codecs at the end read event lists from stored data and clone them.
 */
#include "ui/ui_assembly.h"

#include <lua.hpp>

#include <stdexcept>

#include "anim/audio_manager.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "luabind/error.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_group.h"
#include "ui/ui_scene.h"

namespace VelqoUI {

// The names are indexed by the enum's value, so their order must follow UIEventType: 1 gives
// "OnShowEnd". Stored data may hold any integer, and one outside the table, such as 12, comes back
// as the text "12".
std::string UIAssembly::EventTypeName(UIEventType type) {
  static const char* const kNames[] = {"OnShowBegin", "OnShowEnd", "OnHideBegin", "OnHideEnd", "OnEnable",
                                       "OnDisable",   "OnPopup",   "OnShowBack",  "Custom",    "OnEscape"};
  const auto i = static_cast<int32_t>(type);
  if (i < 0 || i >= static_cast<int32_t>(std::size(kNames))) return std::to_string(i);
  return kNames[i];
}

// ---- entries ----

UIAssembly::UIEventEntry* UIAssembly::UIEvents::GetEntry(UIEventType type) {
  // The first match wins, so a later duplicate from stored data is not found. The pointer leads
  // into a vector and may be invalid once another entry is added.
  for (UIEventEntry& e : _eventList)
    if (e._eventType == type) return &e;
  return nullptr;
}

UIAssembly::UIEventEntry* UIAssembly::UIEvents::GetEntry(std::string_view name) {
  for (UIEventEntry& e : _eventList)
    if (e.NameIs(name)) return &e;
  return nullptr;
}

UIAssembly::UIEventEntry& UIAssembly::UIEvents::EnsureEntry(UIEventType type) {
  if (UIEventEntry* e = GetEntry(type)) return *e;
  return _eventList.emplace_back(type);
}

UIAssembly::UIEventEntry* UIAssembly::UIEvents::EnsureEntry(std::string_view name) {
  // An empty name gets no entry, which AddEventListener turns into the id 0.
  if (name.empty()) return nullptr;
  if (UIEventEntry* e = GetEntry(name)) return e;
  return &_eventList.emplace_back(std::string(name));
}

engine::ListenerId UIAssembly::UIEvents::AddEventListener(UIEventType type, Listener listener,
                                                          bool forceAdd) {
  // Without forceAdd a missing entry is not made, and the result 0 means that no listener was
  // added.
  UIEventEntry* e = forceAdd ? &EnsureEntry(type) : GetEntry(type);
  return e ? e->evt().AddListener(std::move(listener)) : 0;
}

engine::ListenerId UIAssembly::UIEvents::AddEventListener(std::string_view name, Listener listener,
                                                          bool forceAdd) {
  UIEventEntry* e = forceAdd ? EnsureEntry(name) : GetEntry(name);
  return e ? e->evt().AddListener(std::move(listener)) : 0;
}

void UIAssembly::UIEvents::RemoveEventListener(UIEventType type, engine::ListenerId id) {
  // Tests _evt itself: an entry whose event was never made has no listener to remove.
  if (UIEventEntry* e = GetEntry(type); e && e->_evt) e->_evt->RemoveListener(id);
}

void UIAssembly::UIEvents::RemoveEventListener(std::string_view name, engine::ListenerId id) {
  if (UIEventEntry* e = GetEntry(name); e && e->_evt) e->_evt->RemoveListener(id);
}

// ---- assembly ----

const std::string& UIAssembly::uiName() {
  // Taken from the object once, so a later rename of the object is not picked up.
  if (_uiName.empty()) _uiName = sceneObject()->name();
  return _uiName;
}

UIScene* UIAssembly::attachedScene() const { return sceneObject()->GetComponentInParent<UIScene>(true); }
UIAssembly* UIAssembly::attachedUIAssembly() const {
  return sceneObject()->GetComponentInParent<UIAssembly>(true);
}

void UIAssembly::RefreshSceneCache() {
  if (UIScene* scene = attachedScene()) scene->RefreshUICache(this);
}

void UIAssembly::InternalShow() {
  sceneObject()->SetActive(true);
  _isActive = true;
  RefreshSceneCache();
}

void UIAssembly::Show(float delay, bool lastSibling, Callback onShowComplete, Callback onShowCancel,
                      bool noRoutine) {
  if (lastSibling) transform()->SetAsLastSibling();
  // Already shown: the delay and onPreShow are skipped, and OnShowBack fires in place of the begin
  // and end events.
  if (_isActive) {
    RefreshSceneCache();
    FireUIEvent(UIEventType::OnShowBack);
    if (onShowComplete) onShowComplete();
    return;
  }
  // A newer call replaces a pending show. The stopped routine runs no further, so its remaining
  // callbacks are not called.
  if (_showRoutine) {
    if (engine::Component* owner = _showRoutine.owner()) owner->StopRoutine(_showRoutine);
    _showRoutine = engine::Routine();
  }
  if (noRoutine) {
    Show(lastSibling, std::move(onShowComplete));
    return;
  }
  engine::Routine r =
      ShowRoutine(engine::Ref<UIAssembly>(this), delay, std::move(onShowComplete), std::move(onShowCancel));
  // Started on the cache instance because this object may still be inactive: InternalShow
  // activates it only near the end. The assembly can therefore be destroyed while the routine
  // waits, which is why the routine works through a handle.
  _showRoutine = UIAssemblyCache::INSTANCE()->StartRoutine(std::move(r));
}

engine::Routine UIAssembly::ShowRoutine(engine::Ref<UIAssembly> self, float delay, Callback onShowComplete,
                                        Callback onShowCancel) {
  auto op = std::make_shared<UIActionOp>();
  if (UIAssembly* a = self.get(); a && a->onPreShow) {
    const PreShow fn = a->onPreShow;  // may replace itself while it runs
    fn(op);
  }
  // OnShowBegin fires before the hold and the cancel check, so a canceled show has fired it
  // without a matching OnShowEnd.
  if (UIAssembly* a = self.get())
    a->FireUIEvent(UIEventType::OnShowBegin);
  else
    co_return;
  if (op->keepWaiting()) co_await op;
  // Comes before the cancel check: if the assembly was destroyed during the hold, the show ends
  // without calling either callback.
  if (!self.get()) co_return;
  if (op->isCanceled()) {
    if (onShowCancel) onShowCancel();
    co_return;
  }
  // The delay starts when the hold is released, not when Show was called. Zero or less shows
  // without this wait.
  if (delay > 0) {
    co_await engine::WaitSeconds{delay};
    if (!self.get()) co_return;
  }
  self->InternalShow();
  if (onShowComplete) onShowComplete();
  if (UIAssembly* a = self.get()) a->FireUIEvent(UIEventType::OnShowEnd);
}

void UIAssembly::Show(bool lastSibling, Callback onShowComplete) {
  if (lastSibling) transform()->SetAsLastSibling();
  if (_isActive) {
    RefreshSceneCache();
    FireUIEvent(UIEventType::OnShowBack);
    return;
  }
  const engine::Ref<UIAssembly> self(this);
  if (onPreShow) {
    const PreShow fn = onPreShow;
    // There is no op to hold or cancel in a show that runs at once, so an onPreShow function must
    // accept null.
    fn(nullptr);
    if (!self) return;
  }
  FireUIEvent(UIEventType::OnShowBegin);
  if (!self) return;
  InternalShow();
  if (onShowComplete) onShowComplete();
  if (self) FireUIEvent(UIEventType::OnShowEnd);
}

// The shared last step of Hide and HideRoutine. OnHideEnd fires when the object has already been
// deactivated.
void UIAssembly::EndHide() {
  _isActive = false;
  sceneObject()->SetActive(false);
  FireUIEvent(UIEventType::OnHideEnd);
}

void UIAssembly::Hide() {
  if (!_isActive) return;
  const engine::Ref<UIAssembly> self(this);
  FireUIEvent(UIEventType::OnHideBegin);
  if (self) EndHide();
}

engine::Routine UIAssembly::HideRoutine(engine::Ref<UIAssembly> self, float delay) {
  if (UIAssembly* a = self.get())
    a->FireUIEvent(UIEventType::OnHideBegin);
  else
    co_return;
  co_await engine::WaitSeconds{delay};
  // Tested again, since the assembly may have been destroyed during the delay.
  if (UIAssembly* a = self.get()) a->EndHide();
}

void UIAssembly::HideDelay(float delay) {
  if (!_isActive) return;
  // A second call while one is pending restarts the wait with the new delay.
  if (_hideRoutine) StopRoutine(_hideRoutine);
  engine::Routine r = HideRoutine(engine::Ref<UIAssembly>(this), delay);
  _hideRoutine = StartRoutine(std::move(r));
}

void UIAssembly::InvertVisible(bool lastSibling) {
  if (_isActive)
    Hide();
  else
    Show(0, lastSibling);
}

void UIAssembly::InvertVisibleDelay(float showDelay, float hideDelay) {
  if (_isActive)
    HideDelay(hideDelay);
  else
    Show(showDelay, true);
}

// The script function returns a table: element 1 tells whether the event is done, element 2 names
// a UI event to fire. With {true, "OnOpen"}, eventName is recorded as done and "OnOpen" fires; the
// next call for the same eventName returns at the first line until ResetCustomEvent. A nil in
// element 1 leaves the record as it was, and a nil in element 2 fires nothing.
void UIAssembly::FireCustomEvent(const std::string& eventName) {
  if (auto it = _customEventRecord.find(eventName); it != _customEventRecord.end() && it->second) return;
  if (!onCustomEvent) return;
  const CustomEventFunc fn = onCustomEvent;  // may replace itself while it runs
  const auto result = fn.Call<luabind::LuaRef>(eventName);
  if (result.type() != LUA_TTABLE)
    throw luabind::Error("FireCustomEvent: the custom event function of '" + eventName +
                         "' must return a table");
  lua_State* L = result.state();
  // The table reference is built from a stack slot, so the result is pushed for it and popped
  // right after to keep the Lua stack balanced.
  result.Push(L);
  const luabind::LuaTableRef table(L, -1);
  lua_pop(L, 1);
  const auto done = table.Get<luabind::LuaRef>(1);
  const auto entry = table.Get<luabind::LuaRef>(2);
  // Both elements are checked before either is used, so a malformed result records nothing and
  // fires nothing.
  if (done.type() != LUA_TNIL && done.type() != LUA_TBOOLEAN)
    throw luabind::Error("FireCustomEvent: element 1 of the result for '" + eventName +
                         "' must be a boolean");
  if (entry.type() != LUA_TNIL && entry.type() != LUA_TSTRING)
    throw luabind::Error("FireCustomEvent: element 2 of the result for '" + eventName + "' must be a text");
  if (done.type() == LUA_TBOOLEAN) _customEventRecord[eventName] = done.As<bool>();
  if (entry.type() == LUA_TSTRING) FireUIEvent(entry.As<std::string>());
}

void UIAssembly::ResetCustomEvent(const std::string& eventName) {
  // An empty name forgets all records. A single name is set to false, which lets the function run
  // for it again.
  if (eventName.empty())
    _customEventRecord.clear();
  else
    _customEventRecord[eventName] = false;
}

void UIAssembly::PlaySound(const std::string& soundName) {
  AudioManager::INSTANCE()->PlaySound(soundName, false, -1);
}

void UIAssembly::LoadAllUIGroup(bool isAsync) {
  std::vector<UIGroupLoader*> found;
  // The false leaves out loaders on inactive objects. The ones found are kept as handles, because
  // loading one group may destroy another loader and the routine runs over several frames.
  sceneObject()->GetComponentsInChildren(found, false);
  std::vector<engine::Ref<UIGroupLoader>> loaders;
  for (UIGroupLoader* l : found)
    if (l->isAutoLoad()) loaders.emplace_back(l);
  if (!isAsync) {
    for (const auto& l : loaders)
      if (UIGroupLoader* loader = l.get()) loader->LoadUIGroup();
    return;
  }
  engine::Routine r = LoadGroupsRoutine(std::move(loaders));
  StartRoutine(std::move(r));
}

engine::Routine UIAssembly::LoadGroupsRoutine(std::vector<engine::Ref<UIGroupLoader>> loaders) {
  for (const auto& l : loaders) {
    UIGroupLoader* loader = l.get();
    if (!loader) continue;
    // One loader per frame, so that many groups do not all start in the same frame. A loader that
    // is gone costs no frame.
    loader->LoadUIGroup();
    co_await engine::NextFrame{};
  }
}

void UIAssembly::LoadUIGroup(const std::string& loaderPath, const std::string& groupName,
                             GroupLoadDone onLoadDone) {
  engine::Transform* child = transform()->Find(loaderPath);
  UIGroupLoader* loader = child ? child->GetComponent<UIGroupLoader>() : nullptr;
  // With no child at the path, or no loader on it, onLoadDone is not called.
  if (!loader) return;
  // An empty groupName keeps the group already set on the loader.
  if (!groupName.empty()) loader->set_groupName(groupName);
  loader->LoadUIGroup(std::move(onLoadDone));
}

void UIAssembly::OnEnable() { FireUIEvent(UIEventType::OnEnable); }
void UIAssembly::OnDisable() { FireUIEvent(UIEventType::OnDisable); }

void UIAssembly::OnStart() {
  // An assembly whose object is active at its start but which was not shown is switched off here,
  // without OnHideBegin or OnHideEnd.
  if (!_isActive) sceneObject()->SetActive(false);
}

void UIAssembly::OnDestroy() {
  // The show routine belongs to the cache instance and could outlive this assembly, so it has to
  // be stopped explicitly.
  if (_showRoutine) {
    if (engine::Component* owner = _showRoutine.owner()) owner->StopRoutine(_showRoutine);
    _showRoutine = engine::Routine();
  }
  // Dropping the functions and listeners releases whatever they hold, such as script functions.
  onPreShow = nullptr;
  onCustomEvent = CustomEventFunc();
  _uiEvents.Clear();
  UISceneManager::RemoveSceneAssembly(this, false);
}

// ---- CommonShowHide ----

void CommonShowHide::Show() {
  sceneObject()->SetActive(true);
  onShow.Invoke();
}

void CommonShowHide::Hide() {
  sceneObject()->SetActive(false);
  // Listeners run when the object has already been deactivated.
  onHide.Invoke();
}

void CommonShowHide::AutoChangeState() {
  // Goes by the object's own flag, so one that is switched on under an inactive parent counts as
  // shown and gets hidden.
  if (sceneObject()->activeSelf())
    Hide();
  else
    Show();
}

void CommonShowHide::OnDestroy() {
  onShow.RemoveAllListeners();
  onHide.RemoveAllListeners();
}

namespace {

// FireUIEvent is overloaded, and the cast picks the form that takes an event name.
const engine::Registrar kRegister([] {
  engine::Register<UIAssembly>("UIAssembly")
      .Field("_uiEvents", &UIAssembly::_uiEvents)
      .Field("pageLevel", &UIAssembly::_pageLevel)
      .Method("Hide", &UIAssembly::Hide)
      .Method("HideDelay", &UIAssembly::HideDelay)
      .Method("FireUIEvent", static_cast<void (UIAssembly::*)(const std::string&)>(&UIAssembly::FireUIEvent))
      .Method("FireCustomEvent", &UIAssembly::FireCustomEvent)
      .Method("PlaySound", &UIAssembly::PlaySound);
  engine::Register<UIAssemblyWrapper>("UIAssemblyWrapper")
      .Base<UIAssembly>()
      .Field("showDelay", &UIAssemblyWrapper::showDelay)
      .Field("hideDelay", &UIAssemblyWrapper::hideDelay)
      .Method("AutoChangeVisible", &UIAssemblyWrapper::AutoChangeVisible);
  engine::Register<CommonShowHide>("CommonShowHide")
      .Field("onShow", &CommonShowHide::onShow)
      .Field("onHide", &CommonShowHide::onHide)
      .Method("Show", &CommonShowHide::Show)
      .Method("Hide", &CommonShowHide::Hide)
      .Method("AutoChangeState", &CommonShowHide::AutoChangeState);
});

}  // namespace

}  // namespace VelqoUI

namespace engine {

using AssemblyEvents = VelqoUI::UIAssembly::UIEvents;
using AssemblyEntry = VelqoUI::UIAssembly::UIEventEntry;

void FieldCodec<AssemblyEvents>::Read(AssemblyEvents& value, const Json& j, FieldReader& reader) {
  if (!j.is_object()) throw std::invalid_argument("expected an object with \"_eventList\"");
  // The list is built apart and moved in at the end, so an exception leaves value as it was. A
  // missing "_eventList" key is no error and gives an empty list.
  std::vector<AssemblyEntry> list;
  if (auto it = j.find("_eventList"); it != j.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"_eventList\" must be an array of entries");
    for (const Json& e : *it) {
      if (!e.is_object()) throw std::invalid_argument("an entry must be an object");
      AssemblyEntry entry;
      for (const auto& [key, v] : e.items()) {
        if (key == "_eventType")
          entry._eventType = static_cast<VelqoUI::UIAssembly::UIEventType>(v.get<int32_t>());
        else if (key == "_eventName")
          entry._eventName = v.is_null() ? std::string() : v.get<std::string>();
        else if (key == "_evt")
          entry.evt().SetPersistentCalls(detail::ReadPersistentCalls(v, reader));
        else
          reader.Error("unknown key \"" + key + "\" in an event entry");
      }
      list.push_back(std::move(entry));
    }
  }
  value._eventList = std::move(list);
}

void FieldCodec<AssemblyEvents>::Copy(AssemblyEvents& to, const AssemblyEvents& from, const CloneMap& map) {
  std::vector<AssemblyEntry> list;
  list.reserve(from._eventList.size());
  for (const auto& e : from._eventList) {
    AssemblyEntry& entry = list.emplace_back();
    entry._eventType = e._eventType;
    entry._eventName = e._eventName;
    // Only the persistent calls reach the clone, passed through map; listeners added at run time
    // are not copied. An entry without an event stays without one.
    if (e._evt) entry.evt().SetPersistentCalls(detail::CopyPersistentCalls(*e._evt, map));
  }
  to._eventList = std::move(list);
}

}  // namespace engine
