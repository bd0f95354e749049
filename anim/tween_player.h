#pragma once
// Tweens configured as data: a player component holding entries (TweenPlayerInternal), each a
// target, timing, ease, coordinate space, action calls stored by name, timed events and an optional
// preset (TweenDataObject) merged with the entry's own values. Playing an entry builds a fresh tween
// from the merged configuration, resolving every stored type and method by name.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anim/ease_curve.h"
#include "anim/tween.h"
#include "core/game_loop.h"
#include "engine/base/object.h"
#include "engine/content/bundle_asset.h"
#include "engine/scene/designer_event.h"
#include "engine/scene/type_registry.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace UAnimation {
class TweenDataObject;

// A named timed event of a preset; the entry that plays the preset supplies its handler by name.
class TweenEventSender {
 public:
  float _time = 0;
  std::string _eventName;

  const std::string& eventName() const { return _eventName; }
  float time() const { return _time; }
  void set_time(float v) { _time = v; }
};
}  // namespace UAnimation

// An entry of a player. Entries live in shared handles (the player's list, scripts): the callbacks a
// play attaches to its tween hold the entry weakly and do nothing once it is gone.
class TweenPlayerInternal : public std::enable_shared_from_this<TweenPlayerInternal> {
 public:
  using Action = std::function<void()>;
  using EventHandler = std::function<void(std::shared_ptr<UAnimation::TweenEventSender>)>;

  enum class SpaceType : int32_t { Local = 0, World = 1, Custom = 2 };

  // The game's code modules searched after the one a type text names, and the text's separator.
  class TweenInternalUtil {
   public:
    static constexpr const char* _assemblys[2] = {engine::kGameModule, engine::kFirstPassModule};
    static constexpr char _sepa = ',';

    // "full name, module[, ...]": the named module, then the main game module, then the first-pass
    // one. None for an empty text; a text nothing holds is logged ("Cant find type witht name = ").
    static const engine::RegisteredType* GetType(std::string_view fullName);
    // A new instance of the type, or empty when it has none.
    static engine::Boxed GetDefaultValue(const engine::RegisteredType* type);
  };

  // One typed parameter of a stored call.
  class FuncParam {
   public:
    std::string _typename;
    std::string _json;
    engine::Ref<engine::Object> _refValue;
    // Run time only: the value used for calls.
    engine::Boxed value;
    // Run time only: a value set by script did not fit the parameter; the call is skipped.
    bool _misfit = false;

    const engine::RegisteredType* type() const { return TweenInternalUtil::GetType(_typename); }
    // Stores the type's text and sets value to its default value.
    void set_type(const engine::RegisteredType* type);
    // The serialiser's hooks: value from the stored fields, and the stored fields from value.
    void OnAfterDeserialize();
    void OnBeforeSerialize();
  };

  // One stored call: a public operation by name and parameter types.
  class TweenFunc {
   public:
    std::string _funcName;
    std::vector<FuncParam> _params;

    const std::string& funcName() const { return _funcName; }
    bool isValid() const { return !_funcName.empty(); }
    int32_t paramsCount() const { return static_cast<int32_t>(_params.size()); }
    // The index must lie in the list (std::out_of_range otherwise).
    FuncParam& GetParam(int32_t index);
    // The operation's name, and one new parameter per operation parameter, of its type.
    void Set(const engine::Operation& method);
    // Calls the operation on obj, a pointer to an object of type objType. Nothing happens when a
    // parameter type or the operation cannot be found; a call holding a script value that does not
    // fit is skipped with a warning.
    void InvokeAt(void* obj, const engine::RegisteredType& objType);
  };

  // An action type by its type text, and the calls made on it.
  class TweenActionSerialized {
   public:
    std::string _typename;
    std::vector<TweenFunc> _funcs;

