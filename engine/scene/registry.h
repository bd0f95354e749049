#pragma once
// The component type registry. Each component type registers once: its name, its base type, a
// factory, its stored fields and the methods that designer events may call (the allow-list). The
// same description serves template loading, instantiate and look-ups by type name.
//
//   // in the component's .cpp; programs link the engine whole-archive, so the registrar runs
//   static const engine::Registrar kRegister([] {
//     engine::Register<Mover>("Mover")
//         .Base<Thing>()
//         .Field("speed", &Mover::speed)
//         .Field("target", &Mover::target)  // engine::Ref<SceneObject>
//         .Method("Go", &Mover::Go);
//   });
//
// Registration happens during static initialisation; look-ups are main-thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/component.h"
#include "engine/scene/registry_values.h"

namespace engine {

class SceneObject;

// One stored field of a component type.
class FieldInfo {
 public:
  virtual ~FieldInfo() = default;
  const std::string& name() const { return name_; }
  FieldKind kind() const { return kind_; }
  // Reads the field of c (which is of the owning type) from template JSON; throws on a bad value.
  virtual void Read(Component& c, const Json& j, FieldReader& reader) const = 0;
  // Copies the field from an original to its copy, references remapped.
  virtual void Copy(Component& to, const Component& from, const CloneMap& map) const = 0;

 protected:
  FieldInfo(std::string name, FieldKind kind) : name_(std::move(name)), kind_(kind) {}

 private:
  std::string name_;
  FieldKind kind_;
};

// One method that designer events may call.
class MethodInfo {
 public:
  virtual ~MethodInfo() = default;
  const std::string& name() const { return name_; }
  size_t arity() const { return arity_; }
  // Reads each argument into its parameter and calls the method (a result is dropped). Returns
  // false without calling when argument badArg does not convert. The method's exceptions pass.
  virtual bool Invoke(Component& c, std::span<const Argument> args, size_t& badArg) const = 0;

 protected:
  MethodInfo(std::string name, size_t arity) : name_(std::move(name)), arity_(arity) {}

 private:
  std::string name_;
  size_t arity_;
};

namespace detail {
// Makes every attach check the one-per-object types.
void InstallOnePerObjectGuard();
}  // namespace detail

class ComponentType {
 public:
  const std::string& name() const { return name_; }
  // The registered base type, or none for a type registered without one.
  const ComponentType* base() const;
  // This type or one of its bases.
  bool IsA(const ComponentType& other) const;
  // Whether the component is of this type or a derived one (C++ dynamic type).
  bool IsInstance(const Component* c) const { return c && isInstance_(c); }
  // Types without a factory (abstract, or not default-constructible, or the transform) cannot be
  // added by name or copied.
  bool canCreate() const { return create_ != nullptr; }
  std::unique_ptr<Component> Create() const { return create_(); }
  uint8_t hooks() const { return hooks_; }
  // At most one component of this type (or a derived one) per object; a second add is refused.
  bool onePerObject() const { return onePerObject_; }

  // Fields of the base types first, then this type's, each in registration order.
  template <class F>
  void ForEachField(F&& f) const {
    if (const ComponentType* b = base()) b->ForEachField(f);
    for (const auto& field : fields_) f(*field);
  }
  const FieldInfo* FindField(std::string_view name) const;
  // A method of this type or of a base, by name and number of arguments.
  const MethodInfo* FindMethod(std::string_view name, size_t arity) const;

 private:
  friend class ComponentRegistry;
  template <class T>
  friend class TypeBuilder;
  ComponentType(std::string name, std::type_index type) : name_(std::move(name)), type_(type) {}
  void AddField(std::unique_ptr<FieldInfo> field);
  void AddMethod(std::unique_ptr<MethodInfo> method);

  std::string name_;
  std::type_index type_;
  std::type_index baseType_ = typeid(Component);
  mutable const ComponentType* base_ = nullptr;
  mutable bool baseResolved_ = false;
  std::unique_ptr<Component> (*create_)() = nullptr;
  bool (*isInstance_)(const Component*) = nullptr;
  uint8_t hooks_ = 0;
  bool onePerObject_ = false;
  std::vector<std::unique_ptr<FieldInfo>> fields_;
  std::vector<std::unique_ptr<MethodInfo>> methods_;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Get();

  const ComponentType* Find(std::string_view name) const;
  const ComponentType* Find(std::type_index type) const;
  template <class T>
  const ComponentType* Find() const {
    return Find(std::type_index(typeid(T)));
  }
  // The registered type of the component's exact dynamic type, or none.
  const ComponentType* TypeOf(const Component* c) const;
  // Whether type names a registered type that is base or derives from it.
  bool IsA(std::string_view type, std::string_view base) const;

