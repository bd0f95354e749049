#pragma once
// Bound classes as the layer sees them, and the userdata boxes that carry C++ values into Lua.
//
// A box holds an engine object as a weak handle (a retained liveness block plus the pointer), a
// shared_ptr, a borrowed pointer or a value copied into the userdata. Engine objects are boxed once
// per state (a weak cache keyed by address) under their most-derived bound class.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/base/object.h"

namespace luabind {

struct ClassInfo {
  std::string name;  // full script name, e.g. "Assets.Transport.Session"
  const ClassInfo* parent = nullptr;
  // Pointer of this class to pointer of its parent (boxes of classes that are not engine objects).
  void* (*upcast)(void*) = nullptr;
  // Engine-object classes only: the object as this class, or null (a dynamic test).
  void* (*fromObject)(engine::Object*) = nullptr;
  bool (*equals)(const void*, const void*) = nullptr;  // value equality, when the type has ==
  const std::type_info* type = nullptr;
  bool objectBased = false;  // derived from engine::Object: boxes hold an Object*
};

template <class T>
concept EngineObject = std::is_base_of_v<engine::Object, T>;

template <class T>
[[gnu::noinline]] ClassInfo MakeInfo() {
  ClassInfo i;
  i.type = &typeid(T);
  i.name = typeid(T).name();  // replaced by the bound name
  if constexpr (EngineObject<T>) {
    i.objectBased = true;
    i.fromObject = [](engine::Object* o) -> void* { return dynamic_cast<T*>(o); };
  }
  if constexpr (std::equality_comparable<T>)
    i.equals = [](const void* a, const void* b) {
      return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    };
  return i;
}

// Small enough to inline into every box check: the set-up stays out of line.
template <class T>
inline ClassInfo& InfoOf() {
  static ClassInfo info = MakeInfo<T>();
  return info;
}

// Whether `cls` is `target` or derives from it.
inline bool IsA(const ClassInfo* cls, const ClassInfo* target) {
  for (; cls; cls = cls->parent)
    if (cls == target) return true;
  return false;
}

enum class Hold : uint8_t { Object, Borrowed, Shared, Value };

struct Box {
  static constexpr uint64_t kMagic = 0x6c75616269646e42ull;
  uint64_t magic;
  const ClassInfo* cls;
  void* ptr;           // engine::Object* for Hold::Object, else a pointer of type cls
  engine::Life* life;  // Hold::Object: retained until the box is collected
  void (*destroy)(Box*) noexcept;
  Hold hold;
  uint32_t epoch;  // Hold::Object: the state's class epoch its class was resolved in

  bool dead() const { return life && !life->alive; }
};

inline constexpr size_t kBoxStorage = (sizeof(Box) + 15) & ~size_t(15);

inline void* BoxStorage(Box* b) { return reinterpret_cast<char*>(b) + kBoxStorage; }

// The box at idx, or null for anything else.
inline Box* ToBox(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) < sizeof(Box)) return nullptr;
  Box* b = static_cast<Box*>(lua_touserdata(L, idx));
  return b->magic == Box::kMagic ? b : nullptr;
}

// The box's pointer as `target` (for engine objects still the Object*), or null when the box's
// class is not a `target`.
void* BoxCast(const Box* b, const ClassInfo* target);

// A box's pointer (as BoxCast gives it) as T.
template <class T>
T* FromBoxPtr(void* p) {
  if constexpr (EngineObject<T>)
    return static_cast<T*>(static_cast<engine::Object*>(p));
  else
    return static_cast<T*>(p);
}

// The instance as T; null for a destroyed object (its memory may be gone) or another class.
template <class T>
T* BoxAs(const Box* b) {
  if (b->dead()) return nullptr;
  const ClassInfo* target = &InfoOf<T>();
  void* p = b->cls == target ? b->ptr : BoxCast(b, target);
  return p ? FromBoxPtr<T>(p) : nullptr;
}

// One pass over the value at idx for a T* argument: true with *out set (null for nil and for a
// destroyed object) when it is nil or a box of a T, false for anything else.
template <class T>
bool FetchPtr(lua_State* L, int idx, T** out) {
  Box* b = ToBox(L, idx);
  if (!b) {
    *out = nullptr;
    return lua_type(L, idx) == LUA_TNIL;
  }
  const ClassInfo* target = &InfoOf<T>();
  if (b->cls == target) {
    *out = b->dead() ? nullptr : FromBoxPtr<T>(b->ptr);
    return true;
  }
  if (!IsA(b->cls, target)) return false;
  *out = BoxAs<T>(b);
  return true;
}

// Pushing. Each throws luabind::Error when the class is not bound in this state.
// Pushes the object's handle (nil for null or destroyed objects).
void PushObject(lua_State* L, engine::Object* o, const ClassInfo* staticClass);
void PushBorrowed(lua_State* L, void* p, const ClassInfo* cls);
// A new box of `cls` with `extra` bytes of storage; the caller fills ptr, storage and destroy.
Box* NewBox(lua_State* L, const ClassInfo* cls, Hold hold, size_t extra);

template <class T>
void PushValue(lua_State* L, T&& v) {
  using U = std::decay_t<T>;
  static_assert(alignof(U) <= 16, "over-aligned values are not boxed");
  Box* b = NewBox(L, &InfoOf<U>(), Hold::Value, sizeof(U));
  b->ptr = new (BoxStorage(b)) U(std::forward<T>(v));
  if constexpr (!std::is_trivially_destructible_v<U>)
    b->destroy = [](Box* x) noexcept { static_cast<U*>(x->ptr)->~U(); };
}

// Shared objects are boxed once per state too (a weak cache keyed by address): pushes the cached
// box of `cls` for the object, or answers false.
bool PushCachedShared(lua_State* L, const void* p, const ClassInfo* cls);
// Records the box on top as the object's box.
void CacheShared(lua_State* L, const void* p);

template <class T>
void PushShared(lua_State* L, std::shared_ptr<T> p) {
  using U = std::remove_const_t<T>;
  if (!p) {
    lua_pushnil(L);
    return;
  }
  U* raw = const_cast<U*>(p.get());
  if (PushCachedShared(L, raw, &InfoOf<U>())) return;
  Box* b = NewBox(L, &InfoOf<U>(), Hold::Shared, sizeof(std::shared_ptr<void>));
  b->ptr = raw;
  new (BoxStorage(b)) std::shared_ptr<void>(std::const_pointer_cast<U>(std::move(p)));
  b->destroy = [](Box* x) noexcept { static_cast<std::shared_ptr<void>*>(BoxStorage(x))->~shared_ptr(); };
  CacheShared(L, raw);
}

// The owner of a Hold::Shared box (empty for other holds).
inline const std::shared_ptr<void>* BoxOwner(Box* b) {
  return b->hold == Hold::Shared ? static_cast<std::shared_ptr<void>*>(BoxStorage(b)) : nullptr;
}

}  // namespace luabind
