#pragma once
// The folders the engine gives the framework. Each is a setting: the app points them at its data
// directory and content, tests at temporary folders.
#include <filesystem>

namespace engine {

struct Folders {
  std::filesystem::path persistentData;    // survives restarts: stores, caches, preferences
  std::filesystem::path temporaryCache;    // may be cleared between runs
  std::filesystem::path packageContent;    // content shipped with the application (read-only)
  std::filesystem::path builtinResources;  // resources built into the application (read-only)

  // The folders of the current runtime.
  static Folders& Get();
};

}  // namespace engine