 private:
  template <class T>
  friend class TypeBuilder;
  ComponentRegistry();
  // None (logged) when the name or the C++ type is registered already.
  ComponentType* Add(std::string name, std::type_index type);

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::unique_ptr<ComponentType>> types_;
  std::unordered_map<std::string, ComponentType*, NameHash, std::equal_to<>> byName_;
  std::unordered_map<std::type_index, ComponentType*> byType_;
};

namespace detail {

template <class T, class M>
class MemberField final : public FieldInfo {
 public:
  MemberField(std::string name, M T::*member)
      : FieldInfo(std::move(name), FieldCodec<M>::kind), member_(member) {}
  void Read(Component& c, const Json& j, FieldReader& reader) const override {
    FieldCodec<M>::Read(static_cast<T&>(c).*member_, j, reader);
  }
  void Copy(Component& to, const Component& from, const CloneMap& map) const override {
    FieldCodec<M>::Copy(static_cast<T&>(to).*member_, static_cast<const T&>(from).*member_, map);
  }

 private:
  M T::*member_;
};

// A stored field reached through a getter and a setter: for members that are private, kept in
// shared state, or checked on write.
template <class T, class V, class G, class S>
class AccessorField final : public FieldInfo {
 public:
  AccessorField(std::string name, G get, S set)
      : FieldInfo(std::move(name), FieldCodec<V>::kind), get_(get), set_(set) {}
  void Read(Component& c, const Json& j, FieldReader& reader) const override {
    V value{};
    FieldCodec<V>::Read(value, j, reader);
    set_(static_cast<T&>(c), std::move(value));
  }
  void Copy(Component& to, const Component& from, const CloneMap& map) const override {
    V value{};
    FieldCodec<V>::Copy(value, V(get_(static_cast<const T&>(from))), map);
    set_(static_cast<T&>(to), std::move(value));
  }

 private:
  G get_;
  S set_;
};

template <class T, class Fn, class... P>
class MemberMethod final : public MethodInfo {
 public:
  MemberMethod(std::string name, Fn fn) : MethodInfo(std::move(name), sizeof...(P)), fn_(fn) {}
  bool Invoke(Component& c, std::span<const Argument> args, size_t& badArg) const override {
    if (args.size() != sizeof...(P)) return false;
    return Call(static_cast<T&>(c), args, badArg, std::index_sequence_for<P...>{});
  }

 private:
  template <size_t... I>
  bool Call(T& target, std::span<const Argument> args, size_t& badArg, std::index_sequence<I...>) const {
    std::tuple<std::remove_cvref_t<P>...> values;
    bool ok = true;
    ((ok = ok && (ReadArgument(args[I], std::get<I>(values)) || ((badArg = I), false))), ...);
    (void)args;
    (void)badArg;
    if (!ok) return false;
    (target.*fn_)(std::forward<P>(std::get<I>(values))...);
    return true;
  }
  Fn fn_;
};

}  // namespace detail

template <class T>
class TypeBuilder {
 public:
  // Registers T under name. A second registration of the name or of T is refused and logged; the
  // builder then does nothing.
  explicit TypeBuilder(std::string name) : type_(ComponentRegistry::Get().Add(std::move(name), typeid(T))) {
    static_assert(std::is_base_of_v<Component, T>, "only components register");
    if (!type_) return;
    type_->isInstance_ = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
    type_->hooks_ = Component::HookMaskOf<T>();
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      type_->create_ = []() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
  }

  template <class B>
  TypeBuilder& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "Base must be a base class of the type");
    static_assert(std::is_base_of_v<Component, B>, "Base must be a component type");
    if (type_) type_->baseType_ = typeid(B);
    return *this;
  }

  // Refuses a second component of this type (or a derived one) on an object, with an error.
  TypeBuilder& OnePerObject() {
    if (type_) {
      type_->onePerObject_ = true;
      detail::InstallOnePerObjectGuard();
    }
    return *this;
  }

  // A stored field: a data member of T or of a base class of T.
  template <class C, class M>
  TypeBuilder& Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the member must belong to the type or a base");
    static_assert(!std::is_function_v<M>, "register member functions with Method");
    if (type_) type_->AddField(std::make_unique<detail::MemberField<T, M>>(std::move(name), member));
    return *this;
  }

  // A stored field read and written through accessors: get(const T&) returns something V is made
  // from, set(T&, V) stores it (copies are set through the setter too).
  //   .Property<engine::Ref<SceneObject>>("_page", [](const T& t) { return ...; },
  //                                       [](T& t, engine::Ref<SceneObject> v) { ... })
  template <class V, class G, class S>
  TypeBuilder& Property(std::string name, G get, S set) {
    static_assert(std::is_invocable_v<const G&, const T&>, "the getter takes the component");
    static_assert(std::is_invocable_v<const S&, T&, V>, "the setter takes the component and the value");
    if (type_)
      type_->AddField(std::make_unique<detail::AccessorField<T, V, G, S>>(std::move(name), get, set));
    return *this;
  }

  // A method designer events may call: a member function of T or a base, with parameters that
  // ReadArgument reads. Names may repeat with different numbers of parameters.
  template <class C, class R, class... P>
  TypeBuilder& Method(std::string name, R (C::*fn)(P...)) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the type or a base");
    using Fn = R (T::*)(P...);
    if (type_) type_->AddMethod(std::make_unique<detail::MemberMethod<T, Fn, P...>>(std::move(name), Fn(fn)));
    return *this;
  }
  template <class C, class R, class... P>
  TypeBuilder& Method(std::string name, R (C::*fn)(P...) const) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the type or a base");
    using Fn = R (T::*)(P...) const;
    if (type_) type_->AddMethod(std::make_unique<detail::MemberMethod<T, Fn, P...>>(std::move(name), Fn(fn)));
    return *this;
  }

 private:
  ComponentType* type_;  // none when the registration was refused
};

