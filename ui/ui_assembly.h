#pragma once
// The root component of every UI unit: one show and hide lifecycle with numbered events, designer
// event entries keyed by type or name, a script hook that may hold or cancel a show, and script
// custom events fired at most once per name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "engine/scene/designer_event.h"
#include "luabind/refs.h"
#include "ui/ui_action_op.h"

namespace VelqoUI {

class UIGroup;
class UIGroupLoader;
class UIScene;

class UIAssembly : public engine::Component {
 public:
  enum class UIEventType : int32_t {
    OnShowBegin = 0,
    OnShowEnd = 1,
    OnHideBegin = 2,
    OnHideEnd = 3,
    OnEnable = 4,
    OnDisable = 5,
    OnPopup = 6,
    OnShowBack = 7,
    Custom = 8,
    OnEscape = 9,
  };
  // The member name ("OnShowEnd"); a value outside the enumeration gives its number as text.
  static std::string EventTypeName(UIEventType type);

  using Listener = std::function<void()>;

  class UIEventEntry {
   public:
    UIEventEntry() = default;
    explicit UIEventEntry(UIEventType type) : _eventType(type), _eventName(EventTypeName(type)) {}
    explicit UIEventEntry(std::string name) : _eventType(UIEventType::Custom), _eventName(std::move(name)) {}
    UIEventEntry(UIEventEntry&&) noexcept = default;
    UIEventEntry& operator=(UIEventEntry&&) noexcept = default;

    // The stored name, or the type's member name when it is empty (not stored).
    std::string eventName() const { return _eventName.empty() ? EventTypeName(_eventType) : _eventName; }
    bool NameIs(std::string_view name) const {
      return _eventName.empty() ? EventTypeName(_eventType) == name : _eventName == name;
    }
    // Made empty on first use; stays put while the list grows.
    engine::DesignerEvent<>& evt() {
      if (!_evt) _evt = std::make_unique<engine::DesignerEvent<>>();
      return *_evt;
    }

    UIEventType _eventType = UIEventType::OnShowBegin;
    std::string _eventName;
    std::unique_ptr<engine::DesignerEvent<>> _evt;
  };

  class UIEvents {
   public:
    UIEventEntry* GetEntry(UIEventType type);
    UIEventEntry* GetEntry(std::string_view name);
    bool Contains(UIEventType type) { return GetEntry(type) != nullptr; }
    bool Contains(std::string_view name) { return GetEntry(name) != nullptr; }
    UIEventEntry& EnsureEntry(UIEventType type);
    // None for an empty name.
    UIEventEntry* EnsureEntry(std::string_view name);
    void InvokeEvent(UIEventType type) { Invoke(GetEntry(type)); }
    void InvokeEvent(std::string_view name) { Invoke(GetEntry(name)); }
    // Returns the listener's id, 0 when no entry takes it.
    engine::ListenerId AddEventListener(UIEventType type, Listener listener, bool forceAdd);
    engine::ListenerId AddEventListener(std::string_view name, Listener listener, bool forceAdd);
    void RemoveEventListener(UIEventType type, engine::ListenerId id);
    void RemoveEventListener(std::string_view name, engine::ListenerId id);
    void Clear() { _eventList.clear(); }

    std::vector<UIEventEntry> _eventList;

   private:
    static void Invoke(UIEventEntry* e) {
      if (e && e->_evt) e->_evt->Invoke();
    }
  };

  // A script function from an event name to a table {done flag, entry name}.
  using CustomEventFunc = luabind::LuaFunctionRef;
  using PreShow = std::function<void(std::shared_ptr<UIActionOp>)>;
  using Callback = std::function<void()>;

  const std::string& uiName();
  bool isActive() const { return _isActive; }
  int32_t pageLevel() const { return _pageLevel; }
  void set_pageLevel(int32_t level) { _pageLevel = level; }
  void set_onPreShow(PreShow fn) { onPreShow = std::move(fn); }
  void set_onCustomEvent(CustomEventFunc fn) { onCustomEvent = std::move(fn); }
  UIScene* attachedScene() const;
  UIAssembly* attachedUIAssembly() const;

