/*
 * Produces random integers and builds strings, distinct numbers and weighted choices from them. A
 * seed is spread over four state words, NextUInt64 steps that state, and Below turns its high half
 * into an unbiased number under a bound, on which both forms of Next rest. Most helpers draw from
 * the source they are given, but RandomIndexes uses the calling thread's generator. The number and
 * order of draws decide the results for a given seed, so changing either changes every later
 * value.
 */
#include "core/random_extensions.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace {

// Advances the caller's state, so four calls in a row give four different words. The step is odd
// and the mixing is reversible, hence at most one of the four is zero and the generator never
// starts from the all-zero state it could not leave.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k must lie in 1 to 63, since k = 0 would shift a 64-bit value by 64, which is undefined.
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

int32_t SystemTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // Keeps the low 32 bits by way of unsigned types, so the count wraps after about 49.7 days.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

// The code points of a UTF-8 text, each as its bytes; a byte that starts no valid sequence is a
// unit of its own.
std::vector<std::string_view> CodePoints(std::string_view s) {
  std::vector<std::string_view> units;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading bits of the first byte give the length: 0xC3 >> 5 is 6, so C3 A9 is taken as one
    // unit of two bytes. The units are views into s, which must outlive them.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    units.push_back(s.substr(i, len));
    i += len;
  }
  return units;
}

}  // namespace

Xoshiro256PlusRandom::Xoshiro256PlusRandom(uint64_t seed) {
  for (uint64_t& word : s_) word = SplitMix64(seed);
}

