/*
 * Points the global loader and error hooks at members of the test, so that modules come from
 * memory or its script folder and errors can be checked afterwards. The hooks last as long as the
 * fixture.
 */
#include "support/lua_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "luabind/hooks.h"
#include "luabind/modules.h"

namespace velqo::test {

using luabind::Hooks;
using luabind::Runtime;

namespace {
std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return std::vector<uint8_t>(text.begin(), text.end());
}
}  // namespace

LuaTest::LuaTest(std::filesystem::path dir) : scriptDir(std::move(dir)) {
  Hooks::loader = [this](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    loaded.emplace_back(name);
    // Text in sources wins over a file of the same name. Otherwise "a" and "a.lua" both read
    // a.lua, and a missing file gives nullopt.
    if (auto it = sources.find(std::string(name)); it != sources.end())
      return std::vector<uint8_t>(it->second.begin(), it->second.end());
    std::string file(name);
    if (!file.ends_with(".lua")) file += ".lua";
    return ReadFile(scriptDir / file);
  };
  Hooks::errorOutput = [this](std::string_view text) { errors.emplace_back(text); };
}

LuaTest::~LuaTest() {
  // The runtime goes first, while its hooks still work; they capture this and must not outlive the
  // fixture.
  lua.Destroy();
  Hooks::loader = nullptr;
  Hooks::errorOutput = nullptr;
}

void LuaTest::Open(unsigned flags) {
  lua.Init(nullptr, nullptr, flags);
  if (flags & Runtime::kNativeModules) {
    lua.RegisterModule("libluabpack", luaopen_libluabpack);
    lua.RegisterModule("libluabitwise", luaopen_libluabitwise);
    lua.RegisterModule("liblualongnumber", luaopen_liblualongnumber);
  }
  lua.FinishBinding();
}

// Reusing a name replaces its earlier text in sources.
bool LuaTest::RunText(const std::string& name, const std::string& code) {
  sources[name] = code;
  return lua.Start(name);
}

std::string LuaTest::AllErrors() const {
  std::string all;
  for (const auto& e : errors) all += e + "\n";
  return all;
}

}  // namespace velqo::test
