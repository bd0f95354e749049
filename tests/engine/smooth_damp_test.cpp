// The critically damped smoothing function.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/smooth_damp.h"

namespace {

using engine::SmoothDamp;

TEST(SmoothDampTest, ApproachesWithoutOvershootAndStops) {
  struct Case {
    float from, to, smoothTime, maxSpeed;
  } cases[] = {
      {0, 100, 0.3f, INFINITY}, {100, -50, 0.1f, INFINITY}, {0, 100, 0.3f, 50}, {5, 5, 0.2f, INFINITY}};
  for (const Case& c : cases) {
    // SmoothDamp carries the velocity from call to call through v, so v starts at zero per case
    // and must outlive the inner loop.
    float x = c.from, v = 0;
    const float dt = 1 / 60.f;
    float last = x;
    // 600 steps of 1/60 s make ten seconds; the capped case needs at least 100 / 50 = 2 of them.
    for (int i = 0; i < 600; ++i) {
      x = SmoothDamp(x, c.to, v, c.smoothTime, dt, c.maxSpeed);
      ASSERT_TRUE(std::isfinite(x) && std::isfinite(v));
      // Monotonic towards the target, never past it.
      if (c.to >= c.from) {
        EXPECT_GE(x, last - 1e-4f);
        EXPECT_LE(x, c.to);
      } else {
        EXPECT_LE(x, last + 1e-4f);
        EXPECT_GE(x, c.to);
      }
      // A cap of 50 allows 50 / 60, about 0.833, per step; the extra 1% absorbs float rounding.
      if (std::isfinite(c.maxSpeed)) {
        EXPECT_LE(std::fabs(x - last), c.maxSpeed * dt * 1.01f);
      }
      last = x;
    }
    EXPECT_NEAR(x, c.to, std::isfinite(c.maxSpeed) ? 1.f : 0.01f);
  }
}

TEST(SmoothDampTest, NoTimeOrNoDistanceKeepsTheValue) {
  float v = 3;
  EXPECT_EQ(SmoothDamp(10, 20, v, 0.3f, 0), 10);
  EXPECT_EQ(v, 3);
  // A NaN time step counts as no time at all.
  EXPECT_EQ(SmoothDamp(10, 20, v, 0.3f, NAN), 10);
  v = 0;
  EXPECT_EQ(SmoothDamp(7, 7, v, 0, 0.016f), 7);  // a zero smoothing time is clamped, not divided by
  EXPECT_EQ(v, 0);
}

}  // namespace
