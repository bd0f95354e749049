/*
 * Plays tweens described by data: type names, method names and arguments stored as text are
 * resolved through the type registry and called on the actions of a new Tween. FuncParam is the
 * bridge, turning stored text into a boxed value after a read and back into text before a write.
 * TweenPlayerInternal::Play merges an entry's settings with an optional preset, applies the
 * preset's action records and then its own, and starts the tween forward or in reverse.
 * TweenPlayer holds the entries and forwards calls to them by index or name. Stored records can
 * change while a tween runs, but their actions reach a tween only when Play builds it.
 */
#include "anim/tween_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "anim/audio_manager.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/stored_kinds.h"
#include "engine/scene/template.h"

using UAnimation::Tween;
using UAnimation::TweenDataObject;
using UAnimation::TweenEventSender;
using UAnimation::TweenSerialized;
using FuncParam = TweenPlayerInternal::FuncParam;
using TweenFunc = TweenPlayerInternal::TweenFunc;
using TweenActionSerialized = TweenPlayerInternal::TweenActionSerialized;
using TweenEventSerialized = TweenPlayerInternal::TweenEventSerialized;

// A parameter reads its stored fields and then rebuilds its value, as the serialiser's after-read
// hook does; a copy is written and read again.
template <>
struct engine::FieldCodec<FuncParam> {
  static constexpr FieldKind kind = FieldKind::Record;
  static void Read(FuncParam& value, const Json& j, FieldReader& reader) {
    // When the record type is not registered, no field is read and the hook below still rebuilds
    // the value from what the parameter already holds.
    if (const RecordType* r = detail::FindRecord(typeid(FuncParam)))
      detail::ReadRecord(*r, &value, j, reader);
    value.OnAfterDeserialize();
  }
  static void Copy(FuncParam& to, const FuncParam& from, const CloneMap& map) {
    // The value may have been changed at run time while _json still holds the old text, so a
    // scratch copy is brought up to date first. Copying the fields directly would rebuild the
    // stale value in the clone, and writing through from is barred by const.
    FuncParam written = from;
    written.OnBeforeSerialize();
    if (const RecordType* r = detail::FindRecord(typeid(FuncParam)))
      detail::CopyRecord(*r, &to, &written, map);
    // The rebuild also clears _misfit, so a clone holds the last value that fitted and can be
    // called again.
    to.OnAfterDeserialize();
  }
};

