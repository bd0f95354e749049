#pragma once
// The registry of the framework's own types as stored data names them, the stand-in for reflection:
// code modules by name, types in a module by full name (namespace and type, "UAnimation.MoveTo"),
// each with its kind, base type, default value and public operations by name and exact parameter
// types. It is an allow-list: stored data reaches only what is registered here.
//
//   static const engine::TypeRegistrar kTypes([](engine::TypeRegistry& r) {
//     r.AddStaticFunction(engine::kGameModule, "UAnimation.EaseFunc", "EaseInQuad", &EaseFunc::EaseInQuad);
//     r.Class<MoveTo>(engine::kGameModule, "UAnimation.MoveTo")
//         .Base<IAction>()
//         .Method("To", &MoveTo::To);
//   });
//
// Values cross the registry boxed (engine::Boxed, a std::any): primitives, text, enumerations and
// records as themselves, engine objects as engine::Ref<engine::Object>. A call checks every boxed
// argument against its parameter type before it unboxes anything.
//
// Registration happens during static initialisation; look-ups are main-thread only.
#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/object.h"
#include "engine/scene/registry_values.h"

namespace engine {

// The game's two code modules: the main one and the first-pass one, which is built before it.
inline constexpr const char* kGameModule = "VelqoGame";
inline constexpr const char* kFirstPassModule = "VelqoGame-firstpass";
// The modules of the primitive and text types, and of the engine's value and object types.
inline constexpr const char* kCoreModule = "VelqoCore";
inline constexpr const char* kEngineModule = "VelqoEngine";

using Boxed = std::any;

enum class TypeKind : uint8_t {
  Primitive,     // bool, the integer types, char, float32, float64: parse and text form
  Text,          // std::string
  Enumeration,   // member names and numbers
  EngineObject,  // stored by reference (scene objects, components, assets)
  Record,        // a plain record, JSON by field name
  Class,         // a framework class reached by its operations (actions)
};

class RegisteredType;

namespace detail {
// A hash of a short name, eight bytes at a time: inline, and cheap for the names stored data uses.
inline uint64_t HashName(std::string_view s, uint64_t h = 14695981039346656037ull) {
  constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  // The last bytes: an overlapping word when there is one, else byte by byte.
  uint64_t tail = 0;
  if (s.size() >= 8) {
    if (i < s.size()) std::memcpy(&tail, s.data() + s.size() - 8, 8);
  } else {
    for (size_t j = 0; j < s.size(); ++j)
      tail |= static_cast<uint64_t>(static_cast<unsigned char>(s[j])) << (8 * j);
  }
  h = (h ^ tail ^ (static_cast<uint64_t>(s.size()) << 56)) * k;
  return h ^ (h >> 32);
}
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

// One public operation: its name, exact parameter types and whether it is static.
class Operation {
 public:
  using Invoker = std::function<Boxed(void* self, std::span<const Boxed* const> args)>;

  const std::string& name() const { return name_; }
  bool isStatic() const { return isStatic_; }
  const RegisteredType* owner() const { return owner_; }
  // The parameter types; a parameter type that was never registered reads as none.
  std::span<const RegisteredType* const> parameterTypes() const;
  // Whether the given types are exactly the parameter types, in order.
  bool Takes(std::span<const RegisteredType* const> types) const;
  // Calls on self (a pointer to the owner's C++ type; ignored when static) after checking each
  // argument against its parameter type: false, without calling, when one misfits. The result
  // goes to result when given. The operation's own exceptions pass.
  bool Invoke(void* self, std::span<const Boxed* const> args, Boxed* result = nullptr) const;

 private:
  friend class RegisteredType;
  template <class T>
  friend class ClassBuilder;
  std::string name_;
  bool isStatic_ = false;
  const RegisteredType* owner_ = nullptr;
  std::vector<std::type_index> paramTypes_;
  mutable std::vector<const RegisteredType*> params_;
  mutable bool paramsResolved_ = false;
  Invoker invoke_;
};

class RegisteredType {
 public:
  const std::string& module() const { return module_; }
  const std::string& fullName() const { return fullName_; }
  // "full name, module": the text stored data uses for the type.
  std::string qualifiedName() const { return fullName_ + ", " + module_; }
  TypeKind kind() const { return kind_; }
  std::type_index cppType() const { return cppType_; }
  // The registered base type, or none.
  const RegisteredType* base() const;
  bool IsA(const RegisteredType& other) const;
  // Whether a new instance can be made (none for abstract types, engine objects and types without
  // a public parameterless constructor).
  bool canCreate() const { return static_cast<bool>(create_); }
  // A new instance boxed (its default value), or an empty box when none can be made.
  Boxed DefaultValue() const { return create_ ? create_() : Boxed(); }