  // Staged show on the "UIManager" object, or the immediate one with noRoutine.
  void Show(float delay, bool lastSibling = true, Callback onShowComplete = nullptr,
            Callback onShowCancel = nullptr, bool noRoutine = false);
  // The immediate show.
  void Show(bool lastSibling = true, Callback onShowComplete = nullptr);
  virtual void Hide();
  virtual void HideDelay(float delay);
  void InvertVisible(bool lastSibling = true);
  void InvertVisibleDelay(float showDelay, float hideDelay);

  void FireUIEvent(UIEventType type) { _uiEvents.InvokeEvent(type); }
  void FireUIEvent(const std::string& eventName) { _uiEvents.InvokeEvent(std::string_view(eventName)); }
  engine::DesignerEvent<>& EnsureUIEvent(UIEventType type) { return _uiEvents.EnsureEntry(type).evt(); }
  // A script error, a result that is no table, or elements of the wrong kind throw.
  void FireCustomEvent(const std::string& eventName);
  void ResetCustomEvent(const std::string& eventName = std::string());
  void PlaySound(const std::string& soundName);

  using GroupLoadDone = std::function<void(UIGroup*)>;
  // LoadUIGroup() on each auto-loading group loader on the active objects below, in hierarchy
  // order; with isAsync a routine on this object loads one a frame.
  void LoadAllUIGroup(bool isAsync = false);
  // The loader on the child at loaderPath ("a/b") loads, named groupName when that is not empty;
  // nothing without such a child or loader.
  void LoadUIGroup(const std::string& loaderPath, const std::string& groupName = std::string(),
                   GroupLoadDone onLoadDone = nullptr);

  UIEvents& uiEvents() { return _uiEvents; }

  UIEvents _uiEvents;
  int32_t _pageLevel = 0;  // stored as "pageLevel"
  PreShow onPreShow;
  CustomEventFunc onCustomEvent;

 protected:
  void OnDisable() override;
  void OnEnable() override;
  void OnCreate() override {}
  void OnStart() override;
  void OnDestroy() override;

 private:
  static engine::Routine ShowRoutine(engine::Ref<UIAssembly> self, float delay, Callback onShowComplete,
                                     Callback onShowCancel);
  static engine::Routine HideRoutine(engine::Ref<UIAssembly> self, float delay);
  static engine::Routine LoadGroupsRoutine(std::vector<engine::Ref<UIGroupLoader>> loaders);
  void InternalShow();
  void EndHide();
  void RefreshSceneCache();

  engine::Routine _showRoutine;
  engine::Routine _hideRoutine;
  std::unordered_map<std::string, bool> _customEventRecord;
  std::string _uiName;
  bool _isActive = false;
};

// An assembly that toggles itself with delays, from designer events.
class UIAssemblyWrapper : public UIAssembly {
 public:
  void AutoChangeVisible() { InvertVisibleDelay(showDelay, hideDelay); }

  float showDelay = 0;
  float hideDelay = 0;
};

// Show and hide for objects that are no assembly.
class CommonShowHide : public engine::Component {
 public:
  void Show();
  void Hide();
  void AutoChangeState();

  engine::DesignerEvent<> onShow;
  engine::DesignerEvent<> onHide;

 protected:
  void OnDestroy() override;
};

}  // namespace VelqoUI

namespace engine {

// Template JSON of an assembly's entries: {"_eventList": [{"_eventType": 1, "_eventName": "",
// "_evt": [<persistent call>...]}, ...]}; every key is optional.
template <>
struct FieldCodec<VelqoUI::UIAssembly::UIEvents> {
  static constexpr FieldKind kind = FieldKind::Record;
  static void Read(VelqoUI::UIAssembly::UIEvents& value, const Json& j, FieldReader& reader);
  static void Copy(VelqoUI::UIAssembly::UIEvents& to, const VelqoUI::UIAssembly::UIEvents& from,
                   const CloneMap& map);
};

}  // namespace engine

using VelqoUI::CommonShowHide;
using VelqoUI::UIAssembly;
using VelqoUI::UIAssemblyWrapper;