namespace {

// The quoted names are the keys that stored records are matched by. Renaming a member is harmless
// as long as its string stays, but changing a string cuts existing data off from its field.
const engine::Registrar kRegister([] {
  engine::RegisterRecord<FuncParam>("TweenPlayerInternal.FuncParam")
      .Field("_typename", &FuncParam::_typename)
      .Field("_json", &FuncParam::_json)
      .Field("_refValue", &FuncParam::_refValue);
  engine::RegisterRecord<TweenFunc>("TweenPlayerInternal.TweenFunc")
      .Field("_funcName", &TweenFunc::_funcName)
      .Field("_params", &TweenFunc::_params);
  engine::RegisterRecord<TweenActionSerialized>("TweenPlayerInternal.TweenActionSerialized")
      .Field("_typename", &TweenActionSerialized::_typename)
      .Field("_funcs", &TweenActionSerialized::_funcs);
  engine::RegisterRecord<TweenEventSerialized>("TweenPlayerInternal.TweenEventSerialized")
      .Field("_time", &TweenEventSerialized::_time)
      .Field("_event", &TweenEventSerialized::_event);
  engine::RegisterRecord<TweenEventSender>("UAnimation.TweenEventSender")
      .Field("_time", &TweenEventSender::_time)
      .Field("_eventName", &TweenEventSender::_eventName);
  engine::RegisterRecord<TweenSerialized>("UAnimation.TweenSerialized")
      .Field("_duration", &TweenSerialized::_duration)
      .Field("_ease", &TweenSerialized::_ease)
      .Field("_delay", &TweenSerialized::_delay)
      .Field("_mode", &TweenSerialized::_mode)
      .Field("_timeScale", &TweenSerialized::_timeScale)
      .Field("_actions", &TweenSerialized::_actions)
      .Field("_events", &TweenSerialized::_events);
  // The live tween, the start and complete callbacks and the named event handlers are not listed,
  // so they are run-time state and not part of the stored entry.
  engine::RegisterRecord<TweenPlayerInternal>("TweenPlayerInternal")
      .Field("_name", &TweenPlayerInternal::_name)
      .Field("_duration", &TweenPlayerInternal::_duration)
      .Field("_ease", &TweenPlayerInternal::_ease)
      .Field("_delay", &TweenPlayerInternal::_delay)
      .Field("_mode", &TweenPlayerInternal::_mode)
      .Field("_looper", &TweenPlayerInternal::_looper)
      .Field("_timeScale", &TweenPlayerInternal::_timeScale)
      .Field("_ignoreSystemTimeScale", &TweenPlayerInternal::_ignoreSystemTimeScale)
      .Field("_spaceType", &TweenPlayerInternal::_spaceType)
      .Field("_coordiateSpace", &TweenPlayerInternal::_coordiateSpace)
      .Field("_actions", &TweenPlayerInternal::_actions)
      .Field("_events", &TweenPlayerInternal::_events)
      .Field("_autoPlay", &TweenPlayerInternal::_autoPlay)
      .Field("_syncPlay", &TweenPlayerInternal::_syncPlay)
      .Field("_destroyWhenDisable", &TweenPlayerInternal::_destroyWhenDisable)
      .Field("_tweenInheritedData", &TweenPlayerInternal::_tweenInheritedData)
      .Field("_target", &TweenPlayerInternal::_target)
      .Field("_completeEvent", &TweenPlayerInternal::_completeEvent)
      .Field("_startEvent", &TweenPlayerInternal::_startEvent);
  // The casts pick one overload each, because the address of an overloaded method is ambiguous by
  // itself. The overloads of Play and PlayInverse that take an index are not registered here.
  engine::Register<TweenPlayer>("TweenPlayer")
      .Base<GameLoopChild>()
      .Field("_tweenPlayerList", &TweenPlayer::_tweenPlayerList)
      .Method("Play", static_cast<void (TweenPlayer::*)()>(&TweenPlayer::Play))
      .Method("Play", static_cast<void (TweenPlayer::*)(const std::string&)>(&TweenPlayer::Play))
      .Method("PlayInverse", static_cast<void (TweenPlayer::*)()>(&TweenPlayer::PlayInverse))
      .Method("PlayAll", &TweenPlayer::PlayAll)
      .Method("PlayInverseAll", &TweenPlayer::PlayInverseAll)
      .Method("StopAll", &TweenPlayer::StopAll);
  engine::SettingsAsset::Register(TweenDataObject::kTypeName,
                                  [] { return std::make_unique<TweenDataObject>(); });
  return;
});

// The registered base of every action type (registered once, at start-up).
const engine::RegisteredType* ActionBaseType() {
  // The lookup runs on the first call and its result is kept, null included, so the first call
  // must come after IAction has been registered.
  static const engine::RegisteredType* base = engine::TypeRegistry::Get().Find(typeid(UAnimation::IAction));
  return base;
}

// Works on the view without copying, so the result points into the caller's text and must not
// outlive it. A text of blanks gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Must list the same types as NumberOf and the chain in Fit. bool is absent, so numbers and
// booleans are not converted into each other.
bool IsNumeric(std::type_index t) {
  return t == typeid(double) || t == typeid(float) || t == typeid(int32_t) || t == typeid(int64_t) ||
         t == typeid(int16_t) || t == typeid(int8_t) || t == typeid(uint8_t) || t == typeid(uint16_t) ||
         t == typeid(uint32_t) || t == typeid(uint64_t);
}

// any_cast matches the exact stored type without any conversion, so each numeric type needs its
// own test. A 64-bit integer beyond 2^53 can be rounded here: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> NumberOf(const engine::Boxed& b) {
  if (const double* d = std::any_cast<double>(&b)) return *d;
  if (const float* f = std::any_cast<float>(&b)) return *f;
  if (const int32_t* i = std::any_cast<int32_t>(&b)) return *i;
  if (const int64_t* i = std::any_cast<int64_t>(&b)) return static_cast<double>(*i);
  if (const int16_t* i = std::any_cast<int16_t>(&b)) return *i;
  if (const int8_t* i = std::any_cast<int8_t>(&b)) return *i;
  if (const uint8_t* i = std::any_cast<uint8_t>(&b)) return *i;
  if (const uint16_t* i = std::any_cast<uint16_t>(&b)) return *i;
  if (const uint32_t* i = std::any_cast<uint32_t>(&b)) return *i;
  if (const uint64_t* i = std::any_cast<uint64_t>(&b)) return static_cast<double>(*i);
  return std::nullopt;
}

// Drops the fraction towards zero and rejects what N cannot hold. For uint8_t, 255.9 gives 255,
// 256 gives none, and -0.5 gives 0.
template <class N>
std::optional<engine::Boxed> ToInteger(double v) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it, so
  // it has to be stopped here.
  if (!std::isfinite(v)) return std::nullopt;
  const double whole = std::trunc(v);
  // The upper bound is exclusive at max + 1 because the largest int64_t has no exact double: it
  // rounds up to 2^63, and a plain "greater than max" test would let 2^63 through to the cast.
  if (whole < static_cast<double>(std::numeric_limits<N>::min()) ||
      whole >= static_cast<double>(std::numeric_limits<N>::max()) + 1.0)
    return std::nullopt;
  return engine::Boxed(static_cast<N>(whole));
}

// A value for a parameter of that type: the value itself when it fits, a number converted to
// another numeric type, else none.
std::optional<engine::Boxed> Fit(const engine::RegisteredType& type, const engine::Boxed& v) {
  // Tested before the detour through double, so a 64-bit integer that already has the right type
  // keeps all its digits.
  if (type.Fits(v)) return v;
  const auto n = NumberOf(v);
  if (!n || !IsNumeric(type.cppType())) return std::nullopt;
  const std::type_index t = type.cppType();
  if (t == typeid(float)) return engine::Boxed(static_cast<float>(*n));
  if (t == typeid(double)) return engine::Boxed(*n);
  if (t == typeid(int32_t)) return ToInteger<int32_t>(*n);
  if (t == typeid(int64_t)) return ToInteger<int64_t>(*n);
  if (t == typeid(int16_t)) return ToInteger<int16_t>(*n);
  if (t == typeid(int8_t)) return ToInteger<int8_t>(*n);
  if (t == typeid(uint8_t)) return ToInteger<uint8_t>(*n);
  if (t == typeid(uint16_t)) return ToInteger<uint16_t>(*n);
  if (t == typeid(uint32_t)) return ToInteger<uint32_t>(*n);
  if (t == typeid(uint64_t)) return ToInteger<uint64_t>(*n);
  return std::nullopt;
}

