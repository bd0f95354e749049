/*
 * Turns C++ values into Lua values and back, with the conversion chosen at compile time. Push and
 * Read select a Stack specialisation from the type; its Match scores the value at an index and its
 * Get converts it. Containers call the generic Push and the Stack of their elements, so nested
 * types compose, and a ConvertError thrown deep inside passes out through each level. Class types
 * not listed under PlainClass satisfy Bound and go through boxes. Container bodies come last
 * because they call the generic Push, which must be declared first.
 */
#pragma once
// Conversions between C++ values and the Lua stack.
//
// Stack<T> for each plain type T: Push, Match (how well the value at an index fits, for overloads)
// and Get (only after a Match above kNoMatch; throws ConvertError for a bad container element).
// Bound classes travel as boxes: engine objects by weak handle, shared_ptr by shared ownership,
// other classes by copy (values) or as borrowed pointers.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/routine.h"
#include "luabind/class_info.h"
#include "luabind/error.h"
#include "luabind/refs.h"

namespace luabind {

// Ordered from worst to best, so scores compare as numbers. kBase marks a near fit, such as a
// derived object for its base or a table for a vector, and kConvert a loose one, such as nil for a
// pointer or a number for a text.
enum Score : int { kNoMatch = 0, kConvert = 1, kBase = 2, kExact = 3 };

// A value that does not convert (inside a container); the trampoline adds the argument's position.
struct ConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A script's class table used as a type object (component queries and the like).
struct ClassRef {
  const ClassInfo* info = nullptr;
  explicit operator bool() const { return info != nullptr; }
  bool IsInstance(engine::Object* o) const { return info && o && info->fromObject && info->fromObject(o); }
  template <class T>
  static ClassRef Of() {
    return {&InfoOf<T>()};
  }
};

// Left undefined, so a type with no conversion fails to compile. The second parameter lets
// specialisations select whole families of types with enable_if.
template <class T, class = void>
struct Stack;

// Class types with a conversion of their own; every other class is bound for scripts.
template <class T>
struct PlainClass : std::false_type {};
// A class type with its own Stack must be listed here as well. Left out, it would satisfy Bound,
// and the generic Push would box it instead of using that Stack.
template <class C, class Tr, class A>
struct PlainClass<std::basic_string<C, Tr, A>> : std::true_type {};
template <class C, class Tr>
struct PlainClass<std::basic_string_view<C, Tr>> : std::true_type {};
template <class T, class A>
struct PlainClass<std::vector<T, A>> : std::true_type {};
template <class K, class V, class C, class A>
struct PlainClass<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct PlainClass<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct PlainClass<std::optional<T>> : std::true_type {};
template <class T>
struct PlainClass<std::shared_ptr<T>> : std::true_type {};
template <class S>
struct PlainClass<std::function<S>> : std::true_type {};
template <class... T>
struct PlainClass<std::tuple<T...>> : std::true_type {};
template <class T>
struct PlainClass<engine::Ref<T>> : std::true_type {};
template <>
struct PlainClass<LuaRef> : std::true_type {};
template <>
struct PlainClass<LuaTableRef> : std::true_type {};
template <>
struct PlainClass<LuaFunctionRef> : std::true_type {};
template <>
struct PlainClass<ClassRef> : std::true_type {};
template <>
struct PlainClass<engine::Routine> : std::true_type {};

template <class T>
concept Bound = std::is_class_v<T> && !PlainClass<std::remove_cv_t<T>>::value;

// Tests for the IsBuiltin marker, which the specialisations for bound classes, their pointers and
// shared_ptrs leave out. A type whose Stack is undefined gives false here, not a compile error.
template <class T>
concept Plain = requires {
  typename Stack<T>::IsBuiltin;
};

namespace detail {

std::string ExpectedGot(lua_State* L, int idx, std::string_view expected);
bool ClassTableInfo(lua_State* L, int idx, const ClassInfo** info);
void PushClassTable(lua_State* L, const ClassInfo* info);

template <class T>
T FloatToInt(double d) {
  if (!(d == d)) return 0;  // NaN
  d = std::trunc(d);
  // The range is tested before the cast because converting an out-of-range double is undefined.
  // For int8_t, 300.7 gives 127 and -2.9 gives -2; for an unsigned type, -5.0 gives 0.
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The 64-bit maximum rounds up to 2^63 as a double, so >= is needed to keep 2^63 itself from the
  // cast.
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

// Numbers score below strings, so a numeric overload is ahead for 5 while a text parameter still
// takes it. An absent argument has type LUA_TNONE, not nil, and does not match.
inline int MatchString(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
      return kExact;
    case LUA_TNUMBER:
    case LUA_TNIL:
      return kConvert;
    default:
      return kNoMatch;
  }
}

// lua_tolstring changes a number in the slot into a string in place, so the view points at text
// that the slot keeps alive. The length comes from Lua, so zero bytes inside the text are kept.
inline std::string_view ViewAt(lua_State* L, int idx) {
  size_t n = 0;
  const char* s = lua_isnil(L, idx) ? nullptr : lua_tolstring(L, idx, &n);
  return s ? std::string_view(s, n) : std::string_view();
}

// Guards against deep containers before pushing more.
inline void Room(lua_State* L, int n) {
  if (!lua_checkstack(L, n)) throw ConvertError("stack overflow");
}

}  // namespace detail

// ---- numbers, booleans, enums ----

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  using IsBuiltin = void;
  static std::string Name() { return "integer"; }
  // Values above the lua_Integer range wrap: a uint64_t of 2^64-1 is pushed as -1, and Get casts
  // it back to 2^64-1.
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static int Match(lua_State* L, int idx) {
    // Numeric strings are refused, though lua_tointeger would read them. The subtype decides the
    // score: 3 is kExact, while 3.0 and 3.5 are floats and give kConvert.
    if (lua_type(L, idx) != LUA_TNUMBER) return kNoMatch;
    return lua_isinteger(L, idx) ? kExact : kConvert;
  }
  // Floats truncate toward zero (saturating), as a C cast of an in-range value does.
  static T Get(lua_State* L, int idx) {
    // Integers narrow by cast and floats saturate: for uint8_t, 300 reads as 44 and 300.0 as 255.
    if (lua_isinteger(L, idx)) return static_cast<T>(lua_tointeger(L, idx));
    return detail::FloatToInt<T>(lua_tonumber(L, idx));
  }
  // Match and Get in one pass: false where Match gives kNoMatch.
  static bool TryGet(lua_State* L, int idx, T& out) {
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    out = Get(L, idx);
    return true;
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  using IsBuiltin = void;
  static std::string Name() { return "number"; }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static int Match(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return kNoMatch;
    // An integer is only kBase, so between int and double parameters 3 scores higher for int, and
    // 3.5 higher for double.
    return lua_isinteger(L, idx) ? kBase : kExact;
  }
  static T Get(lua_State* L, int idx) { return static_cast<T>(lua_tonumber(L, idx)); }
  // Match and Get in one pass: false where Match gives kNoMatch.
  static bool TryGet(lua_State* L, int idx, T& out) {
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    out = Get(L, idx);
    return true;
  }
};

template <>
struct Stack<bool> {
  using IsBuiltin = void;
  static std::string Name() { return "boolean"; }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    // nil reads as false. Numbers are refused, since lua_toboolean would read 0 as true.
    return t == LUA_TBOOLEAN ? kExact : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static bool Get(lua_State* L, int idx) { return lua_toboolean(L, idx); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  using IsBuiltin = void;
  using U = std::underlying_type_t<T>;
  static std::string Name() { return "integer"; }
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(static_cast<U>(v))); }
  static int Match(lua_State* L, int idx) { return Stack<U>::Match(L, idx); }
  static T Get(lua_State* L, int idx) { return static_cast<T>(Stack<U>::Get(L, idx)); }
};

