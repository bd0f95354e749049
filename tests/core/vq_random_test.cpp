#include "core/vq_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/random_extensions.h"

namespace {

using Ints = std::vector<int32_t>;

// Values worked by hand from the step: q = x / 127773, r = x % 127773, t = 16807 r - 2836 q.
struct SequenceCase {
  int32_t seed;
  size_t skip;  // draws before the checked ones
  Ints values;
  uint32_t poolNumAfter;
};

TEST(VQRandomTest, SequencesForGivenSeeds) {
  const SequenceCase cases[] = {
      {1, 0, {16807, 282475249, 1622650073}, 1622650073u},
      {6365, 0, {106976555, 511147346, 918856222}, 918856222u},
      {0, 0, {106976555, 511147346, 918856222}, 918856222u},  // 0 seeds as 6365
      // The 18th step is negative (t = -2243618): it draws 2243618 and keeps 2^32 - 2243618 as its
      // state, where the textbook form would hold 2145240029.
      {6365, 17, {2243618}, 4292723678u},
      {6365, 18, {946251534, 1533125903}, 1533125903u},
      {-5, 0, {50421}, 4294916875u},  // x = 2^32 - 5: q 33614, r 5669, t = -50421
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " after " + std::to_string(c.skip));
    VQRandom r = VQRandom::Create(c.seed);
    for (size_t i = 0; i < c.skip; ++i) r.NextInt();
    EXPECT_EQ(r.MultiNextInt(static_cast<int32_t>(c.values.size())), c.values);
    EXPECT_EQ(r.GetPoolNum(), c.poolNumAfter);
    EXPECT_EQ(r.GetCount(), c.skip + c.values.size());
  }
  // The plain constructor: state 0 steps to the substitute 6365.
  VQRandom plain;
  EXPECT_EQ(plain.NextInt(), 6365);
  EXPECT_EQ(plain.Compare(VQRandom::Create(0)), 1);
}

TEST(VQRandomTest, RangesAndFloats) {
  struct Case {
    const char* name;
    int32_t min, max;
    int32_t expected;
    uint32_t steps;
  };
  const Case cases[] = {
      {"0 + 106976555 mod 10", 0, 10, 5, 1},
      {"bounds in either order: 1 + 106976555 mod 4", 5, 1, 4, 1},
      {"negative bounds: -10 + 106976555 mod 20", -10, 10, 5, 1},
      {"equal bounds: no step", 7, 7, 7, 0},
      {"both 0: a full value", 0, 0, 106976555, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VQRandom r = VQRandom::Create(6365);
    EXPECT_EQ(r.NextInt(c.min, c.max), c.expected);
    EXPECT_EQ(r.GetCount(), c.steps);
  }
  VQRandom r = VQRandom::Create(6365);
  EXPECT_EQ(r.NextFloat(1, 1), 1.0f);
  EXPECT_EQ(r.NextFloat(0, 0), 0.0f);
  EXPECT_EQ(r.GetCount(), 0u);
  EXPECT_FLOAT_EQ(r.NextFloat(2, 0), 2 * (106976555.0f / 2147483648.0f));
  EXPECT_EQ(r.GetCount(), 1u);
}

TEST(VQRandomTest, SyncAndCompare) {
  VQRandom a = VQRandom::Create(0);
  VQRandom b = VQRandom::Create(6365);
  EXPECT_EQ(a.Compare(b), 0);
  a.MultiNextInt(5);
  b.MultiNextInt(5);
  EXPECT_EQ(a.Compare(b), 0);
  a.MultiNextInt(3);
  EXPECT_EQ(a.Compare(b), 3);
  EXPECT_EQ(b.Compare(a), 3);
  EXPECT_EQ(a.Compare(VQRandom::Create(7)), -1);

  b.Sync(a.GetPoolNum(), a.GetCount());
  EXPECT_EQ(a.Compare(b), 0);
  EXPECT_EQ(a.MultiNextInt(4), b.MultiNextInt(4));
  // Initialize reseeds and restarts the count.
  b.Initialize(1);
  EXPECT_EQ(b.NextInt(), 16807);
  EXPECT_EQ(b.GetCount(), 1u);
  EXPECT_EQ(b.Compare(a), -1);
}

TEST(VQRandomTest, UniqueDrawsPerTag) {
  VQRandom r = VQRandom::Create(42);
  Ints five = r.MultiNextUniqueInt(1, 5, 0, 5);
  std::sort(five.begin(), five.end());
  EXPECT_EQ(five, (Ints{0, 1, 2, 3, 4}));
  const uint32_t count = r.GetCount();
  EXPECT_GE(count, 5u);  // rejected draws are steps too
  // Another tag has its own record.
  EXPECT_GE(r.NextUniqueInt(2, 0, 5), 0);
  // A used-up range is an error, without a step.
  const uint32_t before = r.GetCount();
  EXPECT_THROW(r.NextUniqueInt(1, 0, 5), std::out_of_range);
  EXPECT_THROW(r.NextUniqueInt(1, 5, 0), std::out_of_range);
  EXPECT_EQ(r.GetCount(), before);
  // A wider range still has room.
  EXPECT_EQ(r.NextUniqueInt(1, 0, 6), 5);
  // Equal bounds hold one value.
  EXPECT_EQ(r.NextUniqueInt(3, 9, 9), 9);
  EXPECT_THROW(r.NextUniqueInt(3, 9, 9), std::out_of_range);
  r.ClearUniqueRecord(1);
  Ints again = r.MultiNextUniqueInt(1, 5, 0, 5);
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (Ints{0, 1, 2, 3, 4}));
  r.ClearUniqueRecord(-1);
  EXPECT_EQ(r.NextUniqueInt(3, 9, 9), 9);
  // Reseeding keeps the record.
  r.Initialize(42);
  EXPECT_THROW(r.NextUniqueInt(3, 9, 9), std::out_of_range);
}

