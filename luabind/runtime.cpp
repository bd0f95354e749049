/*
 * Runs a Lua state from opening to closing. Init opens it and, when the engine's runtime exists,
 * hooks the end of each frame; Poll and FinishBinding then apply registry entries through
 * BindSlice, with applied_, total_ and finished_ carrying the progress between calls. Start
 * completes the binding before it loads a script. Callbacks and scripts may destroy the runtime,
 * so FinishBinding and Start do not touch members after running them without a fresh test of
 * data_.
 */
#include "luabind/runtime.h"

#include <exception>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "luabind/class_binding.h"
#include "luabind/registry.h"

namespace luabind {

namespace {

// Registrations applied per slice.
constexpr size_t kSlice = 32;

// Writes a line to the console; never throws into Lua.
void LogLine(const char* s, size_t n) noexcept {
  // An exception must not unwind through Lua's C frames, so a console that throws costs one line
  // of output and nothing more.
  try {
    engine::Console::Log(std::string_view(s, n));
  } catch (...) {
  }
}

// print(...): tostring of each argument, tab separated, to the engine console.
int Print(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    // luaL_tolstring honours __tostring and pushes its text, which luaL_addvalue then pops into
    // the buffer, so print(1, nil) logs "1", a tab and "nil".
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  LogLine(s, len);
  return 0;
}

// Asks the loader hook for a chunk; the bytes land in `out`. 1 found, 0 none, -1 error (message
// stored with SetError).
int Fetch(lua_State* L, const char* name, std::vector<uint8_t>& out) noexcept {
  // Exceptions stop here and become -1, so Searcher can raise the stored message after the C++
  // locals of this call are gone.
  try {
    if (!Hooks::loader) return 0;
    auto bytes = Hooks::loader(name);
    if (!bytes) return 0;
    out = std::move(*bytes);
    return 1;
  } catch (const std::exception& e) {
    SetError(L, e.what());
  } catch (...) {
    SetError(L, "module loader failed");
  }
  return -1;
}

// A searcher of package.searchers: modules come from the loader hook.
int Searcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  static std::vector<uint8_t> bytes;  // outlives the call, so nothing C++ is left to unwind
  bytes.clear();
  int found = Fetch(L, name, bytes);
  if (found < 0) return RaiseError(L);
  if (found == 0) {
    lua_pushfstring(L, "no module '%s' in the module loader", name);
    return 1;
  }
  // The chunk name stays on the stack during the load, which keeps the pointer from lua_tostring
  // valid.
  lua_pushfstring(L, "@%s", name);
  int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                lua_tostring(L, -1), nullptr);
  bytes.clear();
  if (status != LUA_OK)
    return luaL_error(L, "error loading module '%s' from the module loader:\n\t%s", name,
                      lua_tostring(L, -1));
  // Leaves the compiled chunk with the name above it: require calls the first result and passes it
  // the second as loader data.
  lua_pushstring(L, name);
  return 2;
}

// Puts the searcher right after package.preload's.
void InstallSearcher(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_getfield(L, -1, LUA_LOADLIBNAME);
  lua_getfield(L, -1, "searchers");
  if (lua_istable(L, -1)) {
    auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    // Moves entries up from the end so none is overwritten: with four searchers, 4 goes to 5, 3 to
    // 4, 2 to 3, and slot 2 is free.
    for (lua_Integer i = n; i >= 2; --i) {
      lua_rawgeti(L, -1, i);
      lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, Searcher);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 3);
}

}  // namespace

// Pumps binding from the engine's frames; outlives the runtime when the runtime goes first.
struct Runtime::Pump {
  Runtime* runtime = nullptr;
  int hook = 0;
};

Runtime::Runtime() = default;

Runtime::~Runtime() { Destroy(); }

void Runtime::Init(TickFn tick, DoneFn done, unsigned flags) {
  if (data_) {
    engine::Console::Error("luabind: the runtime is already initialised");
    return;
  }
  data_ = OpenState();
  flags_ = flags;
  tick_ = std::move(tick);
  done_ = std::move(done);
  applied_ = 0;
  // Fixed here, so an entry added to the registry later is not applied until another Init.
  total_ = Registry::Entries().size();
  finished_ = false;

  lua_State* L = data_->L;
  lua_pushcfunction(L, Print);
  lua_setglobal(L, "print");
  InstallSearcher(L);

  if (engine::Runtime* engineRuntime = engine::Runtime::TryGet()) {
    pump_ = std::make_shared<Pump>();
    pump_->runtime = this;
    std::weak_ptr<Pump> weak = pump_;
    // Binds a slice per frame until done; afterwards releases references that other threads let go.
    pump_->hook = engineRuntime->AddPhaseHook(engine::Phase::EndOfFrame, [weak] {
      auto p = weak.lock();
      if (!p || !p->runtime || !p->runtime->data_) {
        if (p) engine::Runtime::Get().RemovePhaseHook(p->hook);
        return;
      }
      if (!p->runtime->bound()) p->runtime->Poll();
      StateToken& token = *p->runtime->data_->token;
      if (token.releasePending.load(std::memory_order_acquire)) DrainReleases(token);
    });
  }
}

