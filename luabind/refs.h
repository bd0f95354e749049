#pragma once
// Handles of Lua values held from C++. Each holds its state's liveness token: once the runtime is
// destroyed a handle reads as dead, and every operation on it is a no-op giving the neutral value.
// Copies share one registry reference. Main thread only.
#include <lua.hpp>

#include <cstddef>
#include <memory>
#include <string_view>

#include "luabind/state.h"

namespace luabind {

// Any Lua value.
class LuaRef {
 public:
  LuaRef() = default;
  // References the value at idx; nil (or nothing) gives an empty handle.
  LuaRef(lua_State* L, int idx);

  // The state is alive and a value is held.
  bool valid() const { return slot_ && slot_->token->alive; }
  explicit operator bool() const { return valid(); }
  // Lua type of the value, LUA_TNIL when empty or dead.
  int type() const { return valid() ? slot_->type : LUA_TNIL; }
  // The state's main thread, null when dead.
  lua_State* state() const { return valid() ? slot_->token->L : nullptr; }
  // Pushes the value onto L (nil when dead, empty or L is another state's).
  void Push(lua_State* L) const;
  void Reset() { slot_.reset(); }

  // Converts the value (neutral value on mismatch).
  template <class T>
  T As() const;

  // Same state and same Lua object (raw equality for tables, functions and userdata).
  friend bool operator==(const LuaRef& a, const LuaRef& b);

 protected:
  struct Slot {
    std::shared_ptr<StateToken> token;
    int ref = LUA_NOREF;
    int type = LUA_TNIL;
    const void* identity = nullptr;
    ~Slot();
  };
  LuaRef(lua_State* L, int idx, int requiredType);
  std::shared_ptr<Slot> slot_;
};

// A Lua table.
class LuaTableRef : public LuaRef {
 public:
  LuaTableRef() = default;
  // Empty unless the value at idx is a table.
  LuaTableRef(lua_State* L, int idx) : LuaRef(L, idx, LUA_TTABLE) {}

  // t[key], metamethods included; integer keys are 1-based indexes. T is any convertible type:
  // std::optional<T> tells a missing or mismatched value apart, LuaRef takes any value.
  template <class T = LuaRef, class K>
  T Get(const K& key) const;
  template <class K, class V>
  void Set(const K& key, const V& value) const;
  // #t (its __len when it has one).
  size_t Length() const;
  // Every pair whose key and value convert to K and V, in the table's order (raw, like pairs
  // without __pairs). Stops early when the runtime goes away inside f.
  template <class K = LuaRef, class V = LuaRef, class F>
  void ForEach(F&& f) const;
  // Calls t[name](args...) (no implicit self) and converts the first results to R. A member that
  // is no function throws luabind::Error "Can't find <name> function"; an error raised in it is
  // reported through the error path and thrown as luabind::ScriptError.
  template <class R = void, class... A>
  R Invoke(std::string_view name, const A&... args) const;
};

// A Lua function.
class LuaFunctionRef : public LuaRef {
 public:
  LuaFunctionRef() = default;
  LuaFunctionRef(lua_State* L, int idx) : LuaRef(L, idx, LUA_TFUNCTION) {}

  // A protected call; an error raised in it is reported through the error path and then thrown as
  // luabind::ScriptError, so the caller takes the path a C++ throw takes. A dead handle gives the
  // neutral R. R may be a std::tuple for several results.
  template <class R = void, class... A>
  R Call(const A&... args) const;
};

}  // namespace luabind

#include "luabind/call.h"
