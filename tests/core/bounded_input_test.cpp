// Scripts' data that must not make the formatters or the gzip readers run without bound.
#include <gtest/gtest.h>

#include <sstream>

#include "core/game_compress.h"
#include "core/string_extension.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/limits.h"
#include "support/engine_fixture.h"
#include "support/lua_fixture.h"

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Runs both formatters over the same formats, since they must agree on what is refused. A refused
// format comes back as it was given, with no partial result and no exception.
TEST(BoundedFormats, WidthsAndResultsAreBounded) {
  struct Case {
    std::string format;
    size_t length;  // of the result; 0: the format comes back unchanged
  };
  // The widest accepted field is 999999. A negative width pads on the right, so the sixth format
  // gives 999999 characters plus the literal bar, 1000000 in all. Sixteen full fields make
  // 15999984 bytes and stay under the bound of 16777216; seventeen would make 16999983 and are
  // refused.
  const Case cases[] = {
      {"{0,99999999999999999999}", 0},  // once a signed overflow
      {"{0,-99999999999999999999}", 0},
      {"{99999999999999999999999}", 0},
      {"{0,1000000}", 0},
      {"{0,999999}", 999999},
      {"{0,-999999}|", 1000000},
      {Repeat("{0,999999}", 16), 16 * 999999},
      {Repeat("{0,999999}", 17), 0},  // past the result bound
  };
  engine::LogCapture log;
  for (const Case& c : cases) {
    const std::string vq = VQDebug::Format(c.format, {"ab"});
    const std::string se = StringExtension::Format(c.format, "ab");
    for (const std::string* r : {&vq, &se}) {
      if (c.length == 0) {
        EXPECT_EQ(*r, c.format) << c.format.substr(0, 40);
      } else {
        // ASSERT stops here on a wrong size, before the position check below runs on a result of
        // unexpected shape.
        ASSERT_EQ(r->size(), c.length) << c.format.substr(0, 40);
        // Index 3 is the first character of the width, so a minus there means left aligned and
        // "ab" at 0. Otherwise the two letters end the first field, at 999999 - 2 = 999997.
        EXPECT_EQ(r->find("ab"), c.format[3] == '-' ? 0 : 999997) << c.format.substr(0, 40);
      }
    }
  }
  EXPECT_TRUE(
      log.Contains(engine::LogType::Warning, "StringExtension Message[Result longer than 16777216 bytes.]"));
}

std::vector<uint8_t> Zeros(size_t n) { return GameCompress::Compress(std::vector<uint8_t>(n, 0), false); }

class BoundedGunzip : public velqo::test::EngineTest {
 protected:
  // The limit is static and outlives the test, so the default is put back even when an assertion
  // ends the body early.
  ~BoundedGunzip() override {
    engine::DataLimits::set_maxInflatedBytes(engine::DataLimits::kDefaultMaxInflatedBytes);
  }
};

TEST_F(BoundedGunzip, InflatingStopsAtTheCapWithAClearError) {
  engine::DataLimits::set_maxInflatedBytes(1 << 20);
  // One byte past the cap and exactly at the cap; the pair pins the limit as inclusive.
  const std::vector<uint8_t> bomb = Zeros((1 << 20) + 1), exact = Zeros(1 << 20);
  // A tiny input shows that the check has to count inflated bytes, as the compressed size gives no
  // hint of the result.
  ASSERT_LT(bomb.size(), 4096u);
  const std::string limit = "gzip data inflates past the limit of 1048576 bytes";

  EXPECT_EQ(GameCompress::DeCompress(exact).size(), 1u << 20);
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"whole", [&] { GameCompress::DeCompress(bomb); }},
      {"text", [&] { GameCompress::DeCompressToString(bomb); }},
      {"stream",
       [&] {
         std::istringstream s(std::string(bomb.begin(), bomb.end()));
         GameCompress::DeCompressFromStream(s);
       }},
      {"second member",  // each member fits, together they do not
       [&] {
         // The cap covers the sum over concatenated members: 600000 + 600000 = 1200000 exceeds
         // 1048576, though either alone would pass.
         std::vector<uint8_t> two = Zeros(600000), second = Zeros(600000);
         two.insert(two.end(), second.begin(), second.end());
         GameCompress::DeCompress(two);
       }},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const GameCompress::DataError& e) {
      EXPECT_EQ(e.what(), limit) << c.what;
    }
  }

  // The logging decoder keeps what fitted.
  EXPECT_EQ(CompressExtension::DeCompress(std::span<const uint8_t>(bomb)).size(), 1u << 20);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, limit));
  // Packed texts end at the record that is too large.
  std::vector<uint8_t> records;
  // Builds two packed records, each a four-byte little-endian length followed by that many gzip
  // bytes. The good one comes first so the test can see it kept.
  for (const std::vector<uint8_t>* r : {&exact, &bomb}) {
    const uint32_t n = static_cast<uint32_t>(r->size());
    for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(n >> (8 * i)));
    records.insert(records.end(), r->begin(), r->end());
  }
  // Drops the error logged above, so the warning found below comes from MultiDeCompress.
  log.Clear();
  EXPECT_EQ(GameCompress::MultiDeCompress(records, {true, true}).size(), 1u);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, limit));
}

class BoundedGunzipLua : public velqo::test::LuaTest {
 protected:
  ~BoundedGunzipLua() override {
    engine::DataLimits::set_maxInflatedBytes(engine::DataLimits::kDefaultMaxInflatedBytes);
  }
};

// The same cap seen from a script: the decoder's exception must surface as a Lua error that pcall
// can catch with its message intact, and exactly 1048576 bytes must still inflate.
TEST_F(BoundedGunzipLua, AScriptsGunzipPastTheCapRaises) {
  engine::DataLimits::set_maxInflatedBytes(1 << 20);
  Open(0);
  ASSERT_TRUE(RunText("bomb", R"(
    local bomb = GameCompress.Compress(string.rep("\0", 1048577), false)
    assert(#bomb < 4096)
    local ok, e = pcall(GameCompress.DeCompressToString, bomb)
    assert(not ok and tostring(e):find("gzip data inflates past the limit of 1048576 bytes", 1, true), tostring(e))
    assert(#GameCompress.DeCompress(GameCompress.Compress(string.rep("\0", 1048576), false)) == 1048576)
  )")) << AllErrors();
}

}  // namespace