    const std::string& typeName() const { return _typename; }
    const engine::RegisteredType* type() const { return TweenInternalUtil::GetType(_typename); }
    // Stores the type's text and clears the calls.
    void set_type(const engine::RegisteredType* type);
    int32_t funcCount() const { return static_cast<int32_t>(_funcs.size()); }
    // The index must lie in the list (std::out_of_range otherwise).
    TweenFunc& GetFunc(int32_t index);
    // The first call of that name, or none.
    TweenFunc* GetFunc(std::string_view funcName);
    void AddFunc(TweenFunc func);
    // Removes the first call with that name and those parameter types; whether one was there.
    bool RemoveFunc(const TweenFunc& func);
    // The tween's action of the record's type (created on first use), then each call in order. A
    // type text that resolves to nothing, or to no action type, skips the record.
    void ApplyTo(UAnimation::Tween* tween) const;
  };

  class TweenEventSerialized {
   public:
    float _time = 0;
    engine::DesignerEvent<> _event;

    engine::DesignerEvent<>& evt() { return _event; }
    float time() const { return _time; }
    void set_time(float v) { _time = v; }
    void Invoke() { _event.Invoke(); }
  };

  // ---- designer data ----
  std::string _name;
  float _duration = 1;
  UAnimation::EaseFuncSelector _ease;
  float _delay = 0;
  UAnimation::TweenMode _mode = UAnimation::TweenMode::Once;
  engine::Ref<GameLoop> _looper;
  float _timeScale = 1;
  bool _ignoreSystemTimeScale = false;
  SpaceType _spaceType = SpaceType::Local;
  engine::Ref<engine::Transform> _coordiateSpace;
  std::vector<std::shared_ptr<TweenActionSerialized>> _actions;
  std::vector<std::shared_ptr<TweenEventSerialized>> _events;
  bool _autoPlay = false;
  bool _syncPlay = false;
  bool _destroyWhenDisable = false;
  engine::Ref<UAnimation::TweenDataObject> _tweenInheritedData;
  engine::Ref<engine::SceneObject> _target;
  engine::DesignerEvent<> _completeEvent;
  engine::DesignerEvent<> _startEvent;
  // ---- run time ----
  Action _onTweenStart;
  Action _onTweenComplete;
  engine::Ref<UAnimation::Tween> _tween;
  std::map<std::string, EventHandler, std::less<>> _eventHandlers;

  void Play() { Play(false); }
  void PlayInverse() { Play(true); }
  void Play(bool inverse);
  void Stop();
  void Destroy();
  void SetTweenStartCallBack(Action callBack) { _onTweenStart = std::move(callBack); }
  void SetTweenCompleteCallBack(Action callBack) { _onTweenComplete = std::move(callBack); }

  const std::string& name() const { return _name; }
  float duration() const { return _duration; }
  void set_duration(float v) { _duration = v; }
  float delay() const { return _delay; }
  void set_delay(float v) { _delay = v; }
  GameLoop* looper() const { return _looper.get(); }
  void set_looper(GameLoop* loop) { _looper = engine::Ref<GameLoop>(loop); }
  float timeScale() const { return _timeScale; }
  void set_timeScale(float v);
  bool autoPlay() const { return _autoPlay; }
  bool syncPlay() const { return _syncPlay; }
  bool destroyWhenDisable() const { return _destroyWhenDisable; }
  bool hasInheritedTweenData() const { return _tweenInheritedData.get() != nullptr; }
  UAnimation::Tween* tween() const { return _tween.get(); }
  void set_tween(UAnimation::Tween* t) { _tween = engine::Ref<UAnimation::Tween>(t); }
  void set_time(float v);
  void set_normalizedTime(float v);
  float preferDuration() const;
  float preferDelay() const;
  // Writes 1 into _timeScale when it holds 0.
  float preferTimeScale();
  UAnimation::TweenMode preferTweenMode() const;
  UAnimation::EaseFunction preferEase() const;
  int32_t actionCount() const { return static_cast<int32_t>(_actions.size()); }
  int32_t eventCount() const { return static_cast<int32_t>(_events.size()); }