// ---- texts and bytes ----

// nil reads as "" (a missing text); numbers convert.
template <>
struct Stack<std::string> {
  using IsBuiltin = void;
  static std::string Name() { return "string"; }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static int Match(lua_State* L, int idx) { return detail::MatchString(L, idx); }
  static std::string Get(lua_State* L, int idx) { return std::string(detail::ViewAt(L, idx)); }
};

// Valid while the value stays on the stack (arguments during their call).
template <>
struct Stack<std::string_view> {
  using IsBuiltin = void;
  static std::string Name() { return "string"; }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static int Match(lua_State* L, int idx) { return detail::MatchString(L, idx); }
  static std::string_view Get(lua_State* L, int idx) { return detail::ViewAt(L, idx); }
};

template <>
struct Stack<const char*> {
  using IsBuiltin = void;
  static std::string Name() { return "string"; }
  static void Push(lua_State* L, const char* v) {
    // Null goes out as nil and nil comes back as null, so null survives a round trip; with
    // std::string, nil becomes an empty text.
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static int Match(lua_State* L, int idx) { return detail::MatchString(L, idx); }
  static const char* Get(lua_State* L, int idx) { return lua_isnil(L, idx) ? nullptr : lua_tostring(L, idx); }
};

// Byte arrays are Lua strings.
template <>
struct Stack<std::vector<uint8_t>> {
  using IsBuiltin = void;
  static std::string Name() { return "string"; }
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING ? kExact : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static std::vector<uint8_t> Get(lua_State* L, int idx) {
    size_t n = 0;
    const char* s = lua_type(L, idx) == LUA_TSTRING ? lua_tolstring(L, idx, &n) : nullptr;
    return s ? std::vector<uint8_t>(s, s + n) : std::vector<uint8_t>();
  }
};

// ---- containers ----

template <class T>
struct Stack<std::optional<T>> {
  using IsBuiltin = void;
  static std::string Name() { return Stack<T>::Name(); }
  static void Push(lua_State* L, const std::optional<T>& v);
  static int Match(lua_State* L, int idx) {
    // nil is a proper value here, so it scores above the kConvert that a plain text or pointer
    // parameter gives it.
    if (lua_isnil(L, idx)) return kBase;
    return Stack<T>::Match(L, idx);
  }
  static std::optional<T> Get(lua_State* L, int idx);
};

// Sequences: 1-based tables; nil reads as empty.
template <class T, class A>
struct Stack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  using IsBuiltin = void;
  static std::string Name() { return "table"; }
  static void Push(lua_State* L, const std::vector<T, A>& v);
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    // Only the type is scored; elements are checked in Get, which throws for a bad one. kBase
    // leaves LuaTableRef ahead, which scores kExact for a table.
    return t == LUA_TTABLE ? kBase : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static std::vector<T, A> Get(lua_State* L, int idx);
};