// Reads a preset's stored fields: asset references resolve as in templates, object references
// have nothing to point at.
class SettingsFieldReader final : public engine::FieldReader {
 public:
  explicit SettingsFieldReader(std::string asset) : asset_(std::move(asset)) {}
  // Logs and returns instead of throwing, so a bad reference becomes null and the rest of the
  // preset can still be read.
  void Error(std::string_view message) override {
    engine::Console::Error(asset_ + ": " + std::string(message));
  }

 protected:
  // Expects null or an object such as {"asset": "name", "type": "kind"}, where the type may be
  // left out. Null gives null without a message; any other failure is logged and gives null.
  engine::Object* ResolveObject(const engine::Json& j, bool (*accepts)(const engine::Object*)) override {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("asset") || !j["asset"].is_string()) {
      Error("a preset holds asset references only");
      return nullptr;
    }
    // Without a "type" key any asset type is searched. A type that is present but is not text, or
    // names no known type, is an error and does not fall back to any.
    const engine::AssetType* type = &engine::AssetType::Any();
    if (auto it = j.find("type"); it != j.end()) {
      type = it->is_string() ? engine::AssetType::ByName(it->get<std::string>()) : nullptr;
      if (!type) {
        Error("not an asset type: " + engine::DescribeJson(*it));
        return nullptr;
      }
    }
    engine::Object* asset = engine::ResolveAsset(j["asset"].get<std::string>(), *type);
    // accepts is the field's own type test. An asset that exists but has the wrong type is
    // reported in the same words as a missing one.
    if (!asset || !accepts(asset)) {
      Error("asset '" + j["asset"].get<std::string>() + "' is not there");
      return nullptr;
    }
    return asset;
  }

 private:
  std::string asset_;
};

}  // namespace

// ---- TweenInternalUtil ----

const engine::RegisteredType* TweenPlayerInternal::TweenInternalUtil::GetType(std::string_view fullName) {
  // Takes a type name optionally followed by its module, parted by _sepa. If _sepa is a comma,
  // "A.B, Core, x" gives the name "A.B" and the module "Core", and the rest is ignored. An empty
  // text is a quiet null, while a name that is not found is logged.
  if (fullName.empty()) return nullptr;
  const auto& registry = engine::TypeRegistry::Get();
  // Short texts: a plain scan for the separators.
  auto next = [](std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
      if (s[i] == _sepa) return i;
    return std::string_view::npos;
  };
  const size_t comma = next(fullName, 0);
  // With no separator the position is npos and substr takes the whole text. The name is not
  // trimmed, so a blank before the separator would become part of it.
  const std::string_view name = fullName.substr(0, comma);
  const engine::RegisteredType* found = nullptr;
  if (comma != std::string_view::npos) {
    const size_t end = next(fullName, comma + 1);
    const std::string_view module =
        TrimBlanks(fullName.substr(comma + 1, end == std::string_view::npos ? end : end - comma - 1));
    found = registry.Find(module, name);
  }
  // The fallback modules are tried in their listed order, and the first match wins. They also
  // serve when the text does name a module but the type is not registered under it, so data that
  // carries an outdated module name can still resolve.
  for (const char* fallback : _assemblys) {
    if (found) break;
    found = registry.Find(fallback, name);
  }
  if (!found) engine::Console::Error("Cant find type witht name = " + std::string(fullName));
  return found;
}

engine::Boxed TweenPlayerInternal::TweenInternalUtil::GetDefaultValue(const engine::RegisteredType* type) {
  return type ? type->DefaultValue() : engine::Boxed();
}

// ---- FuncParam ----

void FuncParam::set_type(const engine::RegisteredType* type) {
  // _json and _refValue keep their old contents until OnBeforeSerialize writes the new value over
  // the one this type uses.
  _typename = type ? type->qualifiedName() : std::string();
  value = TweenInternalUtil::GetDefaultValue(type);
  _misfit = false;
}

// Rebuilds value from the stored text or reference according to the kind of the type. Text that
// cannot be parsed gives the type's default, so a known type ends up with a value that InvokeAt
// can pass on.
void FuncParam::OnAfterDeserialize() {
  _misfit = false;
  const engine::RegisteredType* t = type();
  if (!t) {
    value.reset();
    return;
  }
  switch (t->kind()) {
    case engine::TypeKind::Primitive: {
      auto parsed = t->Parse(_json);
      value = parsed ? std::move(*parsed) : t->DefaultValue();
      break;
    }
    case engine::TypeKind::Text:
      value = _json;
      break;
    case engine::TypeKind::Enumeration: {
      int64_t n = 0;
      uint64_t unused = 0;
      // Enumerations are stored as the number in decimal text, so "2" becomes FromNumber(2).
      value = engine::detail::ParseIntegerText(_json, n, unused, true) ? t->FromNumber(n) : t->DefaultValue();
      break;
    }
    case engine::TypeKind::EngineObject:
      // Boxed as a reference to the base Object whatever the declared type, because
      // OnBeforeSerialize casts back to exactly that type and any_cast accepts no other.
      value = engine::Ref<engine::Object>(_refValue.get());
      break;
    case engine::TypeKind::Record:
    case engine::TypeKind::Class: {
      // The false turns exceptions off: malformed text comes back as a discarded value, which then
      // leads to the default.
      const engine::Json j = engine::Json::parse(_json, nullptr, false);
      std::optional<engine::Boxed> read = j.is_discarded() ? std::nullopt : t->FromJson(j);
      value = read ? std::move(*read) : t->DefaultValue();
      break;
    }
  }
}

