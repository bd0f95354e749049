#pragma once
// Binding classes for scripts. A registration (see registry.h) receives a Binder:
//
//   b.Class<Session>("Assets.Transport.Session")
//       .Constructor<int>()
//       .Method("Request", &Session::Request, luabind::Defaults(5000))
//       .Property("Timeout", &Session::Timeout, &Session::SetTimeout)
//       .Field("userId", &Session::userId)
//       .StaticField("Count", &Session::Count)
//       .StaticMethod("Find", &Session::Find);
//   b.Class<Button, Component>("Button");  // a base bound elsewhere, in any order
//   b.Enum<EaseType>("UAnimation.EaseType", {{"Linear", EaseType::Linear}, ...});
//
// Scripts see a class table under the dotted name (namespaces are nested tables). Static methods
// are fields of the class table; static properties and fields are read and written through it at
// once. Instances (boxes, see class_info.h) reach instance methods with ':' and properties and
// fields by name; members of bound bases are inherited. Binding the same name again adds an
// overload. Reading an unknown member gives nil; writing one is an error.
#include <lua.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "luabind/call.h"
#include "luabind/class_info.h"

namespace luabind {

namespace detail {

enum class Table { Methods, Getters, Setters, Statics, StaticGetters, StaticSetters, Meta };

// Creates (or extends) the class's tables in this state under `name`.
void BindClass(lua_State* L, ClassInfo* info, std::string_view name);
// The closure on top (popped) becomes the member `name`; binding a name again adds an overload.
void AddMember(lua_State* L, const ClassInfo* info, Table which, std::string_view name);
// Marks a property without setter (Setters or StaticSetters), so that writing it is an error.
void MarkReadOnly(lua_State* L, const ClassInfo* info, Table which, std::string_view name);
// The value on top (popped) becomes a plain field of the class table.
void SetConstant(lua_State* L, const ClassInfo* info, std::string_view name);
// Calling the class table calls its "New".
void EnableCall(lua_State* L, const ClassInfo* info);
// The closure on top (popped) becomes the function at a dotted path.
void BindFunction(lua_State* L, std::string_view path);
// A ClassInfo for a class with only static members, one per name.
ClassInfo* StaticClassInfo(std::string_view name);
// After every registration: inherited members are copied into derived classes.
void FinishBinding(lua_State* L);

inline std::string Qualified(const ClassInfo* info, std::string_view member) {
  std::string s = info->name;
  s += '.';
  s += member;
  return s;
}

}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(lua_State* L, ClassInfo* info) : L_(L), info_(info) {}

  // ---- instance members ----

  // A member function of T (or a base), or a free function taking T&, const T&, T* or const T*
  // first; a function taking T* is also called on a destroyed object (with null), the others
  // then give their neutral value.
  template <class F, class Defs = DefaultArgs<>>
  ClassBuilder& Method(std::string_view name, F&& f, Defs defs = {}) {
    static_assert(!std::is_void_v<T>, "a static class has no instance members");
    PushMethod<T>(L_, detail::Qualified(info_, name), std::forward<F>(f), std::move(defs));
    detail::AddMember(L_, info_, detail::Table::Methods, name);
    return *this;
  }

  // Read-only property; the getter has the shape of a method without arguments.
  template <class G>
  ClassBuilder& Property(std::string_view name, G&& getter) {
    AddGetter(name, std::forward<G>(getter));
    detail::MarkReadOnly(L_, info_, detail::Table::Setters, name);
    return *this;
  }
  // The setter has the shape of a method with one argument.
  template <class G, class S>
  ClassBuilder& Property(std::string_view name, G&& getter, S&& setter) {
    AddGetter(name, std::forward<G>(getter));
    PushMethod<T>(L_, detail::Qualified(info_, name), std::forward<S>(setter));
    detail::AddMember(L_, info_, detail::Table::Setters, name);
    return *this;
  }

  // A data member; read-only when const.
  template <class V, class C>
  ClassBuilder& Field(std::string_view name, V C::*member) {
    static_assert(std::is_base_of_v<C, T>, "a member of another class");
    AddGetter(name, [member](const T& self) -> const V& { return self.*member; });
    if constexpr (std::is_const_v<V>) {
      detail::MarkReadOnly(L_, info_, detail::Table::Setters, name);
    } else {
      PushMethod<T>(L_, detail::Qualified(info_, name), [member](T& self, const V& v) { self.*member = v; });
      detail::AddMember(L_, info_, detail::Table::Setters, name);
    }
    return *this;
  }

  // ---- static members ----

  template <class F, class Defs = DefaultArgs<>>
  ClassBuilder& StaticMethod(std::string_view name, F&& f, Defs defs = {}) {
    PushFunction(L_, detail::Qualified(info_, name), std::forward<F>(f), std::move(defs));
    detail::AddMember(L_, info_, detail::Table::Statics, name);
    return *this;
  }