// Shared by the ordered and unordered maps, which inherit IsBuiltin and so count as Plain. A table
// scores the same for a map as for a vector, so overloads that differ only in this tie.
template <class Map>
struct MapStack {
  using IsBuiltin = void;
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  static std::string Name() { return "table"; }
  static void Push(lua_State* L, const Map& m);
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TTABLE ? kBase : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static Map Get(lua_State* L, int idx);
};
template <class K, class V, class C, class A>
struct Stack<std::map<K, V, C, A>> : MapStack<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Stack<std::unordered_map<K, V, H, E, A>> : MapStack<std::unordered_map<K, V, H, E, A>> {};

// ---- Lua handles and type objects ----

template <>
struct Stack<LuaRef> {
  using IsBuiltin = void;
  static std::string Name() { return "value"; }
  static void Push(lua_State* L, const LuaRef& v) { v.Push(L); }
  // Takes any value that is present, nil included, at the lowest matching score, so a
  // better-fitting typed parameter is ahead.
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNONE ? kNoMatch : kConvert; }
  static LuaRef Get(lua_State* L, int idx) { return LuaRef(L, idx); }
};

template <>
struct Stack<LuaTableRef> {
  using IsBuiltin = void;
  static std::string Name() { return "table"; }
  static void Push(lua_State* L, const LuaTableRef& v) { v.Push(L); }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TTABLE ? kExact : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static LuaTableRef Get(lua_State* L, int idx) { return LuaTableRef(L, idx); }
};

template <>
struct Stack<LuaFunctionRef> {
  using IsBuiltin = void;
  static std::string Name() { return "function"; }
  static void Push(lua_State* L, const LuaFunctionRef& v) { v.Push(L); }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TFUNCTION ? kExact : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static LuaFunctionRef Get(lua_State* L, int idx) { return LuaFunctionRef(L, idx); }
};

