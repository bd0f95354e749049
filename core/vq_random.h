#pragma once
// A small deterministic generator for the scripts: seeded, with a step counter, so that two
// generators can be compared and brought into step, and with draws that never repeat within a tag.
// Its sequence is shared with peers that run the same generator: every step must stay as it is.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class VQRandom {
 public:
  static constexpr int32_t DEFAULT_RANDOM_SEED = 6365;
  static constexpr uint32_t RANDOM_INT_MAX = 2147483647u;
  static constexpr uint32_t RANDOM_CONST = 16807u;
  static constexpr uint32_t RANDOM_Q = 127773u;
  static constexpr uint32_t RANDOM_R = 2836u;

  VQRandom() = default;
  // A generator seeded with seed (DEFAULT_RANDOM_SEED for 0).
  static VQRandom Create(int32_t seed);
  // Reseeds; the unique record stays.
  void Initialize(int32_t seed);

  // One step; a value from 1 to 2147464004.
  int32_t NextInt();
  // lo + v mod (hi - lo) for the smaller and larger bound (upper excluded, either order); both 0
  // draws a full value; equal bounds give max without a step.
  int32_t NextInt(int32_t min, int32_t max);
  float NextFloat(float min, float max);
  // A value of NextInt(min, max) not drawn before under tag. Throws std::out_of_range, without a
  // step, when the tag already holds every value of the range.
  int32_t NextUniqueInt(int32_t tag, int32_t min, int32_t max);
  std::vector<int32_t> MultiNextInt(int32_t count);
  std::vector<int32_t> MultiNextUniqueInt(int32_t tag, int32_t count, int32_t min, int32_t max);
  // Tag -1 forgets every tag.
  void ClearUniqueRecord(int32_t tag);

  uint32_t GetPoolNum() const { return _poolNum; }
  uint32_t GetCount() const { return _count; }
  void Sync(uint32_t poolNum, uint32_t count) {
    _poolNum = poolNum;
    _count = count;
  }
  // -1 when the seeds differ, else how many more steps one of the two has taken.
  int32_t Compare(const VQRandom& random) const;

 private:
  uint32_t Step();

  int32_t _seed = DEFAULT_RANDOM_SEED;
  uint32_t _poolNum = 0;
  uint32_t _count = 0;
  std::unordered_map<int32_t, std::unordered_set<int32_t>> _uniqueResultRecord;
};