  template <class G>
  ClassBuilder& StaticProperty(std::string_view name, G&& getter) {
    PushFunction(L_, detail::Qualified(info_, name), std::forward<G>(getter));
    detail::AddMember(L_, info_, detail::Table::StaticGetters, name);
    detail::MarkReadOnly(L_, info_, detail::Table::StaticSetters, name);
    return *this;
  }
  template <class G, class S>
  ClassBuilder& StaticProperty(std::string_view name, G&& getter, S&& setter) {
    PushFunction(L_, detail::Qualified(info_, name), std::forward<G>(getter));
    detail::AddMember(L_, info_, detail::Table::StaticGetters, name);
    PushFunction(L_, detail::Qualified(info_, name), std::forward<S>(setter));
    detail::AddMember(L_, info_, detail::Table::StaticSetters, name);
    return *this;
  }

  // A static variable, read and written in place (so both sides see changes at once); read-only
  // when const.
  template <class V>
  ClassBuilder& StaticField(std::string_view name, V* variable) {
    PushFunction(L_, detail::Qualified(info_, name), [variable]() -> const V& { return *variable; });
    detail::AddMember(L_, info_, detail::Table::StaticGetters, name);
    if constexpr (std::is_const_v<V>) {
      detail::MarkReadOnly(L_, info_, detail::Table::StaticSetters, name);
    } else {
      PushFunction(L_, detail::Qualified(info_, name), [variable](const V& v) { *variable = v; });
      detail::AddMember(L_, info_, detail::Table::StaticSetters, name);
    }
    return *this;
  }

  // A fixed value stored in the class table.
  template <class V>
  ClassBuilder& Constant(std::string_view name, const V& value) {
    Push(L_, value);
    detail::SetConstant(L_, info_, name);
    return *this;
  }

  // ---- construction ----

  // `T.New(args...)` and `T(args...)`: a copy in the box for copyable classes, else a shared_ptr.
  template <class... A, class Defs = DefaultArgs<>>
  ClassBuilder& Constructor(Defs defs = {}) {
    static_assert(!std::is_void_v<T> && !EngineObject<T>, "engine objects are created by the engine");
    if constexpr (std::is_copy_constructible_v<T> || std::is_move_constructible_v<T>)
      return Factory([](A... a) { return T(std::forward<A>(a)...); }, std::move(defs));
    else
      return Factory([](A... a) { return std::make_shared<T>(std::forward<A>(a)...); }, std::move(defs));
  }
  // A static "New" built from any function, reachable by calling the class table as well.
  template <class F, class Defs = DefaultArgs<>>
  ClassBuilder& Factory(F&& f, Defs defs = {}) {
    StaticMethod("New", std::forward<F>(f), std::move(defs));
    detail::EnableCall(L_, info_);
    return *this;
  }

  // A metamethod of instances ("__add", "__eq", "__lt", "__le", "__unm", "__tostring",
  // "__concat", "__len", "__call"): a function of the operands, which Lua passes as they come.
  template <class F>
  ClassBuilder& Meta(std::string_view name, F&& f) {
    Candidate* c = PushFunction(L_, detail::Qualified(info_, name), std::forward<F>(f));
    c->ignoreExtra = true;
    detail::AddMember(L_, info_, detail::Table::Meta, name);
    return *this;
  }

  const ClassInfo* info() const { return info_; }

 private:
  template <class G>
  void AddGetter(std::string_view name, G&& getter) {
    static_assert(!std::is_void_v<T>, "a static class has no instance members");
    PushMethod<T>(L_, detail::Qualified(info_, name), std::forward<G>(getter));
    detail::AddMember(L_, info_, detail::Table::Getters, name);
  }

  lua_State* L_;
  ClassInfo* info_;
};

class Binder {
 public:
  explicit Binder(lua_State* L) : L_(L) {}
  lua_State* state() const { return L_; }

  // Binds T under its script name; Base (a bound class, bound here or in another registration)
  // makes T inherit its members and pass where a Base is expected.
  template <class T, class Base = void>
  ClassBuilder<T> Class(std::string_view name) {
    ClassInfo& info = InfoOf<T>();
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
      static_assert(EngineObject<T> == EngineObject<Base>, "engine objects derive from engine objects");
      info.parent = &InfoOf<Base>();
      info.upcast = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    detail::BindClass(L_, &info, name);
    return ClassBuilder<T>(L_, &info);
  }

  // A class of static members only (no C++ type behind it).
  ClassBuilder<void> Static(std::string_view name) {
    ClassInfo* info = detail::StaticClassInfo(name);
    detail::BindClass(L_, info, name);
    return ClassBuilder<void>(L_, info);
  }

  // An enumeration: a class table under its name holding the named integers, which scripts compare
  // and pass; it counts among the bound classes like any class.
  template <class E>
  void Enum(std::string_view name, std::initializer_list<std::pair<const char*, E>> values) {
    static_assert(std::is_enum_v<E>, "Enum binds enumerations");
    ClassInfo& info = InfoOf<E>();
    detail::BindClass(L_, &info, name);
    for (const auto& [k, e] : values) {
      lua_pushinteger(L_, static_cast<lua_Integer>(e));
      detail::SetConstant(L_, &info, k);
    }
  }

  // A function at a dotted path (a global when undotted).
  template <class F, class Defs = DefaultArgs<>>
  void Function(std::string_view path, F&& f, Defs defs = {}) {
    PushFunction(L_, std::string(path), std::forward<F>(f), std::move(defs));
    detail::BindFunction(L_, path);
  }

 private:
  lua_State* L_;
};

}  // namespace luabind
