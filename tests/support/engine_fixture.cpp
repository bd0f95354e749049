/*
 * Builds each test's engine runtime and points the engine's folders into a temporary folder, made
 * at first use and removed with the test object.
 */
#include "support/engine_fixture.h"

#include <cstdlib>
#include <random>

#include "engine/platform/folders.h"

namespace velqo::test {

EngineTest::EngineTest() {
  // Quiet unless asked: tests provoke errors on purpose and read them from the capture.
  engine::Console::SetOutputLevel(std::getenv("VELQO_TEST_LOG") ? 3 : -1);
  runtime_ = std::make_unique<engine::Runtime>();
  auto& folders = engine::Folders::Get();
  for (auto [path, name] : {std::pair{&folders.persistentData, "persistent"},
                            {&folders.temporaryCache, "cache"},
                            {&folders.packageContent, "package"},
                            {&folders.builtinResources, "builtin"}}) {
    *path = tempDir() / name;
    std::filesystem::create_directories(*path);
  }
  folders.keyStore = tempDir() / "keystore";  // made by the key store itself, owner-only
}

void EngineTest::TearDown() { runtime_.reset(); }

EngineTest::~EngineTest() {
  // Does nothing after TearDown; otherwise it ends the runtime before its folders are deleted.
  runtime_.reset();
  if (!tempDir_.empty()) {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
}

const std::filesystem::path& EngineTest::tempDir() {
  if (tempDir_.empty()) {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false for a name already taken, so another number is drawn; other
    // failures throw.
    do {
      tempDir_ = base / ("velqo-test-" + std::to_string(rd()));
    } while (!std::filesystem::create_directory(tempDir_));
  }
  return tempDir_;
}

}  // namespace velqo::test