void FuncParam::OnBeforeSerialize() {
  const engine::RegisteredType* t = type();
  // A type that cannot be resolved leaves the stored text alone, so data for an unknown type
  // survives being read and written again.
  if (!t) return;
  // Changes the parameter itself, which is why FieldCodec::Copy and TweenDataObject::Write call
  // this on a copy.
  if (!t->Fits(value)) value = t->DefaultValue();
  switch (t->kind()) {
    case engine::TypeKind::Primitive:
    case engine::TypeKind::Text:
      _json = t->Format(value);
      break;
    case engine::TypeKind::Enumeration:
      _json = std::to_string(t->ToNumber(value).value_or(0));
      break;
    case engine::TypeKind::EngineObject:
      if (const auto* r = std::any_cast<engine::Ref<engine::Object>>(&value)) _refValue = *r;
      break;
    case engine::TypeKind::Record:
    case engine::TypeKind::Class:
      _json = t->ToJson(value).dump();
      break;
  }
}

// ---- TweenFunc ----

FuncParam& TweenFunc::GetParam(int32_t index) {
  // The index is checked for negatives before the cast, since -1 would turn into a huge unsigned
  // number. The returned reference is valid until _params changes, for instance through Set.
  if (index < 0 || static_cast<size_t>(index) >= _params.size())
    throw std::out_of_range("param index out of range");
  return _params[static_cast<size_t>(index)];
}

void TweenFunc::Set(const engine::Operation& method) {
  // Replaces the whole call: earlier arguments are lost and each parameter starts at its type's
  // default. The order of the types matters, because InvokeAt uses it to find the overload.
  _funcName = method.name();
  _params.clear();
  for (const engine::RegisteredType* t : method.parameterTypes()) {
    FuncParam p;
    p.set_type(t);
    _params.push_back(std::move(p));
  }
}

// Looks up the operation by name and parameter types on each call and invokes it on obj, which
// must point to an object of exactly objType. An unresolved type, an unknown operation or a failed
// cast ends the call quietly.
void TweenFunc::InvokeAt(void* obj, const engine::RegisteredType& objType) {
  // Up to eight parameters use the arrays on the stack, and nine or more use the vectors, so
  // common calls need no heap allocation for their argument lists.
  constexpr size_t kInline = 8;
  std::array<const engine::RegisteredType*, kInline> inlineTypes{};
  std::array<const engine::Boxed*, kInline> inlineArgs{};
  std::vector<const engine::RegisteredType*> manyTypes;
  std::vector<const engine::Boxed*> manyArgs;
  const size_t n = _params.size();
  if (n > kInline) {
    manyTypes.resize(n);
    manyArgs.resize(n);
  }
  const engine::RegisteredType** types = n > kInline ? manyTypes.data() : inlineTypes.data();
  const engine::Boxed** args = n > kInline ? manyArgs.data() : inlineArgs.data();
  bool misfit = false;
  for (size_t i = 0; i < n; ++i) {
    types[i] = _params[i].type();
    if (!types[i]) return;
    // Points at the stored value instead of copying it, so _params must not be resized until
    // Invoke has returned.
    args[i] = &_params[i].value;
    misfit = misfit || _params[i]._misfit;
  }
  const engine::Operation* op = objType.FindOperation(_funcName, {types, n});
  if (!op) return;
  // Checked after the lookup, so the warning appears just for calls that would otherwise have been
  // made. One misfitting argument skips the whole call.
  if (misfit) {
    engine::Console::Warning("Skipped a call whose script value does not fit its parameter: " +
                             objType.fullName() + "." + _funcName);
    return;
  }
  // An inherited method needs a pointer to the part of the object that belongs to its declaring
  // class, which can lie at another address. Since obj is a void pointer, the compiler cannot make
  // that adjustment.
  void* self = op->isStatic() ? nullptr : objType.UpCast(obj, *op->owner());
  if (!op->isStatic() && !self) return;
  op->Invoke(self, {args, n});
}

// ---- TweenActionSerialized ----

void TweenActionSerialized::set_type(const engine::RegisteredType* type) {
  // The calls name methods of the previous type, so they are dropped, even when the same type is
  // set again.
  _typename = type ? type->qualifiedName() : std::string();
  _funcs.clear();
}

TweenFunc& TweenActionSerialized::GetFunc(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= _funcs.size())
    throw std::out_of_range("func index out of range");
  return _funcs[static_cast<size_t>(index)];
}

// Compares the name alone, so with overloads the first one in the list is returned. The pointer is
// valid until _funcs changes.
TweenFunc* TweenActionSerialized::GetFunc(std::string_view funcName) {
  for (TweenFunc& f : _funcs)
    if (f._funcName == funcName) return &f;
  return nullptr;
}

void TweenActionSerialized::AddFunc(TweenFunc func) { _funcs.push_back(std::move(func)); }

// Matches by name and parameter type names and ignores the argument values. With two equal
// signatures in the list, the first is removed even if func was copied from the second.
bool TweenActionSerialized::RemoveFunc(const TweenFunc& func) {
  for (auto it = _funcs.begin(); it != _funcs.end(); ++it) {
    if (it->_funcName != func._funcName || it->_params.size() != func._params.size()) continue;
    bool same = true;
    for (size_t i = 0; i < func._params.size() && same; ++i)
      same = it->_params[i]._typename == func._params[i]._typename;
    if (same) {
      _funcs.erase(it);
      return true;
    }
  }
  return false;
}