template <>
struct Stack<ClassRef> {
  using IsBuiltin = void;
  static std::string Name() { return "class"; }
  static void Push(lua_State* L, ClassRef v) { detail::PushClassTable(L, v.info); }
  static int Match(lua_State* L, int idx) {
    if (lua_isnil(L, idx)) return kConvert;
    return detail::ClassTableInfo(L, idx, nullptr) ? kExact : kNoMatch;
  }
  static ClassRef Get(lua_State* L, int idx) {
    ClassRef r;
    detail::ClassTableInfo(L, idx, &r.info);
    return r;
  }
};

// ---- bound classes ----

template <class T>
int MatchBox(lua_State* L, int idx, bool allowDead) {
  Box* b = ToBox(L, idx);
  if (!b) return kNoMatch;
  const ClassInfo* target = &InfoOf<std::remove_const_t<T>>();
  if (b->cls != target && !IsA(b->cls, target)) return kNoMatch;
  // A dead box counts only for callers that can express it: pointers pass allowDead and read null,
  // while values and shared_ptrs refuse it. A live derived object scores kExact for its own class
  // and kBase for a base class.
  if (b->dead()) return allowDead ? kConvert : kNoMatch;
  return b->cls == target ? kExact : kBase;
}

// Pointers: nil and destroyed objects read as null.
template <class T>
struct Stack<T*, std::enable_if_t<Bound<std::remove_const_t<T>>>> {
  using U = std::remove_const_t<T>;
  static std::string Name() { return InfoOf<U>().name; }
  static void Push(lua_State* L, T* p) {
    // A borrowed box does not own its object, so C++ must keep the object alive for as long as
    // scripts can reach the box. Engine objects go to PushObject even when null.
    if constexpr (EngineObject<U>)
      PushObject(L, const_cast<U*>(p), &InfoOf<U>());
    else if (p)
      PushBorrowed(L, const_cast<U*>(p), &InfoOf<U>());
    else
      lua_pushnil(L);
  }
  static int Match(lua_State* L, int idx) { return lua_isnil(L, idx) ? kConvert : MatchBox<U>(L, idx, true); }
  static T* Get(lua_State* L, int idx) {
    U* p = nullptr;
    FetchPtr<U>(L, idx, &p);
    return p;
  }
};

template <class T>
struct Stack<std::shared_ptr<T>, std::enable_if_t<Bound<std::remove_const_t<T>>>> {
  using U = std::remove_const_t<T>;
  static_assert(!EngineObject<U>, "engine objects travel as handles, not shared_ptr");
  static std::string Name() { return InfoOf<U>().name; }
  static void Push(lua_State* L, const std::shared_ptr<T>& p) { PushShared(L, p); }
  static int Match(lua_State* L, int idx) {
    if (lua_isnil(L, idx)) return kConvert;
    Box* b = ToBox(L, idx);
    // Only a box that holds a shared_ptr has an owner to share; a copied or borrowed object is
    // refused even when its class fits.
    return b && b->hold == Hold::Shared ? MatchBox<U>(L, idx, false) : kNoMatch;
  }
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    Box* b = ToBox(L, idx);
    const std::shared_ptr<void>* owner = b ? BoxOwner(b) : nullptr;
    U* p = owner ? BoxAs<U>(b) : nullptr;
    // The aliasing constructor shares the owner's count while pointing at p, which may be a base
    // part of the owned object at another address.
    return p ? std::shared_ptr<T>(*owner, p) : nullptr;
  }
};

// The engine's weak handles travel like pointers.
template <class T>
struct Stack<engine::Ref<T>> {
  using IsBuiltin = void;
  static std::string Name() { return InfoOf<T>().name; }
  static void Push(lua_State* L, const engine::Ref<T>& r) { PushObject(L, r.get(), &InfoOf<T>()); }
  static int Match(lua_State* L, int idx) { return Stack<T*>::Match(L, idx); }
  static engine::Ref<T> Get(lua_State* L, int idx) { return engine::Ref<T>(Stack<T*>::Get(L, idx)); }
};

