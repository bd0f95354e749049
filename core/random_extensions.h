#pragma once
// Per-thread random generators (xoshiro256+) and helpers for random strings, distinct numbers,
// weighted indexes and shuffles.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A source of uniform integers.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in [0, max); throws std::out_of_range for max below 1.
  virtual int32_t Next(int32_t max) = 0;
  // Uniform in [min, max); throws std::out_of_range unless min < max.
  virtual int32_t Next(int32_t min, int32_t max) = 0;
};

// The published xoshiro256+ generator, its state filled by SplitMix64 from a seed.
class Xoshiro256PlusRandom final : public RandomSource {
 public:
  explicit Xoshiro256PlusRandom(uint64_t seed);
  uint64_t NextUInt64();
  int32_t Next(int32_t max) override;
  int32_t Next(int32_t min, int32_t max) override;

 private:
  // Uniform in [0, bound) for bound >= 1, from the high bits (the low bits of xoshiro256+ are weak).
  uint32_t Below(uint32_t bound);
  std::array<uint64_t, 4> s_;
};

class RandomExtensions {
 public:
  // The calling thread's generator, made on first use; each new thread takes the next seed of a
  // process-wide counter that starts at the system's millisecond tick count.
  static Xoshiro256PlusRandom& INSTANCE();

  // A hit with chance percent out of max.
  static bool RandomHit(RandomSource& rnd, int32_t percent, int32_t max);
  // size characters drawn uniformly from digits and ASCII letters.
  static std::string RandomString(RandomSource& rnd, int32_t size);
  // size characters (code points) drawn from seedString; without canRepeat no position of
  // seedString is used twice and the result stops when they are used up.
  static std::string RandomString(RandomSource& rnd, int32_t size, std::string_view seedString,
                                  bool canRepeat);
  static std::vector<int32_t> RandomNumbers(RandomSource& rnd, int32_t max, int32_t count);
  // min(max - min, count) distinct numbers of [min, max) in draw order.
  static std::vector<int32_t> RandomNumbers(RandomSource& rnd, int32_t min, int32_t max, int32_t count);
  // count indexes chosen with chances in proportion to their weights (draws from the thread's
  // generator). Without canRepeat a chosen index is not chosen again. Throws std::out_of_range when
  // the remaining weights sum to 0.
  static std::vector<int32_t> RandomIndexes(RandomSource& rnd, const std::vector<int32_t>& weights,
                                            int32_t count, bool canRepeat);
  // A shuffled copy (draws from the thread's generator). The swap partner of each position is
  // drawn from [0, n - 2]; that bias (two elements always come back reversed) is kept on purpose.
  template <class T>
  static std::vector<T> RandomList(RandomSource& rnd, const std::vector<T>& sourceList);

 private:
  static int32_t NextSeed();
};

template <class T>
std::vector<T> RandomExtensions::RandomList(RandomSource& /*rnd*/, const std::vector<T>& sourceList) {
  std::vector<T> list = sourceList;
  const size_t n = list.size();
  if (n == 1) return list;
  Xoshiro256PlusRandom& g = INSTANCE();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = static_cast<size_t>(g.Next(0, static_cast<int32_t>(n - 1)));
    if (i != j) std::swap(list[i], list[j]);
  }
  return list;
}
