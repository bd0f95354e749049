// The three native modules of the Thrift support, driven from Lua: a small script reads the input
// as a program of calls (every function of each module table, the longnumber operators) with
// fuzzed arguments, each under pcall. Memory and instruction counts are bounded per input.
#include <lua.hpp>

#include <cstdlib>

#include "luabind/modules.h"

namespace {

// Runs a Lua driver over each input in a new state. The entry point opens the standard libraries
// and the modules, sets the instruction hook, then hands the bytes to this script as its one
// argument, while Alloc charges the state's memory to a Budget. The script reads zeros past the
// end of the data, so a short input still completes its last call. It sorts the function names
// because pairs has no fixed order, and the same byte must pick the same function on each run.
constexpr const char* kDriver = R"lua(
local data = ...
local pos = 1
local function byte()
  local b = data:byte(pos) or 0
  pos = pos + 1
  return b
end
local function piece()
  local n = byte() % 12
  local s = data:sub(pos, pos + n - 1)
  pos = pos + n
  return s
end
local function raw64()
  local s = data:sub(pos, pos + 7)
  pos = pos + 8
  return (string.unpack("<i8", s .. string.rep("\0", 8 - #s)))
end
local specials = {0, 1, -1, 7, 31, 32, 63, 64, 127, -128, 255, 2^31, 2^32 - 1, 2^53 + 1, 2^63,
  -2^63, math.maxinteger, math.mininteger, 0.5, -0.5, 1e300, 0/0, math.huge, -math.huge}
local fmts = {"c", "C", "s", "S", "i", "I", "l", "d", "x", ""}
local ln = liblualongnumber
local function value()
  local k = byte() % 10
  if k == 0 then return byte() - 128
  elseif k == 1 then return raw64()
  elseif k == 2 then return specials[byte() % #specials + 1]
  elseif k == 3 then return ln.new(raw64())
  elseif k == 4 then return piece()
  elseif k == 5 then return fmts[byte() % #fmts + 1]
  elseif k == 6 then return math.tointeger(byte()) * 7
  elseif k == 7 then return nil
  elseif k == 8 then return tostring(raw64())
  else return {} end
end
local function names(t)
  local out = {}
  for k, v in pairs(t) do if type(v) == "function" then out[#out + 1] = k end end
  table.sort(out)
  return out
end
local modules = {libluabpack, libluabitwise, ln}
local lists = {names(libluabpack), names(libluabitwise), names(ln)}
local ops = {
  function(a, b) return a + b end, function(a, b) return a - b end,
  function(a, b) return a * b end, function(a, b) return a / b end,
  function(a, b) return a // b end, function(a, b) return a % b end,
  function(a) return -a end, function(a, b) return a == b end,
  function(a, b) return a < b end, function(a, b) return a <= b end,
  function(a) return tostring(a) end,
}
while pos <= #data do
  local k = byte() % 5
  if k < 3 then
    local list = lists[k + 1]
    local fn = modules[k + 1][list[byte() % #list + 1]]
    pcall(fn, value(), value(), value(), value(), value())
  elseif k == 3 then
    local a = ln.new(raw64())
    pcall(ops[byte() % #ops + 1], a, value())
    pcall(ops[byte() % #ops + 1], value(), a)
  else
    -- A compact varint read as the Thrift library does, over fuzzed bytes.
    local acc, shift = ln.new(0), 0
    for _ = 1, 12 do
      local ok, more, nacc = pcall(libluabpack.fromVarint64, byte() - 128, shift, acc)
      if not ok or more == 0 or more == false then break end
      acc, shift = nacc, shift + 7
    end
  end
end
)lua";

// Bytes the state holds at present. It has to outlive the state, since lua_close frees through
// Alloc.
struct Budget {
  size_t used = 0;
};
constexpr size_t kMaxBytes = 64u << 20;

// Follows Lua's allocator contract: with a null ptr, old is a type tag and not a size, so it is
// taken off only for a real block.
void* Alloc(void* ud, void* ptr, size_t old, size_t size) {
  auto* b = static_cast<Budget*>(ud);
  if (ptr) b->used -= old;
  if (size == 0) {
    std::free(ptr);
    return nullptr;
  }
  // A refused growth leaves the old block alive, so its charge goes back on. Lua takes the null as
  // out of memory.
  if (b->used + size > kMaxBytes) {
    if (ptr) b->used += old;
    return nullptr;
  }
  void* p = std::realloc(ptr, size);
  // realloc keeps the old block when it fails: growing 100 bytes to 200 charges 200 on success and
  // 100 on failure.
  b->used += p ? size : (ptr ? old : 0);
  return p;
}

void Stop(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget used up"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Budget budget;
  lua_State* L = lua_newstate(Alloc, &budget);
  luaL_openlibs(L);
  luaL_requiref(L, "libluabpack", luaopen_libluabpack, 0);
  luaL_requiref(L, "libluabitwise", luaopen_libluabitwise, 0);
  luaL_requiref(L, "liblualongnumber", luaopen_liblualongnumber, 0);
  lua_settop(L, 0);
  lua_sethook(L, Stop, LUA_MASKCOUNT, 5000000);
  // The script is constant, so a load failure points to a mistake in the driver, not to the input.
  if (luaL_loadstring(L, kDriver) != LUA_OK) __builtin_trap();
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  lua_pcall(L, 1, 0, 0);
  lua_close(L);
  return 0;
}