void TweenActionSerialized::ApplyTo(Tween* tween) const {
  if (!tween) return;
  const engine::RegisteredType* t = type();
  const engine::RegisteredType* actionBase = ActionBaseType();
  // The type name comes from data and could name any registered type, so it is checked before the
  // tween is asked for an action of that type.
  if (!t || !actionBase || !t->IsA(*actionBase)) return;
  UAnimation::IAction* action = tween->GetAction(t->cppType());
  if (!action) return;
  // InvokeAt expects the address of the concrete object, and the IAction part need not start at
  // the same address, so the base pointer is converted first.
  void* self = t->DownCast(action, *actionBase);
  if (!self) return;
  // The calls may be edited by a call's own effects (none do today); walk by index.
  auto& funcs = const_cast<std::vector<TweenFunc>&>(_funcs);
  for (size_t i = 0; i < funcs.size(); ++i) funcs[i].InvokeAt(self, *t);
}

// ---- TweenPlayerInternal ----

float TweenPlayerInternal::preferDuration() const {
  // A duration of 0 counts as unset. With a preset of 0.5, an own duration of 0 gives 0.5 and an
  // own duration of 2 gives 2.
  const TweenDataObject* preset = _tweenInheritedData.get();
  return preset && _duration == 0 ? preset->tweenData._duration : _duration;
}

float TweenPlayerInternal::preferDelay() const {
  const TweenDataObject* preset = _tweenInheritedData.get();
  // Delays add up instead of replacing each other: 0.2 here and 0.3 in the preset wait 0.5.
  return _delay + (preset ? preset->tweenData._delay : 0.0f);
}

float TweenPlayerInternal::preferTimeScale() {
  // A scale of 0 counts as unset and is stored back as 1, which is why this method is not const.
  // Setting 0 on a live tween therefore gives normal speed and not a pause. The preset's scale
  // multiplies the result: 2 and 0.5 give 1.
  if (_timeScale == 0) _timeScale = 1;
  const TweenDataObject* preset = _tweenInheritedData.get();
  return _timeScale * (preset ? preset->tweenData._timeScale : 1.0f);
}

UAnimation::TweenMode TweenPlayerInternal::preferTweenMode() const {
  const TweenDataObject* preset = _tweenInheritedData.get();
  // The preset's mode replaces the entry's own outright, unlike duration and ease, where an own
  // setting takes precedence.
  return preset ? preset->tweenData._mode : _mode;
}

UAnimation::EaseFunction TweenPlayerInternal::preferEase() const {
  const TweenDataObject* preset = _tweenInheritedData.get();
  if (preset && !_ease.hasFunc()) return preset->tweenData._ease.func();
  return _ease.func();
}

// Builds a new tween for each play, so changed settings and arguments take effect here. Settings
// and space come first, then actions and events, and the start comes last.
void TweenPlayerInternal::Play(bool inverse) {
  engine::SceneObject* target = _target.get();
  // Returns before the old tween is touched, so an entry that has lost its target leaves a running
  // tween as it is.
  if (!target) return;
  if (Tween* old = _tween.get()) {
    // The previous tween goes first, so that two tweens of one entry do not write to the same
    // target.
    old->Destroy();
    _tween = {};
  }
  Tween* tween = Tween::Make(target);
  if (!tween) return;
  tween->PlaySync(_syncPlay)
      ->Duration(preferDuration())
      ->Ease(preferEase())
      ->Delay(preferDelay())
      ->Mode(preferTweenMode())
      ->IgnoreSystemTimeScale(_ignoreSystemTimeScale)
      ->TimeScale(preferTimeScale());
  if (GameLoop* loop = _looper.get()) tween->BindGameLoop(loop);
  // A custom space without a transform sets no matrix at all, and the tween keeps the one it was
  // made with.
  switch (_spaceType) {
    case SpaceType::Local:
      tween->SetMatrixLocal();
      break;
    case SpaceType::World:
      tween->SetMatrixWorld();
      break;
    case SpaceType::Custom:
      if (engine::Transform* space = _coordiateSpace.get()) tween->SetMatrixSpace(space);
      break;
  }
  // Handlers are looked up when an event fires; the entry may be gone by then.
  std::weak_ptr<TweenPlayerInternal> self = weak_from_this();
  if (TweenDataObject* preset = _tweenInheritedData.get()) {
    // By index, each record held while it applies: the lists may change under a call.
    const auto& actions = preset->tweenData._actions;
    for (size_t i = 0; i < actions.size(); ++i)
      if (std::shared_ptr<TweenActionSerialized> record = actions[i]) record->ApplyTo(tween);
    const auto& events = preset->tweenData._events;
    for (size_t i = 0; i < events.size(); ++i) {
      std::shared_ptr<TweenEventSender> sender = events[i];
      if (!sender) continue;
      // The entry is held weakly so that a pending event does not prolong its life. The sender is
      // held strongly, because its name is read when the event fires and the preset may have
      // dropped it by then. The entry must be owned by a shared_ptr, or the weak pointer is empty
      // and the handler is not called.
      tween->AddEvent(sender->_time, [self, sender] {
        auto entry = self.lock();
        if (!entry) return;
        auto it = entry->_eventHandlers.find(sender->_eventName);
        if (it == entry->_eventHandlers.end() || !it->second) return;
        EventHandler handler = it->second;  // it may replace itself
        handler(sender);
      });
    }
  }
  // The entry's own calls run after the preset's, so where both set the same property of one
  // action the entry's value is the one that stays.
  for (size_t i = 0; i < _actions.size(); ++i)
    if (std::shared_ptr<TweenActionSerialized> record = _actions[i]) record->ApplyTo(tween);
  for (const auto& evt : _events) {
    if (!evt) continue;
    // Held weakly, unlike the preset's senders: an event that is removed from the entry and has no
    // other owner no longer fires in the running tween.
    std::weak_ptr<TweenEventSerialized> held = evt;
    tween->AddEvent(evt->_time, [held] {
      if (auto e = held.lock()) e->Invoke();
    });
  }
  // Stored before the start handlers run, so that a handler can stop or replace this tween and the
  // comparison after them can notice it.
  _tween = engine::Ref<Tween>(tween);
  if (!inverse) {
    _startEvent.Invoke();
    if (_onTweenStart) {
      // Called through a copy, because the callback may assign a new one to the entry and so
      // destroy the function that is still running.
      Action start = _onTweenStart;
      start();
    }
    // The start handlers may have stopped or replaced this tween.
    if (_tween.get() != tween) return;
    // Only this tween's own completion reaches here: a tween replaced by a later play is gone.
    tween->Go([self] {
      // The lock keeps the entry alive until the handlers are done, even if one of them removes it
      // from its player.
      auto entry = self.lock();
      if (!entry) return;
      // Taken before the handlers run, because one of them may play the entry again. The unbinding
      // below must reach the finished tween and not its successor.
      const engine::Ref<Tween> made = entry->_tween;
      entry->_completeEvent.Invoke();
      if (entry->_onTweenComplete) {
        Action complete = entry->_onTweenComplete;
        complete();
      }
      if (Tween* t = made.get()) t->TryUnBindGameLoop();
    });
  } else {
    // A reverse play raises neither the start nor the complete handlers. Timed events were added
    // above and belong to the tween in both directions.
    tween->GoInverse();
  }
}