TEST(VQRandomTest, UniqueDrawsReplayTheSameWayFromTheSameSeed) {
  VQRandom a = VQRandom::Create(99), b = VQRandom::Create(99);
  EXPECT_EQ(a.MultiNextUniqueInt(0, 10, 0, 10), b.MultiNextUniqueInt(0, 10, 0, 10));
  EXPECT_EQ(a.Compare(b), 0);
}

// ---- RandomExtensions ----

// A source that hands out given numbers, checking the bound each draw asked for.
class Scripted : public RandomSource {
 public:
  explicit Scripted(std::vector<std::pair<int32_t, int32_t>> draws) : draws_(std::move(draws)) {}
  int32_t Next(int32_t max) override {
    EXPECT_LT(i_, draws_.size());
    const auto [bound, value] = draws_[i_++];
    EXPECT_EQ(max, bound);
    return value;
  }
  int32_t Next(int32_t min, int32_t max) override { return min + Next(max - min); }
  bool used() const { return i_ == draws_.size(); }

 private:
  std::vector<std::pair<int32_t, int32_t>> draws_;
  size_t i_ = 0;
};

TEST(RandomExtensionsTest, RandomNumbersArePartialFisherYates) {
  // [3, 7): draw 1 of 4 -> 4, 6 moves there; draw 1 of 3 -> 6; draw 0 of 2 -> 3.
  Scripted rnd({{4, 1}, {3, 1}, {2, 0}});
  EXPECT_EQ(RandomExtensions::RandomNumbers(rnd, 3, 7, 3), (Ints{4, 6, 3}));
  EXPECT_TRUE(rnd.used());
  Xoshiro256PlusRandom g(1);
  Ints both = RandomExtensions::RandomNumbers(g, 3, 5, 10);
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (Ints{3, 4}));
  EXPECT_TRUE(RandomExtensions::RandomNumbers(g, 5, 3, 1).empty());
  EXPECT_TRUE(RandomExtensions::RandomNumbers(g, 0, 3, -1).empty());
  // A wide range gives the same draws without a candidate array.
  Scripted wide({{1000000000, 0}, {999999999, 0}, {999999998, 0}});
  EXPECT_EQ(RandomExtensions::RandomNumbers(wide, 1000000000, 3), (Ints{0, 999999999, 999999998}));
}

