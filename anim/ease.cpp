/*
 * Computes the easing curves and publishes them by name. The arithmetic sits in EaseFunc, and
 * EaseType only forwards to it. Family lists expanded through macros produce the EaseOutIn
 * variants, the forwarders and two static entry tables. Those tables feed two look-ups: the
 * EaseFunc name map, filled on first use, and the engine's type registry, filled through a
 * registrar. A new family therefore needs its In, Out and InOut bodies here and a place in both
 * lists.
 */
#include "anim/ease.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/scene/type_registry.h"

namespace UAnimation {

namespace {

// The constants as stored, in single precision.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kElasticPeriod = 2.0943952f;       // 2 pi / 3
constexpr float kElasticInOutPeriod = 1.3962635f;  // 2 pi / 4.5
constexpr float kBack = 1.70158f;
constexpr float kBack1 = 2.70158f;        // kBack + 1
constexpr float kBackInOut = 2.5949095f;  // kBack * 1.525
constexpr float kBounce = 7.5625f;

float Pow2(float x) { return std::exp2(x); }

}  // namespace

std::unordered_map<std::string, EaseFunction, EaseNameHash, std::equal_to<>> EaseFunc::AllFunctions;
EaseFunction EaseFunc::linear;

// ---- the families ----

float EaseFunc::EaseInQuad(float t) { return t * t; }
float EaseFunc::EaseOutQuad(float t) { return t * (2 - t); }
// Doubling t makes u run from 0 to 2, with one formula for each half; both give 0.5 at the middle.
// For t = 0.75, u is 1.5 and the result is -((0.5)(-1.5) - 1) / 2 = 0.875.
float EaseFunc::EaseInOutQuad(float t) {
  const float u = 2 * t;
  if (u < 1) return u * u / 2;
  return -((u - 1) * (u - 3) - 1) / 2;
}

float EaseFunc::EaseInCubic(float t) { return t * t * t; }
// The in-curve turned about its end: v runs from -1 to 0, so an odd power is negative and is added
// to 1. For t = 0.5 that is -0.125 + 1 = 0.875.
float EaseFunc::EaseOutCubic(float t) {
  const float v = t - 1;
  return v * v * v + 1;
}
float EaseFunc::EaseInOutCubic(float t) {
  const float u = 2 * t;
  if (u < 1) return u * u * u / 2;
  const float w = u - 2;
  return (w * w * w + 2) / 2;
}

float EaseFunc::EaseInQuart(float t) { return t * t * t * t; }
// An even power of v is positive, so here it is subtracted from 1, unlike in the cubic and quint
// curves.
float EaseFunc::EaseOutQuart(float t) {
  const float v = t - 1;
  return 1 - v * v * v * v;
}
float EaseFunc::EaseInOutQuart(float t) {
  const float u = 2 * t;
  if (u < 1) return u * u * u * u / 2;
  const float w = u - 2;
  return -(w * w * w * w - 2) / 2;
}

float EaseFunc::EaseInQuint(float t) { return t * t * t * t * t; }
float EaseFunc::EaseOutQuint(float t) {
  const float v = t - 1;
  return v * v * v * v * v + 1;
}
float EaseFunc::EaseInOutQuint(float t) {
  const float u = 2 * t;
  if (u < 1) return u * u * u * u * u / 2;
  const float w = u - 2;
  return (w * w * w * w * w + 2) / 2;
}

float EaseFunc::EaseInSin(float t) { return 1 - std::cos(t * kHalfPi); }
float EaseFunc::EaseOutSin(float t) { return std::sin(t * kHalfPi); }
float EaseFunc::EaseInOutSin(float t) { return -(std::cos(t * kPi) - 1) / 2; }

// The formula alone would give 2^-10, about 0.001, at t = 0; the test makes the start exact.
// EaseOutExpo does the same for its end.
float EaseFunc::EaseInExpo(float t) { return t == 0 ? 0.0f : Pow2(10 * t - 10); }
float EaseFunc::EaseOutExpo(float t) { return t == 1 ? 1.0f : 1 - Pow2(-10 * t); }
float EaseFunc::EaseInOutExpo(float t) {
  if (t == 0 || t == 1) return t;
  if (t < 0.5f) return Pow2(20 * t - 10) / 2;
  return 1 - Pow2(10 - 20 * t) / 2;
}

// t must lie within -1 to 1; beyond that the root takes a negative number and yields NaN.
float EaseFunc::EaseInCirc(float t) { return 1 - std::sqrt(1 - t * t); }
float EaseFunc::EaseOutCirc(float t) {
  const float v = t - 1;
  return std::sqrt(1 - v * v);
}
float EaseFunc::EaseInOutCirc(float t) {
  const float u = 2 * t;
  if (u < 1) return -(std::sqrt(1 - u * u) - 1) / 2;
  const float w = u - 2;
  return (std::sqrt(1 - w * w) + 1) / 2;
}

// Four parabolas of equal steepness, split at 4/11, 8/11 and 10/11, each touching 1 where the next
// begins. The offsets 0.75, 0.9375 and 0.984375 are the low points of the rebounds. For t = 0.5, v
// is about -0.04545 and the result is 0.015625 + 0.75 = 0.765625.
float EaseFunc::EaseOutBounce(float t) {
  if (t < 0.36363637f) return kBounce * t * t;
  if (t < 0.72727275f) {
    const float v = t - 0.54545456f;
    return kBounce * v * v + 0.75f;
  }
  if (t < 0.90909094f) {
    const float v = t - 0.81818181f;
    return kBounce * v * v + 0.9375f;
  }
  const float v = t - 0.95454544f;
  return kBounce * v * v + 0.984375f;
}
float EaseFunc::EaseInBounce(float t) { return 1 - EaseOutBounce(1 - t); }
float EaseFunc::EaseInOutBounce(float t) {
  if (t < 0.5f) return EaseInBounce(2 * t) / 2;
  return EaseOutBounce(2 * t - 1) / 2 + 0.5f;
}

// Leaves the 0 to 1 range on purpose of the formula: at t = 0.5 it gives 0.25 * (1.35079 -
// 1.70158), about -0.088. Callers must accept progress below 0 here and above 1 in EaseOutBack.
float EaseFunc::EaseInBack(float t) { return t * t * (kBack1 * t - kBack); }
float EaseFunc::EaseOutBack(float t) {
  const float v = t - 1;
  return v * v * (kBack1 * v + kBack) + 1;
}
float EaseFunc::EaseInOutBack(float t) {
  const float s = kBackInOut;
  const float u = 2 * t;
  if (u < 1) return u * u * ((s + 1) * u - s) / 2;
  const float w = u - 2;
  return (w * w * ((s + 1) * w + s) + 2) / 2;
}

// The ends are returned as they are, since the formula would leave about -0.0005 at t = 0.
float EaseFunc::EaseInElastic(float t) {
  if (t == 0 || t == 1) return t;
  return -Pow2(10 * t - 10) * std::sin((10 * t - 10.75f) * kElasticPeriod);
}
float EaseFunc::EaseOutElastic(float t) {
  if (t == 0 || t == 1) return t;
  return Pow2(-10 * t) * std::sin((10 * t - 0.75f) * kElasticPeriod) + 1;
}
float EaseFunc::EaseInOutElastic(float t) {
  if (t == 0 || t == 1) return t;
  // This phase puts the sine at -1 for t = 0.5, so both halves give 0.5 there and join without a
  // jump.
  const float a = (20 * t - 11.125f) * kElasticInOutPeriod;
  if (t < 0.5f) return -Pow2(20 * t - 10) * std::sin(a) / 2;
  return Pow2(10 - 20 * t) * std::sin(a) / 2 + 1;
}

// The out-curve over the first half, the in-curve over the second.
#define VELQO_OUT_IN(F)                         \
  float EaseFunc::EaseOutIn##F(float t) {       \
    if (t < 0.5f) return EaseOut##F(2 * t) / 2; \
    return EaseIn##F(2 * t - 1) / 2 + 0.5f;     \
  }