void TweenPlayerInternal::Stop() {
  if (Tween* t = _tween.get()) t->Destroy();
  _tween = {};
}

void TweenPlayerInternal::Destroy() {
  // Listeners and callbacks go before the tween, so nothing that stopping it may set off can reach
  // them.
  _startEvent.RemoveAllListeners();
  _completeEvent.RemoveAllListeners();
  _onTweenStart = nullptr;
  _onTweenComplete = nullptr;
  Stop();
}

void TweenPlayerInternal::set_timeScale(float v) {
  if (v == _timeScale) return;
  _timeScale = v;
  // A live tween gets the combined scale and not v itself: with a preset of 0.5, setting 2 runs it
  // at 1.
  if (Tween* t = _tween.get()) t->TimeScale(preferTimeScale());
}

void TweenPlayerInternal::set_time(float v) {
  // Acts on the live tween alone. Without one the value is dropped and is not kept for the next
  // play.
  if (Tween* t = _tween.get()) t->set_currentTime(v);
}

void TweenPlayerInternal::set_normalizedTime(float v) {
  if (Tween* t = _tween.get()) t->set_normalizedTime(v);
}

void TweenPlayerInternal::AddAction(std::shared_ptr<TweenActionSerialized> action) {
  _actions.push_back(std::move(action));
}

bool TweenPlayerInternal::RemoveAction(const std::shared_ptr<TweenActionSerialized>& ac) {
  // Compares pointers, so an equal record held by another pointer is not found.
  auto it = std::find(_actions.begin(), _actions.end(), ac);
  if (it == _actions.end()) return false;
  _actions.erase(it);
  return true;
}

std::shared_ptr<TweenActionSerialized> TweenPlayerInternal::GetAction(int32_t index) const {
  // Throws on a bad index, whereas TweenPlayer::GetTweenPlayerInternal returns null for one.
  if (index < 0 || static_cast<size_t>(index) >= _actions.size())
    throw std::out_of_range("action index out of range");
  return _actions[static_cast<size_t>(index)];
}

void TweenPlayerInternal::AddEvent(std::shared_ptr<TweenEventSerialized> evt) {
  _events.push_back(std::move(evt));
}

bool TweenPlayerInternal::RemoveEvent(const std::shared_ptr<TweenEventSerialized>& evt) {
  auto it = std::find(_events.begin(), _events.end(), evt);
  if (it == _events.end()) return false;
  _events.erase(it);
  return true;
}

std::shared_ptr<TweenEventSerialized> TweenPlayerInternal::GetEvent(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= _events.size())
    throw std::out_of_range("event index out of range");
  return _events[static_cast<size_t>(index)];
}

// Events with exactly the same time share one record, so two calls with 0.5 give one event with
// two listeners. A listener joined to an existing record belongs to the record a running tween
// already refers to, while a new record waits for the next Play.
void TweenPlayerInternal::AddEvent(float time, Action action) {
  for (const auto& e : _events) {
    if (e && e->_time == time) {
      e->_event.AddListener([action] {
        if (action) action();
      });
      return;
    }
  }
  auto e = std::make_shared<TweenEventSerialized>();
  e->_time = time;
  e->_event.AddListener([action] {
    // Calling an empty std::function throws, so an empty action is skipped when the event fires.
    if (action) action();
  });
  _events.push_back(std::move(e));
}

void TweenPlayerInternal::AddEventListener(const std::string& eventName, EventHandler action) {
  // Keeps one handler per name, and a later one replaces the earlier. These handlers answer the
  // preset's named events; the entry's own timed events do not use them.
  _eventHandlers.insert_or_assign(eventName, std::move(action));
}

void TweenPlayerInternal::PlaySound(const std::string& soundName) {
  if (auto* manager = AudioManager::INSTANCE()) manager->PlaySound(soundName, false, -1);
}