uint64_t Xoshiro256PlusRandom::NextUInt64() {
  // The result comes from the state before the step. Each line below uses words already changed by
  // the lines above it, so their order is part of the algorithm.
  const uint64_t result = s_[0] + s_[3];
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

uint32_t Xoshiro256PlusRandom::Below(uint32_t bound) {
  // Lemire's multiply-shift with rejection, on the high 32 bits.
  uint64_t m = (NextUInt64() >> 32) * bound;
  auto low = static_cast<uint32_t>(m);
  if (low < bound) {
    // This is 2^32 mod bound, computed in 32-bit arithmetic. For bound 6 it is 4: the 4 surplus
    // values of 2^32 are redrawn and each result keeps 715827882 of them. As it is below bound,
    // the division is needed only when low is too.
    const uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      m = (NextUInt64() >> 32) * bound;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<uint32_t>(m >> 32);
}

int32_t Xoshiro256PlusRandom::Next(int32_t max) {
  if (max < 1) throw std::out_of_range("Random.Next: max must be 1 or more, was " + std::to_string(max));
  return static_cast<int32_t>(Below(static_cast<uint32_t>(max)));
}

int32_t Xoshiro256PlusRandom::Next(int32_t min, int32_t max) {
  if (min >= max)
    throw std::out_of_range("Random.Next: min " + std::to_string(min) + " must be below max " +
                            std::to_string(max));
  // Unsigned subtraction holds spans that overflow int32_t, up to 4294967295. For min -3 and max 4
  // the span is 7, and a draw of 5 gives 2.
  const uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min);
  return static_cast<int32_t>(static_cast<uint32_t>(min) + Below(span));
}

int32_t RandomExtensions::NextSeed() {
  static std::atomic<uint32_t> seed{static_cast<uint32_t>(SystemTickCount())};
  // fetch_add returns the old value, so 1 is added to match the stored one. Relaxed order is
  // enough because threads need only distinct seeds and share no other data through the counter.
  return static_cast<int32_t>(seed.fetch_add(1, std::memory_order_relaxed) + 1);
}

Xoshiro256PlusRandom& RandomExtensions::INSTANCE() {
  // Widened with its sign, as a signed 32-bit seed becomes a 64-bit one.
  thread_local Xoshiro256PlusRandom generator(static_cast<uint64_t>(int64_t{NextSeed()}));
  return generator;
}

bool RandomExtensions::RandomHit(RandomSource& rnd, int32_t percent, int32_t max) {
  if (percent <= 0 || max < 0) return false;
  // Also catches max 0 with a positive percent, which Next would reject. Neither early return
  // makes a draw.
  if (percent >= max) return true;
  // With percent 30 and max 100 the draws 70 to 99 hit, 30 of 100.
  return rnd.Next(max) >= max - percent;
}

std::string RandomExtensions::RandomString(RandomSource& rnd, int32_t size) {
  static constexpr std::string_view kChars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  if (size <= 0) return out;
  out.reserve(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) out += kChars[static_cast<size_t>(rnd.Next(62))];
  return out;
}

std::string RandomExtensions::RandomString(RandomSource& rnd, int32_t size, std::string_view seedString,
                                           bool canRepeat) {
  std::vector<std::string_view> pool = CodePoints(seedString);
  std::string out;
  for (int32_t i = 0; i < size; ++i) {
    // An empty seedString with a positive size ends here with std::out_of_range, as Next gets 0.
    const auto k = static_cast<size_t>(rnd.Next(static_cast<int32_t>(pool.size())));
    out += pool[k];
    if (!canRepeat) {
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
      // Stops before the next round would ask for a number below 0 candidates.
      if (pool.empty()) break;
    }
  }
  return out;
}

std::vector<int32_t> RandomExtensions::RandomNumbers(RandomSource& rnd, int32_t max, int32_t count) {
  return RandomNumbers(rnd, 0, max, count);
}

std::vector<int32_t> RandomExtensions::RandomNumbers(RandomSource& rnd, int32_t min, int32_t max,
                                                     int32_t count) {
  std::vector<int32_t> out;
  if (max < min || count < 0) return out;
  const int64_t n64 = int64_t{max} - min;
  // Next takes its bound as an int32_t, so the number of candidates must fit in one.
  if (n64 > INT32_MAX)
    throw std::out_of_range("RandomNumbers: the range " + std::to_string(n64) + " is too large");
  const auto n = static_cast<int32_t>(n64);
  const int32_t take = n < count ? n : count;
  out.reserve(static_cast<size_t>(take));
  // A partial Fisher-Yates over the candidates min..max-1. For a wide range only the moved
  // candidates are stored; the draws and the result are the same.
  if (n <= 4096 || n / 4 <= take) {
    std::vector<int32_t> cand(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) cand[static_cast<size_t>(k)] = min + k;
    for (int32_t k = 0; k < take; ++k) {
      // Position i is the last live candidate; it fills the hole at j and drops out of the next
      // draw. For 0 to 4, a first draw of j = 1 yields 1 and puts 4 there, so a second j = 1
      // yields 4.
      const int32_t i = n - 1 - k;
      const int32_t j = rnd.Next(i + 1);
      out.push_back(cand[static_cast<size_t>(j)]);
      cand[static_cast<size_t>(j)] = cand[static_cast<size_t>(i)];
    }
  } else {
    // Maps a position to the candidate moved there; a position without an entry still holds min +
    // p. Memory thus grows with take, not with n.
    std::unordered_map<int32_t, int32_t> moved;
    auto at = [&](int32_t p) {
      auto it = moved.find(p);
      return it == moved.end() ? min + p : it->second;
    };
    for (int32_t k = 0; k < take; ++k) {
      const int32_t i = n - 1 - k;
      const int32_t j = rnd.Next(i + 1);
      out.push_back(at(j));
      moved[j] = at(i);
    }
  }
  return out;
}

std::vector<int32_t> RandomExtensions::RandomIndexes(RandomSource& /*rnd*/,
                                                     const std::vector<int32_t>& weights, int32_t count,
                                                     bool canRepeat) {
  std::vector<int32_t> out;
  // Asking for more distinct indexes than there are weights gives an empty list, not a shorter
  // one.
  if (count < 0 || (!canRepeat && weights.size() < static_cast<size_t>(count))) return out;
  std::vector<int32_t> w = weights;
  Xoshiro256PlusRandom& g = INSTANCE();
  out.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    // Summed anew each round because chosen weights may have been zeroed, and in 64 bits so that
    // the limit can be tested.
    int64_t total = 0;
    for (int32_t x : w) total += x;
    if (total > INT32_MAX) throw std::out_of_range("RandomIndexes: the weights sum above 2147483647");
    const int64_t a = g.Next(static_cast<int32_t>(total));  // throws when the weights sum to 0
    int64_t sum = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      sum += w[i];
      // Weights 2, 0, 3 give draws 0 to 4: 0 and 1 pick index 0, 2 to 4 pick index 2. A zero
      // weight adds nothing to the sum and is never picked.
      if (sum >= a + 1) {
        out.push_back(static_cast<int32_t>(i));
        // Zeroed, not erased, so later positions still match the caller's list.
        if (!canRepeat) w[i] = 0;
        break;
      }
    }
  }
  return out;
}