// Each half is scaled to half height, so they meet at 0.5. EaseOutInQuad(0.25) is EaseOutQuad(0.5)
// / 2 = 0.375.
VELQO_EASE_FAMILIES(VELQO_OUT_IN)
#undef VELQO_OUT_IN

// ---- the framework's own ----

float EaseFunc::EaseLinear(float t) { return t; }
// Rises to 1 at the middle and falls back to 0, so it does not end at 1: t = 0.75 gives 0.5.
float EaseFunc::EaseInOutLinear(float t) {
  const float u = 2 * t;
  return u < 1 ? u : 2 - u;
}
float EaseFunc::EaseSpring(float t) {
  // Without the clamp, t above 1 would raise a negative base to the power 2.2, which is NaN.
  const float c = std::clamp(t, 0.0f, 1.0f);
  return (c + std::sin(kPi * c * (0.2f + 2.5f * c * c * c)) * std::pow(1 - c, 2.2f)) * (1 + 1.2f * (1 - c));
}
// Swings around 0 with a period of 0.3 and a fading height, and returns to 0 instead of reaching
// 1.
float EaseFunc::EasePunch(float t) {
  if (t == 0 || t == 1) return 0;
  return Pow2(-10 * t) * std::sin(t * kTwoPi / 0.3f);
}
// Five full sine swings over the unit range, shrinking linearly to nothing at t = 1.
float EaseFunc::EaseShake(float t) {
  if (t == 0) return 0;
  return (1 - t) * std::sin(2 * t * kPi * 5);
}

