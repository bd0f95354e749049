#pragma once
// A Lua runtime over a fresh engine runtime. The module loader serves `sources` first, then the
// files of the test program's own lua folder; the error-output hook collects into `errors`.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "luabind/runtime.h"
#include "support/engine_fixture.h"

namespace velqo::test {

class LuaTest : public velqo::test::EngineTest {
 protected:
#ifdef VELQO_TEST_DIR  // defined for test programs only; the shared support library never calls it
  // Scripts of the test program's own folder, tests/<folder>/lua.
  LuaTest() : LuaTest(std::filesystem::path(VELQO_TEST_DIR) / "lua") {}
#endif
  explicit LuaTest(std::filesystem::path scriptDir);
  ~LuaTest() override;

  // Init with native modules (the three Thrift modules registered) and binding finished.
  void Open(unsigned flags = luabind::Runtime::kNativeModules);
  // Runs a chunk of text under a name.
  bool RunText(const std::string& name, const std::string& code);
  std::string AllErrors() const;

  luabind::Runtime lua;
  std::map<std::string, std::string> sources;
  std::vector<std::string> errors;
  std::vector<std::string> loaded;  // names asked of the loader, in order
  std::filesystem::path scriptDir;
};

}  // namespace velqo::test