// Routines reach scripts as weak handles (engine::RoutineRef, bound as "Routine"), so a script
// holding one never keeps a routine's frame alive.
template <>
struct Stack<engine::Routine> {
  using IsBuiltin = void;
  static std::string Name() { return InfoOf<engine::RoutineRef>().name; }
  static void Push(lua_State* L, const engine::Routine& r) {
    if (r)
      PushValue(L, engine::RoutineRef(r));
    else
      lua_pushnil(L);
  }
  static int Match(lua_State* L, int idx) {
    return lua_isnil(L, idx) ? kConvert : MatchBox<engine::RoutineRef>(L, idx, false);
  }
  static engine::Routine Get(lua_State* L, int idx) {
    Box* b = ToBox(L, idx);
    const engine::RoutineRef* r = b ? BoxAs<engine::RoutineRef>(b) : nullptr;
    return r ? r->Lock() : engine::Routine();
  }
};

// By value: copied into and out of the box.
template <class T>
struct Stack<T, std::enable_if_t<Bound<T>>> {
  static std::string Name() { return InfoOf<T>().name; }
  static void Push(lua_State* L, const T& v) { PushValue(L, v); }
  static void Push(lua_State* L, T&& v) { PushValue(L, std::move(v)); }
  static int Match(lua_State* L, int idx) { return MatchBox<T>(L, idx, false); }
  // Dereferences without a null test, so Match must have accepted the value first. nil and dead
  // boxes do not pass it, unlike for pointers.
  static T Get(lua_State* L, int idx) { return *BoxAs<T>(ToBox(L, idx)); }
};

// ---- generic entry points ----

template <class T>
using Bare = std::remove_cvref_t<T>;

// Pushes one value of any supported type; references to bound engine objects push their handle,
// references to other bound classes a copy (or a borrowed pointer when not copyable).
template <class T>
void Push(lua_State* L, T&& v) {
  using U = Bare<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t>) {
    lua_pushnil(L);
  } else if constexpr (std::is_array_v<U>) {
    Stack<const char*>::Push(L, v);
  } else if constexpr (std::is_pointer_v<U> &&
                       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char>) {
    Stack<const char*>::Push(L, v);
  } else if constexpr (Bound<U>) {
    if constexpr (EngineObject<U>) {
      // The box refers to the object and does not copy it, so a temporary would be gone by the end
      // of the statement.
      static_assert(std::is_lvalue_reference_v<T>, "engine objects are pushed by reference or pointer");
      PushObject(L, const_cast<U*>(&v), &InfoOf<U>());
    } else if constexpr (std::is_copy_constructible_v<U>) {
      PushValue(L, std::forward<T>(v));
    } else {
      static_assert(std::is_lvalue_reference_v<T>, "a non-copyable class is pushed by reference");
      PushBorrowed(L, const_cast<U*>(&v), &InfoOf<U>());
    }
  } else {
    Stack<std::remove_cv_t<U>>::Push(L, v);
  }
}

// The neutral value of T (what a missing object gives).
template <class T>
T Neutral() {
  // void returns nothing, so a generic caller can write return Neutral<R>() for it as well. The
  // assert names T because a constant false could fail the build even for types that never reach
  // it.
  if constexpr (std::is_void_v<T>)
    return;
  else if constexpr (std::is_reference_v<T>)
    static_assert(!std::is_reference_v<T>, "no neutral value for a reference");
  else
    return T{};
}

// Lenient read for handles and results: the neutral value when the value does not convert.
template <class T>
T Read(lua_State* L, int idx) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, LuaRef>) {
    return LuaRef(L, idx);
  } else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>) {
    // Integers, integral floats and numeric texts in one call; other floats truncate.
    int isnum = 0;
    // Looser than Match, which refuses strings: "10" gives 10 and 3.0 gives 3. 3.7 fails this call
    // and is truncated to 3 below, while the text "3.7" gives 0.
    lua_Integer v = lua_tointegerx(L, idx, &isnum);
    if (isnum) return static_cast<U>(v);
    return lua_type(L, idx) == LUA_TNUMBER ? detail::FloatToInt<U>(lua_tonumber(L, idx)) : U{};
  } else {
    if (Stack<U>::Match(L, idx) == kNoMatch) return Neutral<U>();
    try {
      return Stack<U>::Get(L, idx);
    } catch (const ConvertError&) {
      return Neutral<U>();
    }
  }
}

// ---- container definitions ----

