#pragma once
// A Lua runtime over a fresh engine runtime. The module loader serves `sources` first, then the
// files of tests/luabind/lua; the error-output hook collects into `errors`.
#include <map>
#include <string>
#include <vector>

#include "luabind/runtime.h"
#include "support/engine_fixture.h"

namespace luabind::test {

class LuaTest : public velqo::test::EngineTest {
 protected:
  LuaTest();
  ~LuaTest() override;

  // Init with native modules (the three Thrift modules registered) and binding finished.
  void Open(unsigned flags = Runtime::kNativeModules);
  // Runs a chunk of text under a name.
  bool RunText(const std::string& name, const std::string& code);
  std::string AllErrors() const;

  Runtime lua;
  std::map<std::string, std::string> sources;
  std::vector<std::string> errors;
  std::vector<std::string> loaded;  // names asked of the loader, in order
};

}  // namespace luabind::test
