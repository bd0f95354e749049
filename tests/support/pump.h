#pragma once
// Runs frames until a condition holds, waiting on the web layer's sockets between frames; fails the
// test when real time runs out first (a safety net, not a measurement).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "engine/base/runtime.h"
#include "engine/platform/web.h"

namespace velqo::test {

inline bool PumpUntil(engine::Runtime& rt, const std::function<bool()>& done, double maxSeconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "condition not reached within " << maxSeconds << " s";
      return false;
    }
    rt.Step(16);
    engine::WebService::Get().Wait(10);
  }
  return true;
}

}  // namespace velqo::test