TEST(RandomExtensionsTest, RandomHitAndStrings) {
  Xoshiro256PlusRandom g(7);
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(RandomExtensions::RandomHit(g, 0, 100));
    EXPECT_TRUE(RandomExtensions::RandomHit(g, 100, 100));
  }
  Scripted hit({{10, 6}, {10, 7}});
  EXPECT_FALSE(RandomExtensions::RandomHit(hit, 3, 10));  // 6 < 10 - 3
  EXPECT_TRUE(RandomExtensions::RandomHit(hit, 3, 10));

  Scripted chars({{62, 0}, {62, 10}, {62, 61}});
  EXPECT_EQ(RandomExtensions::RandomString(chars, 3), "0aZ");
  EXPECT_EQ(RandomExtensions::RandomString(g, 0), "");
  // Without repeats the pool shrinks and the string stops when it is used up.
  Scripted picks({{3, 2}, {2, 0}, {1, 0}});
  EXPECT_EQ(RandomExtensions::RandomString(picks, 5, "xé中", false), "中xé");
  Scripted repeats({{2, 1}, {2, 1}});
  EXPECT_EQ(RandomExtensions::RandomString(repeats, 2, "ab", true), "bb");
  EXPECT_THROW(RandomExtensions::RandomString(g, 1, "", true), std::out_of_range);
}

TEST(RandomExtensionsTest, WeightedIndexesNeverPickAZeroWeight) {
  Xoshiro256PlusRandom g(3);
  std::map<int32_t, int> seen;
  for (int i = 0; i < 2000; ++i)
    for (int32_t idx : RandomExtensions::RandomIndexes(g, {0, 1, 0, 3}, 1, true)) ++seen[idx];
  EXPECT_EQ(seen.count(0) + seen.count(2), 0u);
  EXPECT_GT(seen[3], seen[1]);
  Ints all = RandomExtensions::RandomIndexes(g, {5, 1, 2}, 3, false);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Ints{0, 1, 2}));
  EXPECT_TRUE(RandomExtensions::RandomIndexes(g, {1, 1}, 3, false).empty());
  EXPECT_TRUE(RandomExtensions::RandomIndexes(g, {1, 1}, -1, true).empty());
  // More indexes without repeats than positive weights: the weights run out.
  EXPECT_THROW(RandomExtensions::RandomIndexes(g, {1, 0, 0}, 2, false), std::out_of_range);
}

TEST(RandomExtensionsTest, RandomListKeepsItsBias) {
  Xoshiro256PlusRandom g(5);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(RandomExtensions::RandomList(g, std::vector<int>{1, 2}), (std::vector<int>{2, 1}));
  EXPECT_EQ(RandomExtensions::RandomList(g, std::vector<int>{9}), (std::vector<int>{9}));
  EXPECT_TRUE(RandomExtensions::RandomList(g, std::vector<int>{}).empty());
  // Three elements: the last position is always swapped away from its place.
  for (int i = 0; i < 50; ++i) {
    std::vector<int> l = RandomExtensions::RandomList(g, std::vector<int>{1, 2, 3});
    EXPECT_NE(l[2], 3);
    EXPECT_EQ(std::set<int>(l.begin(), l.end()), (std::set<int>{1, 2, 3}));
  }
}

TEST(RandomExtensionsTest, EachThreadHasItsOwnGeneratorWithTheNextSeed) {
  Xoshiro256PlusRandom* mine = &RandomExtensions::INSTANCE();
  Xoshiro256PlusRandom* theirs = nullptr;
  std::thread([&] { theirs = &RandomExtensions::INSTANCE(); }).join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(mine, &RandomExtensions::INSTANCE());
  Xoshiro256PlusRandom g(11);
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = g.Next(-3, 4);
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 4);
  }
  EXPECT_THROW(g.Next(0), std::out_of_range);
  EXPECT_THROW(g.Next(3, 3), std::out_of_range);
}

TEST(RandomExtensionsTest, XoshiroFromSplitMix) {
  // Reference: SplitMix64 from seed 0 gives e220a8397b1dcdaf, 6e789e6aa1b965f4, 06c45d188009454f,
  // f88bb8a8724c81ec; the first xoshiro256+ output is the sum of the first and the last.
  Xoshiro256PlusRandom g(0);
  EXPECT_EQ(g.NextUInt64(), 0xe220a8397b1dcdafull + 0xf88bb8a8724c81ecull);
}

}  // namespace
