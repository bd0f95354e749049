/*
 * Keeps keys sorted by time, evaluates the curve through them and converts it to and from JSON.
 * The constructor and AddKey both keep the ascending order that Evaluate needs for its binary
 * search. Reading runs from from_json through ReadKey to Number, which throw on bad input; the
 * finished list then passes through the sorting constructor, so JSON keys may come in any order.
 */
#include "engine/base/keyframe_curve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

KeyframeCurve::KeyframeCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
  // Stable, so keys of equal time keep their given order, as they do in AddKey.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

int KeyframeCurve::AddKey(Keyframe key) {
  auto at = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                             [](float t, const Keyframe& k) { return t < k.time; });
  // Taken before the insert, which may reallocate and invalidate the iterator.
  const auto index = at - keys_.begin();
  keys_.insert(at, key);
  return static_cast<int>(index);
}

float KeyframeCurve::Evaluate(float t) const {
  if (keys_.empty()) return 0;
  if (!(t > keys_.front().time)) return keys_.front().value;  // NaN reads the start too
  if (t >= keys_.back().time) return keys_.back().value;
  // The first key after t; its predecessor is at or before t.
  auto hi =
      std::upper_bound(keys_.begin(), keys_.end(), t, [](float x, const Keyframe& k) { return x < k.time; });
  // The two end checks above leave t strictly inside the ordered keys, so hi has a predecessor and
  // is not the end. Where keys share a time, k0 is the last of them, which makes a step.
  const Keyframe& k1 = *hi;
  const Keyframe& k0 = *(hi - 1);
  const float dt = k1.time - k0.time;
  if (!(dt > 0)) return k1.value;
  const float s = (t - k0.time) / dt;
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1;
  const float h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2;
  const float h11 = s3 - s2;
  // Tangents are slopes per unit of time, so dt scales them to s, which runs from 0 to 1. Keys (0,
  // 0, out 2) and (1, 1, in 0) at t = 0.5 give 0.125 * 2 + 0.5 * 1 = 0.75.
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

namespace {

float Number(const nlohmann::json& j, const char* what) {
  if (!j.is_number()) throw std::invalid_argument(std::string("the key's ") + what + " is not a number");
  const double v = j.get<double>();
  // Checked while still a double, against a bound just below float's maximum, so the cast stays
  // finite.
  if (!std::isfinite(v) || std::fabs(v) > 3.4e38)
    throw std::invalid_argument(std::string("the key's ") + what + " is out of range");
  return static_cast<float>(v);
}

Keyframe ReadKey(const nlohmann::json& j) {
  static const char* const kNames[4] = {"time", "value", "inTangent", "outTangent"};
  float v[4] = {0, 0, 0, 0};
  if (j.is_array()) {
    if (j.size() != 4) throw std::invalid_argument("a key array holds time, value, inTangent and outTangent");
    for (size_t i = 0; i < 4; ++i) v[i] = Number(j[i], kNames[i]);
  } else if (j.is_object()) {
    for (size_t i = 0; i < 4; ++i)
      if (auto it = j.find(kNames[i]); it != j.end()) v[i] = Number(*it, kNames[i]);
  } else {
    throw std::invalid_argument("a key is an object or an array of four numbers");
  }
  return {v[0], v[1], v[2], v[3]};
}

}  // namespace

void from_json(const nlohmann::json& j, KeyframeCurve& curve) {
  const nlohmann::json* keys = &j;
  if (j.is_object()) {
    auto it = j.find("keys");
    if (it == j.end()) {
      curve = KeyframeCurve();
      return;
    }
    keys = &*it;
  }
  if (!keys->is_array())
    throw std::invalid_argument("a curve is an object with \"keys\" or an array of keys");
  // Built aside, so a key that throws leaves curve as it was.
  std::vector<Keyframe> list;
  list.reserve(keys->size());
  for (const auto& k : *keys) list.push_back(ReadKey(k));
  curve = KeyframeCurve(std::move(list));
}

void to_json(nlohmann::json& j, const KeyframeCurve& curve) {
  nlohmann::json keys = nlohmann::json::array();
  for (const Keyframe& k : curve.keys())
    keys.push_back(
        {{"time", k.time}, {"value", k.value}, {"inTangent", k.inTangent}, {"outTangent", k.outTangent}});
  j = {{"keys", std::move(keys)}};
}

}  // namespace engine
