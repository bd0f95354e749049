#pragma once
// A fresh engine runtime per test, on a manual clock, with the console captured and the engine's
// folders (persistent, cache, package, built-in, key store) in a private temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace velqo::test {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;
  // Destroys the runtime (running the remaining destruction hooks) while the derived fixture's
  // members still exist.
  void TearDown() override;

  engine::Runtime& rt() { return *runtime_; }
  // Advances the manual clock by ms and runs one frame.
  void Step(double ms = 16) { runtime_->Step(ms); }
  void Frames(int n, double ms = 16) {
    for (int i = 0; i < n; ++i) runtime_->Step(ms);
  }
  // A folder of this test's own, removed afterwards.
  const std::filesystem::path& tempDir();

  engine::LogCapture log;

 private:
  std::unique_ptr<engine::Runtime> runtime_;
  std::filesystem::path tempDir_;
};

}  // namespace velqo::test
