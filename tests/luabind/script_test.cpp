// Runs the binding scripts of tests/luabind/lua: each one's main runs its cases through the
// harness, which raises every failure together at the end.
#include <gtest/gtest.h>

#include <functional>

#include "samples.h"
#include "support/lua_fixture.h"

namespace luabind::test {

using velqo::test::LuaTest;
namespace {

struct Script {
  const char* file;
  // Checks on the C++ side once the script ran.
  std::function<void()> after;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.file; }

class ScriptTest : public LuaTest, public ::testing::WithParamInterface<Script> {};

TEST_P(ScriptTest, Runs) {
  sample::Config::count = 0;
  sample::Config::title = "velqo";
  Open();
  ASSERT_TRUE(lua.Start(GetParam().file)) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  EXPECT_GT(lua.GetGlobal<int>("harness_cases"), 0) << "main did not run its cases";
  EXPECT_EQ(sample::Node::liveCount, 0) << "nodes left alive";
  if (GetParam().after) GetParam().after();
}

INSTANTIATE_TEST_SUITE_P(Lua, ScriptTest,
                         ::testing::Values(Script{"binding.lua",
                                                  [] {
                                                    // The script's writes of statics are what C++ reads.
                                                    EXPECT_EQ(sample::Config::count, 42);
                                                    EXPECT_EQ(sample::Config::title, "from lua");
                                                  }},
                                           Script{"objects.lua", nullptr}, Script{"callbacks.lua", nullptr},
                                           Script{"errors.lua", nullptr}, Script{"modules.lua", nullptr},
                                           Script{"members.lua", nullptr}),
                         [](const ::testing::TestParamInfo<Script>& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace luabind::test