void TweenPlayerInternal::SetActionFuncParam(const std::string& actionType, const std::string& funcName,
                                             const std::vector<engine::Boxed>& paramValues) {
  for (const auto& record : _actions) {
    // The type matches on any part of the stored name, so "MoveTo" finds "UAnimation.MoveTo", and
    // "Move" would find it as well. The first record that matches and has the function is changed,
    // and the search ends there.
    if (!record || record->_typename.find(actionType) == std::string::npos) continue;
    TweenFunc* f = record->GetFunc(funcName);
    if (!f) continue;
    // Surplus values are ignored, and parameters without a value keep what they had.
    const size_t n = std::min(f->_params.size(), paramValues.size());
    for (size_t i = 0; i < n; ++i) {
      FuncParam& p = f->_params[i];
      const engine::RegisteredType* t = p.type();
      std::optional<engine::Boxed> fitted = t ? Fit(*t, paramValues[i]) : std::nullopt;
      if (fitted) {
        p.value = std::move(*fitted);
        p._misfit = false;
      } else {
        // The old value stays in place, but InvokeAt skips the call until a later value fits or
        // the parameter is rebuilt.
        p._misfit = true;
      }
    }
    return;
  }
}

// ---- TweenSerialized ----

namespace {
// Returns a copy of the element, so a shared record stays alive for the caller even when the list
// drops it.
template <class L>
typename L::value_type At(const L& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) throw std::out_of_range("index out of range");
  return list[static_cast<size_t>(index)];
}
// Removes the first equal element only. For the shared pointers used here, equal means the same
// object.
template <class L, class V>
bool EraseFirst(L& list, const V& v) {
  auto it = std::find(list.begin(), list.end(), v);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

namespace UAnimation {

std::shared_ptr<TweenActionSerialized> TweenSerialized::GetAction(int32_t index) const {
  return At(_actions, index);
}
void TweenSerialized::AddAction(std::shared_ptr<TweenActionSerialized> action) {
  _actions.push_back(std::move(action));
}
bool TweenSerialized::RemoveAction(const std::shared_ptr<TweenActionSerialized>& action) {
  return EraseFirst(_actions, action);
}
std::shared_ptr<TweenEventSender> TweenSerialized::GetEventSender(int32_t index) const {
  return At(_events, index);
}
void TweenSerialized::AddEventSender(std::shared_ptr<TweenEventSender> sender) {
  _events.push_back(std::move(sender));
}
bool TweenSerialized::RemoveEventSender(const std::shared_ptr<TweenEventSender>& sender) {
  return EraseFirst(_events, sender);
}

TweenDataObject* TweenDataObject::Create(TweenSerialized data) {
  auto asset = std::make_unique<TweenDataObject>();
  asset->tweenData = std::move(data);
  // The asset store takes ownership, so callers must not delete the returned pointer.
  return engine::AssetStore::Get().Adopt(std::move(asset));
}

void TweenDataObject::Read(const nlohmann::json& data) {
  // Reset first, so missing or malformed data leaves a default preset and not the contents of an
  // earlier read.
  tweenData = TweenSerialized();
  if (!data.is_object()) return;
  auto it = data.find("tweenData");
  if (it == data.end() || it->is_null()) return;
  SettingsFieldReader reader(kTypeName);
  // A Reported exception ends the read without a further message, and other exceptions are logged
  // here. Neither leaves this method, and fields read before the failure keep their values.
  try {
    engine::FieldCodec<TweenSerialized>::Read(tweenData, *it, reader);
  } catch (const engine::FieldReader::Reported&) {
  } catch (const std::exception& e) {
    reader.Error(e.what());
  }
}

nlohmann::json TweenDataObject::Write() const {
  // The stored form of the record: enough to read it back.
  auto writeParam = [](const FuncParam& p) {
    // OnBeforeSerialize changes the parameter, and this method is const, so the text is made on a
    // copy.
    FuncParam w = p;
    w.OnBeforeSerialize();
    nlohmann::json j{{"_typename", w._typename}, {"_json", w._json}};
    j["_refValue"] = nullptr;
    return j;
  };
  nlohmann::json actions = nlohmann::json::array();
  for (const auto& a : tweenData._actions) {
    // Null records are left out, so the positions in the written list can differ from those in
    // memory.
    if (!a) continue;
    nlohmann::json funcs = nlohmann::json::array();
    for (const TweenFunc& f : a->_funcs) {
      nlohmann::json params = nlohmann::json::array();
      for (const FuncParam& p : f._params) params.push_back(writeParam(p));
      // A braced list whose elements are all pairs starting with a string becomes a JSON object.
      // Adding an element of another shape would turn it into an array.
      funcs.push_back({{"_funcName", f._funcName}, {"_params", params}});
    }
    actions.push_back({{"_typename", a->_typename}, {"_funcs", funcs}});
  }
  nlohmann::json events = nlohmann::json::array();
  for (const auto& e : tweenData._events)
    if (e) events.push_back({{"_time", e->_time}, {"_eventName", e->_eventName}});
  // The keys must equal the field names registered for TweenSerialized, since Read goes through
  // that record.
  return {{"tweenData",
           {{"_duration", tweenData._duration},
            {"_delay", tweenData._delay},
            {"_mode", static_cast<int32_t>(tweenData._mode)},
            {"_timeScale", tweenData._timeScale},
            {"_ease",
             {{"codeImplements", tweenData._ease.codeImplements},
              {"funcLongName", tweenData._ease.funcLongName}}},
            {"_actions", actions},
            {"_events", events}}}};
}

}  // namespace UAnimation

// ---- TweenPlayer ----

TweenPlayer::Entry TweenPlayer::GetTweenPlayerInternal(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= _tweenPlayerList.size()) return nullptr;
  return _tweenPlayerList[static_cast<size_t>(index)];
}