template <class T>
void Stack<std::optional<T>>::Push(lua_State* L, const std::optional<T>& v) {
  // The call is qualified because inside Stack the plain name finds the member Push, not the
  // generic function.
  if (v)
    luabind::Push(L, *v);
  else
    lua_pushnil(L);
}

template <class T>
std::optional<T> Stack<std::optional<T>>::Get(lua_State* L, int idx) {
  if (lua_isnil(L, idx)) return std::nullopt;
  return Stack<T>::Get(L, idx);
}

template <class T, class A>
void Stack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::Push(
    lua_State* L, const std::vector<T, A>& v) {
  detail::Room(L, 2);
  lua_createtable(L, static_cast<int>(v.size()), 0);
  // Lua sequences start at 1, so v[0] goes to index 1. An element pushed as nil, such as an empty
  // optional, leaves a hole, and the length read back by Get may then stop short.
  lua_Integer i = 1;
  for (const auto& e : v) {
    luabind::Push(L, e);
    lua_rawseti(L, -2, i++);
  }
}

template <class T, class A>
std::vector<T, A> Stack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::Get(lua_State* L,
                                                                                               int idx) {
  std::vector<T, A> out;
  if (lua_type(L, idx) != LUA_TTABLE) return out;
  // A negative index would shift with each push: -1 would name the element and no longer the
  // table.
  idx = lua_absindex(L, idx);
  detail::Room(L, 2);
  lua_Unsigned n = lua_rawlen(L, idx);
  out.reserve(n);
  for (lua_Unsigned i = 1; i <= n; ++i) {
    lua_rawgeti(L, idx, static_cast<lua_Integer>(i));
    // A table {1, "x"} read as a vector of int throws "table of integer expected, element 2 is",
    // then the type name. The message is built before the pop, since TypeNameAt reads the element.
    if (Stack<T>::Match(L, -1) == kNoMatch) {
      std::string msg = "table of " + Stack<T>::Name() + " expected, element " + std::to_string(i) + " is " +
                        TypeNameAt(L, -1);
      lua_pop(L, 1);
      throw ConvertError(msg);
    }
    try {
      out.push_back(Stack<T>::Get(L, -1));
    } catch (...) {
      // Each level removes its own element, so an error inside nested tables leaves the stack as
      // it was on entry.
      lua_pop(L, 1);
      throw;
    }
    lua_pop(L, 1);
  }
  return out;
}

template <class Map>
void MapStack<Map>::Push(lua_State* L, const Map& m) {
  detail::Room(L, 3);
  lua_createtable(L, 0, static_cast<int>(m.size()));
  for (const auto& [k, v] : m) {
    luabind::Push(L, k);
    luabind::Push(L, v);
    // Stores and pops the pair, leaving the table on top. A value pushed as nil adds no entry.
    lua_rawset(L, -3);
  }
}

template <class Map>
Map MapStack<Map>::Get(lua_State* L, int idx) {
  Map out;
  if (lua_type(L, idx) != LUA_TTABLE) return out;
  idx = lua_absindex(L, idx);
  detail::Room(L, 4);
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    // Convert a copy of the key: lua_tolstring on the key itself would confuse lua_next.
    lua_pushvalue(L, -2);
    // The stack now holds the key, the value and the copy on top. The value needs no copy, as
    // lua_next reads only the key.
    const char* bad = Stack<K>::Match(L, -1) == kNoMatch   ? "key"
                      : Stack<V>::Match(L, -2) == kNoMatch ? "value"
                                                           : nullptr;
    if (bad) {
      std::string msg = "table of " + Stack<K>::Name() + " to " + Stack<V>::Name() + " expected, a " + bad +
                        " is " + TypeNameAt(L, bad[0] == 'k' ? -1 : -2);
      lua_pop(L, 3);
      throw ConvertError(msg);
    }
    try {
      // emplace keeps the first of equal keys: with text keys, 1 and "1" both read as "1", and the
      // one lua_next visits first stays.
      out.emplace(Stack<K>::Get(L, -1), Stack<V>::Get(L, -2));
    } catch (...) {
      lua_pop(L, 3);
      throw;
    }
    // Leaves the original key on top, where lua_next needs it to find the next pair.
    lua_pop(L, 2);
  }
  return out;
}

}  // namespace luabind