  void AddAction(std::shared_ptr<TweenActionSerialized> action);
  bool RemoveAction(const std::shared_ptr<TweenActionSerialized>& ac);
  // The index must lie in the list (std::out_of_range otherwise).
  std::shared_ptr<TweenActionSerialized> GetAction(int32_t index) const;
  void AddEvent(std::shared_ptr<TweenEventSerialized> evt);
  bool RemoveEvent(const std::shared_ptr<TweenEventSerialized>& evt);
  std::shared_ptr<TweenEventSerialized> GetEvent(int32_t index) const;
  // A run-time listener on the own event of exactly that time, appended as a new event when none.
  void AddEvent(float time, Action action);
  // The handler of the preset's events of that name; a second one replaces the first.
  void AddEventListener(const std::string& eventName, EventHandler action);
  void RemoveInheritedData() { _tweenInheritedData = {}; }
  void PlaySound(const std::string& soundName);
  // Overwrites the values of the first call named funcName in the first own record whose type
  // text contains actionType. Numbers convert between the numeric types; a value that does not
  // fit leaves the stored one and marks the call to be skipped at play.
  void SetActionFuncParam(const std::string& actionType, const std::string& funcName,
                          const std::vector<engine::Boxed>& paramValues);
};

namespace UAnimation {

// A reusable tween configuration.
class TweenSerialized {
 public:
  float _duration = 1;
  EaseFuncSelector _ease;
  float _delay = 0;
  TweenMode _mode = TweenMode::Once;
  float _timeScale = 1;
  std::vector<std::shared_ptr<TweenPlayerInternal::TweenActionSerialized>> _actions;
  std::vector<std::shared_ptr<TweenEventSender>> _events;

  float duration() const { return _duration; }
  float delay() const { return _delay; }
  float timeScale() const { return _timeScale; }
  TweenMode tweenMode() const { return _mode; }
  EaseFunction easeFunction() const { return _ease.func(); }
  int32_t actionCount() const { return static_cast<int32_t>(_actions.size()); }
  std::shared_ptr<TweenPlayerInternal::TweenActionSerialized> GetAction(int32_t index) const;
  void AddAction(std::shared_ptr<TweenPlayerInternal::TweenActionSerialized> action);
  bool RemoveAction(const std::shared_ptr<TweenPlayerInternal::TweenActionSerialized>& action);
  int32_t eventSenderCount() const { return static_cast<int32_t>(_events.size()); }
  std::shared_ptr<TweenEventSender> GetEventSender(int32_t index) const;
  void AddEventSender(std::shared_ptr<TweenEventSender> sender);
  bool RemoveEventSender(const std::shared_ptr<TweenEventSender>& sender);
};

// The preset settings asset ({"tweenData": {...}}).
class TweenDataObject : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "UAnimation.TweenDataObject";
  static TweenDataObject* Create(TweenSerialized data = {});

  TweenSerialized tweenData;

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
};

}  // namespace UAnimation

class TweenPlayer : public GameLoopChild {
 public:
  using Action = std::function<void()>;
  using Entry = std::shared_ptr<TweenPlayerInternal>;

  std::vector<Entry> _tweenPlayerList;

  Entry GetTweenPlayerInternal(int32_t index) const;
  Entry GetTweenPlayerInternalByName(const std::string& name) const;
  void Play();
  void Play(int32_t index);
  void Play(const std::string& name);
  void PlayInverse();
  void PlayInverse(int32_t index);
  void PlayInverse(const std::string& name);
  void PlayAll();
  void PlayInverseAll();
  void Play_Duration(float duration);
  void Stop();
  void Stop(int32_t index);
  void Stop(const std::string& name);
  void StopAll();
  void SetTimeScale(float timeScale);
  void SetCompleteCallBack(const std::string& name, Action onComplete);
  void SetCompleteCallBack(int32_t index, Action onComplete);
  void SetStartCallBack(const std::string& name, Action onComplete);
  void SetStartCallBack(int32_t index, Action onComplete);
  void SetActionFuncParam(const std::string& name, const std::string& actionType, const std::string& funcName,
                          const std::vector<engine::Boxed>& paramValues);

  void BindGameLoop(GameLoop* loop) override;
  void TryUnBindGameLoop() override;
  void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) override;

 protected:
  void OnStart() override;
  void OnDisable() override;
  void OnDestroy() override;
};
