// Lenient conversions, the bounded list append and the plane geometry helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/game_utils.h"
#include "core/object_extensions.h"
#include "core/ugame_tools.h"

namespace {

// The values differ from the declaration positions, so a conversion that gave the index would
// fail; -7 also checks the sign.
enum class Colour : int32_t { Red = 3, Blue = -7 };

TEST(ObjectExtensionsTable, Conversions) {
  const std::optional<std::string> none;
  const char* nullText = nullptr;
  // ToInt
  EXPECT_EQ(ObjectExtensions::ToInt(Colour::Red), 3);
  EXPECT_EQ(ObjectExtensions::ToInt(Colour::Blue), -7);
  struct IntCase {
    const char* text;
    int32_t value;
  };
  // The whole text must be one number: spaces around it and one sign are accepted, while "12abc"
  // and "4.2" give 0 rather than 12 or 4. 2147483648 is one above the largest int32_t and gives 0,
  // not a wrapped or clamped value.
  for (const IntCase& c : {IntCase{" 42", 42}, IntCase{"42 ", 42}, IntCase{"-42", -42}, IntCase{"+5", 5},
                           IntCase{"4.2", 0}, IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"12abc", 0},
                           IntCase{"2147483647", 2147483647}, IntCase{"2147483648", 0}, IntCase{"++1", 0}})
    EXPECT_EQ(ObjectExtensions::ToInt(std::string(c.text)), c.value) << c.text;
  EXPECT_EQ(ObjectExtensions::ToInt(int64_t{5000000000}), 0);  // beyond 32 bits
  EXPECT_EQ(ObjectExtensions::ToInt(int64_t{-12}), -12);
  EXPECT_EQ(ObjectExtensions::ToInt(4.0), 4);  // its text is "4"
  EXPECT_EQ(ObjectExtensions::ToInt(4.5f), 0);
  EXPECT_EQ(ObjectExtensions::ToInt(true), 0);  // "True"
  EXPECT_EQ(ObjectExtensions::ToInt(none), 0);
  EXPECT_EQ(ObjectExtensions::ToInt(nullText), 0);
  // ToLong
  EXPECT_EQ(ObjectExtensions::ToLong(std::string("5000000000")), 5000000000);
  EXPECT_EQ(ObjectExtensions::ToLong(int64_t{-5000000000}), -5000000000);
  // One above the largest int64_t.
  EXPECT_EQ(ObjectExtensions::ToLong(std::string("9223372036854775808")), 0);
  EXPECT_EQ(ObjectExtensions::ToLong(std::string("x")), 0);
  // ToNotNullString
  EXPECT_EQ(ObjectExtensions::ToNotNullString(none), "");
  EXPECT_EQ(ObjectExtensions::ToNotNullString(nullText), "");
  EXPECT_EQ(ObjectExtensions::ToNotNullString(std::string()), "");
  EXPECT_EQ(ObjectExtensions::ToNotNullString(std::optional<std::string>("x")), "x");
  EXPECT_EQ(ObjectExtensions::ToNotNullString(17), "17");
  // ToFormatSafeString
  EXPECT_EQ(ObjectExtensions::ToFormatSafeString(std::string("a{b}")), "a{{b}}");
  // Each brace is doubled by itself, whatever its order or partner.
  EXPECT_EQ(ObjectExtensions::ToFormatSafeString(std::string("}{")), "}}{{");
  EXPECT_EQ(ObjectExtensions::ToFormatSafeString(nullText), "");
  // The version codes read their parts through ToInt: a part that is not a number counts 0.
  EXPECT_EQ(GameUtils::GetVersionCode("1.a.3"), GameUtils::GetVersionCode("1.0.3"));
}

TEST(CollectionExtensionTable, BoundedAppend) {
  struct Case {
    size_t size;
    int32_t max;
    std::vector<int> expected;
  };
  // At or above the limit, one entry leaves the front, so a list that is already too long keeps
  // its size: 0 to 4 with limit 3 loses only the 0 and stays at five entries. An empty list with
  // limit 0 has nothing to drop and grows to one.
  for (const Case& c : {Case{5, 3, {1, 2, 3, 4, 9}}, Case{2, 3, {0, 1, 9}}, Case{3, 3, {1, 2, 9}},
                        Case{0, 0, {9}}, Case{2, 0, {1, 9}}}) {
    std::vector<int> list;
    for (size_t i = 0; i < c.size; ++i) list.push_back(static_cast<int>(i));
    CollectionExtension::Add(&list, 9, c.max);
    EXPECT_EQ(list, c.expected) << c.size << " " << c.max;
  }
  // The cast gives the element type, which a bare nullptr could not supply to a template.
  CollectionExtension::Add(static_cast<std::vector<int>*>(nullptr), 1, 3);  // ignored
}

TEST(UGameToolsTable, AngleAndDistance) {
  struct Case {
    engine::Vector3 from, to;
    float angle, distance;
  };
  // Angles are in degrees, counter-clockwise from +x, and z is ignored. From (1, 1) to (4, 5) the
  // step is (3, 4): the length is 5 and atan(4/3) is about 53.13.
  for (const Case& c : {Case{{0, 0, 0}, {0, -1, 0}, 270, 1}, Case{{0, 0, 0}, {-1, 0, 0}, 180, 1},
                        Case{{0, 0, 0}, {1, 0, 0}, 0, 1}, Case{{1, 1, 5}, {4, 5, -9}, 53.130102f, 5},
                        Case{{0, 0, 0}, {1, -1, 3}, 315, 1.4142135f}}) {
    EXPECT_FLOAT_EQ(UGameTools::GetPosAngle(c.from, c.to), c.angle);
    EXPECT_FLOAT_EQ(UGameTools::GetPosDistance(c.from, c.to), c.distance);
  }
}

}  // namespace
