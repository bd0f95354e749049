#pragma once
// Points the engine's folders at a fresh temporary folder for one benchmark run.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/platform/folders.h"

namespace bench_folders {

// Returns the folder, named after the benchmark and this process; its "package" folder exists.
inline std::filesystem::path Use(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "package");
  auto& f = engine::Folders::Get();
  f.persistentData = dir / "data";
  f.temporaryCache = dir / "cache";
  f.packageContent = dir / "package";
  f.builtinResources = dir / "builtin";
  f.CreateWritable();
  return dir;
}

}  // namespace bench_folders