TweenPlayer::Entry TweenPlayer::GetTweenPlayerInternalByName(const std::string& name) const {
  // Names need not be unique: the first entry with the name is used, and later ones can be reached
  // by index.
  for (const Entry& e : _tweenPlayerList)
    if (e && e->_name == name) return e;
  return nullptr;
}

// Without an index or name, the first entry is meant. An empty list does nothing.
void TweenPlayer::Play() { Play(0); }
void TweenPlayer::Play(int32_t index) {
  if (Entry e = GetTweenPlayerInternal(index)) e->Play(false);
}
void TweenPlayer::Play(const std::string& name) {
  if (Entry e = GetTweenPlayerInternalByName(name)) e->Play(false);
}
void TweenPlayer::PlayInverse() { PlayInverse(0); }
void TweenPlayer::PlayInverse(int32_t index) {
  if (Entry e = GetTweenPlayerInternal(index)) e->Play(true);
}
void TweenPlayer::PlayInverse(const std::string& name) {
  if (Entry e = GetTweenPlayerInternalByName(name)) e->Play(true);
}
void TweenPlayer::PlayAll() {
  // Play runs start handlers, which may add or remove entries. The copy keeps the loop valid and
  // the entries alive; entries added meanwhile are not played.
  const auto entries = _tweenPlayerList;
  for (const Entry& e : entries)
    if (e) e->Play(false);
}
void TweenPlayer::PlayInverseAll() {
  const auto entries = _tweenPlayerList;
  for (const Entry& e : entries)
    if (e) e->Play(true);
}
void TweenPlayer::Play_Duration(float duration) {
  if (Entry e = GetTweenPlayerInternal(0)) {
    // The new duration stays on the entry for later plays. Passing 0 selects the preset's duration
    // when there is one.
    e->_duration = duration;
    e->Play(false);
  }
}
void TweenPlayer::Stop() { Stop(0); }
void TweenPlayer::Stop(int32_t index) {
  if (Entry e = GetTweenPlayerInternal(index)) e->Stop();
}
void TweenPlayer::Stop(const std::string& name) {
  if (Entry e = GetTweenPlayerInternalByName(name)) e->Stop();
}
void TweenPlayer::StopAll() {
  const auto entries = _tweenPlayerList;
  for (const Entry& e : entries)
    if (e) e->Stop();
}
void TweenPlayer::SetTimeScale(float timeScale) {
  const auto entries = _tweenPlayerList;
  for (const Entry& e : entries)
    if (e) e->set_timeScale(timeScale);
}
void TweenPlayer::SetCompleteCallBack(const std::string& name, Action onComplete) {
  // The callback is stored on the entry and serves each later forward play. With an unknown name
  // it is dropped without a message.
  if (Entry e = GetTweenPlayerInternalByName(name)) e->SetTweenCompleteCallBack(std::move(onComplete));
}
void TweenPlayer::SetCompleteCallBack(int32_t index, Action onComplete) {
  if (Entry e = GetTweenPlayerInternal(index)) e->SetTweenCompleteCallBack(std::move(onComplete));
}
void TweenPlayer::SetStartCallBack(const std::string& name, Action onComplete) {
  // Here onComplete is the callback that Play runs just before a forward tween starts.
  if (Entry e = GetTweenPlayerInternalByName(name)) e->SetTweenStartCallBack(std::move(onComplete));
}
void TweenPlayer::SetStartCallBack(int32_t index, Action onComplete) {
  if (Entry e = GetTweenPlayerInternal(index)) e->SetTweenStartCallBack(std::move(onComplete));
}
void TweenPlayer::SetActionFuncParam(const std::string& name, const std::string& actionType,
                                     const std::string& funcName,
                                     const std::vector<engine::Boxed>& paramValues) {
  if (Entry e = GetTweenPlayerInternalByName(name)) e->SetActionFuncParam(actionType, funcName, paramValues);
}

void TweenPlayer::BindGameLoop(GameLoop* loop) {
  // Play reads the loop when it builds a tween, so entries should be bound before they are played.
  for (const Entry& e : _tweenPlayerList)
    if (e) e->set_looper(loop);
}

void TweenPlayer::TryUnBindGameLoop() {
  for (const Entry& e : _tweenPlayerList)
    if (e) e->set_looper(nullptr);
}

// Nothing is done per loop step here, since the motion is carried by the tweens that Play creates.
void TweenPlayer::LoopUpdate(int, int, float, float) {}

void TweenPlayer::OnStart() {
  const auto entries = _tweenPlayerList;
  for (const Entry& e : entries)
    if (e && e->_autoPlay) e->Play(false);
}

void TweenPlayer::OnDisable() {
  for (const Entry& e : _tweenPlayerList) {
    // Entries without the flag keep their tween while the component is disabled. Listeners and
    // callbacks stay in place for both sorts, so a flagged entry can simply be played again.
    if (!e || !e->_destroyWhenDisable) continue;
    if (Tween* t = e->_tween.get()) t->Destroy();
    e->_tween = {};
  }
}

void TweenPlayer::OnDestroy() {
  const auto entries = _tweenPlayerList;
  // Unlike OnDisable this covers every entry whatever its flag, and it also removes the listeners
  // and callbacks.
  for (const Entry& e : entries)
    if (e) e->Destroy();
}
