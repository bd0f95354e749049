#pragma once
// Per-state bookkeeping shared by the runtime, the references and the class binding. Internal to
// the layer; bound code never needs it.
#include <lua.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace luabind {

struct ClassInfo;

// Liveness of a state, shared with every reference into it: a reference checks it before touching
// the lua_State, so references outliving their runtime read as dead. References may be dropped on
// any thread; one dropped off the state's own thread is queued here and released there.
struct StateToken {
  lua_State* L = nullptr;
  std::atomic<bool> alive{false};
  std::thread::id owner;  // the thread that opened the state
  std::mutex releaseMutex;
  std::vector<int> releases;  // registry references waiting for the owner thread
  std::atomic<bool> releasePending{false};

  bool onOwnerThread() const { return std::this_thread::get_id() == owner; }
};

// Releases the queued references (owner thread only).
void DrainReleases(StateToken& token);

// Registry references of one bound class's tables in one state.
struct ClassSlot {
  int metatable = LUA_NOREF;  // metatable of instances
  int classTable = LUA_NOREF;
  int methods = LUA_NOREF;  // instance methods, inherited ones copied in once binding ends
  int getters = LUA_NOREF;
  int setters = LUA_NOREF;
  int staticGetters = LUA_NOREF;
  int staticSetters = LUA_NOREF;
};

struct StateData {
  lua_State* L = nullptr;
  std::shared_ptr<StateToken> token;
  std::unordered_map<const ClassInfo*, ClassSlot> classes;
  std::vector<const ClassInfo*> bound;  // in binding order
  // Most-derived bound class per dynamic type of engine objects.
  std::unordered_map<const std::type_info*, const ClassInfo*> dynamicClasses;
  int objectCache = LUA_NOREF;  // weak-valued: object address -> its handle
  int sharedCache = LUA_NOREF;  // weak-valued: address of a shared object -> its box
  // Bumped when class resolution may change (binding finished): a cached handle of an older epoch
  // has its class checked again before it is reused.
  uint32_t classEpoch = 0;
  // Message of the C++ error being turned into a Lua error; with location when `where`.
  std::string error;
  bool errorWhere = false;
  bool errorReported = false;
  // The last reported script error raised on into Lua as it unwound a bound function: seen again
  // by a message handler or a report, it is passed on unchanged and not reported twice.
  std::string reported;
  // Bound functions and the classes their results are pushed as, checked by UnboundResults.
  std::vector<std::pair<std::string, const ClassInfo*>> results;
  // C++ -> Lua entries in progress; a close requested meanwhile waits for the outermost to end.
  int depth = 0;
  bool closePending = false;
};

inline StateData* Data(lua_State* L) { return *static_cast<StateData**>(lua_getextraspace(L)); }

// Opens a state with the standard libraries and the layer's bookkeeping.
StateData* OpenState();
// Closes now, or once the outermost entry ends when Lua code is running.
void CloseState(StateData* d);

// Marks a C++ -> Lua entry for the deferred close.
class Entry {
 public:
  explicit Entry(StateData* d) : d_(d) {
    ++d_->depth;
    if (d_->token->releasePending.load(std::memory_order_acquire)) DrainReleases(*d_->token);
  }
  ~Entry() {
    if (--d_->depth == 0 && d_->closePending) CloseState(d_);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  StateData* d_;
};

// The message handler of every protected call: message plus traceback.
int MessageHandler(lua_State* L);
// Calls the function below nargs arguments under MessageHandler; reports an error and leaves
// nothing of it on the stack. On success nresults values replace the function and arguments.
bool ProtectedCall(lua_State* L, int nargs, int nresults);
// A script error: to the engine's error log, then to the error-output hook.
void ReportError(std::string_view text);
// Reports the error message on top of the stack (left there), unless it is one already reported.
void ReportTop(lua_State* L);
// After a failed lua_pcall whose message handler sits below the error: reports the error, pops
// both and throws it as ScriptError.
[[noreturn]] void ThrowScriptError(lua_State* L);

// Trampolines: store the message of a failed C++ call (noexcept), then, once every C++ local is
// gone, RaiseError turns it into the Lua error. `where` prefixes the script position.
void SetError(lua_State* L, std::string_view message, bool where = false) noexcept;
// The same for a script error that went through the error path already.
void SetReportedError(lua_State* L, std::string_view message) noexcept;
int RaiseError(lua_State* L);

// The type of a value for messages: a bound class's name, else Lua's type name.
std::string TypeNameAt(lua_State* L, int idx);

}  // namespace luabind
