// Version codes, colours, the format subset, URL escaping, byte sizes and the section profiler.
#include <gtest/gtest.h>

#include "core/cutils.h"
#include "core/game_perf.h"
#include "core/game_strings.h"
#include "core/game_utils.h"
#include "core/string_extension.h"
#include "engine/base/console.h"
#include "support/engine_fixture.h"

namespace {

// Parts are weighted from the right by 1, 2^12, 2^20 and 2^26, so "1.2.3" gives 1048576 + 2 * 4096
// + 3 = 1056771, while "1.2" gives only 4098. Codes of versions with different part counts
// therefore do not compare by age. A part that is not a number counts as 0, and a fifth part is
// ignored.
TEST(GameUtilsTable, VersionCodes) {
  struct Case {
    const char* version;
    int32_t code;
  };
  for (const Case& c : {Case{"", 0}, Case{"1.2.3", 1056771}, Case{"1.2", 4098}, Case{"2.0.0.1", 134217729},
                        Case{"1.a.3", 1048579}, Case{"1.0.3", 1048579}, Case{"7", 7},
                        Case{"1.2.3.4.5", 69218308}, Case{" 1.2", 4098}, Case{"-1.0", -4096}})
    EXPECT_EQ(GameUtils::GetVersionCode(c.version), c.code) << c.version;
}

// The digits after # form one hex number, read from the top byte down as alpha, red, green, blue.
// Six digits leave alpha at 0, so "#00FF00" is a fully transparent green. Empty text gives opaque
// black.
TEST(GameUtilsTable, ColoursFromText) {
  struct Case {
    const char* text;
    engine::Color colour;
  };
  for (const Case& c :
       {Case{"", {0, 0, 0, 1}}, Case{"#FF000000", {0, 0, 0, 1}}, Case{"#00FF00", {0, 1, 0, 0}},
        Case{"#80FF0000", {1, 0, 0, 128 / 255.f}}, Case{"#ff0000ff", {0, 0, 1, 1}}})
    EXPECT_EQ(GameUtils::GetColor(c.text), c.colour) << c.text;
  // No digits, a non-hex digit, a ninth digit and a sign are each refused with an exception.
  for (const char* bad : {"#", "#GG0000", "#123456789", "#-1"})
    EXPECT_THROW(GameUtils::GetColor(bad), std::invalid_argument) << bad;
}

TEST(StringExtensionTable, FormatSubset) {
  EXPECT_EQ(StringExtension::Format("{0:00}:{1:00}", 5, 7), "05:07");
  EXPECT_EQ(StringExtension::Format("{0:.00} MB", 1.5f), "1.50 MB");
  // Without a 0 before the point, a whole part of zero is left out.
  EXPECT_EQ(StringExtension::Format("{0:.00}", 0.5), ".50");
  EXPECT_EQ(StringExtension::Format("{0:0.00}", 2.345), "2.35");  // 2.345 is just below the half
  EXPECT_EQ(StringExtension::Format("{0:0.0}", 0.25), "0.3");     // an exact half rounds away from zero
  EXPECT_EQ(StringExtension::Format("{0:00}", 2.5), "03");
  // The sign does not count towards the three digits.
  EXPECT_EQ(StringExtension::Format("{0:000}", -5), "-005");
  EXPECT_EQ(StringExtension::Format("{0:.00}", 5), "5.00");
  EXPECT_EQ(StringExtension::Format("{0}-{1}-{2}-{3}", "a", std::string("b"), true, 1.25), "a-b-True-1.25");
  EXPECT_EQ(StringExtension::Format("{1}{0}", 1, 2), "21");
  // Doubled braces stand for one literal brace each, here around the value of the inner {0}.
  EXPECT_EQ(StringExtension::Format("{{{0}}}", 9), "{9}");
  EXPECT_EQ(StringExtension::Format("[{0,4}][{0,-4}]", 7), "[   7][7   ]");
  // A number pattern has no effect on a text argument.
  EXPECT_EQ(StringExtension::Format("{0:00}", "text"), "text");
}

TEST(StringExtensionTable, FailuresEndWithAWarning) {
  engine::LogCapture log;
  EXPECT_EQ(StringExtension::Format("{2}", 1), "{2}");
  EXPECT_EQ(StringExtension::Format("{0", 1), "{0");
  EXPECT_EQ(StringExtension::Format("{0:x}", 1), "{0:x}");
  // The three bad formats above return their pattern unchanged. This result comes back whole at
  // 5002 characters, yet the total of four warnings below includes one for it.
  const std::string big(5000, 'z');
  EXPECT_EQ(StringExtension::Format("<{0}>", big), "<" + big + ">");
  EXPECT_EQ(log.OfType(engine::LogType::Warning).size(), 4u);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "StringExtension Message["));
}