  // Whether value is of this type: the same C++ type, or for engine objects a reference to none or
  // to an object of this type.
  bool Fits(const Boxed& value) const;

  // Primitives: the type's own parse (none when the text does not parse) and text form, which
  // reads back what it writes.
  std::optional<Boxed> Parse(std::string_view text) const;
  std::string Format(const Boxed& value) const;
  // Records: from and to JSON by field name; none when the JSON does not fit.
  std::optional<Boxed> FromJson(const nlohmann::json& j) const;
  nlohmann::json ToJson(const Boxed& value) const;
  // Enumerations: the members in registration order, and the value of a number.
  const std::vector<std::pair<std::string, int64_t>>& members() const { return members_; }
  Boxed FromNumber(int64_t number) const;
  std::optional<int64_t> ToNumber(const Boxed& value) const;

  // The public operation named name whose parameter types are exactly types, declared here or
  // inherited, instance or static; none when there is none.
  const Operation* FindOperation(std::string_view name, std::span<const RegisteredType* const> types) const;
  // The operations declared on this type (not inherited), in registration order.
  const std::vector<std::unique_ptr<Operation>>& operations() const { return operations_; }
  // self, a pointer to an instance of this type, as a pointer to the base type `to`; none when
  // `to` is not this type or one of its bases.
  void* UpCast(void* self, const RegisteredType& to) const;
  // p, a pointer to the base type `from` of an object of this type, as a pointer to this type.
  void* DownCast(void* p, const RegisteredType& from) const;

 private:
  friend class TypeRegistry;
  template <class T>
  friend class ClassBuilder;
  friend class Operation;
  void AddOverload(const Operation* op);

  std::string module_;
  std::string fullName_;
  TypeKind kind_ = TypeKind::Class;
  std::type_index cppType_ = typeid(void);
  // The base is named by C++ type and found on first use, whatever the order of registration.
  std::type_index baseCpp_ = typeid(void);
  mutable const RegisteredType* base_ = nullptr;
  mutable bool baseResolved_ = false;
  void* (*toBase_)(void*) = nullptr;
  void* (*fromBase_)(void*) = nullptr;
  std::function<Boxed()> create_;
  std::function<bool(const Boxed&)> fits_;
  std::function<std::optional<Boxed>(std::string_view)> parse_;
  std::function<std::string(const Boxed&)> format_;
  std::function<std::optional<Boxed>(const nlohmann::json&)> fromJson_;
  std::function<nlohmann::json(const Boxed&)> toJson_;
  std::vector<std::pair<std::string, int64_t>> members_;
  std::function<Boxed(int64_t)> fromNumber_;
  std::function<std::optional<int64_t>(const Boxed&)> toNumber_;
  std::vector<std::unique_ptr<Operation>> operations_;
  // Each name's overloads in registration order, keyed by the name's hash (a type has few names).
  struct NamedOverloads {
    uint64_t hash;
    std::string name;
    std::vector<const Operation*> overloads;
  };
  std::vector<NamedOverloads> byName_;
};

namespace detail {
// The C++ type a parameter or boxed value of C++ type P is registered under: pointers and Refs to
// engine objects as the object type, others without cv and reference.
template <class P>
struct ParamType {
  using D = std::remove_cvref_t<P>;
  using type = D;
};
template <class T>
struct ParamType<T*> {
  using type = std::remove_cv_t<T>;
};
template <class T>
struct ParamType<T* const> {
  using type = std::remove_cv_t<T>;
};
template <class T>
struct ParamType<Ref<T>> {
  using type = T;
};
template <class P>
using ParamTypeT = typename ParamType<std::remove_cvref_t<P>>::type;

template <class P>
constexpr bool kIsObjectParam = std::is_base_of_v<Object, ParamTypeT<P>> &&
                                (std::is_pointer_v<std::remove_cvref_t<P>> ||
                                 IsRef<std::remove_cvref_t<P>>::value);

// Unboxes an argument already checked by Fits.
template <class P>
decltype(auto) Unbox(const Boxed& b) {
  using D = std::remove_cvref_t<P>;
  if constexpr (kIsObjectParam<P>) {
    using T = ParamTypeT<P>;
    Object* o = std::any_cast<const Ref<Object>&>(b).get();
    T* t = o ? dynamic_cast<T*>(o) : nullptr;
    if constexpr (std::is_pointer_v<D>)
      return t;
    else
      return D(t);
  } else {
    return std::any_cast<const D&>(b);
  }
}

template <class R>
Boxed BoxResult(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<D>>>)
    return Boxed(Ref<Object>(const_cast<Object*>(static_cast<const Object*>(r))));
  else if constexpr (std::is_pointer_v<D>)
    return Boxed();  // pointers to other things stay inside
  else
    return Boxed(std::forward<R>(r));
}

template <class... P>
struct BoxedCall {
  template <class Fn, size_t... I>
  static Boxed Call(Fn& fn, std::span<const Boxed* const> args, std::index_sequence<I...>) {
    (void)args;
    using R = decltype(fn(Unbox<P>(*args[I])...));
    if constexpr (std::is_void_v<R>) {
      fn(Unbox<P>(*args[I])...);
      return Boxed();
    } else {
      return BoxResult(fn(Unbox<P>(*args[I])...));
    }
  }
};
}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(RegisteredType* type) : type_(type) {}