// ---- EaseType: the same computations ----

#define VELQO_TYPE_FAMILY(F, G)                                               \
  float EaseType::EaseIn##F(float t) { return EaseFunc::EaseIn##G(t); }       \
  float EaseType::EaseOut##F(float t) { return EaseFunc::EaseOut##G(t); }     \
  float EaseType::EaseInOut##F(float t) { return EaseFunc::EaseInOut##G(t); } \
  float EaseType::EaseOutIn##F(float t) { return EaseFunc::EaseOutIn##G(t); }
// The first name is the EaseType spelling, the second the EaseFunc one; only Sine and Sin differ.
#define VELQO_TYPE_SAME(F) VELQO_TYPE_FAMILY(F, F)
VELQO_TYPE_SAME(Quad)
VELQO_TYPE_SAME(Cubic)
VELQO_TYPE_SAME(Quart)
VELQO_TYPE_SAME(Quint)
VELQO_TYPE_FAMILY(Sine, Sin)
VELQO_TYPE_SAME(Expo)
VELQO_TYPE_SAME(Circ)
VELQO_TYPE_SAME(Bounce)
VELQO_TYPE_SAME(Back)
VELQO_TYPE_SAME(Elastic)
#undef VELQO_TYPE_SAME
#undef VELQO_TYPE_FAMILY
#define VELQO_TYPE_OWN(N) \
  float EaseType::N(float t) { return EaseFunc::N(t); }
VELQO_EASE_OWN(VELQO_TYPE_OWN)
#undef VELQO_TYPE_OWN

// ---- tables ----

#define VELQO_ENTRY_FAMILY(C, F)                                                                    \
  {"EaseIn" #F, &C::EaseIn##F}, {"EaseOut" #F, &C::EaseOut##F}, {"EaseInOut" #F, &C::EaseInOut##F}, \
      {"EaseOutIn" #F, &C::EaseOutIn##F},
#define VELQO_FUNC_FAMILY(F) VELQO_ENTRY_FAMILY(EaseFunc, F)
#define VELQO_TYPE_FAMILY(F) VELQO_ENTRY_FAMILY(EaseType, F)
#define VELQO_FUNC_OWN(N) {#N, &EaseFunc::N},
#define VELQO_TYPE_OWN(N) {#N, &EaseType::N},

const EaseEntry* EaseFuncEntries(size_t& count) {
  // Static storage keeps the returned pointer valid after the call. Ten families of four and five
  // single functions make 45 entries.
  static const EaseEntry entries[] = {VELQO_EASE_FAMILIES(VELQO_FUNC_FAMILY) VELQO_EASE_OWN(VELQO_FUNC_OWN)};
  count = std::size(entries);
  return entries;
}

const EaseEntry* EaseTypeEntries(size_t& count) {
  static const EaseEntry entries[] = {VELQO_EASE_TYPE_FAMILIES(VELQO_TYPE_FAMILY)
                                          VELQO_EASE_OWN(VELQO_TYPE_OWN)};
  count = std::size(entries);
  return entries;
}

void EaseFunc::FillTable() {
  size_t n = 0;
  const EaseEntry* e = EaseFuncEntries(n);
  for (size_t i = 0; i < n; ++i)
    if (std::strstr(e[i].name, "Ease")) AllFunctions.emplace(e[i].name, EaseFunction(e[i].fn));
  // The result of find is used unchecked, so EaseLinear must stay in the own-function list.
  linear = AllFunctions.find("EaseLinear")->second;
}

const EaseFunction& EaseFunc::Linear() {
  // Asking for an empty name is done only for its side effect, filling the table and with it the
  // cached function.
  if (!linear) GetFunction({});
  return linear;
}

namespace {

const engine::TypeRegistrar kTypes([](engine::TypeRegistry& r) {
  size_t n = 0;
  const EaseEntry* e = EaseFuncEntries(n);
  for (size_t i = 0; i < n; ++i)
    r.AddStaticFunction(engine::kGameModule, "UAnimation.EaseFunc", e[i].name, e[i].fn);
  e = EaseTypeEntries(n);
  for (size_t i = 0; i < n; ++i)
    r.AddStaticFunction(engine::kGameModule, "UAnimation.EaseType", e[i].name, e[i].fn);
});

}  // namespace

}  // namespace UAnimation