void Runtime::BindSlice(size_t count) {
  lua_State* L = data_->L;
  const auto& entries = Registry::Entries();
  Binder binder(L);
  // The end is clamped to total_, so FinishBinding may ask for total_ more. An entry that throws
  // is logged and still counted, and the stack is cut back, so the next one starts level.
  for (size_t end = std::min(total_, applied_ + count); applied_ < end; ++applied_) {
    int top = lua_gettop(L);
    try {
      entries[applied_](binder);
    } catch (...) {
      engine::Console::CurrentException();
    }
    lua_settop(L, top);
  }
}

void Runtime::Poll() {
  if (!data_ || finished_) return;
  BindSlice(kSlice);
  // With 70 entries, two calls report 32/70 and 64/70; the third reaches 70 and leaves the final
  // 1.0 to FinishBinding.
  if (applied_ < total_) {
    if (tick_) tick_(static_cast<float>(applied_) / static_cast<float>(total_));
    return;
  }
  FinishBinding();
}

void Runtime::FinishBinding() {
  if (!data_ || finished_) return;
  BindSlice(total_);
  detail::FinishBinding(data_->L);
  // Set before the callbacks, so a Poll or FinishBinding made from them returns at once.
  finished_ = true;
  // Moved to locals because either callback may destroy the runtime, and Destroy clears the
  // members while one would still be running.
  TickFn tick = std::move(tick_);
  DoneFn done = std::move(done_);
  if (tick) tick(1.0f);
  if (done) done();  // last: it may destroy this runtime
}

bool Runtime::Start(std::string_view file) {
  if (!data_) {
    engine::Console::Error("luabind: Start before Init");
    return false;
  }
  FinishBinding();
  if (!data_) return false;
  std::string name(file);
  std::optional<std::vector<uint8_t>> bytes;
  try {
    if (Hooks::loader) bytes = Hooks::loader(name);
  } catch (...) {
    engine::Console::CurrentException();
  }
  if (!bytes) {
    engine::Console::Error("Can't find " + name);
    return false;
  }
  StateData* d = data_;
  lua_State* L = d->L;
  Entry entry(d);
  int top = lua_gettop(L);
  std::string chunkName = "@" + name;
  if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), chunkName.c_str(),
                       nullptr) != LUA_OK) {
    engine::Console::Error(lua_tostring(L, -1));
    lua_settop(L, top);
    return false;
  }
  bytes.reset();
  if (!ProtectedCall(L, 0, 0)) {
    lua_settop(L, top);
    return false;
  }
  // Read raw, outside a protected call: a metamethod on _G could otherwise raise here with nothing
  // to catch it.
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushliteral(L, "main");
  if (lua_rawget(L, -2) == LUA_TFUNCTION) ProtectedCall(L, 0, 0);
  lua_settop(L, top);
  return true;
}

void Runtime::Destroy() {
  if (pump_) {
    pump_->runtime = nullptr;
    pump_.reset();
  }
  if (!data_) return;
  StateData* d = data_;
  // Cleared before the close, so finalizers that reach this runtime find it uninitialised and a
  // second Destroy returns early.
  data_ = nullptr;
  tick_ = nullptr;
  done_ = nullptr;
  finished_ = false;
  CloseState(d);
}

bool Runtime::RegisterModule(std::string_view name, lua_CFunction open) {
  if (!data_ || !(flags_ & kNativeModules)) {
    engine::Console::Error("luabind: native modules are not enabled; " + std::string(name) +
                           " is not registered");
    return false;
  }
  lua_State* L = data_->L;
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushcfunction(L, open);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return true;
}

void Runtime::RegisterGlobal(std::string_view name, lua_CFunction fn) {
  if (!data_) return;
  lua_pushcfunction(data_->L, fn);
  SetGlobalFromTop(name);
}

void Runtime::PushGlobal(std::string_view name) const {
  lua_State* L = data_->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

void Runtime::SetGlobalFromTop(std::string_view name) {
  lua_State* L = data_->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushlstring(L, name.data(), name.size());
  // lua_rawset needs the value on top with its key beneath, but the value was pushed first.
  lua_rotate(L, -3, -1);  // globals, name, value
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

}  // namespace luabind