  // An object of T is also a B (registered before or after T).
  template <class B>
  ClassBuilder& Base();

  template <class C, class R, class... P>
  ClassBuilder& Method(std::string name, R (C::*fn)(P...)) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the type or a base");
    return Add<P...>(std::move(name), false, [fn](void* self, std::span<const Boxed* const> args) {
      T* t = static_cast<T*>(self);
      auto call = [&](auto&&... a) -> decltype(auto) { return (t->*fn)(std::forward<decltype(a)>(a)...); };
      return detail::BoxedCall<P...>::Call(call, args, std::index_sequence_for<P...>{});
    });
  }
  template <class C, class R, class... P>
  ClassBuilder& Method(std::string name, R (C::*fn)(P...) const) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the type or a base");
    return Add<P...>(std::move(name), false, [fn](void* self, std::span<const Boxed* const> args) {
      const T* t = static_cast<const T*>(self);
      auto call = [&](auto&&... a) -> decltype(auto) { return (t->*fn)(std::forward<decltype(a)>(a)...); };
      return detail::BoxedCall<P...>::Call(call, args, std::index_sequence_for<P...>{});
    });
  }
  template <class R, class... P>
  ClassBuilder& StaticMethod(std::string name, R (*fn)(P...)) {
    return Add<P...>(std::move(name), true, [fn](void*, std::span<const Boxed* const> args) {
      auto call = [&](auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); };
      return detail::BoxedCall<P...>::Call(call, args, std::index_sequence_for<P...>{});
    });
  }

 private:
  template <class... P>
  ClassBuilder& Add(std::string name, bool isStatic, Operation::Invoker invoke) {
    if (!type_) return *this;
    auto op = std::make_unique<Operation>();
    op->name_ = std::move(name);
    op->isStatic_ = isStatic;
    op->owner_ = type_;
    op->paramTypes_ = {std::type_index(typeid(detail::ParamTypeT<P>))...};
    op->invoke_ = std::move(invoke);
    type_->AddOverload(op.get());
    type_->operations_.push_back(std::move(op));
    return *this;
  }
  RegisteredType* type_;
};

class TypeRegistry {
 public:
  using StaticFloatFunction = float (*)(float);

  static TypeRegistry& Get();

  // ---- static float functions (easing functions by "module/type/function") ----
  // A second function of the same module, type and name replaces the first.
  void AddStaticFunction(std::string_view module, std::string_view type, std::string_view name,
                         StaticFloatFunction fn);
  // None when the module, the type or the function is missing.
  StaticFloatFunction FindStaticFunction(std::string_view module, std::string_view type,
                                         std::string_view name) const;
  // A three-part text "module/type/function"; none for any other text or a missing part.
  StaticFloatFunction FindStaticFunction(std::string_view longName) const;