TEST(CUtilsTable, UrlEncoding) {
  struct Case {
    const char* text;
    bool upper;
    const char* encoded;
  };
  // A space becomes + and a real + becomes %2b, which lets the decoder tell them apart. The flag
  // changes only the case of the hex digits. Text outside ASCII is escaped byte by byte, so ü, two
  // bytes in UTF-8, gives two escapes.
  for (const Case& c : {Case{"a b", false, "a+b"}, Case{"a/b?c=d&e", false, "a%2fb%3fc%3dd%26e"},
                        Case{"a/b?c=d&e", true, "a%2Fb%3Fc%3Dd%26e"}, Case{"ü", true, "%C3%BC"},
                        Case{"-_.~*()", false, "-_.~*()"},
                        Case{"@;:<>\"'\\!#%+$,{}|^[]`", false,
                             "%40%3b%3a%3c%3e%22%27%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"}}) {
    EXPECT_EQ(CUtils::UrlEncode(c.text, c.upper), c.encoded) << c.text;
    EXPECT_EQ(CUtils::UrlDecode(c.encoded), c.text) << c.encoded;
  }
}

TEST(CUtilsTable, ByteFormats) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // KB values are cut off, not rounded: 1048575 / 1024 is just under 1024 and prints as 1023. From
  // 1 MB up there are two decimals.
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1 KB"}, Case{1048575, "1023 KB"},
                        Case{1048576, "1.00 MB"}, Case{1572864, "1.50 MB"}, Case{1073741824, "1.00 GB"},
                        Case{5368709120, "5.00 GB"}})
    EXPECT_EQ(CUtils::ByteFormat(c.bytes), c.text) << c.bytes;
  const std::string guid = CUtils::GenerateGUID();
  EXPECT_EQ(guid.size(), 32u);
  EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(guid, CUtils::GenerateGUID());
}

TEST(GameStringsTable, IdsAndTexts) {
  // Ids are positions counted from 1, and an id outside the table gives an empty text instead of
  // failing.
  GameStrings::Initialize(std::vector<std::string>{"a", "b", "c"});
  EXPECT_EQ(GameStrings::Get(0), "");
  EXPECT_EQ(GameStrings::Get(3), "c");
  EXPECT_EQ(GameStrings::Get(4), "");
  EXPECT_EQ(GameStrings::GetId("c"), 3);
  // A second Initialize replaces the table, so "a" now has id 0, meaning not found. Of two equal
  // texts the later position wins.
  GameStrings::Initialize(std::vector<std::string>{"x", "x"});
  EXPECT_EQ(GameStrings::GetId("a"), 0);
  EXPECT_EQ(GameStrings::GetId("x"), 2);
}

class GamePerfTest : public velqo::test::EngineTest {};

// Calibration has to come first, because the cost per call it measures is what
// GetPerfTotalCostTime subtracts later.
TEST_F(GamePerfTest, NestedSectionsWithOverheadRemoved) {
  // Calibration: 4 script calls that take 2 ms each on the manual clock.
  GamePerf::RefreshLuaCallTime("cal", 4, [&] {
    for (int i = 0; i < 4; ++i) {
      GamePerf::Begin("cal");
      rt().Step(2);
      GamePerf::End();
    }
  });
  EXPECT_THROW(GamePerf::RefreshLuaCallTime("cal", 1, [] {}), std::runtime_error);

  GamePerf::Begin("A");
  Step(10);
  for (int i = 0; i < 3; ++i) {
    GamePerf::Begin("B");
    Step(5);
    GamePerf::End();
  }
  GamePerf::End();
  GamePerf* perf = GamePerf::INSTANCE();
  const auto* a = perf->Find("A");
  // A nested section is stored under its parent's key, an underscore and its own name.
  const auto* b = perf->Find("A_B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->childList, std::vector<std::string>{"A_B"});
  EXPECT_EQ(b->statLevel, 1);
  EXPECT_EQ(b->totalTimes, 3);
  // The raw total includes the children: 10 + 3 * 5 ms.
  EXPECT_NEAR(a->totalCostTime, 25, 0.01);
  // 8 ms over 4 calls: 2 ms per call for A once and for B three times.
  EXPECT_NEAR(GamePerf::GetPerfTotalCostTime(a), 25 - 2 - 3 * 2, 0.01);
  // B has no children and keeps its full 3 * 5 ms; its calls are charged to A, which encloses
  // them.
  EXPECT_NEAR(GamePerf::GetPerfTotalCostTime(b), 15, 0.01);
  EXPECT_EQ(GamePerf::GetPerfList("B").size(), 1u);
  // "A_" is the start of the key "A_B" and still finds nothing, so the lookup is not a plain
  // prefix or substring match.
  EXPECT_TRUE(GamePerf::GetPerfList("A_").empty());

  // Ten runs more than the limit: the record list stops growing at kMaxRecords while the run count
  // goes on.
  for (int i = 0; i < static_cast<int>(GamePerf::kMaxRecords) + 10; ++i) {
    GamePerf::Begin("C");
    GamePerf::End();
  }
  EXPECT_EQ(perf->Find("C")->recordList.size(), GamePerf::kMaxRecords);
  EXPECT_EQ(perf->Find("C")->totalTimes, static_cast<int>(GamePerf::kMaxRecords) + 10);

  GamePerf::End();  // nothing open: nothing happens
  GamePerf::Begin("");
  EXPECT_EQ(perf->openCount(), 0u);
}

}  // namespace
