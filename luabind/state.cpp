/*
 * Creates and closes Lua states and carries errors between Lua and C++. OpenState puts a StateData
 * pointer in the state's extra space, and other functions get back to it through Data(L). A failed
 * C++ call stores its text with SetError, and RaiseError then raises it as a Lua error; a failed
 * Lua call goes through MessageHandler and then ReportTop. The `reported` text links the two
 * paths, so an error unwinding through nested calls is not logged twice.
 */
#include "luabind/state.h"

#include <exception>

#include "engine/base/console.h"
#include "luabind/call.h"
#include "luabind/class_info.h"
#include "luabind/error.h"
#include "luabind/hooks.h"

namespace luabind {

namespace {

const char kFnMeta[] = "luabind.fn";

int CandidateGc(lua_State* L);

}  // namespace

void DrainReleases(StateToken& token) {
  if (!token.onOwnerThread()) return;
  std::vector<int> refs;
  {
    // The references are moved out under the lock and released after it, so luaL_unref does not
    // run with the mutex held. For a dead state the numbers are simply dropped, as lua_close frees
    // the whole registry.
    std::lock_guard lock(token.releaseMutex);
    refs.swap(token.releases);
    token.releasePending.store(false, std::memory_order_release);
  }
  if (!token.alive.load()) return;
  for (int ref : refs) luaL_unref(token.L, LUA_REGISTRYINDEX, ref);
}

void CloseState(StateData* d) {
  if (!d) return;
  // The token goes dead even when the close is deferred. With depth 2, the inner Entry brings it
  // to 1 and does nothing more; the outer one reaches 0 and calls back here to close.
  d->token->alive = false;
  if (d->depth > 0) {
    d->closePending = true;
    return;
  }
  lua_close(d->L);
  delete d;
}

namespace {

bool IsReported(lua_State* L, int idx) {
  const StateData* d = Data(L);
  if (d->reported.empty() || lua_type(L, idx) != LUA_TSTRING) return false;
  size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return std::string_view(s, n) == d->reported;
}

}  // namespace

int MessageHandler(lua_State* L) {
  if (IsReported(L, 1)) {
    lua_settop(L, 1);
    return 1;
  }
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
      msg = lua_tostring(L, -1);
    else
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

void ReportError(std::string_view text) {
  engine::Console::Error(text);
  if (!Hooks::errorOutput) return;
  try {
    Hooks::errorOutput(text);
  } catch (...) {
    engine::Console::CurrentException();
  }
}

bool ProtectedCall(lua_State* L, int nargs, int nresults) {
  // With the top at 5 and two arguments, base is 3, the function's slot: the handler goes in there
  // and the function moves to 4. Removing slot 3 afterwards lets the results, or the error, start
  // at 3.
  int base = lua_gettop(L) - nargs;
  lua_pushcfunction(L, MessageHandler);
  lua_insert(L, base);
  int status = lua_pcall(L, nargs, nresults, base);
  lua_remove(L, base);
  if (status == LUA_OK) return true;
  ReportTop(L);
  lua_pop(L, 1);
  return false;
}

void ReportTop(lua_State* L) {
  if (IsReported(L, -1)) {
    // Clearing makes the match one-time, so a later error with the same text is reported again.
    Data(L)->reported.clear();
    return;
  }
  size_t n = 0;
  const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
  ReportError(s ? std::string_view(s, n) : std::string_view("(error object is not a string)"));
}

void ThrowScriptError(lua_State* L) {
  ReportTop(L);
  size_t n = 0;
  const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
  // Copied before the pop, after which Lua may collect the string.
  std::string text = s ? std::string(s, n) : std::string("(error object is not a string)");
  lua_pop(L, 2);
  throw ScriptError(text);
}

void SetReportedError(lua_State* L, std::string_view message) noexcept {
  SetError(L, message);
  // Must follow SetError, which resets this flag.
  Data(L)->errorReported = true;
}

void SetError(lua_State* L, std::string_view message, bool where) noexcept {
  StateData* d = Data(L);
  d->errorReported = false;
  d->errorWhere = where;
  try {
    d->error.assign(message);
  } catch (...) {
    d->error.clear();
  }
}

int RaiseError(lua_State* L) {
  StateData* d = Data(L);
  if (d->errorWhere)
    luaL_where(L, 1);
  else
    lua_pushliteral(L, "");
  lua_pushlstring(L, d->error.data(), d->error.size());
  // IsReported compares whole texts, so the kept text must equal the raised one; SetReportedError
  // ensures this by leaving the location prefix off.
  if (d->errorReported) {
    d->reported.swap(d->error);
    d->errorReported = false;
  }
  d->error.clear();
  lua_concat(L, 2);
  return lua_error(L);
}

std::string TypeNameAt(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNONE) return "no value";
  if (const Box* b = ToBox(L, idx)) return b->dead() ? "destroyed " + b->cls->name : b->cls->name;
  return luaL_typename(L, idx);
}

namespace detail {

void* NewCandidate(lua_State* L, size_t size) {
  void* mem = lua_newuserdatauv(L, size, 0);
  luaL_setmetatable(L, kFnMeta);
  return mem;
}

bool IsCandidate(lua_State* L, int idx) { return luaL_testudata(L, idx, kFnMeta) != nullptr; }

void NoteResults(lua_State* L, const Candidate* c) {
  if (!c->results) return;
  std::vector<const ClassInfo*> classes;
  c->results(classes);
  StateData* d = Data(L);
  for (const ClassInfo* info : classes) d->results.emplace_back(c->name, info);
}

}  // namespace detail

namespace {

int CandidateGc(lua_State* L) {
  auto* c = static_cast<Candidate*>(lua_touserdata(L, 1));
  if (c && c->destroy) {
    auto destroy = c->destroy;
    c->destroy = nullptr;
    destroy(c);
  }
  return 0;
}

}  // namespace

StateData* OpenState() {
  lua_State* L = luaL_newstate();
  if (!L) throw std::bad_alloc();
  auto* d = new StateData;
  d->L = L;
  d->token = std::make_shared<StateToken>();
  d->token->L = L;
  d->token->owner = std::this_thread::get_id();
  d->token->alive = true;
  *static_cast<StateData**>(lua_getextraspace(L)) = d;
  luaL_openlibs(L);

  // __gc has to be in the metatable before NewCandidate attaches it, or Lua would not mark the
  // userdata for finalization.
  luaL_newmetatable(L, kFnMeta);
  lua_pushcfunction(L, CandidateGc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);

  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  d->objectCache = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  d->sharedCache = luaL_ref(L, LUA_REGISTRYINDEX);
  return d;
}

}  // namespace luabind