  // ---- types ----
  bool HasModule(std::string_view module) const;
  bool HasType(std::string_view module, std::string_view type) const;
  // The type of that full name in that module; none when either is missing.
  const RegisteredType* Find(std::string_view module, std::string_view fullName) const;
  // The type registered for a C++ type, or none.
  const RegisteredType* Find(std::type_index type) const;
  template <class T>
  const RegisteredType* Find() const {
    return Find(std::type_index(typeid(detail::ParamTypeT<T>)));
  }
  // The type of a boxed value (engine objects by their reference's static kind), or none.
  const RegisteredType* TypeOf(const Boxed& value) const;

  // A primitive with its parse and text form (bool, integers, char16_t, float, double).
  template <class T>
  void Primitive(std::string_view module, std::string_view fullName);
  // std::string, stored as itself.
  void Text(std::string_view module, std::string_view fullName);
  template <class E>
  void Enumeration(std::string_view module, std::string_view fullName,
                   std::vector<std::pair<std::string, E>> members);
  // A plain record read from and written to JSON by nlohmann's conversions of T (the field codec's).
  template <class T>
  void Record(std::string_view module, std::string_view fullName);
  // An engine object type (stored by reference); T derives from engine::Object.
  template <class T>
  ClassBuilder<T> EngineObject(std::string_view module, std::string_view fullName);
  // A framework class reached through its operations; default-constructible ones get a factory.
  template <class T>
  ClassBuilder<T> Class(std::string_view module, std::string_view fullName);

 private:
  template <class T>
  friend class ClassBuilder;
  TypeRegistry() = default;
  // None (logged) when the name in the module or the C++ type is registered already.
  RegisteredType* Add(std::string_view module, std::string_view fullName, TypeKind kind,
                      std::type_index type);

  template <class V>
  using NameMap = std::unordered_map<std::string, V, detail::NameHash, std::equal_to<>>;
  struct ModuleEntry {
    std::unordered_map<std::string, RegisteredType*, detail::NameHash, std::equal_to<>> types;
    std::map<std::string, std::map<std::string, StaticFloatFunction, std::less<>>, std::less<>> functions;
  };
  // A handful of modules: a scan is cheaper than hashing the name.
  struct NamedModule {
    std::string name;
    ModuleEntry entry;
  };
  std::vector<std::unique_ptr<NamedModule>> modules_;
  const ModuleEntry* FindModule(std::string_view name) const;
  ModuleEntry& EnsureModule(std::string_view name);
  // Every type by the hash of module and full name: open addressing, a power-of-two size.
  struct Slot {
    uint64_t hash = 0;
    const RegisteredType* type = nullptr;
  };
  std::vector<Slot> index_;
  static uint64_t KeyHash(std::string_view module, std::string_view fullName);
  void Index(const RegisteredType* type);
  std::vector<std::unique_ptr<RegisteredType>> types_;
  std::unordered_map<std::type_index, RegisteredType*> byCpp_;
};

struct TypeRegistrar {
  explicit TypeRegistrar(void (*fill)(TypeRegistry&)) { fill(TypeRegistry::Get()); }
};

// ---- template definitions ----

namespace detail {
bool ParsePrimitiveText(std::string_view text, bool& out);
bool ParsePrimitiveText(std::string_view text, char16_t& out);
bool ParseIntegerText(std::string_view text, int64_t& out, uint64_t& uout, bool isSigned);
bool ParseFloatText(std::string_view text, double& out);
std::string FormatFloat(float v);
std::string FormatDouble(double v);
std::string FormatChar(char16_t c);
}  // namespace detail

