#pragma once
// The Lua runtime: one state with the standard libraries, the layer's `print` (to the engine
// console), `require` reaching the module loader hook, and the registered classes.
//
//   luabind::Runtime rt;
//   rt.Init([](float) {}, [&] { ready = true; }, luabind::Runtime::kNativeModules);
//   // binding runs over the next frames (or Poll() calls); Start binds what is left first
//   rt.Start("plug://gamemain/main.lua");
//
// Main thread only. Every call into Lua is protected; script errors go to the engine's error log
// and the error-output hook (hooks.h) with a traceback.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "luabind/call.h"
#include "luabind/hooks.h"
#include "luabind/refs.h"
#include "luabind/state.h"

namespace luabind {

class Runtime {
 public:
  enum Flags : unsigned {
    // Native modules may be registered for require (RegisterModule).
    kNativeModules = 1u << 0,
  };
  using TickFn = std::function<void(float progress)>;
  using DoneFn = std::function<void()>;

  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Opens the state and starts binding the registered classes: a slice per frame of the engine's
  // runtime when one exists (and per Poll() call), tick(progress) after each slice, done() once
  // everything is bound, never inside Init. Refused (logged) when already initialised.
  void Init(TickFn tick, DoneFn done, unsigned flags = 0);
  // Binds the next slice; reports progress and completion.
  void Poll();
  // Binds everything still pending at once (done() is reported now).
  void FinishBinding();
  bool initialized() const { return data_ != nullptr; }
  bool bound() const { return data_ && finished_; }

  // Runs a file: its bytes from the module loader, compiled as "@<file>", run, then the global
  // `main` when it holds a function. False when the file is missing ("Can't find <file>"), does not
  // compile or raises while its chunk runs; an error inside `main` is reported only.
  bool Start(std::string_view file);

  // Closes the state; handles into it read as dead from now on. When Lua code is running (a script
  // destroying its own runtime) the close waits until the outermost call into Lua returns.
  void Destroy();

  lua_State* L() const { return data_ ? data_->L : nullptr; }

  // package.preload[name] = open, when Init enabled kNativeModules; false otherwise.
  bool RegisterModule(std::string_view name, lua_CFunction open);
  // A global function: a raw lua_CFunction (it must follow the layer's rules itself: no C++ object
  // alive where it raises) or any C++ callable, converted like bound functions.
  void RegisterGlobal(std::string_view name, lua_CFunction fn);
  template <class F>
  void RegisterGlobal(std::string_view name, F&& f) {
    if (!data_) return;
    PushFunction(data_->L, std::string(name), std::forward<F>(f));
    SetGlobalFromTop(name);
  }

  // Raw access to globals (no metamethods of _G).
  template <class T = LuaRef>
  T GetGlobal(std::string_view name) const {
    if (!data_) return Neutral<T>();
    lua_State* L = data_->L;
    detail::TopGuard g{L, lua_gettop(L)};
    PushGlobal(name);
    return Read<T>(L, -1);
  }
  template <class T>
  void SetGlobal(std::string_view name, const T& value) {
    if (!data_) return;
    Push(data_->L, value);
    SetGlobalFromTop(name);
  }

 private:
  struct Pump;
  void BindSlice(size_t count);
  void PushGlobal(std::string_view name) const;
  void SetGlobalFromTop(std::string_view name);

  StateData* data_ = nullptr;
  unsigned flags_ = 0;
  TickFn tick_;
  DoneFn done_;
  size_t applied_ = 0;  // registrations applied so far
  size_t total_ = 0;
  bool finished_ = false;
  std::shared_ptr<Pump> pump_;
};

}  // namespace luabind
