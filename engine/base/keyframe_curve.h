#pragma once
// A keyframe curve: keys of time, value and in and out tangents, cubic Hermite between two keys,
// the end keys' values before the first and after the last. Its JSON form serves templates and
// settings assets:
//   {"keys": [{"time": 0, "value": 0, "inTangent": 0, "outTangent": 2}, [1, 1, 0, 0]]}
// (a key as an object, missing members 0, or as [time, value, inTangent, outTangent]; the bare
// array of keys reads too). Keys are kept in ascending time order.
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
  bool operator==(const Keyframe&) const = default;
};

class KeyframeCurve {
 public:
  KeyframeCurve() = default;
  explicit KeyframeCurve(std::vector<Keyframe> keys);

  // The value at time t; 0 for a curve without keys.
  float Evaluate(float t) const;
  // Inserts a key after the keys of the same or an earlier time; returns its index.
  int AddKey(Keyframe key);
  int AddKey(float time, float value, float inTangent = 0, float outTangent = 0) {
    return AddKey(Keyframe{time, value, inTangent, outTangent});
  }
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }
  bool operator==(const KeyframeCurve&) const = default;

 private:
  std::vector<Keyframe> keys_;
};

// Throws std::invalid_argument for a value that is not a curve (a key that is not an object or an
// array of four numbers, a member that is not a finite number).
void from_json(const nlohmann::json& j, KeyframeCurve& curve);
void to_json(nlohmann::json& j, const KeyframeCurve& curve);

}  // namespace engine