template <class T>
void TypeRegistry::Primitive(std::string_view module, std::string_view fullName) {
  static_assert(std::is_arithmetic_v<T>);
  RegisteredType* t = Add(module, fullName, TypeKind::Primitive, typeid(T));
  if (!t) return;
  t->create_ = [] { return Boxed(T{}); };
  t->fits_ = [](const Boxed& b) { return b.type() == typeid(T); };
  t->parse_ = [](std::string_view text) -> std::optional<Boxed> {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char16_t>) {
      T v{};
      if (!detail::ParsePrimitiveText(text, v)) return std::nullopt;
      return Boxed(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      double v = 0;
      if (!detail::ParseFloatText(text, v)) return std::nullopt;
      return Boxed(static_cast<T>(v));
    } else {
      int64_t s = 0;
      uint64_t u = 0;
      if (!detail::ParseIntegerText(text, s, u, std::is_signed_v<T>)) return std::nullopt;
      if constexpr (std::is_signed_v<T>) {
        if (!std::in_range<T>(s)) return std::nullopt;
        return Boxed(static_cast<T>(s));
      } else {
        if (!std::in_range<T>(u)) return std::nullopt;
        return Boxed(static_cast<T>(u));
      }
    }
  };
  t->format_ = [](const Boxed& b) -> std::string {
    const T* v = std::any_cast<T>(&b);
    if (!v) return {};
    if constexpr (std::is_same_v<T, bool>)
      return *v ? "True" : "False";
    else if constexpr (std::is_same_v<T, char16_t>)
      return detail::FormatChar(*v);
    else if constexpr (std::is_same_v<T, float>)
      return detail::FormatFloat(*v);
    else if constexpr (std::is_same_v<T, double>)
      return detail::FormatDouble(*v);
    else
      return std::to_string(*v);
  };
}

template <class E>
void TypeRegistry::Enumeration(std::string_view module, std::string_view fullName,
                               std::vector<std::pair<std::string, E>> members) {
  static_assert(std::is_enum_v<E>);
  RegisteredType* t = Add(module, fullName, TypeKind::Enumeration, typeid(E));
  if (!t) return;
  for (auto& [name, value] : members) t->members_.emplace_back(name, static_cast<int64_t>(value));
  t->create_ = [] { return Boxed(E{}); };
  t->fits_ = [](const Boxed& b) { return b.type() == typeid(E); };
  t->fromNumber_ = [](int64_t n) { return Boxed(static_cast<E>(n)); };
  t->toNumber_ = [](const Boxed& b) -> std::optional<int64_t> {
    const E* e = std::any_cast<E>(&b);
    if (!e) return std::nullopt;
    return static_cast<int64_t>(*e);
  };
}

template <class T>
void TypeRegistry::Record(std::string_view module, std::string_view fullName) {
  RegisteredType* t = Add(module, fullName, TypeKind::Record, typeid(T));
  if (!t) return;
  t->create_ = [] { return Boxed(T{}); };
  t->fits_ = [](const Boxed& b) { return b.type() == typeid(T); };
  t->fromJson_ = [](const nlohmann::json& j) -> std::optional<Boxed> {
    try {
      T v{};
      j.get_to(v);
      return Boxed(std::move(v));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  t->toJson_ = [](const Boxed& b) -> nlohmann::json {
    const T* v = std::any_cast<T>(&b);
    return v ? nlohmann::json(*v) : nlohmann::json();
  };
}

template <class T>
ClassBuilder<T> TypeRegistry::EngineObject(std::string_view module, std::string_view fullName) {
  static_assert(std::is_base_of_v<Object, T>, "engine object types derive from engine::Object");
  RegisteredType* t = Add(module, fullName, TypeKind::EngineObject, typeid(T));
  if (t)
    t->fits_ = [](const Boxed& b) {
      const Ref<Object>* r = std::any_cast<Ref<Object>>(&b);
      if (!r) return false;
      Object* o = r->get();
      return !o || dynamic_cast<T*>(o) != nullptr;
    };
  return ClassBuilder<T>(t);
}

template <class T>
ClassBuilder<T> TypeRegistry::Class(std::string_view module, std::string_view fullName) {
  RegisteredType* t = Add(module, fullName, TypeKind::Class, typeid(T));
  if (t) {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T> &&
                  std::is_copy_constructible_v<T>)
      t->create_ = [] { return Boxed(T{}); };
    t->fits_ = [](const Boxed& b) { return b.type() == typeid(T); };
  }
  return ClassBuilder<T>(t);
}

template <class T>
template <class B>
ClassBuilder<T>& ClassBuilder<T>::Base() {
  static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "Base must be a base class of the type");
  if (!type_) return *this;
  type_->baseCpp_ = typeid(B);
  type_->toBase_ = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
  type_->fromBase_ = [](void* p) -> void* { return static_cast<T*>(static_cast<B*>(p)); };
  return *this;
}

}  // namespace engine
