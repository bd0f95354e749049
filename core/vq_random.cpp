/*
 * Produces its draws from one 32-bit state, which Step advances and counts. Equal bounds, other
 * than two integer zeros, return without a step, so two generators stay together only while they
 * make matching calls in the same order. Unique draws repeat ranged ones until the tag's set
 * accepts a value.
 */
#include "core/vq_random.h"

#include <stdexcept>
#include <string>

VQRandom VQRandom::Create(int32_t seed) {
  VQRandom r;
  r.Initialize(seed);
  return r;
}

void VQRandom::Initialize(int32_t seed) {
  // Seed 0 is swapped because a zero state gives Step nothing to multiply; a negative seed keeps
  // its bits, -1 becoming 4294967295.
  if (seed == 0) seed = DEFAULT_RANDOM_SEED;
  _seed = seed;
  _poolNum = static_cast<uint32_t>(seed);
  _count = 0;
}

uint32_t VQRandom::Step() {
  const uint32_t x = _poolNum;
  const uint32_t q = x / RANDOM_Q;
  const uint32_t r = x % RANDOM_Q;
  // Lies in [-95329304, 2147464004]. A negative result is kept as it is (not corrected by adding
  // RANDOM_INT_MAX), which is what the peers' generators do.
  int32_t t = static_cast<int32_t>(int64_t{RANDOM_CONST} * r - int64_t{RANDOM_R} * q);
  if (t == 0) t = DEFAULT_RANDOM_SEED;
  // The state keeps the sign that the result drops: state 127773 gives q 1, r 0 and t -2836, so
  // 4294964460 is stored and 2836 returned.
  _poolNum = static_cast<uint32_t>(t);
  ++_count;
  return static_cast<uint32_t>(t < 0 ? -t : t);
}

int32_t VQRandom::NextInt() { return static_cast<int32_t>(Step()); }

int32_t VQRandom::NextInt(int32_t min, int32_t max) {
  if (min == 0 && max == 0) return NextInt();
  if (min == max) return max;
  const int32_t v = static_cast<int32_t>(Step());
  const int32_t lo = min < max ? min : max;
  const int32_t hi = min < max ? max : min;
  // 32-bit arithmetic as the peers do it: a span above 2^31 - 1 wraps (and so does the sum).
  const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo));
  const int32_t offset = v % span;  // v >= 1, so never INT32_MIN % -1
  // After seed 0 the first step gives 106976555; with bounds 5 and 2 the span is 3, the offset 2
  // and the result 4.
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(offset));
}

float VQRandom::NextFloat(float min, float max) {
  if (min == max) return min;
  const float v = static_cast<float>(Step()) * (1.0f / 2147483648.0f);
  const float lo = min < max ? min : max;
  const float hi = min < max ? max : min;
  return lo + (hi - lo) * v;
}

int32_t VQRandom::NextUniqueInt(int32_t tag, int32_t min, int32_t max) {
  std::unordered_set<int32_t>& record = _uniqueResultRecord[tag];
  // The values NextInt(min, max) can give: [lo, hi), the single max, or every full value.
  int64_t lo, hi;
  if (min == 0 && max == 0) {
    lo = 1;
    hi = 2147464005;
  } else if (min == max) {
    lo = max;
    hi = int64_t{max} + 1;
  } else {
    lo = min < max ? min : max;
    hi = min < max ? max : min;
  }
  // The set may hold values drawn under other bounds, so its size is only a first test: with 1, 2
  // and 50 stored and bounds 0 and 3, two are in range and 0 can still come.
  if (static_cast<int64_t>(record.size()) >= hi - lo) {
    int64_t used = 0;
    for (int32_t v : record) used += v >= lo && v < hi;
    if (used >= hi - lo)
      throw std::out_of_range("VQRandom.NextUniqueInt: every value from " + std::to_string(lo) + " to " +
                              std::to_string(hi - 1) + " was drawn under tag " + std::to_string(tag));
  }
  for (;;) {
    const int32_t v = NextInt(min, max);
    if (record.insert(v).second) return v;
  }
}

std::vector<int32_t> VQRandom::MultiNextInt(int32_t count) {
  std::vector<int32_t> out;
  if (count <= 0) return out;
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out.push_back(NextInt());
  return out;
}

std::vector<int32_t> VQRandom::MultiNextUniqueInt(int32_t tag, int32_t count, int32_t min, int32_t max) {
  std::vector<int32_t> out;
  if (count <= 0) return out;
  out.reserve(static_cast<size_t>(count));
  // If the range runs out midway, the exception discards this list, but its values stay recorded
  // under the tag.
  for (int32_t i = 0; i < count; ++i) out.push_back(NextUniqueInt(tag, min, max));
  return out;
}

void VQRandom::ClearUniqueRecord(int32_t tag) {
  if (tag == -1)
    _uniqueResultRecord.clear();
  else
    _uniqueResultRecord.erase(tag);
}

int32_t VQRandom::Compare(const VQRandom& random) const {
  if (_seed != random._seed) return -1;
  // Widened first, since unsigned subtraction would wrap: counts 7 and 10 give -3, then 3.
  const int64_t d = int64_t{_count} - int64_t{random._count};
  return static_cast<int32_t>(d < 0 ? -d : d);
}
