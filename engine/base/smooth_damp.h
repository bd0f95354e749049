#pragma once
// Critically damped smoothing towards a target: the spring of "Critically Damped Ease-In/Ease-Out
// Smoothing" (a third-order approximation of exp(-omega * dt)), never overshooting the target.
// velocity is the caller's state between calls; maxSpeed caps the distance covered per second.
#include <algorithm>
#include <limits>

namespace engine {

inline float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                        float maxSpeed = std::numeric_limits<float>::infinity()) {
  if (!(deltaTime > 0)) return current;  // no time passed (or not a number): stay
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * deltaTime;
  const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float goal = target;
  const float maxChange = maxSpeed * smoothTime;
  const float change = std::clamp(current - target, -maxChange, maxChange);
  target = current - change;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  // Arrived, or passed it: stop there.
  if ((goal - current > 0) == (output > goal)) {
    output = goal;
    velocity = 0;
  }
  return output;
}

}  // namespace engine