template <class T>
TypeBuilder<T> Register(std::string name) {
  return TypeBuilder<T>(std::move(name));
}

// Runs a registration function during static initialisation.
struct Registrar {
  explicit Registrar(void (*fn)()) { fn(); }
};

// ---- records ----
// A plain record type (a list element or a member of a component) may declare its stored fields
// as components do; its fields then read from template JSON through the same codecs (references,
// asset references, designer events, nested records and lists) and are remapped by instantiate.
// Records without a registration read through their from_json and are copied as they are.
//
//   static const engine::Registrar kRecords([] {
//     engine::RegisterRecord<Slot>("Slot").Field("icon", &Slot::icon).Field("onPick", &Slot::onPick);
//   });

class RecordField {
 public:
  virtual ~RecordField() = default;
  const std::string& name() const { return name_; }
  FieldKind kind() const { return kind_; }
  virtual void Read(void* record, const Json& j, FieldReader& reader) const = 0;
  virtual void Copy(void* to, const void* from, const CloneMap& map) const = 0;

 protected:
  RecordField(std::string name, FieldKind kind) : name_(std::move(name)), kind_(kind) {}

 private:
  std::string name_;
  FieldKind kind_;
};

class RecordType {
 public:
  const std::string& name() const { return name_; }
  const std::vector<std::unique_ptr<RecordField>>& fields() const { return fields_; }
  const RecordField* FindField(std::string_view name) const;

 private:
  friend class RecordRegistry;
  template <class T>
  friend class RecordBuilder;
  explicit RecordType(std::string name) : name_(std::move(name)) {}
  void AddField(std::unique_ptr<RecordField> field);

  std::string name_;
  std::vector<std::unique_ptr<RecordField>> fields_;
};

class RecordRegistry {
 public:
  static RecordRegistry& Get();
  const RecordType* Find(std::type_index type) const;
  const RecordType* Find(std::string_view name) const;

 private:
  template <class T>
  friend class RecordBuilder;
  RecordRegistry() = default;
  // None (logged) when the name or the C++ type is registered already.
  RecordType* Add(std::string name, std::type_index type);

  std::vector<std::unique_ptr<RecordType>> types_;
  std::unordered_map<std::type_index, RecordType*> byType_;
};

namespace detail {
template <class T, class M>
class RecordMember final : public RecordField {
 public:
  RecordMember(std::string name, M T::*member)
      : RecordField(std::move(name), FieldCodec<M>::kind), member_(member) {}
  void Read(void* record, const Json& j, FieldReader& reader) const override {
    FieldCodec<M>::Read(static_cast<T*>(record)->*member_, j, reader);
  }
  void Copy(void* to, const void* from, const CloneMap& map) const override {
    FieldCodec<M>::Copy(static_cast<T*>(to)->*member_, static_cast<const T*>(from)->*member_, map);
  }

 private:
  M T::*member_;
};
}  // namespace detail

template <class T>
class RecordBuilder {
 public:
  // Registers T under name; a second registration of the name or of T is refused and logged.
  explicit RecordBuilder(std::string name) : type_(RecordRegistry::Get().Add(std::move(name), typeid(T))) {
    static_assert(std::is_default_constructible_v<T>, "records are default-constructible");
    static_assert(!std::is_base_of_v<Object, T>, "objects and components are not records");
  }
  template <class C, class M>
  RecordBuilder& Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the member must belong to the record or a base");
    static_assert(!std::is_function_v<M>, "records store data members only");
    if (type_)
      type_->AddField(
          std::make_unique<detail::RecordMember<T, M>>(std::move(name), static_cast<M T::*>(member)));
    return *this;
  }

 private:
  RecordType* type_;
};

template <class T>
RecordBuilder<T> RegisterRecord(std::string name) {
  return RecordBuilder<T>(std::move(name));
}

// ---- components by type name (is-a: a base type's name finds derived components) ----
// Unknown or non-creatable type names are logged and give none.
Component* AddComponent(SceneObject* object, std::string_view type);
Component* GetComponent(const SceneObject* object, std::string_view type);
bool HasComponent(const SceneObject* object, std::string_view type);
// Destroys (at the end of the frame) the first component of the type; false when there is none.
bool RemoveComponent(SceneObject* object, std::string_view type);

}  // namespace engine
